/*
 * Checks the DVD menu composition in three layers: pure layout numbers, finished pages read back
 * pixel by pixel, and the helpers for keyed copying and menu music. Most tests walk a table of
 * cases under SCOPED_TRACE, so a failure names its row. The page tests share a fixture with a
 * temporary folder and the scanned templates; several of them compose a page twice, once with and
 * once without its title or buttons, and compare the two. Expected rectangles are written as plain
 * numbers, so a change of the layout has to be made here as well.
 */
#include "halvoran/composition/Composition.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <halvoran/TvSafe.h>

#include <algorithm>

using namespace halvoran::composition;

namespace {

const QString kResources = QStringLiteral(HALVORAN_RESOURCES_DIR);

// HALVORAN_WRITE_PAGES=<folder> keeps the composed pages as PNG for a look.
void keepPage(const QImage& page, const QString& name) {
    const QString dir = qEnvironmentVariable("HALVORAN_WRITE_PAGES");
    // Without the variable nothing is written, so a normal run leaves no pictures behind.
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    page.save(QDir(dir).filePath(name + QStringLiteral(".png")), "PNG");
}

MenuEntry entry(const QString& title, bool automatic, bool manual, bool thumbnail, bool listView) {
    MenuEntry e;
    e.title = title;
    e.titleFont = QFont(QStringLiteral("DejaVu Sans"), 20, QFont::Bold);
    e.automatic = automatic;
    e.manual = manual;
    e.thumbnail = thumbnail;
    e.listView = listView;
    return e;
}

// Builds entries with all four play modes on. The count may be at most 8, the number of titles in
// the array; nothing checks it before the index is used.
std::vector<MenuEntry> decks(int count) {
    const char* titles[] = {"Annual Report 2026", "Product Launch",   "Team Offsite", "Safety Training",
                            "Quarterly Review",   "Customer Stories", "Roadmap",      "Thank You"};
    std::vector<MenuEntry> list;
    for (int i = 0; i < count; ++i)
        list.push_back(entry(QLatin1String(titles[i]), true, true, true, true));
    return list;
}

// Items and buttons start at the left edge of the title-safe area.
ButtonRect item(int top) {
    // Play mode items are 300 wide and 40 high, so item(180) is {80, 180, 380, 220}.
    return {80, top, 380, top + 40};
}
ButtonRect nav(int left, int top) {
    // Navigation buttons are 24 by 24, so nav(420, 460) ends at 444 and 484.
    return {left, top, left + 24, top + 24};
}

// Follows one menu from its layout to the DVD buttons, then to the decisions whether a menu is
// needed and whether automatic play loops, since each of these takes the result of the step
// before.
TEST(Layout, PresentationMenus) {
    struct Case {
        const char* name;
        std::array<bool, 4> modes;
        // The number of presentations on the disc, not on this page: above 1 it brings the three
        // navigation buttons into the count.
        int presentations;
        Aspect aspect;
        // Play mode items plus the navigation buttons that count. Four modes with four
        // presentations give 4 + 3 = 7; one mode with a single presentation gives 1.
        int buttonCount;
        std::vector<ButtonRect> rects; // items, then the three navigation buttons
        bool menu;                     // a menu of its own when written to a DVD
        bool loop;                     // automatic play loops with the loop box off
    };
    // Four items step by 80 lines in the Standard aspect (100, 180, 260, 340) and by 66 in Wide
    // (93, 159, 225, 291), where the navigation row moves up from 460 to 356. One item sits at
    // 180, two at 132 and 276.
    const Case cases[] = {
        {"automatic only",
         {true, false, false, false},
         1,
         Aspect::Standard,
         1,
         {item(180), nav(420, 460), nav(348, 460), nav(276, 460)},
         false,
         true},
        {"automatic and manual",
         {true, true, false, false},
         1,
         Aspect::Standard,
         2,
         {item(132), item(276), nav(420, 460), nav(348, 460), nav(276, 460)},
         true,
         false},
        {"four presentations",
         {true, true, true, true},
         4,
         Aspect::Standard,
         7,
         {item(100), item(180), item(260), item(340), nav(420, 460), nav(348, 460), nav(276, 460)},
         true,
         false},
        {"four presentations 16:9",
         {true, true, true, true},
         4,
         Aspect::Wide,
         7,
         {item(93), item(159), item(225), item(291), nav(420, 356), nav(348, 356), nav(276, 356)},
         true,
         false},
        {"manual only with others",
         {false, true, false, false},
         2,
         Aspect::Standard,
         4,
         {item(180), nav(420, 460), nav(348, 460), nav(276, 460)},
         true,
         false},
        {"no play mode", {false, false, false, false}, 1, Aspect::Standard, 0, {}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MenuEntry e = entry("Deck", c.modes[0], c.modes[1], c.modes[2], c.modes[3]);
        const MenuLayout layout = layoutPresentationMenu(e, c.presentations, c.aspect);
        EXPECT_EQ(layout.buttonCount, c.buttonCount);
        // The loop runs over the expected rectangles, not over buttonCount: a single presentation
        // still gets positions for its navigation buttons although they are not counted, as in the
        // first row with 4 rectangles and 1 button.
        for (size_t i = 0; i < c.rects.size(); ++i)
            EXPECT_EQ(layout.rects[i], c.rects[i]) << "rect " << i;
        const std::vector<DvdButton> buttons = dvdButtons(layout);
        // A wrong size has to end the test here, because back() below must not be called on an
        // empty vector.
        ASSERT_EQ(int(buttons.size()), c.buttonCount);
        if (c.buttonCount > 0) {
            // The last counted button shows whether the navigation buttons were passed on. In the
            // four presentation case it is rects[6], giving x 276, y 460 and a size of 24 by 24;
            // in the first case it is the only item, 300 by 40.
            const ButtonRect& last = c.rects[c.buttonCount - 1];
            EXPECT_EQ(buttons.back(), (DvdButton{float(last.left), float(last.top), float(last.width()),
                                                 float(last.height())}));
        }
        // The first argument is false for a DVD and true for MPEG output. On a DVD one
        // presentation with one button needs no menu, while a second button or a second
        // presentation brings one.
        const bool menu = needsMenu(false, c.presentations, layout.buttonCount);
        EXPECT_EQ(menu, c.menu);
        EXPECT_FALSE(needsMenu(true, c.presentations, layout.buttonCount)) << "MPEG files have no menus";
        // In these rows play loops exactly where there is no menu: with a menu, the end of the
        // show has somewhere to return to.
        EXPECT_EQ(loopAutomaticPlay(e, c.presentations > 1, menu), c.loop);
    }
}

// The main menu has one button for each presentation and no navigation buttons, so here
// buttonCount must equal the number of expected rectangles.
TEST(Layout, MainMenu) {
    struct Case {
        int presentations;
        Aspect aspect;
        std::vector<ButtonRect> rects;
    };
    auto button = [](int left, int top) { return ButtonRect{left, top, left + 300, top + 40}; };
    // Two columns are narrower, so that both fit the title-safe width.
    auto half = [](int left, int top) { return ButtonRect{left, top, left + 270, top + 40}; };
    // The first four buttons fill the left column from top to bottom; the fifth and sixth start a
    // second one at 370. The columns then span 80 to 350 and 370 to 640, which leaves 80 free at
    // the right of a page 720 wide. Neither 0 nor 9 presentations yield a button.
    const Case cases[] = {
        {2, Aspect::Standard, {button(80, 132), button(80, 276)}},
        {4, Aspect::Standard, {button(80, 100), button(80, 180), button(80, 260), button(80, 340)}},
        {6,
         Aspect::Standard,
         {half(80, 100), half(80, 180), half(80, 260), half(80, 340), half(370, 100), half(370, 180)}},
        {6,
         Aspect::Wide,
         {half(80, 93), half(80, 159), half(80, 225), half(80, 291), half(370, 93), half(370, 159)}},
        {0, Aspect::Standard, {}},
        {9, Aspect::Standard, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.presentations);
        const MenuLayout layout = layoutMainMenu(c.presentations, c.aspect);
        EXPECT_EQ(layout.buttonCount, int(c.rects.size()));
        for (size_t i = 0; i < c.rects.size(); ++i)
            EXPECT_EQ(layout.rects[i], c.rects[i]) << "button " << i;
    }
}

// Reads a file back and insists that it is a BMP. Converting to RGB32 gives pages and templates
// the same pixel form, so that their pixel values can be compared directly.
QImage readBmp(const QString& file) {
    QImageReader reader(file);
    EXPECT_EQ(reader.format(), QByteArray("bmp")) << file.toStdString();
    return reader.read().convertToFormat(QImage::Format_RGB32);
}

// Counts dark pixels inside a button as a sign that a label was drawn. The margin of 8 rows and 10
// columns on each side keeps the frame out: a button of 300 by 40 is searched over 280 by 24
// pixels.
int dark(const QImage& image, const ButtonRect& r) {
    int count = 0;
    for (int y = r.top + 8; y < r.bottom - 8; ++y)
        for (int x = r.left + 10; x < r.right - 10; ++x)
            if (qGray(image.pixel(x, y)) < 70)
                ++count;
    return count;
}

int red(const QImage& image, const ButtonRect& r) {
    int count = 0;
    for (int y = r.top + 8; y < r.bottom - 8; ++y)
        for (int x = r.left + 10; x < r.right - 10; ++x) {
            const QColor c = image.pixelColor(x, y);
            // All three channels are tested, because white and yellow also have a high red value.
            if (c.red() > 180 && c.green() < 90 && c.blue() < 90)
                ++count;
        }
    return count;
}

// Each test gets a fixture object of its own, and with it a fresh working folder that is removed
// at the end, so files composed by one test cannot be seen by the next.
class Pages : public testing::Test {
protected:
    QTemporaryDir work;
    Templates templates = Templates::scan(kResources);
};

// Runs the whole composition as a caller would and judges it by the files in the output folder,
// together with the layouts that the result reports for them.
TEST_F(Pages, ComposeAll) {
    struct Case {
        const char* name;
        std::vector<MenuEntry> presentations;
        Aspect aspect;
        int menuTemplate;
    };
    std::vector<MenuEntry> single = {entry("Annual Report 2026", true, false, false, false)};
    std::vector<MenuEntry> pair = {entry("Product Launch", true, true, false, false)};
    const Case cases[] = {
        {"automatic-only", single, Aspect::Standard, 0}, {"automatic-manual", pair, Aspect::Standard, 1},
        {"four", decks(4), Aspect::Standard, 3},         {"six", decks(6), Aspect::Standard, 4},
        {"six-wide", decks(6), Aspect::Wide, 5},         {"two-wide", decks(2), Aspect::Wide, 2},
    };
    // The cases use menu templates 0 to 5 and menu button template 1, so at least six and two of
    // them must have been found before the loop may index them.
    ASSERT_GE(templates.menu.size(), 6);
    ASSERT_GE(templates.menuButton.size(), 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case instead of the fixture's: the check for DVDMenu.bmp below would
        // otherwise find the file of an earlier case.
        QTemporaryDir dir;
        CompositionInput input;
        input.presentations = c.presentations;
        for (MenuEntry& e : input.presentations)
            e.menuTemplate = c.menuTemplate;
        input.mainMenu = entry(QStringLiteral("Main Menu"), false, false, false, false);
        input.mainMenu.menuTemplate = c.menuTemplate;
        input.mainMenu.menuButtonTemplate = 1;
        input.aspect = c.aspect;
        const CompositionResult result = composeAll(input, templates, dir.path());
        ASSERT_TRUE(result.ok) << result.errors.join(QLatin1Char(';')).toStdString();
        const int count = int(c.presentations.size());
        ASSERT_EQ(int(result.presentationMenus.size()), count);

        // The background alone, for telling where something was drawn.
        MenuEntry bare = input.presentations[0];
        // With no play mode and no title, neither items nor text are drawn, which leaves the
        // template picture.
        bare.automatic = bare.manual = bare.thumbnail = bare.listView = false;
        bare.title.clear();
        // The null pointer says that the layout is not wanted. The picture is used only in cases
        // with a single presentation, to show that no navigation button was drawn.
        const QImage background =
            composePresentationMenu(bare, count, c.aspect, templates, dir.path(), nullptr);
        // All three navigation buttons are compared with this one picture, at a point that their
        // glyphs leave free.
        const QImage nav = readBmp(templates.navigationButton(0));

        for (int i = 0; i < count; ++i) {
            const QImage page = readBmp(QDir(dir.path()).filePath(QStringLiteral("Menu%1.bmp").arg(i)));
            keepPage(page, QStringLiteral("%1-Menu%2").arg(QLatin1String(c.name)).arg(i));
            ASSERT_EQ(page.size(), QSize(720, pageHeight(c.aspect)));
            const MenuLayout& layout = result.presentationMenus[i];
            // The navigation rectangles follow directly after the items, so this count is also the
            // index of the first one: with four modes they are rects[4] to rects[6].
            const int n = playModeCount(c.presentations[i]);
            for (int k = 0; k < n; ++k)
                EXPECT_GT(dark(page, layout.rects[k]), 40) << "label of item " << k;
            for (int j = 0; j < 3; ++j) {
                const ButtonRect& r = layout.rects[n + j];
                const QPoint body(r.left + 4, r.top + 12); // on the button's disc, left of its glyph
                // Pixel (4, 12) of the template must appear unchanged at the same offset within
                // the button. With one presentation the rectangle exists as well, but the page has
                // to show plain background there.
                if (count > 1)
                    EXPECT_EQ(page.pixel(body), nav.pixel(4, 12)) << "navigation button " << j;
                else
                    EXPECT_EQ(page.pixel(body), background.pixel(body)) << "no navigation button " << j;
            }
        }
        const QString mainMenu = QDir(dir.path()).filePath(QStringLiteral("DVDMenu.bmp"));
        // A single presentation has nothing to choose from, so no main menu file may be written
        // and its layout must stay at 0 buttons.
        EXPECT_EQ(QFile::exists(mainMenu), count > 1);
        EXPECT_EQ(result.mainMenu.buttonCount, count > 1 ? count : 0);
        if (count > 1) {
            // Titles on the main menu are expected in red, unlike the dark play mode labels, hence
            // the other counter.
            const QImage page = readBmp(mainMenu);
            keepPage(page, QStringLiteral("%1-DVDMenu").arg(QLatin1String(c.name)));
            for (int i = 0; i < count; ++i)
                EXPECT_GT(red(page, result.mainMenu.rects[i]), 40) << "title " << i;
        }
        EXPECT_EQ(readBmp(QDir(dir.path()).filePath(QStringLiteral("Videolayout.bmp"))).size(),
                  QSize(720, pageHeight(c.aspect)));
        // One template picture holds both chapter buttons side by side: the previous button in
        // columns 0 to 23, the next button in 25 to 48. Column 24 between them belongs to neither.
        const QImage chapter = readBmp(templates.chapterButton.at(0));
        EXPECT_EQ(readBmp(QDir(dir.path()).filePath(QStringLiteral("Prebutton.bmp"))),
                  chapter.copy(0, 0, 24, 24));
        EXPECT_EQ(readBmp(QDir(dir.path()).filePath(QStringLiteral("Nextbutton.bmp"))),
                  chapter.copy(25, 0, 24, 24));
    }
}

// Shows the order of precedence for a page background: a readable picture wins over template 0 and
// over the colour, and the colour is used when there is neither a template nor a readable picture.
TEST_F(Pages, BackgroundChoice) {
    // The picture lies outside the working folder, so the bitmap found there later must have been
    // made by the composition.
    QTemporaryDir source;
    const QColor blue(30, 120, 200);
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(blue);
    const QString jpeg = QDir(source.path()).filePath(QStringLiteral("Company Backdrop.v2.jpg"));
    ASSERT_TRUE(picture.save(jpeg, "JPG", 95));

    struct Case {
        const char* name;
        QString image;
        int menuTemplate;
        QColor expected;
    };
    const QColor green(20, 160, 60);
    const Case cases[] = {
        {"JPEG picture", jpeg, 0, blue},
        {"colour without template", QString(), -1, green},
        {"missing picture falls back to the colour", QStringLiteral("/nonexistent/x.jpg"), -1, green},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuEntry e = entry(QString(), true, true, false, false);
        e.backgroundImage = c.image;
        e.menuTemplate = c.menuTemplate;
        e.backgroundColour = green;
        const QImage page = composePresentationMenu(e, 1, Aspect::Standard, templates, work.path(), nullptr);
        // This point is to the right of and below every button, so only the background can be
        // there. The tolerance of 6 allows for the loss in JPEG compression.
        const QColor corner = page.pixelColor(700, 520);
        EXPECT_NEAR(corner.red(), c.expected.red(), 6);
        EXPECT_NEAR(corner.green(), c.expected.green(), 6);
        EXPECT_NEAR(corner.blue(), c.expected.blue(), 6);
    }
    // Only the last suffix is exchanged: the name contains another dot, and cutting at the first
    // one would give "Company Backdrop.bmp". The copy keeps the 64 by 48 size of its source and is
    // not scaled to the page.
    const QString bitmap = QDir(work.path()).filePath(QStringLiteral("Company Backdrop.v2.bmp"));
    ASSERT_TRUE(QFile::exists(bitmap));
    EXPECT_EQ(readBmp(bitmap).size(), QSize(64, 48));

    VideoLayoutInput layout;
    // The border of the video layout goes through the same conversion, so it accepts a JPEG too.
    layout.borderBackground = jpeg;
    EXPECT_NEAR(composeVideoLayout(layout, Aspect::Wide, work.path()).pixelColor(10, 10).blue(), blue.blue(),
                6);
}

// An empty name, a missing file, a file that is a picture by its suffix only, and a folder must
// all be refused without a crash.
TEST_F(Pages, LoadImageRefusals) {
    QFile broken(QDir(work.path()).filePath(QStringLiteral("broken.jpg")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    // Closing writes out the buffered text; loadImage would otherwise read an empty file.
    broken.close();
    for (const QString& name :
         {QString(), QStringLiteral("/nonexistent/a.bmp"), broken.fileName(), work.path()})
        EXPECT_FALSE(loadImage(name, work.path())) << name.toStdString();
    // A failed conversion must not leave a bitmap that a later step could take for a good one.
    EXPECT_FALSE(QFile::exists(QDir(work.path()).filePath(QStringLiteral("broken.bmp"))));
    EXPECT_TRUE(loadImage(templates.menu.at(0), work.path()));
}

TEST_F(Pages, Failures) {
    struct Case {
        const char* name;
        QString folder;
        int buttonIndex;
        bool ok;
        int errors;
    };
    // Two decks make six pictures: Menu0, Menu1, DVDMenu, Videolayout, Prebutton and Nextbutton,
    // the same number as the errors expected when the folder is missing. An unknown chapter button
    // is reported but leaves ok true, so callers cannot read ok as "no errors".
    const Case cases[] = {
        {"working folder missing", QDir(work.path()).filePath(QStringLiteral("gone")), 0, false, 6},
        {"no such chapter button template", work.path(), 99, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompositionInput input;
        input.presentations = decks(2);
        input.videoLayout.buttonIndex = c.buttonIndex;
        const CompositionResult result = composeAll(input, templates, c.folder);
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.errors.size(), c.errors) << result.errors.join(QLatin1Char(';')).toStdString();
    }
}

// The title is one word of 120 wide letters, which cannot be wrapped at a space. The flat
// background colour makes an exact comparison possible.
TEST_F(Pages, LongTitleStaysOnThePage) {
    MenuEntry e = entry(QString(120, QLatin1Char('W')), false, false, false, false);
    e.menuTemplate = -1;
    e.backgroundColour = QColor(20, 40, 60);
    e.titleColour = QColor(250, 250, 250);
    const QImage page = composePresentationMenu(e, 1, Aspect::Standard, templates, work.path(), nullptr);
    keepPage(page, QStringLiteral("long-title"));
    // The strip at the right edge, beside the title, must stay untouched. ASSERT ends the test at
    // the first bad pixel instead of reporting up to 48 x 60 = 2880 of them.
    for (int y = 40; y < 100; ++y)
        for (int x = 672; x < 720; ++x)
            ASSERT_EQ(page.pixelColor(x, y), e.backgroundColour) << x << "," << y;
}

// Menu pages of decks with long titles in both aspects: whatever differs from the bare
// background lies inside the title-safe area, or, for the page buttons, inside the action-safe
// area; and below the title it lies inside a rectangle that authoring turns into a DVD button.
TEST_F(Pages, EveryMenuPageKeepsTextAndButtonsWhereATelevisionShowsThem) {
    // Each title strains line breaking in its own way: many short words, one very long word,
    // right-to-left script, and script without spaces. The first also serves as the page title;
    // the others appear as main menu entries.
    const QString titles[] = {
        QStringLiteral("OUR Talent approach – why we do what we do, and how it grows from year to year"),
        QStringLiteral("Donaudampfschifffahrtsgesellschaftskapitänsmützenabzeichenhersteller"),
        QStringLiteral("הגישה שלנו לכישרון ולמה אנחנו עושים את מה שאנחנו עושים כל יום"),
        QStringLiteral("我们的人才理念以及我们为什么要做我们每天所做的事情和它如何成长"),
    };
    for (const Aspect aspect : {Aspect::Standard, Aspect::Wide}) {
        // One deck has neither navigation buttons nor a main menu, six spill over into the second
        // column, and eight is one below the count for which the MainMenu test expects no buttons.
        for (const int count : {1, 6, 8}) {
            const std::string name =
                std::string(aspect == Aspect::Standard ? "4x3-" : "16x9-") + std::to_string(count);
            SCOPED_TRACE(name);
            // Within this loop the vector hides the decks() helper of the same name.
            std::vector<MenuEntry> decks;
            for (int i = 0; i < count; ++i) {
                decks.push_back(entry(titles[i % 4], true, true, true, true));
                decks.back().menuTemplate = 2;
            }
            MenuEntry main = entry(titles[0], false, false, false, false);
            main.menuTemplate = 2;
            MenuEntry bare = main;
            bare.title.clear();

            // Pairs a page with its bare background, so that one set of checks below serves both
            // kinds of menu.
            struct Composed {
                const char* kind;
                QImage page, background;
                MenuLayout layout;
                int items; // labelled buttons; the page buttons follow
            };
            std::vector<Composed> pages;
            // The 4 stands for the play modes, which are all switched on for these decks.
            Composed menu{"Menu", {}, {}, {}, 4};
            menu.page =
                composePresentationMenu(decks[0], count, aspect, templates, work.path(), &menu.layout);
            MenuEntry plain = decks[0];
            plain.title.clear();
            plain.automatic = plain.manual = plain.thumbnail = plain.listView = false;
            menu.background = composePresentationMenu(plain, count, aspect, templates, work.path(), nullptr);
            pages.push_back(menu);
            if (count > 1) {
                Composed mainMenu{"DVDMenu", {}, {}, {}, count};
                mainMenu.page =
                    composeMainMenu(main, decks, aspect, templates, work.path(), &mainMenu.layout);
                // With an empty list the background has no entry buttons either, so the buttons
                // themselves count as drawn and are checked along with the text.
                mainMenu.background = composeMainMenu(bare, {}, aspect, templates, work.path(), nullptr);
                pages.push_back(mainMenu);
            }
            const auto safe = halvoran::tv::safeAreas(kPageWidth, pageHeight(aspect));
            for (const Composed& c : pages) {
                SCOPED_TRACE(c.kind);
                keepPage(
                    c.page,
                    QStringLiteral("safe-%1-%2").arg(QString::fromStdString(name), QLatin1String(c.kind)));
                // counted holds what authoring receives, while pageButtons holds only the
                // navigation buttons from the layout. The latter is empty when buttonCount does
                // not go beyond the items, as with a single deck.
                std::vector<QRect> counted, pageButtons;
                for (const DvdButton& b : dvdButtons(c.layout))
                    counted.push_back(QRect(int(b.x), int(b.y), int(b.width), int(b.height)));
                for (int j = c.items; j < c.layout.buttonCount; ++j)
                    pageButtons.push_back(
                        QRect(QPoint(c.layout.rects[j].left, c.layout.rects[j].top),
                              QSize(c.layout.rects[j].width(), c.layout.rects[j].height())));
                for (int k = 0; k < c.layout.buttonCount; ++k) {
                    const ButtonRect& r = c.layout.rects[k];
                    const QRectF area(r.left, r.top, r.width(), r.height());
                    // Items carry text and must fit the narrower title-safe area; navigation
                    // buttons may reach into the action-safe area.
                    EXPECT_TRUE((k < c.items ? safe.title : safe.action).contains(area)) << "button " << k;
                }
                // The top of the first button divides the page: above it the title may stand free,
                // from there on everything drawn must belong to a button.
                const int belowTitle = c.layout.rects[0].top;
                for (int y = 0; y < c.page.height(); ++y)
                    for (int x = 0; x < c.page.width(); ++x) {
                        // Only changed pixels are judged, so template artwork may reach the page
                        // edge.
                        if (c.page.pixel(x, y) == c.background.pixel(x, y))
                            continue;
                        // The centre stands for the whole pixel: pixel 80 covers 80 to 81 and is
                        // tested at 80.5, which avoids doubt on the border of an area.
                        const QPointF centre(x + 0.5, y + 0.5);
                        auto in = [&](const std::vector<QRect>& rects) {
                            return std::any_of(rects.begin(), rects.end(),
                                               [&](const QRect& r) { return r.contains(x, y); });
                        };
                        // Being in the action-safe area is not enough by itself; the pixel must
                        // also lie in a navigation button. Text that strays out of the title-safe
                        // area therefore fails.
                        ASSERT_TRUE(safe.title.contains(centre) ||
                                    (safe.action.contains(centre) && in(pageButtons)))
                            << "drawn where a television may cut it: " << x << "," << y;
                        if (y >= belowTitle) {
                            ASSERT_TRUE(in(counted)) << "drawn outside every DVD button: " << x << "," << y;
                        }
                    }
            }
        }
    }
}

// The title keeps the user's colour and stays readable: on a background too close to it in
// tone (black on a dark template, the default) it sits on a plate; otherwise it is drawn bare.
TEST_F(Pages, TitleStaysReadable) {
    // The last row has white on a dark band, which would be readable by itself, but the title
    // reaches below the band onto the light background, so a plate is still expected.
    struct Case {
        const char* name;
        QColor title;
        QColor background;
        bool plate;
        QColor header = QColor(); // a band at the top of the page, down through most of the title
    } cases[] = {
        {"black on dark", QColor(0, 0, 0), QColor(10, 30, 45), true},
        {"white on dark", QColor(255, 255, 255), QColor(10, 30, 45), false},
        {"black on light", QColor(0, 0, 0), QColor(235, 228, 210), false},
        {"white on light", QColor(255, 255, 255), QColor(235, 228, 210), true},
        {"white mostly on a dark header", QColor(255, 255, 255), QColor(235, 228, 210), true,
         QColor(60, 40, 30)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MenuEntry e = entry(QStringLiteral("Quarterly Review"), true, true, false, false);
        e.menuTemplate = -1;
        e.backgroundColour = c.background;
        e.titleColour = c.title;
        if (c.header.isValid()) {
            QImage picture(kPageWidth, pageHeight(Aspect::Standard), QImage::Format_RGB32);
            picture.fill(c.background);
            for (int y = 0; y < 84; ++y)
                for (int x = 0; x < picture.width(); ++x)
                    picture.setPixelColor(x, y, c.header);
            e.backgroundImage = QDir(work.path()).filePath(QStringLiteral("header.bmp"));
            ASSERT_TRUE(picture.save(e.backgroundImage));
        }
        // Copied only after the background image is set; otherwise the two pages would differ by
        // the band and not just by the title.
        MenuEntry bare = e;
        bare.title.clear();
        const QImage page = composePresentationMenu(e, 1, Aspect::Standard, templates, work.path(), nullptr);
        const QImage background =
            composePresentationMenu(bare, 1, Aspect::Standard, templates, work.path(), nullptr);
        keepPage(page, QStringLiteral("title-") + QString::fromLatin1(c.name).replace(' ', '-'));
        // Just left of the first letter: the plate's edge, or the bare background.
        const QColor beside = page.pixelColor(86, 73);
        EXPECT_EQ(beside != background.pixelColor(86, 73), c.plate) << beside.name().toStdString();
        if (c.plate) {
            // The plate must contrast with the title, not merely differ from the background: for
            // black text its grey value has to be above 120, for white text below 135.
            EXPECT_GT(std::abs(qGray(beside.rgb()) - qGray(c.title.rgb())), 120);
        }
    }
}

// The button lands on page pixels 1 to 3. Its first pixel is the key and leaves the page as it
// was; the second differs from the key by 1 in red and is copied, so the match is exact, without
// tolerance.
TEST(Keyed, LeavesOutTheKeyColour) {
    QImage page(4, 1, QImage::Format_RGB32);
    page.fill(QColor(10, 20, 30));
    QImage button(3, 1, QImage::Format_RGB32);
    button.setPixel(0, 0, qRgb(0, 0, 0));
    button.setPixel(1, 0, qRgb(1, 0, 0));
    button.setPixel(2, 0, qRgb(255, 0, 255));
    copyKeyed(page, button, QPoint(1, 0), qRgb(0, 0, 0));
    EXPECT_EQ(page.pixel(1, 0), qRgb(10, 20, 30));
    EXPECT_EQ(page.pixel(2, 0), qRgb(1, 0, 0));
    EXPECT_EQ(page.pixel(3, 0), qRgb(255, 0, 255));
    // Shifted by -2, only the button's third pixel falls on the page, at 0. It now equals the key,
    // so the page colour stays, and the two pixels outside must not be written.
    copyKeyed(page, button, QPoint(-2, 0), qRgb(255, 0, 255)); // partly outside the page
    EXPECT_EQ(page.pixel(0, 0), qRgb(10, 20, 30));
}

// A menu may take over music that another menu has already converted, provided both name the same
// source file and the conversion exists.
TEST(MenuMusic, Reuse) {
    struct Case {
        const char* name;
        // An index into the list, or -1 for the main menu.
        int target;
        QString targetMusic;
        bool sourceConverted;
        bool reused;
    };
    const Case cases[] = {
        {"second presentation shares the first one's music", 1, QStringLiteral("/music/theme.mp3"), true,
         true},
        {"main menu shares a presentation's music", -1, QStringLiteral("/music/theme.mp3"), true, true},
        {"the first one not converted yet", 1, QStringLiteral("/music/theme.mp3"), false, false},
        {"other music", 1, QStringLiteral("/music/other.mp3"), true, false},
        {"no music", 1, QString(), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir work;
        std::vector<MenuEntry> list = decks(2);
        MenuEntry mainMenu = entry(QStringLiteral("Main Menu"), false, false, false, false);
        list[0].menuMusic = QStringLiteral("/music/theme.mp3");
        // Stands in for a finished conversion. The content and the length 4321 are arbitrary,
        // chosen only to be recognised in the target afterwards.
        if (c.sourceConverted) {
            list[0].convertedMusic = presentationMenuMusicName(work.path(), 0);
            list[0].convertedLength = 4321;
            QFile wave(list[0].convertedMusic);
            ASSERT_TRUE(wave.open(QIODevice::WriteOnly));
            wave.write(QByteArray(1000, 'w'));
        }
        // A reference into the list or to mainMenu, so the changes made by reuseMenuMusic show up
        // here. The list must not grow while it is in use.
        MenuEntry& target = c.target == -1 ? mainMenu : list[c.target];
        target.menuMusic = c.targetMusic;
        const QString name = c.target == -1 ? mainMenuMusicName(work.path())
                                            : presentationMenuMusicName(work.path(), c.target);
        { // a stale file from an earlier run is replaced
            // The end of the block closes the file, so the old content is on disk before
            // reuseMenuMusic runs.
            QFile stale(name);
            ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
            stale.write("old");
        }
        EXPECT_EQ(reuseMenuMusic(list, mainMenu, c.target, work.path()), c.reused);
        if (!c.reused) {
            // After a refusal the target must not name a converted file, even though a stale one
            // lies under its name.
            EXPECT_TRUE(target.convertedMusic.isEmpty());
            continue;
        }
        // The target gets a copy under its own name, not the path of the source, and takes over
        // the length, which saves measuring it again.
        EXPECT_EQ(target.convertedMusic, name);
        EXPECT_EQ(target.convertedLength, 4321);
        QFile copy(name);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        // Equal content proves that the three stale bytes were replaced and the whole source was
        // copied.
        EXPECT_EQ(copy.readAll(), QByteArray(1000, 'w'));
    }
}

} // namespace
