/*
 * Draws the menu pages, the video border page and the chapter buttons of a disc as bitmaps, and
 * works out where the menu buttons lie. composeAll drives it: a page starts as a coloured canvas,
 * takes its background, then its title, then its buttons, each step painting over the one before.
 * The layout functions give the button rectangles, and the same rectangles serve the drawing and
 * the layouts handed back in the result, so picture and clickable areas agree. Menu music is
 * handled apart from this: reuseMenuMusic copies a track already converted for another menu.
 */
#include "halvoran/composition/Composition.h"
#include "composition/Log.h"

#include <halvoran/TvSafe.h>
#include <halvoran/TvText.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace halvoran::composition {
namespace {

constexpr QRgb kBlack = 0x000000;
// The see-through colour of the page-navigation pictures; the labelled menu buttons use black
// instead.
constexpr QRgb kMagenta = 0xFF00FF;
constexpr int kLabelX = 10;
constexpr int kLabelY = 10;
// The plate behind a title reaches this far beyond the title's letters.
constexpr int kPlateX = 12;
constexpr int kPlateY = 5;
// First menu item row, and the height the items of a page spread over (the whole height on a
// 4:3 page; less on a 16:9 page, which is lower and keeps its page buttons above the bottom edge).
constexpr int kItemsTop = 60;
// The layouts divide this span into 2n + 1 equal steps for n rows. With four rows on a 16:9 page a
// step is 300 / 9 = 33, the last button starts at 60 + 33 * 7 = 291 and ends at 331, clear of the
// navigation row at 356.
int itemsSpan(Aspect aspect) {
    return aspect == Aspect::Standard ? 360 : 300;
}
int navigationTop(Aspect aspect) {
    return aspect == Aspect::Standard ? 460 : 356;
}
// Below this contrast ratio with its background a title gets a plate (large text needs 3:1).
constexpr double kMinTitleContrast = 3.0;

// Same order as the array playModes returns: composePresentationMenu picks a label by the index of
// its mode, so the two must change together.
const char* const kPlayModeLabels[] = {
    "Play the slideshow automatically",
    "Play the slideshow manually",
    "View the slides in thumbnail mode",
    "View the slides in listview mode",
};

std::array<bool, 4> playModes(const MenuEntry& entry) {
    return {entry.automatic, entry.manual, entry.thumbnail, entry.listView};
}

// Format_RGB32 stores a pixel as one QRgb, the layout copyKeyed writes to directly, so it need not
// convert the page. The fill is what remains visible when no background picture can be loaded.
QImage newCanvas(Aspect aspect, const QColor& fill) {
    QImage canvas(kPageWidth, pageHeight(aspect), QImage::Format_RGB32);
    canvas.fill(fill);
    return canvas;
}

// Fills the whole canvas whatever the proportions of the picture; a picture of another shape is
// distorted, not cropped or given borders.
void stretchOnto(QImage& canvas, const QImage& picture) {
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(canvas.rect(), picture);
}

// Chooses the background in order: the entry's own picture if that file exists, the plain colour
// for template -1, else the numbered template. An existing picture that fails to load does not
// fall back to the template; the page keeps the colour newCanvas gave it, as it does for a
// template number out of range.
void paintMenuBackground(QImage& page, const MenuEntry& entry, const Templates& templates,
                         const QString& workingDir) {
    if (!entry.backgroundImage.isEmpty() && QFileInfo::exists(entry.backgroundImage)) {
        if (auto picture = loadImage(entry.backgroundImage, workingDir))
            stretchOnto(page, *picture);
        return;
    }
    if (entry.menuTemplate == -1) {
        page.fill(entry.backgroundColour);
        return;
    }
    if (entry.menuTemplate < 0 || entry.menuTemplate >= templates.menu.size()) {
        qCWarning(lcComposition, "No menu template %d", entry.menuTemplate);
        return;
    }
    if (auto picture = loadImage(templates.menu.at(entry.menuTemplate), workingDir))
        stretchOnto(page, *picture);
}

// WCAG relative luminance of a colour, 0 (black) to 1 (white).
double luminance(const QColor& c) {
    // Undoes the sRGB curve before weighting, since luminance adds up linearly: a channel at 0.5
    // counts as only about 0.21. The three weights sum to 1, which gives white its value of 1.
    auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

// The mean luminance of the page under `area`.
double meanLuminance(const QImage& page, const QRect& area) {
    // Clipped because the area comes from text metrics and may reach past the page. An area with
    // nothing on the page counts as black.
    const QRect r = area.intersected(page.rect());
    if (r.isEmpty())
        return 0.0;
    double sum = 0.0;
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence <=.
    // Luminance is averaged per pixel, not computed from an average colour, which would differ
    // because the curve is not linear.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            sum += luminance(QColor(page.pixel(x, y)));
    return sum / (double(r.width()) * r.height());
}

// Expects the background to be painted already and the buttons not yet, as it judges the title's
// legibility from the pixels on the page.
void paintTitle(QImage& page, const MenuEntry& entry, Aspect aspect) {
    // No title, no plate: an empty title measured a line high and got a stray plate of its own.
    if (entry.title.trimmed().isEmpty())
        return;
    // The title and its plate stay inside the title-safe area, which a television never cuts.
    const QRect safe = titleSafeArea(aspect);
    QPainter painter(&page);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(entry.titleFont);
    painter.setPen(entry.titleColour);
    // Inset by exactly the plate's overhang, so that a plate drawn around a title that fills the
    // box still ends at the title-safe edge.
    const QRect box = safe.adjusted(kPlateX, kPlateY, -kPlateX, -kPlateY);
    // A title longer than the page ends in an ellipsis at a word, never cut mid-letter.
    const QFontMetrics metrics(entry.titleFont, &page);
    // Measured with the same font and paint device as the drawing, so the width that fits here is
    // the width drawn.
    const QString text =
        halvoran::tv::elideAtWord(entry.title, QFontMetricsF(entry.titleFont, &page), box.width());
    const QRect inked = metrics.boundingRect(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    // The title keeps the user's colour; where it would vanish into the background (black on
    // a dark template, the default), it sits on a plate of the opposite tone, readable on a TV.
    // The background is judged in four bands from top to bottom: a title lower on the page may
    // stand half on a template's dark header and half on its light body.
    const double ink = luminance(entry.titleColour);
    // Starts at the largest value so that the worst band wins. If no band has any height, it stays
    // there and no plate is drawn.
    double contrast = std::numeric_limits<double>::max();
    constexpr int kBands = 4;
    for (int band = 0; band < kBands; ++band) {
        // Integer bands that together cover the height without gap or overlap. A height of 3 gives
        // bands of 0, 1, 1 and 1 rows; the empty one is skipped, as meanLuminance would answer
        // black for it and distort the minimum.
        const int top = inked.top() + inked.height() * band / kBands,
                  bottom = inked.top() + inked.height() * (band + 1) / kBands;
        if (bottom <= top)
            continue;
        // Must run before the plate and the letters are drawn, or it would measure them instead of
        // the background.
        const double ground = meanLuminance(page, QRect(inked.left(), top, inked.width(), bottom - top));
        // The WCAG contrast ratio, lighter over darker, from 1 to 21. For a black title the limit
        // of 3 falls at a background luminance of 0.1, as 0.15 / 0.05 = 3; a white title gets a
        // plate once the background passes 0.3, as 1.05 / 0.35 = 3.
        contrast = std::min(contrast, (std::max(ink, ground) + 0.05) / (std::min(ink, ground) + 0.05));
    }
    if (contrast < kMinTitleContrast) {
        // Partly transparent, so the background still shows faintly through the plate.
        const QColor plate = ink < 0.5 ? QColor(255, 255, 255, 190) : QColor(0, 0, 0, 170);
        painter.setPen(Qt::NoPen);
        painter.setBrush(plate);
        painter.drawRoundedRect(QRectF(inked.adjusted(-kPlateX, -kPlateY, kPlateX, kPlateY)), 8, 8);
        painter.setPen(entry.titleColour);
    }
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

// Tahoma 12 bold, narrowed and then made smaller only as far as the longest label of the page
// needs to fit, so that the labels of one page match.
QFont labelFont(const QStringList& labels, int width, const QPaintDevice* device) {
    // The font is measured against all labels at once. Stretch goes from 100 down in steps of 4
    // and stops at 72, the first value not above Condensed (75); only then does the size drop from
    // 12 to 9 points. A label may still be too wide after that, and paintMenuButtons then shortens
    // it with an ellipsis.
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(12);
    font.setBold(true);
    font.setStretch(QFont::Unstretched);
    auto fits = [&] {
        const QFontMetrics metrics(font, device);
        return std::all_of(labels.begin(), labels.end(),
                           [&](const QString& label) { return metrics.horizontalAdvance(label) <= width; });
    };
    while (!fits() && font.stretch() > QFont::Condensed)
        font.setStretch(font.stretch() - 4);
    while (!fits() && font.pointSize() > 9)
        font.setPointSize(font.pointSize() - 1);
    return font;
}

// Draws the labelled menu-button template at each rectangle; black in the template is see-through.
void paintMenuButtons(QImage& page, const QString& templateFile, const QStringList& labels,
                      const QColor& colour, const MenuLayout& layout, const QString& workingDir) {
    // Also protects the use of the first rectangle below: a page without labels has no button laid
    // out.
    if (labels.isEmpty())
        return;
    auto loaded = loadImage(templateFile, workingDir);
    if (!loaded)
        return;
    QImage blank = loaded->convertToFormat(QImage::Format_RGB32);
    // Two columns of buttons are narrower than the template so that both fit the title-safe
    // width; unsmoothed, the see-through black stays exact.
    const int buttonWidth = layout.rects[0].width();
    if (buttonWidth > 0 && blank.width() > buttonWidth)
        blank = blank.scaled(buttonWidth, blank.height());
    // A margin of kLabelX on both sides; labels are fitted and shortened to this width.
    const int width = blank.width() - 2 * kLabelX;
    const QFont font = labelFont(labels, width, &blank);
    const QFontMetrics metrics(font, &blank);
    for (int k = 0; k < labels.size(); ++k) {
        // A fresh copy for each label, so that no button carries the text of the one before.
        QImage button = blank;
        {
            // The inner block ends the painter before copyKeyed reads the finished button.
            QPainter painter(&button);
            painter.setRenderHint(QPainter::TextAntialiasing);
            painter.setFont(font);
            painter.setPen(colour);
            painter.drawText(QRect(kLabelX, kLabelY, button.width() - kLabelX, button.height() - kLabelY),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                             halvoran::tv::elideAtWord(labels[k], QFontMetricsF(font, &blank), width));
        }
        copyKeyed(page, button, QPoint(layout.rects[k].left, layout.rects[k].top), kBlack);
    }
}

QString menuButtonTemplate(const Templates& templates, int index) {
    if (index < 0 || index >= templates.menuButton.size()) {
        qCWarning(lcComposition, "No menu button template %d", index);
        return {};
    }
    return templates.menuButton.at(index);
}

// Records a failure in the result and lets the caller go on, so one unwritable file does not keep
// the other pages from being made.
bool savePage(const QImage& page, const QString& file, CompositionResult& result) {
    if (page.save(file, "BMP"))
        return true;
    result.ok = false;
    result.errors << QStringLiteral("Cannot write %1").arg(file);
    qCWarning(lcComposition, "Cannot write %s", qUtf8Printable(file));
    return false;
}

} // namespace

int pageHeight(Aspect aspect) {
    return aspect == Aspect::Standard ? 540 : 405;
}

// On a 720 x 540 page the title area starts at 8 + 70.4 = 78.4 from the left, which becomes column
// 80, and ends at 641.6, which becomes 639: 560 columns in all. The layouts align their buttons to
// the same left edge.
QRect titleSafeArea(Aspect aspect) {
    const QRectF safe = halvoran::tv::safeAreas(kPageWidth, pageHeight(aspect)).title;
    // A pixel inside on every side, where smoothing may spread an edge.
    return QRect(QPoint(int(std::ceil(safe.left())) + 1, int(std::ceil(safe.top())) + 1),
                 QPoint(int(std::floor(safe.right())) - 2, int(std::floor(safe.bottom())) - 2));
}

// Red sits in the low byte and blue in the third, the reverse of QRgb: 0xFF8000 is red 0, green
// 128, blue 255. The top byte is ignored.
QColor colourFromColorRef(quint32 value) {
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

// Menu entries refer to templates by position in these lists, so the sorting by name matters:
// adding or renaming a bitmap shifts the numbers of those after it. A missing folder gives an
// empty list.
Templates Templates::scan(const QString& appDir) {
    auto list = [&](const char* folder) {
        const QDir dir(QDir(appDir).filePath(QLatin1String(folder)));
        QStringList files;
        for (const QFileInfo& info : dir.entryInfoList({QStringLiteral("*.bmp")}, QDir::Files, QDir::Name))
            files << info.absoluteFilePath();
        return files;
    };
    return Templates{appDir, list("MenuTemplate"), list("MenuButtonTemplate"), list("ButtonTemplate")};
}

QString Templates::navigationButton(int j) const {
    return QDir(appDir).filePath(QStringLiteral("MenuButton/%1.bmp").arg(j));
}

int playModeCount(const MenuEntry& entry) {
    const auto modes = playModes(entry);
    return int(std::count(modes.begin(), modes.end(), true));
}

// Rectangles 0 to n - 1 are the play modes switched on, from top to bottom, and the next three are
// the navigation buttons. Rows sit at the odd steps: two modes on a 4:3 page give a step of 360 /
// 5 = 72 and tops at 132 and 276. An entry with no mode gets no rectangles.
MenuLayout layoutPresentationMenu(const MenuEntry& entry, int presentationCount, Aspect aspect) {
    MenuLayout layout;
    const int n = playModeCount(entry);
    if (n == 0 || n > 4)
        return layout;
    const int left = titleSafeArea(aspect).left();
    const int step = itemsSpan(aspect) / (2 * n + 1);
    for (int k = 0; k < n; ++k) {
        const int top = kItemsTop + step * (2 * k + 1);
        layout.rects[k] = {left, top, left + 300, top + 40};
    }
    const int navTop = navigationTop(aspect);
    for (int j = 0; j < 3; ++j) {
        // Numbered from right to left: j = 0, 1, 2 lie at x = 420, 348 and 276.
        // composePresentationMenu draws navigation picture j at rectangle n + j, so the order ties
        // each picture to its place.
        const int left = 420 - 72 * j;
        layout.rects[n + j] = {left, navTop, left + 24, navTop + 24};
    }
    // The navigation rectangles are filled in either way, but count only when there is another
    // presentation to go to.
    layout.buttonCount = presentationCount > 1 ? n + 3 : n;
    return layout;
}

MenuLayout layoutMainMenu(int presentationCount, Aspect aspect) {
    MenuLayout layout;
    if (presentationCount <= 0 || presentationCount > MenuLayout::kMaxButtons)
        return layout;
    // Rows are spaced for at most four, since further buttons go into the second column at the
    // same heights.
    const int step = itemsSpan(aspect) / (2 * std::min(presentationCount, 4) + 1);
    // One column of full buttons, or two narrower ones side by side inside the title-safe width.
    const QRect safe = titleSafeArea(aspect);
    const int columns = presentationCount > 4 ? 2 : 1, gap = 20;
    // With a title-safe width of 560, two columns are (560 - 20) / 2 = 270 wide and start at x =
    // 80 and 370. paintMenuButtons narrows the template to match.
    const int width = columns == 1 ? 300 : std::min(300, (safe.width() - gap) / 2);
    for (int i = 0; i < presentationCount; ++i) {
        // Fills downwards first: buttons 0 to 3 form the left column, 4 to 7 the right one.
        const int left = safe.left() + (i / 4) * (width + gap);
        const int top = step * (2 * (i % 4) + 1) + kItemsTop;
        layout.rects[i] = {left, top, left + width, top + 40};
    }
    layout.buttonCount = presentationCount;
    return layout;
}

std::vector<DvdButton> dvdButtons(const MenuLayout& layout) {
    std::vector<DvdButton> buttons;
    // The clamp keeps the loop inside the rectangle array whatever count the layout carries.
    for (int i = 0; i < std::clamp(layout.buttonCount, 0, MenuLayout::kMaxButtons); ++i) {
        const ButtonRect& r = layout.rects[i];
        buttons.push_back({float(r.left), float(r.top), float(r.width()), float(r.height())});
    }
    return buttons;
}

// MPEG output gets no menu. Otherwise a choice must exist: several presentations, or one with more
// than one button.
bool needsMenu(bool outputIsMpeg, int presentationCount, int buttonCount) {
    return !outputIsMpeg && (presentationCount > 1 || buttonCount > 1);
}

// The entry's own loop setting counts only where there is a menu; without one the answer is always
// true.
bool loopAutomaticPlay(const MenuEntry& entry, bool hasMainMenu, bool needsMenu) {
    return hasMainMenu || needsMenu ? entry.loop : true;
}

// Copies the pixels of src that differ from the key colour, comparing without alpha, and makes
// them opaque. The match is exact, so pictures scaled on the way here must not be smoothed:
// blended edge pixels would miss the key and show. A dst in another format is itself converted to
// RGB32.
void copyKeyed(QImage& dst, const QImage& src, QPoint at, QRgb key) {
    const QImage source = src.convertToFormat(QImage::Format_RGB32);
    if (dst.format() != QImage::Format_RGB32 && dst.format() != QImage::Format_ARGB32)
        dst = dst.convertToFormat(QImage::Format_RGB32);
    // Clipping makes any position valid. With at.x() = -5 the loop starts at column 0 of dst and
    // reads column 5 of the source.
    const QRect area = QRect(at, source.size()).intersected(dst.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(source.constScanLine(y - at.y()));
        auto* to = reinterpret_cast<QRgb*>(dst.scanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = from[x - at.x()];
            if ((pixel & 0xFFFFFF) != (key & 0xFFFFFF))
                to[x] = pixel | 0xFF000000;
        }
    }
}

QImage composePresentationMenu(const MenuEntry& entry, int presentationCount, Aspect aspect,
                               const Templates& templates, const QString& workingDir, MenuLayout* layout) {
    QImage page = newCanvas(aspect, entry.backgroundColour);
    paintMenuBackground(page, entry, templates, workingDir);
    paintTitle(page, entry, aspect);
    const MenuLayout buttons = layoutPresentationMenu(entry, presentationCount, aspect);
    if (layout)
        *layout = buttons;
    const int n = playModeCount(entry);
    if (n == 0 || n > 4)
        return page;

    const QString buttonTemplate = menuButtonTemplate(templates, entry.menuButtonTemplate);
    const auto modes = playModes(entry);
    QStringList labels;
    for (int mode = 0; mode < 4; ++mode)
        if (modes[mode])
            labels << QLatin1String(kPlayModeLabels[mode]);
    // One step away from black: pure black is the key colour of these buttons, and a label drawn
    // in it would turn see-through.
    paintMenuButtons(page, buttonTemplate, labels, QColor(1, 0, 0), buttons, workingDir);
    if (presentationCount > 1) {
        for (int j = 0; j < 3; ++j) {
            auto picture = loadImage(templates.navigationButton(j), workingDir);
            if (!picture)
                continue;
            const ButtonRect& rect = buttons.rects[n + j];
            if (picture->size() != QSize(rect.width(), rect.height()))
                *picture =
                    picture->scaled(rect.width(), rect.height()); // unsmoothed, keeps the key colour exact
            copyKeyed(page, *picture, QPoint(rect.left, rect.top), kMagenta);
        }
    }
    return page;
}

QImage composeMainMenu(const MenuEntry& mainMenu, const std::vector<MenuEntry>& presentations, Aspect aspect,
                       const Templates& templates, const QString& workingDir, MenuLayout* layout) {
    QImage page = newCanvas(aspect, mainMenu.backgroundColour);
    paintMenuBackground(page, mainMenu, templates, workingDir);
    paintTitle(page, mainMenu, aspect);
    const MenuLayout buttons = layoutMainMenu(int(presentations.size()), aspect);
    if (layout)
        *layout = buttons;
    const QString buttonTemplate = menuButtonTemplate(templates, mainMenu.menuButtonTemplate);
    QStringList labels;
    // Button i carries the title of presentation i; the count comes from the layout, so each label
    // has a rectangle.
    for (int i = 0; i < buttons.buttonCount; ++i)
        labels << presentations[i].title;
    paintMenuButtons(page, buttonTemplate, labels, QColor(255, 0, 0), buttons, workingDir);
    return page;
}

QImage composeVideoLayout(const VideoLayoutInput& input, Aspect aspect, const QString& workingDir) {
    QImage canvas = newCanvas(aspect, input.borderBackgroundColour);
    if (!input.borderBackground.isEmpty())
        if (auto picture = loadImage(input.borderBackground, workingDir))
            stretchOnto(canvas, *picture);
    return canvas;
}

// The template holds two 24 x 24 pictures side by side with one column between them. The second
// covers columns 25 to 48, hence the least width of 49.
std::optional<ChapterButtons> cutChapterButtons(const QImage& buttonTemplate) {
    if (buttonTemplate.width() < 49 || buttonTemplate.height() < 24)
        return std::nullopt;
    return ChapterButtons{buttonTemplate.copy(0, 0, 24, 24), buttonTemplate.copy(25, 0, 24, 24)};
}

// Composes and saves each page in turn. Layouts are stored even when the bitmap cannot be written,
// so that presentationMenus[i] belongs to presentations[i]. The main menu is made only for two or
// more presentations; otherwise result.mainMenu keeps its default.
CompositionResult composeAll(const CompositionInput& input, const Templates& templates,
                             const QString& workingDir) {
    qCInfo(lcComposition, "BEGIN CreateByConfig");
    CompositionResult result;
    const QDir work(workingDir);
    const int count = int(input.presentations.size());
    for (int i = 0; i < count; ++i) {
        MenuLayout layout;
        const QImage page = composePresentationMenu(input.presentations[i], count, input.aspect, templates,
                                                    workingDir, &layout);
        result.presentationMenus.push_back(layout);
        savePage(page, work.filePath(QStringLiteral("Menu%1.bmp").arg(i)), result);
    }
    if (count > 1) {
        const QImage page = composeMainMenu(input.mainMenu, input.presentations, input.aspect, templates,
                                            workingDir, &result.mainMenu);
        savePage(page, work.filePath(QStringLiteral("DVDMenu.bmp")), result);
    }
    savePage(composeVideoLayout(input.videoLayout, input.aspect, workingDir),
             work.filePath(QStringLiteral("Videolayout.bmp")), result);

    const int index = input.videoLayout.buttonIndex;
    std::optional<ChapterButtons> chapter;
    if (index >= 0 && index < templates.chapterButton.size())
        if (auto picture = loadImage(templates.chapterButton.at(index), workingDir))
            chapter = cutChapterButtons(*picture);
    if (chapter) {
        savePage(chapter->previous, work.filePath(QStringLiteral("Prebutton.bmp")), result);
        savePage(chapter->next, work.filePath(QStringLiteral("Nextbutton.bmp")), result);
    } else {
        // Noted in errors without clearing ok, unlike a file that cannot be written.
        result.errors << QStringLiteral("No usable chapter button template %1").arg(index);
        qCWarning(lcComposition, "No usable chapter button template %d", index);
    }
    qCInfo(lcComposition, "END CreateByConfig");
    return result;
}

QString presentationMenuMusicName(const QString& workingDir, int index) {
    return QDir(workingDir).filePath(QStringLiteral("PPTMenu%1.wav").arg(index));
}

QString mainMenuMusicName(const QString& workingDir) {
    return QDir(workingDir).filePath(QStringLiteral("DVDMenu.wav"));
}

// Gives the menu `target` (-1 for the main menu, else a presentation's index) a track already
// converted from the same music file, and answers whether it did. On false the entry is left as it
// was, with no converted track assigned here.
bool reuseMenuMusic(std::vector<MenuEntry>& presentations, MenuEntry& mainMenu, int target,
                    const QString& workingDir) {
    qCDebug(lcComposition, "BEGIN ExistSameMedia");
    if (target < -1 || target >= int(presentations.size()))
        return false;
    MenuEntry& to = target == -1 ? mainMenu : presentations[target];
    if (to.menuMusic.isEmpty())
        return false;
    // A usable source is another entry with the same music, a recorded length and a converted file
    // that still exists on disk. The address comparison keeps an entry from being its own source.
    auto converted = [&](const MenuEntry& from) {
        return &from != &to && from.menuMusic == to.menuMusic && !from.convertedMusic.isEmpty() &&
               from.convertedLength != 0 && QFileInfo(from.convertedMusic).isFile();
    };
    const MenuEntry* source = nullptr;
    for (const MenuEntry& entry : presentations)
        if (converted(entry)) {
            source = &entry;
            break;
        }
    if (!source && converted(mainMenu))
        source = &mainMenu;
    if (!source)
        return false;

    qCDebug(lcComposition, "BEGIN DoOnExistSameMedia");
    const QString name =
        target == -1 ? mainMenuMusicName(workingDir) : presentationMenuMusicName(workingDir, target);
    // The source may already be the file this menu would use; removing the target first would then
    // delete the only copy.
    if (QFileInfo(name) == QFileInfo(source->convertedMusic)) {
        to.convertedMusic = name;
        to.convertedLength = source->convertedLength;
        return true;
    }
    // QFile::copy does not overwrite, so a file left under this name has to go first.
    QFile::remove(name);
    if (!QFile::copy(source->convertedMusic, name)) {
        qCWarning(lcComposition, "Cannot copy %s to %s", qUtf8Printable(source->convertedMusic),
                  qUtf8Printable(name));
        return false;
    }
    to.convertedMusic = name;
    to.convertedLength = source->convertedLength;
    return true;
}

} // namespace halvoran::composition
