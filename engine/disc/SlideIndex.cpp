/*
 * Draws the slide index pages on the shared menu canvas, up to nine entries to a page, and turns
 * each page into a still clip with a button sub-picture. InitChapterIndex fits the layout to the
 * aspect and frame size, so it has to run before pages are drawn. CreateSlideIndex then runs the
 * thumbnail loop and the title loop; both start from a cleared page, draw entries while appending
 * their button rectangles, and call finishPage at the ninth entry or the last slide. Canvas,
 * highlight and select overlays and button list are shared state that SpuMux also reads, so a page
 * must be finished before startPage clears them.
 */
#include "disc/SlideIndex.h"

#include "base/Engine.h"
#include "base/EngineLog.h"
#include "base/PptObjects.h"
#include "base/WorkFiles.h"
#include "disc/PaintBtn.h"
#include "disc/SpuMux.h"
#include "encode/ClipStage.h"
#include "encode/PptEncode.h"
#include "encode/WaveFile.h"

#include <halvoran/TvSafe.h>
#include <halvoran/TvText.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace rendorix {

namespace {

// Slide j goes to page j / 9, slot j % 9: j = 12 is page 1, slot 3. The layout tables depend on
// this value: three rows of three thumbnails, or nine list rows, the last at 94 + 8 * 42 = 430 on
// 4:3, just above the navigation row at 484.
constexpr int32_t kPageEntries = 9;
constexpr uint32_t kPageColour = 0xFFE0E0E0u;
constexpr uint32_t kTextColour = 0xFF010101u;
constexpr uint32_t kPreviewColour = 0xFF808080u;

// Holds the struct's defaults until InitChapterIndex replaces them.
IndexLayout g_layout;
IndexPageObserver g_observer;

// Tahoma's widths are close to those of Arial, whose metric twin Debian ships.
constexpr const char* kFallbackFamily = "Liberation Sans";
// Where the text font has no glyph: Greek, Cyrillic, Hebrew and Arabic; Chinese and Japanese;
// Thai and Indian scripts. Korean comes from NanumGothic, which fontconfig offers by itself.
constexpr const char* kGlyphFallbacks[] = {"DejaVu Sans", "Droid Sans Fallback", "FreeSans"};

// Numbered as the slide is in its presentation, so the second page goes on from 10.
std::u16string entryText(int32_t index, const TSlide* slide) {
    return formatHint(u"%d. %ls", {int64_t(index + 1), std::u16string(textOf(slide->szTitle))}, 512);
}

QString qtext(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

// An outline (x, y, w, h) as the thumbnail masks use it: rows y and y + h, columns x and x + w - 1.
void paintOutline(std::vector<uint32_t>& overlay, int x, int y, int w, int h, uint32_t colour) {
    const auto& p = g_para();
    // Overlays are row-major in encoded frame pixels, nWidthMpeg to a row. Pixels outside the
    // frame are dropped, so a mask near the edge cannot write into a neighbouring row or past the
    // buffer.
    auto put = [&](int px, int py) {
        if (px >= 0 && py >= 0 && px < p.nWidthMpeg && py < p.nHeightMpeg)
            overlay[size_t(py) * size_t(p.nWidthMpeg) + size_t(px)] = colour;
    };
    for (int px = x; px <= x + w - 1; ++px) {
        put(px, y);
        put(px, y + h);
    }
    for (int py = y + 1; py <= y + h - 1; ++py) {
        put(x, py);
        put(x + w - 1, py);
    }
}

// The mask is in frame space. Both overlays get the same outlines in different colours, which
// gives a button two (highlight, select) pairs; FitOverlaysToSubPicture keeps at most three
// visible pairs before it starts replacing colours.
bool paintThumbnailMask(const RectF& mask) {
    if (!OverlaysReady())
        return false;
    auto& highlight = HighlightImage();
    auto& select = SelectImage();
    // For the first thumbnail X = 55 and Width = 159 give x = 54 and w = 159, columns 54 to 212.
    // That lies within the button box of columns 53 to 218 that SpuMux derives from the same
    // rectangle; overlay pixels outside every button box are erased there.
    const int x = int(mask.X - 0.5f), y = int(mask.Y - 0.5f), w = int(mask.Width + 0.5f),
              h = int(mask.Height + 0.5f);
    // The outer colour takes two of the four outlines, so that each colour spans two lines.
    for (int i = 0; i < 4; ++i) {
        const bool outer = i < MENU_MASK_EDGE_ROWS;
        paintOutline(highlight, x + i, y + i, w - 2 * i, h - 2 * i, outer ? 0xFF010101u : 0xFFFF1010u);
        paintOutline(select, x + i, y + i, w - 2 * i, h - 2 * i, outer ? 0xFF0000FFu : 0xFFFFFF00u);
    }
    return true;
}

// Runs before the first page and again after each finished one. Rectangles left in the list would
// become buttons of the next page.
void startPage() {
    g_ButtonRects().clear();
    NormalBmp().Fill(kPageColour);
    clearOverlays();
}

// x and y are in layout space. A missing image or a failed badge or mask is logged and the button
// is still listed, so the numbering of the buttons after it does not shift.
void navButton(const QImage* image, float x, float y, const char* which) {
    QPainter* graphics = NormalBmp().GetGraphics();
    if (image && graphics)
        graphics->drawImage(QPointF(x, y), *image);
    else
        RX_LOG("FAILED on NormalBmp.GetGraphics()->DrawImage(lpBitmap, x, y) FILE:%s, LINE:%d (%s)",
               "SlideIndex", __LINE__, which);
    if (!DrawDvdButtonBadge(x, y, DVD_BTN_WIDTH, DVD_BTN_HEIGHT, g_layout.lineWidth))
        RX_FAILED("DrawDvdButtonBadge(x, y, DVD_BTN_WIDTH, DVD_BTN_HEIGHT)");
    // Only the vertical differs between layout and frame space, so x goes into the mask as it is.
    const float yMask = y * verticalScale();
    if (!DrawDvdButtonMask(x, yMask, g_dvd_btn_width(), g_dvd_btn_height(), MENU_MASK_EDGE_ROWS))
        RX_FAILED("DrawDvdButtonMask(x, yMask, g_dvd_btn_width, g_dvd_btn_height)");
    g_ButtonRects().append({x, yMask, g_dvd_btn_width(), g_dvd_btn_height()});
}

// Heading, navigation buttons, then the clip: ".m0v", multiplexed with the shared silence into
// ".m1v", and the sub-picture into ".m2v".
bool finishPage(const JobSettings& job, int32_t page, bool last, int32_t entries, const char* kind) {
    const auto& p = g_para();
    QPainter* graphics = NormalBmp().GetGraphics();
    if (!graphics)
        return false;
    // Page 1 with four entries passes 2, 10 and 13 to the heading: page number, first slide and
    // last slide, all counted from 1.
    const int32_t first = kPageEntries * page + 1;
    const std::u16string heading = formatHint(
        hintText(ht_contents), {int64_t(page + 1), int64_t(first), int64_t(first + entries - 1)}, 512);
    drawIndexText(*graphics,
                  QRectF(g_layout.textLeft, g_layout.headingY, g_layout.textRight - g_layout.textLeft,
                         g_layout.listTop - g_layout.headingY),
                  readableIndexFont(true), kTextColour, qtext(heading));
    RX_LOG("Index page %s%d: %s", kind, page, toUtf8(heading).c_str());

    const float navY = float(g_layout.navY);
    // BuildSpuTree numbers buttons by their place in the list, so these follow the entries, in the
    // order next, previous, menu. A full middle page with all three has them as 10, 11 and 12; on
    // the first page, without "previous", the menu button is 11.
    if (g_lpBmpNext() && !last)
        navButton(g_lpBmpNext(), 420, navY, "next page");
    if (g_lpBmpPrevious() && page > 0)
        navButton(g_lpBmpPrevious(), 276, navY, "previous page");
    if (p.lpPowerPoint && p.lpPowerPoint->DvdMenu.bEnable)
        navButton(g_lpBmpMenu(), 348, navY, "menu");

    if (g_observer)
        g_observer(kind, page, NormalBmp().Image());

    if (!NormalBmp2EncoderBmp()) {
        RX_FAILED("NormalBmp2EncoderBmp()");
        return false;
    }
    // The kind is part of the name because both index types count their pages from 0 and would
    // otherwise overwrite each other's clips.
    const auto video = job.workFolder /
                       ("p" + std::to_string(p.nCurPowerPoint) + "-" + kind + std::to_string(page) + ".m0v");
    // Carries the clip's path from one stage to the next: SpuMux accepts only a multiplexed clip
    // here, and on success deletes it and puts the sub-picture clip's path in its place. Frame 0
    // starts the buttons at tick 0.
    RText name{};
    if (!EncodeStillClip(job, video, SharedSilenceText(), name))
        return false;
    if (!SpuMux(job, name, 0)) {
        RX_FAILED("SpuMux(szFileName, 0)");
        return false;
    }
    if (engine().bCancel) {
        RX_LOG("Canceled !!!");
        return false;
    }
    return true;
}

// May be null; the page loops then see a count of 0 and succeed without making a clip.
const TSlideList* currentSlides() {
    const auto& p = g_para();
    return p.lpPowerPoint ? p.lpPowerPoint->lpSlideList : p.lpSlideList;
}

} // namespace

bool InitChapterIndex() {
    // The rows fill the title-safe height below the heading; the page buttons sit at the foot of
    // the action-safe area, their highlight included, on PAL and NTSC frames alike.
    // top, thumbnail height, row step, first list row, list step, navigation row, heading,
    // text height, thumbnail width
    static constexpr IndexLayout k4by3{97, 112, 112 + 10 + 9, 94, 42, 484, 55, 30, 149};
    static constexpr IndexLayout k16by9{76, 78, 78 + 10 + 7, 72, 31, 356, 42, 23, 139};
    const auto& p = g_para();
    // Assigning the whole table resets earlier adjustments, so a repeated call, perhaps for
    // another aspect, does not build on old values.
    g_layout = p.nAspect == RENDORIX_ASPECT_16_9 ? k16by9 : k4by3;
    const QRectF title = halvoran::tv::safeAreas(g_org_width(), g_org_height()).title;
    // Rounded inwards with one more unit to spare: a title area starting at 72.4 gives 74.
    g_layout.textLeft = int32_t(std::ceil(title.left())) + 1;
    g_layout.textRight = int32_t(std::floor(title.right())) - 1;
    g_layout.textPixels = std::max(g_layout.textPixels, halvoran::tv::readableTextPixels(g_org_height()));
    // Guards the divisions by the frame height; without one the struct's defaults stay. The gap is
    // six frame lines expressed in layout units and rounded up: 540 layout rows on 480 lines would
    // give 6.75, so 7.
    if (p.nHeightMpeg > 0) {
        g_layout.lineWidth = halvoran::tv::interlaceSafeLineWidth(g_org_height(), p.nHeightMpeg);
        g_layout.entryGap = int32_t(std::ceil(6.0 * g_org_height() / p.nHeightMpeg));
    }
    return true;
}

const IndexLayout& indexLayout() {
    return g_layout;
}

QFont indexFont(double points, bool italic) {
    // Chosen once, at the first call; a font hint or an installed font that changes later has no
    // effect. The order matters, as Qt tries the later families for glyphs the first one lacks.
    static const QStringList families = [] {
        const QString wanted = qtext(hintText(ht_font));
        QStringList chosen;
        if (QFontDatabase::hasFamily(wanted))
            chosen << wanted;
        else if (QFontDatabase::hasFamily(kFallbackFamily))
            chosen << kFallbackFamily;
        RX_LOG("Index text font: %s", chosen.isEmpty() ? "sans-serif" : chosen.front().toUtf8().constData());
        for (const char* family : kGlyphFallbacks)
            if (QFontDatabase::hasFamily(family))
                chosen << family;
        return chosen;
    }();
    QFont font;
    font.setStyleHint(QFont::SansSerif);
    if (!families.isEmpty())
        font.setFamilies(families);
    // A pixel size keeps the text independent of the paint device's resolution: 16 points become
    // 21.33, rounded to 21.
    font.setPixelSize(int(std::lround(points * 96.0 / 72.0)));
    font.setItalic(italic);
    return font;
}

QFont readableIndexFont(bool italic) {
    QFont font = indexFont(16, italic);
    // The 21 pixels from 16 points are only a lower bound; the layout's 30 on 4:3 wins.
    font.setPixelSize(std::max(font.pixelSize(), g_layout.textPixels));
    return font;
}

QRectF drawIndexText(QPainter& painter, const QRectF& rect, const QFont& font, uint32_t colour,
                     const QString& text) {
    painter.save();
    painter.setFont(font);
    painter.setPen(QColor::fromRgba(colour));
    // Descenders may reach a little below a tight box; the next row is further away.
    painter.setClipRect(rect.adjusted(0, 0, 0, 2));
    QRectF box;
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     halvoran::tv::elideAtWord(text, QFontMetricsF(font), rect.width()), &box);
    painter.restore();
    // The clip lets descenders through below the rectangle, but the returned box stops at its
    // edge, so a button built from it keeps its distance from the next row.
    return box.intersected(rect);
}

