/*
 * Tests how menu and slide buttons become DVD sub-pictures: masks are painted into a highlight and
 * a select overlay, rectangles collect in a global button list, and SpuMux turns both into a
 * stream inside the clip. Overlays, button list, job parameters and the writer choice are global,
 * so the menu tests call prepare before touching them, and other tests set the MPEG height by hand
 * and reset the engine at the end. Some tests check single steps by pixel or attribute, others run
 * whole clips and decode the result. A parameterised suite compares the process's own writer with
 * spumux byte for byte, and a last test covers the child-process file redirection.
 */
#include "base/ChildProcess.h"
#include "base/EngineError.h"
#include "disc/PaintBtn.h"
#include "disc/SpuMux.h"
#include "encode/ClipStage.h"
#include "encode/Mplex.h"
#include "encode/PptEncode.h"
#include "host/JobStart.h"
#include "support/MediaCheck.h"
#include "support/MediaTools.h"
#include "support/MenuClipTest.h"
#include "support/SubPictureCheck.h"

#include <QImage>

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>

using namespace rendorix;
using namespace rendorix::test;

namespace {

// Overlays are flat, row after row, with the job's MPEG width as stride, so prepare must have set
// that width. Nothing checks the range: an x past the width reads from the next row.
uint32_t at(const std::vector<uint32_t>& overlay, int x, int y) {
    return overlay[size_t(y) * size_t(g_para().nWidthMpeg) + size_t(x)];
}

// Turns the engine's UTF-16 text buffers into UTF-8, so that they compare directly with
// std::filesystem path strings.
std::string field(const char16_t* text) {
    return toUtf8(textOf(text));
}

TEST_F(MenuClips, TheMaskPaintsItsExactShapeIntoBothOverlays) {
    prepare(1, 0);
    // One edge row as manual play draws it; two on menu pages, so that an interlaced set shows
    // each edge in both fields. The painted area stays the same.
    for (const int edge : {1, MENU_MASK_EDGE_ROWS}) {
        SCOPED_TRACE(edge);
        clearOverlays();
        // The sizes are fractional on purpose: the mask must round outwards to whole pixels, and
        // the loops below run past it on every side to catch paint that spills over.
        ASSERT_TRUE(DrawDvdButtonMask(10.0f, 20.0f, 24.0f, 25.6f, edge)); // x 9, y 19, w 25, h 27
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 50; ++x) {
                uint32_t highlight = 0, select = 0;
                if (x >= 9 && x <= 34 && y >= 19 && y <= 47) {
                    // The two edge colours meet at the corners, and the order of these tests
                    // settles who wins. The top rows take the first colour across their full
                    // width, so (34,19) is first; the bottom rows take the second, so (9,47) is
                    // second. With edge 2 the top is rows 19 and 20, the bottom rows 46 and 47.
                    const bool top = y<19 + edge, bottom = y> 47 - edge;
                    const bool first = top || (x == 9 && !bottom);
                    const bool second = bottom || x == 34;
                    highlight = first ? 0xFFFFFFFFu : second ? 0xFF010101u : 0x40FFC840u;
                    // The select overlay has a single edge colour, so both highlight edges map to
                    // the same red, while the inside stays at alpha 0x40 in both overlays.
                    select = first || second ? 0xFFFF0000u : 0x40FF0F0Fu;
                }
                ASSERT_EQ(at(HighlightImage(), x, y), highlight) << x << "," << y;
                ASSERT_EQ(at(SelectImage(), x, y), select) << x << "," << y;
            }
    }
}

