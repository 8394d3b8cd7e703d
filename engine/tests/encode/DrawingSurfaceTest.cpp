/*
 * Exercises the pictures a slide passes through: the background and captured slide are drawn on a
 * 720-wide canvas, which is then stretched vertically into the video frame. Most tests need
 * initAndSetUp and then InitPptEncoder before they touch these shared pictures, and ExitPptEncoder
 * releases them. Other tests cover the limits on button rectangles in frame space, and the clip
 * files whose extension tells how far processing has come.
 */
#include "base/EngineError.h"
#include "base/PptObjects.h"
#include "encode/ClipStage.h"
#include "encode/PptEncode.h"
#include "host/Stages.h"
#include "support/TestSupport.h"

#include <QImage>

#include <fstream>

using namespace rendorix;
using namespace rendorix::test;

namespace {

class DrawingSurfaces : public EngineTest {
protected:
    // The frame callbacks hold references to a test's local variables, so they are removed before
    // anything else is torn down.
    void TearDown() override {
        setCapturedFrames({});
        EngineTest::TearDown();
    }
    // Rows have no padding, so the index is simply y x width + x. Nothing checks the range: x and
    // y must lie inside the picture.
    static uint32_t canvasAt(int x, int y) { return NormalBmp().Bits()[y * NormalBmp().Width() + x]; }
    static uint32_t frameAt(int x, int y) { return EncoderBmpEx().Bits()[y * EncoderBmpEx().Width() + x]; }
};

TEST_F(DrawingSurfaces, BitsAreTheUnpaddedPictureThePainterDrawsInto) {
    initAndSetUp();
    CBitMapEx bmp;
    ASSERT_TRUE(bmp.Instance(37, 5)); // an odd width would show any row padding
    // QImage shares pixels between copies and detaches on a write. With this copy alive, painting
    // could move to a new buffer and leave Bits() on the old one; the pointer comparison below
    // would show that.
    const QImage copy = bmp.Image();  // a copy must not move the painter's buffer
    bmp.GetGraphics()->fillRect(0, 4, 37, 1, QColor(0x12, 0x34, 0x56));
    // Index 4 x 37 + 36 = 184 is the very last pixel. The pixel one row up must still be 0, which
    // shows that the fill hit row 4 alone.
    EXPECT_EQ(bmp.Bits()[4 * 37 + 36], 0xFF123456u);
    EXPECT_EQ(bmp.Bits()[3 * 37 + 36], 0u);
    EXPECT_EQ(reinterpret_cast<const uchar*>(bmp.Bits()), bmp.Image().constBits());
    EXPECT_EQ(bmp.Image().bytesPerLine(), 37 * 4);

    CBitMapEx none;
    EXPECT_FALSE(none.Instance(0, 10));
    EXPECT_EQ(none.Bits(), nullptr);
    EXPECT_NE(readLog().find("Faild to Instance[CBitMapEx][CreateDDSurface]."), std::string::npos);
}

TEST_F(DrawingSurfaces, PreparationSizesThePicturesByFormatAndAspect) {
    struct Case {
        int32_t format, aspect;
        int canvasHeight, frameHeight;
        float scale;
    };
    // The canvas has square pixels, 720 x 3/4 = 540 or 720 x 9/16 = 405 high, while the frame
    // height follows the format. The scale is frame height over canvas height.
    const Case cases[] = {
        {0, 0, 540, 480, 480.f / 540},
        {0, 1, 405, 480, 480.f / 405},
        {1, 0, 540, 576, 576.f / 540},
        {1, 1, 405, 576, 576.f / 405}, // PAL 16:9 last, for the rectangle below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << "/" << c.aspect);
        // Every case starts from a fresh engine, so no size or scale is carried over from the case
        // before. The log folder is set again before the new setup.
        resetEngineForTesting();
        EngineLog::setFolderOverride(logFolder());
        initAndSetUp(c.format, c.aspect, 100);
        ASSERT_TRUE(stages().InitPptEncoder());
        EXPECT_EQ(NormalBmp().Width(), 720);
        EXPECT_EQ(NormalBmp().Height(), c.canvasHeight);
        EXPECT_EQ(EncoderBmpEx().Height(), c.frameHeight);
        EXPECT_FLOAT_EQ(verticalScale(), c.scale);
        // Both overlay images hold one value per frame pixel, not per canvas pixel, and the select
        // image starts out as all zeros.
        EXPECT_EQ(HighlightImage().size(), size_t(720 * c.frameHeight));
        EXPECT_EQ(std::count(SelectImage().begin(), SelectImage().end(), 0u), 720 * c.frameHeight);
        // The canvas stretched or shrunk into the frame: flat colours stay exact, and an edge at
        // canvas row 200 lands at frame row 200 x scale, blended over at most two rows.
        NormalBmp().Fill(0xFF2040A0u);
        NormalBmp().GetGraphics()->fillRect(0, 200, 720, c.canvasHeight - 200, QColor(0xE0, 0xC0, 0x10));
        ASSERT_TRUE(NormalBmp2EncoderBmp());
        // For PAL 4:3 this is int(200 x 576 / 540) = 213, so row 211 must be pure upper colour and
        // row 215 pure lower colour.
        const int edge = int(200 * c.scale);
        for (const int x : {0, 359, 719}) {
            EXPECT_EQ(frameAt(x, 0), 0xFF2040A0u);
            EXPECT_EQ(frameAt(x, edge - 2), 0xFF2040A0u);
            EXPECT_EQ(frameAt(x, edge + 2), 0xFFE0C010u);
            EXPECT_EQ(frameAt(x, c.frameHeight - 1), 0xFFE0C010u);
            const uint32_t mixed = frameAt(x, edge);
            // Blending must stay between the two reds, 0x20 and 0xE0; a filter that overshoots at
            // edges would fail here.
            EXPECT_GE(mixed >> 16 & 0xFF, 0x20u);
            EXPECT_LE(mixed >> 16 & 0xFF, 0xE0u);
        }
        stages().ExitPptEncoder();
        EXPECT_FALSE(NormalBmp().Instanced());
    }
    // PAL 16:9: a layout rectangle 24 high is 34.13 frame pixels high.
    const RectF r = toFrameSpace({100, 10, 50, 24});
    // Only the vertical axis is scaled, by 576 / 405 = 1.422: 24 becomes 34.13 and 10 becomes
    // 14.22, while X and Width stay as they are.
    EXPECT_NEAR(r.Height, 34.13f, 0.01f);
    EXPECT_NEAR(r.Y, 14.22f, 0.01f);
    EXPECT_EQ(r.X, 100);
    EXPECT_EQ(r.Width, 50);
}

TEST_F(DrawingSurfaces, CapturedSlidesLandAtTheSlideOffsetOverTheBackground) {
    initAndSetUp(1, 0, 80); // a 576 x 432 slide in the middle of the 720 x 540 canvas
    const auto& p = g_para();
    // At 80 percent the margins are (720 - 576) / 2 = 72 and (540 - 432) / 2 = 54. The probes
    // below build on these offsets.
    const int sx = engine().slideOffsetX, sy = engine().slideOffsetY;
    ASSERT_EQ(p.nWidthSlide, 576);
    ASSERT_EQ(sx, 72);
    ASSERT_EQ(sy, 54);
    ASSERT_TRUE(stages().InitPptEncoder());

    // Much smaller than the canvas on purpose: the probes expect blue far outside 64 x 48, so the
    // picture has to be stretched over the whole canvas.
    QImage background(64, 48, QImage::Format_RGB32);
    background.fill(QColor(0, 0, 255));
    const auto bgFile = tempDir() / "layout.png";
    ASSERT_TRUE(background.save(QString::fromStdString(bgFile.string())));
    RText name{};
    copyText(name, bgFile.string());
    ASSERT_TRUE(stages().LoadBackgroundFile(name));

    // Two captured pictures: the frame number in every pixel's green, red rows in between.
    int served = 0;
    std::vector<uint32_t> picture(size_t(p.nSlidePixels));
    int rewinds = 0;
    // The first callback rewinds to the start, and the second hands out the next picture or null
    // at the end. The buffer is reused, so a picture is valid only until the next one is
    // requested.
    setCapturedFrames({[&](TPowerPoint&) {
                           ++rewinds;
                           served = 0;
                           return true;
                       },
                       [&]() -> const uint32_t* {
                           if (served == 2)
                               return nullptr;
                           ++served;
                           std::fill(picture.begin(), picture.end(), 0xFF000000u | uint32_t(served) << 8);
                           return picture.data();
                       },
                       {}});
    TPowerPoint* ppt = AddPowerPoint(u"deck.pptx");
    static int fakeFile;
    // Only a non-null value matters here, since the callbacks supply the pictures; the end of the
    // test shows that null is refused.
    ppt->hFilePlay = &fakeFile;
    selectPowerPoint(0);

    ASSERT_TRUE(LoadBackground());
    EXPECT_EQ(canvasAt(0, 0), 0xFF0000FFu);
    ASSERT_TRUE(BeginReadBmp());
    EXPECT_EQ(rewinds, 1);
    // No slide is current until the first picture has been loaded.
    EXPECT_EQ(ppt->nCurSlide, -1);
    ASSERT_TRUE(LoadNextBmp());
    // The second picture replaces the first, so the slide area now holds green 2 (0xFF000200).
    ASSERT_TRUE(LoadNextBmp());
    struct Probe {
        int x, y;
        uint32_t expected;
    };
    // The slide covers x 72 to 647 and y 54 to 485. Two probes sit on its opposite corners and
    // four lie one pixel outside, one for each side.
    const Probe probes[] = {
        {sx, sy, 0xFF000200u},     {sx + 575, sy + 431, 0xFF000200u}, {sx - 1, sy, 0xFF0000FFu},
        {sx, sy - 1, 0xFF0000FFu}, {sx + 576, sy + 431, 0xFF0000FFu}, {sx, sy + 432, 0xFF0000FFu},
    };
    for (const Probe& pr : probes)
        EXPECT_EQ(canvasAt(pr.x, pr.y), pr.expected) << pr.x << "," << pr.y;
    // Both pictures are used up, so the callback returns null and the load must fail with a log
    // line.
    EXPECT_FALSE(LoadNextBmp());
    EXPECT_NE(readLog().find("FAILED on LoadNextFrame()"), std::string::npos);

    // The canvas stretched into the PAL frame: row y of the frame shows canvas row y * 540 / 576.
    ASSERT_TRUE(NormalBmp2EncoderBmp());
    // Frame row 288 shows canvas row 270, well inside the slide. The slide's top edge falls at 54
    // x 576 / 540 = 57.6 and its bottom edge at 518.4, so the rows probed at 55, 59 and 520 keep
    // clear of the blended ones.
    EXPECT_EQ(frameAt(360, 288), 0xFF000200u);
    EXPECT_EQ(frameAt(10, 10), 0xFF0000FFu);
    EXPECT_EQ(frameAt(360, int(sy * 576.0 / 540) - 2), 0xFF0000FFu);
    EXPECT_EQ(frameAt(360, int(sy * 576.0 / 540) + 2), 0xFF000200u);
    EXPECT_EQ(frameAt(360, int((sy + 432) * 576.0 / 540) + 2), 0xFF0000FFu);

    // No frame file: a clear failure, not a read from nowhere.
    ppt->hFilePlay = nullptr;
    EXPECT_FALSE(BeginReadBmp());
    EXPECT_NE(readLog().find("The temporary frame file has not been created"), std::string::npos);
}

TEST_F(DrawingSurfaces, BackgroundFailuresAndTheBlackDefault) {
    initAndSetUp();
    ASSERT_TRUE(stages().InitPptEncoder());
    // An empty name is not an error: it means no background picture, and the canvas then turns
    // opaque black.
    EXPECT_TRUE(stages().LoadBackgroundFile(u""));
    ASSERT_TRUE(LoadBackground());
    EXPECT_EQ(canvasAt(5, 5), 0xFF000000u);

    const auto junk = tempDir() / "junk.png";
    std::ofstream(junk) << "not a picture";
    RText name{};
    copyText(name, junk.string());
    EXPECT_FALSE(stages().LoadBackgroundFile(name));
    EXPECT_NE(readLog().find("FAILED on image.GetLastStatus()"), std::string::npos);

    stages().ExitPptEncoder();
    // Once the pictures are released there is no canvas to draw on, and this is raised as an
    // exception instead of a false result.
    EXPECT_THROW(LoadBackground(), TextException);
}

TEST_F(DrawingSurfaces, ButtonListChecksEveryRectangleAndHoldsAtMost32) {
    initAndSetUp(1, 0, 100);
    struct Case {
        RectF rect;
        bool accepted;
    };
    // The rows bracket each limit of the 720 x 576 frame: a 4-pixel margin on all sides and a
    // least size of 8 x 8. A right edge of 716 passes and 724 does not; a bottom edge of 572
    // passes and 573 does not.
    const Case cases[] = {
        {{4, 4, 8, 8}, true},          {{700, 100, 16, 20}, true}, {{700, 100, 24, 20}, false},
        {{3.9f, 100, 20, 20}, false},  {{100, 3, 20, 20}, false},  {{100, 100, 7, 20}, false},
        {{100, 100, 20, 7.5f}, false}, {{100, 540, 20, 32}, true}, {{100, 540, 20, 33}, false},
    };
    auto& list = g_ButtonRects();
    for (const Case& c : cases) {
        list.clear();
        if (c.accepted) {
            EXPECT_NO_THROW(list.append(c.rect)) << c.rect.X << "," << c.rect.Y;
            EXPECT_EQ(list.count(), 1);
        } else {
            // Both ways of adding apply the same check, and a refused rectangle must leave the
            // list empty.
            EXPECT_THROW(list.append(c.rect), TextException) << c.rect.X << "," << c.rect.Y;
            EXPECT_THROW(list.insertFront(c.rect), TextException);
            EXPECT_EQ(list.count(), 0);
        }
    }
    EXPECT_NE(
        readLog().find("Button out of range: x=700.000000, y=100.000000, width=24.000000, height=20.000000, "
                       "right=724.000000, bottom=120.000000, MPEG height=576"),
        std::string::npos);

    list.clear();
    // Fills 31 places so that the insertion at the front takes the last one. It moves the others
    // up by one: the first, with Y = 10, ends at index 1 and the last, with Y = 40, at index 31.
    for (int i = 0; i < ButtonRects::kMax - 1; ++i)
        list.append({10, float(10 + i), 10, 10});
    list.insertFront({20, 20, 30, 30});
    ASSERT_EQ(list.count(), 32);
    EXPECT_EQ(list[0].X, 20);
    EXPECT_EQ(list[1].Y, 10);
    EXPECT_EQ(list[31].Y, 40);
    // These rectangles are valid in themselves, so only the full list can be the reason for
    // refusing them.
    EXPECT_THROW(list.append({10, 10, 10, 10}), TextException);
    EXPECT_THROW(list.insertFront({10, 10, 10, 10}), TextException);
    EXPECT_EQ(list.count(), 32);
    EXPECT_THROW(list[32], TextException);
}

TEST(ClipStages, NamesFollowTheStageCharacter) {
    struct Case {
        const char* clip;
        bool isClip;
        const char* muxed;
        const char* withSubPicture;
    };
    // A clip needs a name before the dot and exactly .m0v, .m1v or .m2v in lower case. A dot in a
    // folder name must not confuse the search, and the other rows each break one part of the rule.
    const Case cases[] = {
        {"/work/p1m.m0v", true, "/work/p1m.m1v", "/work/p1m.m2v"},
        {"/w.x/p1-003-02.m1v", true, "/w.x/p1-003-02.m1v", "/w.x/p1-003-02.m2v"},
        {"menu.m2v", true, "menu.m1v", "menu.m2v"},
        {"/work/p1m.mpg", false, "", ""},
        {"/work/p1m.M0V", false, "", ""},
        {"/work/p1m.m3v", false, "", ""},
        {"/work/p1m.m0", false, "", ""},
        {"/work/.m0v", false, "", ""},
        {"/work/m0v", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip);
        EXPECT_EQ(clipStageOf(c.clip).has_value(), c.isClip);
        // Naming does not look at the order of stages: "menu.m2v" still yields "menu.m1v". Only
        // runClipStage refuses to go back.
        const auto muxed = clipStageName(c.clip, ClipStage::Muxed);
        const auto sub = clipStageName(c.clip, ClipStage::SubPicture);
        EXPECT_EQ(muxed.has_value(), c.isClip);
        // The names are compared only for real clips, because the optionals are empty otherwise
        // and must not be dereferenced.
        if (c.isClip) {
            EXPECT_EQ(muxed->string(), c.muxed);
            EXPECT_EQ(sub->string(), c.withSubPicture);
        }
    }
}

TEST_F(DrawingSurfaces, EachClipStageDeletesItsInputOnlyWhenItSucceeds) {
    initAndSetUp();
    const auto video = tempDir() / "p0m.m0v";
    std::ofstream(video) << "video";
    RText name{};
    copyText(name, video.string());
    // copy_file throws if the target exists, so a partial file left behind by the failed run would
    // break the next one.
    auto copy = [](const std::filesystem::path& in, const std::filesystem::path& out) {
        std::filesystem::copy_file(in, out);
        return true;
    };
    auto failHalfway = [](const std::filesystem::path&, const std::filesystem::path& out) {
        std::ofstream(out) << "partial";
        return false;
    };

    // After a failure the partial output is gone, while the input and the stored name are
    // untouched, so the same stage can be run again.
    EXPECT_FALSE(runClipStage(name, ClipStage::Muxed, failHalfway));
    EXPECT_TRUE(std::filesystem::exists(video));
    EXPECT_FALSE(std::filesystem::exists(tempDir() / "p0m.m1v"));
    EXPECT_EQ(toUtf8(textOf(name)), video.string());

    // On success the stored name moves on to the output and the input is deleted. After both
    // stages only the .m2v file is left.
    ASSERT_TRUE(runClipStage(name, ClipStage::Muxed, copy));
    EXPECT_EQ(toUtf8(textOf(name)), (tempDir() / "p0m.m1v").string());
    EXPECT_FALSE(runClipStage(name, ClipStage::Muxed, copy)) << "a stage never runs backwards or twice";
    ASSERT_TRUE(runClipStage(name, ClipStage::SubPicture, copy));
    EXPECT_EQ(toUtf8(textOf(name)), (tempDir() / "p0m.m2v").string());
    EXPECT_FALSE(std::filesystem::exists(tempDir() / "p0m.m0v"));
    EXPECT_FALSE(std::filesystem::exists(tempDir() / "p0m.m1v"));
    EXPECT_TRUE(std::filesystem::exists(tempDir() / "p0m.m2v"));
}

} // namespace
