/*
 * Checks the set-up calls that fix the picture's geometry and timing, and the hint texts. Set-up
 * goes in one direction: InitEngine, then a disc format or a video file, then the aspect, then the
 * slide percent. A call made too early is refused with 0, and choosing a format again restarts the
 * sequence. The results are read from the shared g_para() and engine(), which is why the table
 * tests reset the engine before each case.
 */
#include "base/Hints.h"
#include "support/TestSupport.h"

using namespace rendorix;
using rendorix::test::EngineTest;
using rendorix::test::readLog;

namespace {

using VideoSetup = EngineTest;

TEST_F(VideoSetup, VideoFormatsSetSizeAndTiming) {
    ASSERT_EQ(InitEngine(), 1);
    EXPECT_EQ(g_para().nVideoFormat, 1);
    ASSERT_EQ(SetVideoFormat(0), 1);
    EXPECT_EQ(g_para().nHeightMpeg, 480);
    // The delay is the time of one frame in milliseconds, 1000 divided by the rate: 1000 /
    // 29.97003 is about 33.3667, and at 25 frames a second it is 40.
    EXPECT_DOUBLE_EQ(g_para().fFrameRate, 29.97002997002997);
    EXPECT_DOUBLE_EQ(g_para().fDelay, 33.36666666666667);
    ASSERT_EQ(SetVideoFormat(1), 1);
    EXPECT_EQ(g_para().nWidthMpeg, 720);
    EXPECT_EQ(g_para().nHeightMpeg, 576);
    EXPECT_DOUBLE_EQ(g_para().fDelay, 40.0);
    // An unknown format is refused and leaves the one chosen before in force.
    EXPECT_EQ(SetVideoFormat(2), 0);
    EXPECT_EQ(g_para().nVideoFormat, 1);
    EXPECT_NE(readLog().find("Set video format = 2.\r\n"), std::string::npos);
    EXPECT_NE(readLog().find("ERRROR !!\r\n"), std::string::npos);
    EXPECT_NE(readLog().find("ERROR !!!\r\n"), std::string::npos);
}

// A video file's frame is 16:9 in square pixels at its height, the show captured at the slide
// area's size: the whole frame, or a 4:3 area in its middle; a disc's set-up after it is a disc's
// again.
TEST_F(VideoSetup, VideoFilesSetTheFrameTheSlideAreaAndTiming) {
    struct Case {
        int32_t height, fps, aspect, percent;
        int32_t width, slideWidth, slideHeight, offsetX;
        double delay;
    };
    const Case cases[] = {
        {1080, 25, RENDORIX_ASPECT_16_9, 100, 1920, 1920, 1080, 0, 40.0},
        {1080, 30, RENDORIX_ASPECT_4_3, 100, 1920, 1440, 1080, 240, 1000.0 / 30},
        {720, 60, RENDORIX_ASPECT_4_3, 100, 1280, 960, 720, 160, 1000.0 / 60},
        {720, 25, RENDORIX_ASPECT_16_9, 50, 1280, 640, 360, 320, 40.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.height) + "p" + std::to_string(c.fps) + " aspect " +
                     std::to_string(c.aspect));
        TearDown();
        SetUp();
        ASSERT_EQ(InitEngine(), 1);
        ASSERT_EQ(SetVideoFile(c.height, c.fps), 1);
        ASSERT_EQ(SetAspect(c.aspect), 1);
        ASSERT_EQ(SetSlidePercent(c.percent), 1);
        const auto& p = g_para();
        // The width follows from the height: 1080 * 16 / 9 = 1920. A 4:3 area is 1080 * 4 / 3 =
        // 1440 wide, which leaves (1920 - 1440) / 2 = 240 on each side.
        EXPECT_EQ(p.nWidthMpeg, c.width);
        EXPECT_EQ(p.nHeightMpeg, c.height);
        EXPECT_EQ(p.nWidthSlide, c.slideWidth);
        EXPECT_EQ(p.nHeightSlide, c.slideHeight);
        EXPECT_EQ(engine().slideOffsetX, c.offsetX);
        EXPECT_DOUBLE_EQ(p.fDelay, c.delay);
        // The pixels are square, so the picture needs no vertical stretching, unlike a disc's.
        EXPECT_DOUBLE_EQ(engine().verticalScale, 1.0);
    }
    // The engine still holds the last video file here; there is no reset, so that the change back
    // to a disc is what gets tested.
    ASSERT_EQ(SetVideoFormat(RENDORIX_PAL), 1);
    ASSERT_EQ(SetAspect(RENDORIX_ASPECT_4_3), 1);
    EXPECT_EQ(g_para().nWidthMpeg, 720);
    EXPECT_EQ(g_para().nWidthSlide, 720);
    EXPECT_FALSE(engine().videoFile);
}