void setIndexPageObserver(IndexPageObserver observer) {
    g_observer = std::move(observer);
}

bool CreateIndexThumnail(const JobSettings& job) {
    const TSlideList* slides = currentSlides();
    const int32_t count = slides ? slides->nCount : 0;
    const float scale = verticalScale();
    startPage();
    for (int32_t j = 0; j < count; ++j) {
        const TSlide* slide = listGet(*slides, j);
        const int32_t slot = j % kPageEntries;
        QImageReader reader(QString::fromStdU16String(std::u16string(textOf(slide->BmpFile))));
        const QImage picture = reader.read();
        // One unreadable picture ends the whole index; clips of pages already finished stay in the
        // working folder.
        if (picture.isNull()) {
            RX_LOG("Faild to load bmp file(CreateIndexThumnail):%s", toUtf8(textOf(slide->BmpFile)).c_str());
            return false;
        }
        const int32_t x = g_layout.thumbX(slot), y = g_layout.thumbY(slot), w = g_layout.thumbWidth,
                      h = g_layout.thumbHeight, line = g_layout.lineWidth;
        QPainter* graphics = NormalBmp().GetGraphics();
        if (!graphics)
            return false;
        // Stretches the picture to the box without regard to its own proportions.
        graphics->drawImage(QRectF(x, y, w, h), picture);
        // The frame around the picture, as wide as a rule must be to show on both fields.
        const QColor frame = QColor::fromRgba(kTextColour);
        graphics->fillRect(QRect(x - line, y - line, w + 2 * line, line), frame);
        graphics->fillRect(QRect(x - line, y + h, w + 2 * line, line), frame);
        graphics->fillRect(QRect(x - line, y, line, h), frame);
        graphics->fillRect(QRect(x + w, y, line, h), frame);

        // Five layout units beyond the picture on each side, with the vertical scaled to frame
        // lines. Slot 4 on 4:3 has its picture at (260, 228), so the mask starts at 255 and 223 *
        // scale, 159 wide and 122 * scale high.
        const RectF mask{float(x - 5), float(y - 5) * scale, float(w + 10), float(h + 10) * scale};
        if (!paintThumbnailMask(mask))
            return false;
        g_ButtonRects().append(mask);

        const bool last = j == count - 1;
        // With 13 slides, pages end at j = 8 with nine entries and at j = 12 with four. With 18, j
        // = 17 meets both conditions at once, so no empty third page follows.
        if (slot == kPageEntries - 1 || last) {
            if (!finishPage(job, j / kPageEntries, last, slot + 1, "thumb"))
                return false;
            startPage();
        }
    }
    return true;
}