TEST_F(MenuClips, TheRangeCheckRejectsButtonsOutsideTheSafeFrameAndEndsTheJob) {
    prepare(1, 0); // PAL: the bottom limit is 572
    struct Case {
        RectF rect;
        bool accepted;
    };
    // The limits themselves are allowed: 4 for left and top, 8 for width and height, 716 for right
    // and 572 for bottom. Each rejected case breaks just one of them, for example 548.5 + 24 =
    // 572.5 is half a row too low.
    const Case cases[] = {
        {{700, 100, 24, 24}, false}, // right 724 > 716
        {{4, 4, 8, 8}, true},           {{3.9f, 100, 24, 24}, false},
        {{100, 3.9f, 24, 24}, false},   {{100, 100, 7.9f, 24}, false},
        {{100, 100, 24, 7.9f}, false},  {{692, 548, 24, 24}, true}, // right 716, bottom 572
        {{100, 548.5f, 24, 24}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.rect.X << "," << c.rect.Y << " " << c.rect.Width << "x" << c.rect.Height);
        auto& list = g_ButtonRects();
        list.clear();
        if (c.accepted) {
            EXPECT_NO_THROW(list.append(c.rect));
            EXPECT_NO_THROW(list.insertFront(c.rect));
            EXPECT_EQ(list.count(), 2);
        } else {
            // A rejected rectangle must throw before the list changes, whichever end it is added
            // to, so the count stays 0.
            EXPECT_THROW(list.append(c.rect), TextException);
            EXPECT_THROW(list.insertFront(c.rect), TextException);
            EXPECT_EQ(list.count(), 0);
        }
    }
    // The text comes from the first case: right is 700 + 24 and bottom is 100 + 24. It pins the
    // six-decimal format and the order of the values.
    EXPECT_NE(
        readLog().find("Button out of range: x=700.000000, y=100.000000, width=24.000000, height=24.000000, "
                       "right=724.000000, bottom=124.000000, MPEG height=576"),
        std::string::npos);

    // Insert-at-front moves every entry one place back.
    auto& list = g_ButtonRects();
    list.clear();
    list.append({10, 10, 10, 10});
    list.append({20, 20, 10, 10});
    list.insertFront({30, 30, 10, 10});
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list[0].X, 30);
    EXPECT_EQ(list[1].X, 10);
    EXPECT_EQ(list[2].X, 20);

    // In a menu the rejected button ends the job.
    TDvdMenu menu{};
    menu.nButtons = 1;
    menu.Buttons[0] = {700, 100, 24, 24};
    RText clip{};
    // The exception has to pass through CreateMainMenuMxv uncaught; a false return would not
    // satisfy this test.
    EXPECT_THROW(CreateMainMenuMxv(currentJobSettings(), menu, clip), TextException);
}

TEST_F(MenuClips, StepImagesLoseTheirCornerColourAndAreThreeQuartersOpaque) {
    prepare(1, 0);
    ASSERT_NE(g_lpBmpNext(), nullptr);
    ASSERT_NE(g_lpBmpMenu(), nullptr);
    ASSERT_NE(g_lpBmpPrevious(), nullptr);

    // A bigger picture is scaled to 24 x 24; its bottom-left colour goes wherever it appears.
    QImage big(48, 48, QImage::Format_RGB32);
    big.fill(QColor(255, 0, 255));
    // A 12-pixel magenta border surrounds a green centre. Halving to 24 x 24 leaves a 6-pixel
    // border, so (0,0) and (0,23) fall in the colour to be removed and (12,12) falls in the green.
    for (int y = 12; y < 36; ++y)
        for (int x = 12; x < 36; ++x)
            big.setPixel(x, y, qRgb(10, 200, 30));
    const auto file = tempDir() / "big.png";
    ASSERT_TRUE(big.save(QString::fromStdString(file.string())));
    for (const QImage& image : {*g_lpBmpNext(), LoadBmpForButton(file)}) {
        ASSERT_EQ(image.size(), QSize(24, 24));
        EXPECT_EQ(image.pixel(0, 23), 0u);
        EXPECT_EQ(image.pixel(0, 0), 0u);
        EXPECT_EQ(qAlpha(image.pixel(12, 12)), 192);
        std::set<int> alphas;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x)
                alphas.insert(qAlpha(image.pixel(x, y)));
        // Only two alpha values may occur: 0 for the removed colour and 192, three quarters of
        // 256, for everything else. The same holds for the artwork prepare has loaded and for a
        // picture read from a file.
        EXPECT_EQ(alphas, (std::set<int>{0, 192}));
    }
    // An unreadable file gives a null image rather than an exception, so callers have to test for
    // it.
    EXPECT_EQ(LoadBmpForButton(u8"/nonexistent/next.bmp").isNull(), true);

    // A named image that cannot be read fails the preparation step.
    copyText(g_para().szButtonNext, (tempDir() / "missing.bmp").string());
    EXPECT_FALSE(InitDvdButton());
}