TEST_F(VideoSetup, VideoFileHeightsAndRatesTheDisplayCannotTakeAreRefusedWithTheReason) {
    struct Case {
        int32_t height, fps;
        const char* says;
    };
    const Case cases[] = {
        {576, 25, "Failed to set the show display to 576 lines: a video file is 720 or 1080 lines high."},
        {2160, 25, "Failed to set the show display to 2160 lines"},
        {1080, 24, "Failed to set 24 frames per second: a video file has 25, 30 or 60."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        TearDown();
        SetUp();
        ASSERT_EQ(InitEngine(), 1);
        EXPECT_EQ(SetVideoFile(c.height, c.fps), 0);
        EXPECT_FALSE(engine().videoFile);
        // InitEngine presets a format, but that does not count as choosing one. The reason read
        // next is still that of SetVideoFile, although SetAspect was refused after it.
        EXPECT_EQ(SetAspect(RENDORIX_ASPECT_16_9), 0) << "set-up goes on only after a format";
        char16_t reason[512] = {};
        GetFailureReason(reason, 512);
        // The text is searched for, not compared whole, so a case may give just the beginning of
        // the reason.
        EXPECT_NE(toUtf8(std::u16string_view(reason)).find(c.says), std::string::npos)
            << toUtf8(std::u16string_view(reason));
    }
}

TEST_F(VideoSetup, CallsOutOfOrderAreRefusedAndChangeNothing) {
    ASSERT_EQ(InitEngine(), 1);
    // A size of 0 shows that the refused call has not begun to work out the slide.
    EXPECT_EQ(SetAspect(1), 0);
    EXPECT_EQ(g_para().nHeightSlide, 0);
    EXPECT_EQ(g_para().nAspect, 0);
    ASSERT_EQ(SetVideoFormat(1), 1);
    EXPECT_EQ(SetSlidePercent(50), 0);
    EXPECT_EQ(g_para().nWidthSlide, 0);
    ASSERT_EQ(SetAspect(1), 1);
    ASSERT_EQ(SetSlidePercent(50), 1);
    // A second percent would shrink the slide twice; set-up starts again from the format.
    EXPECT_EQ(SetSlidePercent(50), 0);
    // Half of 720 is 360; a second halving would have made it 180.
    EXPECT_EQ(g_para().nWidthSlide, 360);
}

struct Geometry {
    int32_t aspect;
    int32_t percent;
    int32_t width, height, offsetX, offsetY;
};

TEST_F(VideoSetup, SlidePercentCentresTheSlideOnTheCanvas) {
    // The canvas is 720 x 540 for aspect 0 and 720 x 405 for aspect 1. At 90 % the height of 364.5
    // becomes 365, and the offsets are (720 - 648) / 2 = 36 and (405 - 365) / 2 = 20.
    const Geometry cases[] = {
        {0, 100, 720, 540, 0, 0},
        {0, 50, 360, 270, 180, 135},
        {1, 100, 720, 405, 0, 0},
        {1, 90, 648, 365, 36, 20},
    };
    for (const auto& c : cases) {
        resetEngineForTesting();
        // Set after the reset and before the set-up, so that the set-up already logs to the test's
        // folder.
        EngineLog::setFolderOverride(rendorix::test::logFolder());
        initAndSetUp(1, c.aspect, c.percent);
        const auto& e = engine();
        EXPECT_EQ(g_para().nWidthSlide, c.width) << c.percent;
        EXPECT_EQ(g_para().nHeightSlide, c.height) << c.percent;
        EXPECT_EQ(g_para().nSlidePixels, c.width * c.height);
        EXPECT_EQ(e.slideOffsetX, c.offsetX);
        EXPECT_EQ(e.slideOffsetY, c.offsetY);
        // The scale stretches the canvas to the 576 lines of the disc picture, 576 / 540 or 576 /
        // 405. It depends on the aspect and not on the percent.
        EXPECT_DOUBLE_EQ(e.verticalScale, 576.0 / (c.aspect ? 405 : 540));
    }
}

// The expected mode is 0 with both buttons inside the slide, 2 with both outside it, and 1 for a
// mixed pair or a button across the edge.
struct Placement {
    const char* name;
    int32_t percent;
    PointF prev, next;
    int32_t mode;
};

TEST_F(VideoSetup, NavigationButtonPlacementAgainstTheSlideArea) {
    // At 50 % the slide covers x 180..540 and y 135..405 of the 4:3 canvas.
    const Placement cases[] = {
        {"both inside, full slide", 100, {10, 500}, {680, 500}, 0},
        {"both inside the right half", 50, {400, 300}, {500, 300}, 0},
        {"both left of the slide", 50, {10, 10}, {100, 300}, 2},
        {"both right of the slide", 50, {600, 300}, {690, 300}, 2},
        {"one on the edge", 50, {170, 300}, {400, 300}, 1},
        {"one inside, one outside", 50, {300, 300}, {690, 500}, 1},
    };
    for (const auto& c : cases) {
        resetEngineForTesting();
        EngineLog::setFolderOverride(rendorix::test::logFolder());
        // The points must be in place before the set-up, because the placement is worked out there
        // from the slide area.
        g_para().PtPrev = c.prev;
        g_para().PtNext = c.next;
        initAndSetUp(1, 0, c.percent);
        EXPECT_EQ(engine().navButtonPlacement, c.mode) << c.name;
    }
}

TEST_F(VideoSetup, HintTextsTakeReplacements) {
    ASSERT_EQ(InitEngine(), 1);
    // A # in the text stands for a line break.
    SetHintText(3, u"Stopped#by you");
    EXPECT_EQ(hintText(3), u"Stopped\nby you");
    // Indexes on both sides of the valid range are ignored, and the last hint, 40, must keep its
    // own text.
    SetHintText(41, u"ignored");
    SetHintText(-1, u"ignored");
    EXPECT_EQ(hintText(40), u"Return to main menu");
}

struct Format {
    const char16_t* format;
    std::vector<HintArg> args;
    const char16_t* expected;
};

TEST_F(VideoSetup, HintFormattingNeverReadsMissingArguments) {
    // A placeholder without an argument gives empty text, so one argument for three placeholders
    // leaves two gaps. An unknown placeholder and a lone % at the end are copied as they are.
    const Format cases[] = {
        {u"Processing slide %d of %d.", {int64_t(3), int64_t(12)}, u"Processing slide 3 of 12."},
        {u"Processing the media file:\"%ls\" ... ",
         {std::u16string(u"a.wav")},
         u"Processing the media file:\"a.wav\" ... "},
        {u"%d%% %s %x", {int64_t(5), std::u16string(u"z"), int64_t(255)}, u"5% z ff"},
        {u"Slide %d and %ls and %d", {int64_t(1)}, u"Slide 1 and  and "},
        {u"100%", {}, u"100%"},
        {u"%q stays", {}, u"%q stays"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatHint(c.format, c.args, 512), c.expected);
    // A limit of 256 leaves at most 255 characters, so 600 are cut to 255.
    EXPECT_EQ(formatHint(std::u16string(600, u'x'), {}, 256).size(), 255u);
}

} // namespace