bool CreateIndexText(const JobSettings& job) {
    const TSlideList* slides = currentSlides();
    const int32_t count = slides ? slides->nCount : 0;
    startPage();
    for (int32_t j = 0; j < count; ++j) {
        const int32_t slot = j % kPageEntries;
        QPainter* graphics = NormalBmp().GetGraphics();
        if (!graphics)
            return false;
        // The title column ends 10 units before the preview column. The button takes the box of
        // the text as drawn, not the whole column, so its highlight hugs a short title.
        const QRectF box =
            drawIndexText(*graphics,
                          QRectF(g_layout.textLeft, g_layout.listY(slot),
                                 IndexLayout::kPreviewX - 10 - g_layout.textLeft, g_layout.listLine()),
                          readableIndexFont(false), kTextColour, qtext(entryText(j, listGet(*slides, j))));
        const RectF mask =
            toFrameSpace({float(box.x()), float(box.y()), float(box.width()), float(box.height())});
        if (!DrawDvdButtonMask(mask, MENU_MASK_EDGE_ROWS))
            return false;
        g_ButtonRects().append(mask);

        const bool last = j == count - 1;
        if (slot == kPageEntries - 1 || last) {
            // Runs only on a page that is not the last, where slot is 8: after j = 8 it draws
            // slides 9 to 17 in slots 0 to 8, the rows they take on their own page. They get no
            // rectangle and so cannot be selected.
            for (int32_t n = j + 1; n < count && n <= j + kPageEntries; ++n) {
                const int32_t nextSlot = n % kPageEntries;
                drawIndexText(*graphics,
                              QRectF(IndexLayout::kPreviewX, g_layout.listY(nextSlot),
                                     g_layout.textRight - IndexLayout::kPreviewX, g_layout.listLine()),
                              readableIndexFont(true), kPreviewColour,
                              qtext(entryText(n, listGet(*slides, n))));
            }
            if (!finishPage(job, j / kPageEntries, last, slot + 1, "index"))
                return false;
            startPage();
        }
    }
    return true;
}