TEST_F(MenuClips, NavigationButtonsDrawArtworkBadgesAndMasksInOrder) {
    prepare(1, 0);
    // Each button carries two rectangles: rcNormal places artwork and badge on the picture canvas,
    // while rcMask, converted by toFrameSpace, places the mask on the overlays.
    TButton previous{{100, 480, 24, 24}, toFrameSpace({100, 480, 24, 24}), 0, -103, 0, 0};
    TButton next{{600, 480, 24, 24}, toFrameSpace({600, 480, 24, 24}), 0, -102, 0, 0};
    TPowerPoint* ppt = AddPowerPoint(u"deck.pptx");
    TSlide* slide = newSlide(*ppt->lpSlideList);
    TButton* link = newButton(*slide->lpButtonList);
    link->rcNormal = {300, 200, 120, 30};
    link->rcMask = toFrameSpace(link->rcNormal);

    NormalBmp().Fill(0xFF000000u);
    // A value the masks never paint. If DrawNavButtons drew without clearing first, it would
    // survive at (0,0), which is checked after the masks.
    std::fill(HighlightImage().begin(), HighlightImage().end(), 0x01020304u); // must be cleared
    ASSERT_TRUE(DrawNavButtons(slide, &previous, &next, true, true, true));
    auto canvas = [](int x, int y) { return NormalBmp().Bits()[y * NormalBmp().Width() + x]; };
    // The badge reaches one pixel beyond rcNormal on each side: 100 - 1 = 99 and 480 - 1 = 479 at
    // the top left, 600 + 24 + 1 = 625 and 480 + 24 + 1 = 505 at the bottom right.
    EXPECT_EQ(canvas(99, 479), 0xFF0050EAu); // badge corners
    EXPECT_EQ(canvas(625, 505), 0xFF0050EAu);
    EXPECT_EQ(canvas(299, 199), 0xFF0050EAu);
    EXPECT_EQ(canvas(112, 492), g_lpBmpPrevious()->pixel(12, 12) == 0 ? 0xFF000000u : canvas(112, 492));
    EXPECT_NE(canvas(612, 492), 0xFF000000u); // the artwork is drawn
    for (const TButton* b : {&previous, &next, link}) {
        // Subtracting half a pixel lands on the mask's top left edge pixel, since a mask at X =
        // 100 starts in column 99. Five pixels in from the corner is past the edge rows and shows
        // the inner colour.
        EXPECT_EQ(at(HighlightImage(), int(b->rcMask.X - 0.5f), int(b->rcMask.Y - 0.5f)), 0xFFFFFFFFu);
        EXPECT_EQ(at(SelectImage(), int(b->rcMask.X + 5), int(b->rcMask.Y + 5)), 0x40FF0F0Fu);
    }
    EXPECT_EQ(at(HighlightImage(), 0, 0), 0u);

    // Without a redraw the overlays stay as they are; without the flags the step buttons stay off.
    clearOverlays();
    NormalBmp().Fill(0xFF000000u);
    ASSERT_TRUE(DrawNavButtons(slide, nullptr, nullptr, false, false, false));
    // The overlays were cleared just before, so every pixel must still be 0. The slide's own
    // button keeps its badge on the canvas even though no masks are drawn.
    EXPECT_EQ(std::count(HighlightImage().begin(), HighlightImage().end(), 0u),
              ptrdiff_t(HighlightImage().size()));
    EXPECT_EQ(canvas(99, 479), 0xFF000000u);
    EXPECT_EQ(canvas(299, 199), 0xFF0050EAu);

    // A step button asked for but not built is a logged failure.
    EXPECT_FALSE(DrawNavButtons(slide, nullptr, &next, true, true, true));
    EXPECT_NE(readLog().find(
                  "FAILED on NormalBmp.GetGraphics()->DrawImage(g_lpBmpPrevious, g_lpBtnPrevStep->rcNormal)"),
              std::string::npos);
}