int32_t SlideIndexSteps(const JobSettings& job, const TPowerPoint& ppt) {
    const int32_t slides = ppt.lpSlideList ? ppt.lpSlideList->nCount : 0;
    // A video file has no menus: its chapters are its index.
    if (job.videoFile())
        return 0;
    // Thumbnails and titles together still count as one step. A result of 1 also guarantees a
    // non-empty slide list, which CreateSlideIndex relies on when it reads nCount.
    return slides > 0 && (ppt.bThumbIndex || ppt.bListIndex) ? 1 : 0;
}

bool CreateSlideIndex(const JobSettings& job) {
    const TPowerPoint* ppt = g_para().lpPowerPoint;
    if (!ppt)
        return true;
    if (SlideIndexSteps(job, *ppt) == 0)
        return true;
    // Each page is a clip and a sub-picture: two units of the index's one step.
    const int32_t pages = (ppt->lpSlideList->nCount + kPageEntries - 1) / kPageEntries;
    StepScope step;
    if (!step.open(2 * pages * (int32_t(ppt->bThumbIndex) + int32_t(ppt->bListIndex)), ht_processing))
        return false;
    if (ppt->bThumbIndex && !CreateIndexThumnail(job)) {
        RX_FAILED("CreateIndexThumnail()");
        return false;
    }
    if (ppt->bListIndex && !CreateIndexText(job)) {
        RX_FAILED("CreateIndexText()");
        return false;
    }
    return step.close();
}

} // namespace rendorix