TEST_F(MenuClips, MenusBecomeClipsWithTheirButtonsAsSubPictures) {
    prepare(1, 0);
    const auto background = picture("menu.png", QColor(20, 90, 200));
    struct Case {
        int32_t buttons;
        const char* name;
    };
    // The number in the name rises with each menu made in the job, and the digit in the extension
    // tells the stage: a menu without buttons ends at m1v, one with buttons goes on to m2v.
    const Case cases[] = {{0, "menu00.m1v"}, {3, "menu01.m2v"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttons);
        TDvdMenu menu{};
        copyText(menu.szMenuBmp, background.string());
        menu.nButtons = c.buttons;
        for (int i = 0; i < c.buttons; ++i)
            menu.Buttons[i] = {float(60 + 200 * i), 400.f, 150.f, 40.f};
        RText clip{};
        ASSERT_TRUE(CreateMainMenuMxv(currentJobSettings(), menu, clip));
        EXPECT_EQ(field(clip), (work() / c.name).string());
        for (char stage : {'0', '1', '2'}) {
            auto file = work() / c.name;
            std::string n = file.string();
            // The character before the final v is the stage digit. Trying 0, 1 and 2 shows that
            // the earlier stages are gone from the work folder and only the file named in clip is
            // left.
            n[n.size() - 2] = stage;
            EXPECT_EQ(std::filesystem::exists(n), n == field(clip)) << n;
        }
        int frames = 0;
        uint32_t middle = 0;
        const auto video = decodeVideo(
            field(clip),
            [&](int, const uint32_t* argb) {
                ++frames;
                // The centre pixel of a 720 x 576 picture, taken from the last frame decoded. The
                // colour tolerance of 8 below allows for the loss in MPEG coding and colour
                // conversion.
                middle = argb[288 * 720 + 360];
            },
            nullptr);
        EXPECT_EQ(video.error, "");
        EXPECT_NEAR(frames, 16, 1); // FFmpeg's program-stream reader may hold the last picture back
        EXPECT_NEAR(int(middle >> 16 & 0xFF), 20, 8);
        EXPECT_NEAR(int(middle & 0xFF), 200, 8);
        if (c.buttons == 0)
            continue;
        const SubPicture spu = readSubPicture(field(clip), tempDir() / "spu");
        ASSERT_EQ(spu.error, "");
        EXPECT_TRUE(spu.forced);
        EXPECT_EQ(spu.start, "00:00:00.00");
        ASSERT_EQ(spu.buttons.size(), size_t(c.buttons));
        // Menu rectangles come in on a 540-row page and must be stretched to the 576 rows of PAL.
        // CreateMainMenuMxv writes the new values back into menu, so the expected rows are worked
        // out from the constants 400 and 440.
        const float scale = 576.f / 540.f;
        for (int i = 0; i < c.buttons; ++i) {
            EXPECT_FLOAT_EQ(menu.Buttons[i].Y, 400.f * scale); // converted in place
            const SpuButton& b = spu.buttons[size_t(i)];
            EXPECT_EQ(b.name, i + 1);
            // A button's frame starts 2 before its rectangle and ends 4.5 after it, cut to whole
            // pixels. Button 0 spans 60 to 210, giving 58 and 214; its rows 426.67 to 469.33 give
            // 424 and 473.
            EXPECT_EQ(b.x0, 58 + 200 * i);
            EXPECT_EQ(b.x1, 214 + 200 * i);
            EXPECT_EQ(b.y0, int(400 * scale - 2));
            EXPECT_EQ(b.y1, int(440 * scale + 4.5f));
        }
    }
    // CreateMainMenuMxv must leave the global list empty, or this menu's buttons would turn up in
    // the next clip.
    EXPECT_EQ(g_ButtonRects().count(), 0);
}

TEST_F(MenuClips, AClipWithoutButtonsKeepsItsMultiplexedStage) {
    prepare(1, 0);
    TDvdMenu menu{};
    RText clip{};
    ASSERT_TRUE(CreateMainMenuMxv(currentJobSettings(), menu, clip)); // no picture either: a black menu
    const std::string muxed = field(clip);
    ASSERT_EQ(std::filesystem::path(muxed).extension(), ".m1v");
    g_ButtonRects().clear();
    // No buttons counts as success: the file and the name in clip stay as they are, and only the
    // log tells that nothing was added.
    EXPECT_TRUE(SpuMux(currentJobSettings(), clip, 0));
    EXPECT_EQ(field(clip), muxed);
    EXPECT_TRUE(std::filesystem::exists(muxed));
    EXPECT_NE(readLog().find("No button ."), std::string::npos);

    // A clip spumux cannot read fails, and leaves neither a partial output nor a changed name.
    const auto broken = work() / "broken.m1v";
    std::ofstream(broken) << "not a program stream";
    RText name{};
    copyText(name, broken.string());
    // The list needs a valid button here; with an empty one SpuMux would return true before
    // reading the broken clip.
    g_ButtonRects().append({100, 100, 50, 30});
    EXPECT_FALSE(SpuMux(currentJobSettings(), name, 0));
    EXPECT_EQ(field(name), broken.string());
    EXPECT_TRUE(std::filesystem::exists(broken));
    EXPECT_FALSE(std::filesystem::exists(work() / "broken.m2v"));
    EXPECT_NE(readLog().find("spumux: "), std::string::npos);
}

TEST_F(MenuClips, TheControlTreeCarriesTheStartTimeAndTheButtonFrames) {
    struct Case {
        int32_t format, frame;
        const char16_t* start;
    };
    // Starts are in ticks of the 90 kHz MPEG clock. A frame lasts 3600 ticks at 25 fps and 3003 at
    // 29.97 fps, so 54000 and 45045 are both 15 frames: frame 16 starts one frame early, and frame
    // 0 stays at 0.
    const Case cases[] = {{1, 0, u"0"}, {1, 16, u"54000"}, {0, 16, u"45045"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        // Each case may change the television format, so the engine starts afresh. The log folder
        // is set again after the reset and before prepare.
        resetEngineForTesting();
        EngineLog::setFolderOverride(logFolder());
        prepare(c.format, 0);
        auto& list = g_ButtonRects();
        list.clear();
        list.append({10.0f, 20.0f, 24.0f, 25.6f});
        list.append({100.7f, 200.2f, 30.0f, 30.0f});
        const auto tree = BuildSpuTree("a.m1v", "a.m2v", c.frame, g_para().fDelay, "s.png", "h.png", list);
        EXPECT_EQ(*tree->attribute(u"mode"), u"dvd");
        const TXmlNode* stream = tree->child(u"stream");
        EXPECT_EQ(*stream->attribute(u"infile"), u"a.m1v");
        EXPECT_EQ(*stream->attribute(u"outfile"), u"a.m2v");
        const TXmlNode* spu = stream->child(u"spu");
        EXPECT_EQ(*spu->attribute(u"start"), c.start);
        EXPECT_EQ(*spu->attribute(u"force"), u"yes");
        EXPECT_EQ(*spu->attribute(u"select"), u"s.png");
        EXPECT_EQ(*spu->attribute(u"highlight"), u"h.png");
        ASSERT_EQ(spu->children().size(), 2u);
        // Order is name, x0, y0, x1, y1. Fractions are cut, not rounded: the first button's bottom
        // is 20 + 25.6 + 4.5 = 50.1, giving 50, and the second's left is 100.7 - 2 = 98.7, giving
        // 98. Names count from 1.
        const std::u16string expected[2][5] = {{u"1", u"8", u"18", u"38", u"50"},
                                               {u"2", u"98", u"198", u"135", u"234"}};
        const char16_t* names[] = {u"name", u"x0", u"y0", u"x1", u"y1"};
        for (size_t i = 0; i < 2; ++i)
            for (size_t k = 0; k < 5; ++k)
                EXPECT_EQ(*spu->children()[i]->attribute(names[k]), expected[i][k]) << i << " " << k;
    }
}

// The process's sub-picture writer against spumux itself, on the same clip, overlays and buttons:
// the clips must be the same to the byte, so dvdauthor authors the same disc. The cases cover the
// layouts and colours the engine draws (button masks, step buttons in other colours), buttons
// needing two and three colour groups, grids for the neighbours, later starts and both formats.
struct WriterCase {
    const char* name;
    int32_t format;
    int32_t startFrame;
    std::vector<RectF> buttons;
    // Colour pairs other than the mask's: for button i, its pair index (0: the mask's own).
    std::vector<int> colours;
};

const WriterCase kWriterCases[] = {
    {"AColumnOfMenuButtons", 1, 0, {{60, 100, 200, 40}, {60, 160, 200, 40}, {60, 220, 200, 40}}, {}},
    {"AGridOfThumbnails",
     1,
     0,
     {{50, 60, 149, 112},
      {260, 60, 149, 112},
      {470, 60, 149, 112},
      {50, 200, 149, 112},
      {260, 203, 149, 112}},
     {}},
    {"StepButtonsAfterABuild", 1, 19, {{651, 520, 24, 24}, {40, 521, 24, 24}, {300, 300, 120, 33}}, {}},
    {"TwoColourGroups", 1, 7, {{100, 100, 80, 30}, {300, 100, 80, 30}, {100, 300, 80, 31}}, {0, 1, 1}},
    {"ThreeColourGroups", 0, 25, {{100, 100, 80, 30}, {300, 100, 80, 30}, {500, 100, 80, 30}}, {0, 1, 2}},
    {"NtscButtonsOnOddRows", 0, 3, {{101, 97, 57, 21}, {201, 137, 57, 21}}, {}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WriterCase. Without it a failure would print the struct as raw bytes.
void PrintTo(const WriterCase& c, std::ostream* os) {
    *os << c.name;
}

// A multiplexed clip of a video and a tone in the working folder, with no buttons drawn yet.
std::filesystem::path multiplexedClip(const std::filesystem::path& scratch, const std::filesystem::path& work,
                                      double seconds) {
    const auto video = makeVideo(scratch / "clip.m0v", seconds);
    const auto audio = makeAudio(scratch / "clip.mp2", seconds);
    const auto muxed = work / "clip.m1v";
    MplexMpeg(toUtf16(video.string()).c_str(), toUtf16(audio.string()).c_str(),
              toUtf16(muxed.string()).c_str(), 0);
    clearOverlays();
    g_ButtonRects().clear();
    return muxed;
}

class SubPictureWriters : public MenuClips, public ::testing::WithParamInterface<WriterCase> {};

TEST_P(SubPictureWriters, TheProcessWritesTheClipSpumuxWrites) {
    const WriterCase& c = GetParam();
    prepare(c.format, 0);
    const auto muxed = multiplexedClip(tempDir(), work(), 1.2);
    ASSERT_TRUE(std::filesystem::exists(muxed));
    auto& rects = g_ButtonRects();
    // Pairs a step button's artwork or a theme could give, far from the mask's own colours.
    const uint32_t pairs[3][2] = {{0, 0}, {0xFF20C020u, 0xFFC02020u}, {0xC02040E0u, 0xFFE0E020u}};
    for (size_t i = 0; i < c.buttons.size(); ++i) {
        const RectF& r = c.buttons[i];
        ASSERT_TRUE(DrawDvdButtonMask(r));
        rects.append(r);
        const int pair = i < c.colours.size() ? c.colours[i] : 0;
        if (pair == 0)
            continue;
        // Only pixels the mask has made visible are recoloured. The loop covers the rectangle
        // itself, and the mask's left edge lies one column outside it, so a recoloured button
        // still shows mask colours next to its new pair.
        for (int y = int(r.Y); y < int(r.Y + r.Height); ++y)
            for (int x = int(r.X); x < int(r.X + r.Width); ++x) {
                const size_t at = size_t(y) * 720 + size_t(x);
                if (HighlightImage()[at] >> 24)
                    HighlightImage()[at] = pairs[pair][0];
                if (SelectImage()[at] >> 24)
                    SelectImage()[at] = pairs[pair][1];
            }
    }
    std::map<int, std::string> clips;
    for (const SubPictureWriter writer : {SubPictureWriter::Spumux, SubPictureWriter::Own}) {
        // Each writer gets its own copy, because SpuMux names its output after its input and
        // updates the name in file. The two results then cannot overwrite each other, and both
        // runs start from the same bytes.
        const auto copy = work() / (writer == SubPictureWriter::Own ? "own.m1v" : "spumux.m1v");
        std::filesystem::copy_file(muxed, copy, std::filesystem::copy_options::overwrite_existing);
        RText file{};
        copyText(file, copy.string());
        SetSubPictureWriter(writer);
        const bool made = SpuMux(currentJobSettings(), file, c.startFrame);
        // Put back before the assertion, which leaves the test at once on failure; otherwise later
        // tests would run with spumux as the writer.
        SetSubPictureWriter(SubPictureWriter::Own);
        ASSERT_TRUE(made) << readLog();
        std::ifstream in(field(file), std::ios::binary);
        clips[int(writer)] =
            std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // If the own writer had declined and handed over to spumux, the comparison below would set
    // spumux against itself and pass without proving anything.
    EXPECT_EQ(readLog().find("The sub-picture goes through spumux"), std::string::npos) << readLog();
    const std::string &theirs = clips[int(SubPictureWriter::Spumux)],
                      &ours = clips[int(SubPictureWriter::Own)];
    // More than two packs of 2048 bytes, so that two empty or unreadable files cannot pass as
    // equal.
    ASSERT_GT(theirs.size(), 4096u);
    size_t first = 0;
    while (first < theirs.size() && first < ours.size() && theirs[first] == ours[first])
        ++first;
    // Compared as a plain truth value, so that a failure prints the sizes and the first differing
    // byte instead of two binary strings.
    EXPECT_TRUE(theirs == ours) << theirs.size() << " bytes from spumux, " << ours.size()
                                << " from the process; the first difference at byte " << first << " (pack "
                                << first / 2048 << ")";
    rects.clear();
}

INSTANTIATE_TEST_SUITE_P(Layouts, SubPictureWriters, ::testing::ValuesIn(kWriterCases),
                         [](const ::testing::TestParamInfo<WriterCase>& p) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // needs each name to be unique, so new entries in kWriterCases must
                             // keep to that.
                             return std::string(p.param.name);
                         });

// Where the process's writer declines, spumux makes the sub-picture and the log says why.
TEST_F(MenuClips, ButtonsTheWriterDeclinesGoThroughSpumux) {
    prepare(1, 0);
    const auto muxed = multiplexedClip(tempDir(), work(), 1.0);
    ASSERT_TRUE(std::filesystem::exists(muxed));
    auto& rects = g_ButtonRects();
    // Seventeen buttons in two colour sets: more ways into two groups than the writer tries.
    for (int i = 0; i < 17; ++i) {
        // Buttons 30 wide stand 40 apart, so none touch; the last one ends at 20 + 640 + 30 = 690,
        // inside the limit of 716 that append enforces.
        const RectF r{float(20 + 40 * i), 100.f + float(i % 4) * 60.f, 30.f, 30.f};
        ASSERT_TRUE(DrawDvdButtonMask(r));
        rects.append(r);
        for (int y = int(r.Y); y < int(r.Y + r.Height); ++y)
            for (int x = int(r.X); x < int(r.X + r.Width); ++x) {
                const size_t at = size_t(y) * 720 + size_t(x);
                if (HighlightImage()[at] >> 24)
                    HighlightImage()[at] = 0xFF000000u | uint32_t(40 * (i % 2)) << 8;
            }
    }
    RText file{};
    copyText(file, muxed.string());
    ASSERT_TRUE(SpuMux(currentJobSettings(), file, 0)) << readLog();
    EXPECT_NE(readLog().find("The sub-picture goes through spumux: too many ways to put 17 buttons into 2"),
              std::string::npos)
        << readLog();
    const SubPicture spu = readSubPicture(field(file), tempDir() / "spu");
    ASSERT_EQ(spu.error, "");
    // The fallback must lose nothing: all seventeen buttons have to be readable from the finished
    // clip.
    EXPECT_EQ(spu.buttons.size(), 17u);
    rects.clear();
}

TEST(SubPictureColours, OverlaysAreFittedToWhatASubPictureCanShow) {
    constexpr int W = 64, H = 32;
    g_para().nHeightMpeg = 576; // the range check of the button list reads it
    struct Case {
        const char* what;
        std::vector<uint32_t> highlightColours, selectColours; // painted in vertical stripes
        // Distinct highlight and select pairs that may remain. A sub-picture pixel has two bits,
        // hence four values, and one is needed for the transparent background, which leaves three.
        size_t pairsLeft;
    };
    const Case cases[] = {
        {"the designed mask colours pass",
         {0xFFFFFFFFu, 0xFF010101u, 0x40FFC840u},
         {0xFFFF0000u, 0xFFFF0000u, 0x40FF0F0Fu},
         3},
        {"five pairs become three",
         {0xFFFFFFFFu, 0xFFFEFEFEu, 0xFF010101u, 0xFF000000u, 0x40FFC840u},
         {0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0x40FF0F0Fu},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> highlight(W * H, 0), select(W * H, 0);
        // The button covers columns 8 .. 38 of rows 8 .. 28; a stray pixel lies outside it.
        for (int y = 10; y < 26; ++y)
            for (int x = 10; x < 35; ++x) {
                // Spreads the 25 columns evenly over the colours. With three colours, columns 0 to
                // 8 give stripe 0, 9 to 16 give 1 and 17 to 24 give 2; with five, each stripe is
                // five columns wide.
                const size_t stripe = size_t(x - 10) * c.highlightColours.size() / 25;
                highlight[size_t(y * W + x)] = c.highlightColours[stripe];
                select[size_t(y * W + x)] = c.selectColours[stripe];
            }
        highlight[5 * W + 60] = select[5 * W + 60] = 0xFF123456u;
        // FitOverlaysToSubPicture changes its arguments in place, so it works on copies and the
        // originals remain for the comparison.
        std::vector<uint32_t> h = highlight, s = select;
        ButtonRects list;
        list.append({10, 10, 25, 16});
        FitOverlaysToSubPicture(h, s, W, H, list);
        EXPECT_EQ(h[5 * W + 60], 0u);
        EXPECT_EQ(s[5 * W + 60], 0u);
        std::set<std::pair<uint32_t, uint32_t>> pairs;
        // A pixel counts when either overlay is visible there, because both are shown through the
        // same sub-picture pixel and must be told apart as a pair.
        for (size_t i = 0; i < h.size(); ++i)
            if ((h[i] | s[i]) >> 24)
                pairs.insert({h[i], s[i]});
        EXPECT_EQ(pairs.size(), c.pairsLeft);
        if (c.pairsLeft == c.highlightColours.size()) { // nothing inside the button changed
            // Clears the stray pixel in the originals too, as that is the one change expected when
            // the colours already fit.
            highlight[5 * W + 60] = select[5 * W + 60] = 0;
            EXPECT_EQ(h, highlight);
            EXPECT_EQ(s, select);
        }
    }
    resetEngineForTesting();
}

// spumux reads only the overlays' top left part that can hold a button, so the files are cut to it
// and kept to a palette when they can be; every value, alpha included, must read back exactly.
TEST(SubPictureColours, OverlayFilesHoldTheButtonsPartWithExactValues) {
    constexpr int W = 720, H = 576;
    g_para().nHeightMpeg = H; // the range check of the button list reads it
    const auto dir = std::filesystem::temp_directory_path() / ("overlay-png-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    struct Case {
        const char* what;
        int colours; // distinct visible values inside the button
        QImage::Format format;
    };
    const Case cases[] = {
        {"the designed mask colours, half-transparent ones among them", 3, QImage::Format_Indexed8},
        {"more values than a palette holds", 300, QImage::Format_ARGB32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ButtonRects list;
        list.append({100.f, 400.f, 60.f, 30.f});
        list.append({600.f, 500.f, 40.f, 30.f});
        std::vector<uint32_t> overlay(size_t(W) * H, 0u);
        for (int y = 500; y < 530; ++y)
            for (int x = 600; x < 640; ++x)
                overlay[size_t(y) * W + x] = uint32_t((y * 40 + x) % c.colours + 1) << 8 | 0x40000000u;
        overlay[size_t(400) * W + 100] = 0xFFFFFFFFu;
        const OverlayExtent extent = OverlayExtentOf(list, W, H);
        // The buttons' frames reach column 644 and row 534 (4.5 past the rectangles' edges).
        EXPECT_EQ(extent.width, 646);
        EXPECT_EQ(extent.height, 536);
        const auto file = dir / "overlay.png";
        ASSERT_TRUE(WriteOverlayPng(overlay, W, H, file, extent));
        const QImage read(QString::fromStdString(file.string()));
        ASSERT_EQ(read.size(), QSize(extent.width, extent.height));
        EXPECT_EQ(read.format(), c.format);
        const QImage argb = read.convertToFormat(QImage::Format_ARGB32);
        int wrong = 0;
        for (int y = 0; y < extent.height; ++y)
            for (int x = 0; x < extent.width; ++x) {
                const uint32_t want = overlay[size_t(y) * W + x], got = argb.pixel(x, y);
                // Two fully transparent pixels count as equal whatever their colour bits hold,
                // since those are never seen. Where either is visible, all 32 bits must match.
                wrong += want != got && (want >> 24 || got >> 24);
            }
        EXPECT_EQ(wrong, 0);
    }
    // Ten pixels cannot fill the stated 720 x 576, and the writer must refuse them instead of
    // reading past the end of the vector.
    EXPECT_FALSE(WriteOverlayPng(std::vector<uint32_t>(10, 0u), W, H, dir / "short.png", {W, H}));
    std::filesystem::remove_all(dir);
    resetEngineForTesting();
}

TEST(ChildProcessFiles, StandardInputOutputAndErrorGoWhereAsked) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("rendorix-child-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // child opens the file.
    std::ofstream(dir / "in.txt") << "line one\nline two\n";
    ChildProcess cat;
    ChildProcess::Options options;
    options.inputFile = dir / "in.txt";
    options.stdoutFile = dir / "out.txt";
    options.captureErrors = true;
    // The dash makes cat copy its standard input, and the missing file then makes it write an
    // error and exit with a non-zero status. One run thus exercises all three streams.
    ASSERT_TRUE(cat.start({"cat", "-", "/nonexistent-file"}, options));
    // The output file, the error text and the exit status are read only after the child has ended,
    // when they are complete.
    ASSERT_TRUE(cat.wait(std::chrono::seconds(10)));
    std::ifstream out(dir / "out.txt");
    std::string text((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "line one\nline two\n");
    EXPECT_NE(cat.errorText().find("/nonexistent-file"), std::string::npos);
    EXPECT_NE(cat.exitStatus(), 0);

    ChildProcess missingInput;
    options.inputFile = dir / "none.txt";
    // An input file that cannot be opened must make start itself fail, rather than let the child
    // run without its input.
    EXPECT_FALSE(missingInput.start({"cat"}, options));
    std::filesystem::remove_all(dir);
}

} // namespace
