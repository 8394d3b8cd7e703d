// Slide encoding over synthetic frame files: the whole job runs for real from the captured
// frames on, and its output is read back with FFmpeg.
#include "FrameToAvi.h"
#include "MediaCheck.h"
#include "Mplex/Mplex.h"
#include "PptEncode.h"
#include "PptObjects.h"
#include "Stages.h"
#include "TestSupport.h"
#include "WorkFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>

#include <cmath>
#include <mutex>

using namespace rendorix;
using rendorix::test::EngineTest;
using rendorix::test::readLog;

namespace {

// These tests write frame files of flat colours, run the conversion job on them and compare the
// resulting pictures, sound, log and leftover files with the plan. A test calls setUp() for the
// format, then presentation(), which needs the slide size from it, then optionally mpegOutput(),
// and last runJob(). The job reports through onNotify(), which shares the globals below with the
// waiting test under g_mutex. SetUp() resets those globals, so anything a test changes in them has
// to be set after it.
std::mutex g_mutex;
bool g_ended = false;
// Stays at -99 until CM_ENCODE_END arrives, so runJob() returns -99 for a job that never reported
// its end.
int32_t g_result = -99;
int32_t g_subProgress = 0;
int32_t g_cancelAtSub = 0; // answer 0 to this CM_ENCODE_SUB_P (0: never)

// The count rises only for CM_ENCODE_SUB_P and is 1 at the first such message, so a g_cancelAtSub
// of 0 never matches. Just one message is answered with 0 and later ones get 1 again, so a single
// refusal has to be enough to cancel the job.
int32_t onNotify(uint32_t message, intptr_t wParam, intptr_t) {
    std::lock_guard lock(g_mutex);
    if (message == CM_ENCODE_SUB_P && ++g_subProgress == g_cancelAtSub)
        return 0;
    if (message == CM_ENCODE_END) {
        g_ended = true;
        g_result = int32_t(wParam);
    }
    return 1;
}

// With {3, 20} three frames are captured and the build is shown for 20, its last picture being
// held for the rest.
struct BuildPlan {
    int32_t captured; // nAnimation
    int32_t play;     // nPlay
};

// One colour per build; a build without captured frames keeps the one before it.
constexpr uint32_t kColours[] = {0xFFC03020u, 0xFF2040C0u, 0xFFE0C020u,
                                 0xFF20A0A0u, 0xFFA020A0u, 0xFF808080u};
constexpr uint32_t kBackground = 0xFF20A040u;

// Compares blue, green and red separately and ignores alpha. The tolerance is inclusive: at 14,
// 0xC0 matches 0xB2 but not 0xB1. Lossy video coding rules out an exact comparison.
bool near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

class SlideEncode : public EngineTest {
protected:
    // The globals outlive a test and also a table row, since some tests call this again for each
    // row. With g_ended left true, the next runJob() would stop waiting at once and return the
    // previous result.
    void SetUp() override {
        EngineTest::SetUp();
        {
            std::lock_guard lock(g_mutex);
            g_ended = false;
            g_result = -99;
            g_subProgress = 0;
            g_cancelAtSub = 0;
        }
    }

    // PAL or NTSC 4:3 with the slide at half size, centred: 360 x 270 at (180, 135).
    void setUp(int32_t format) {
        initAndSetUp(format, 0, 50);
        SetNotifyCallback(onNotify);
        // Authoring and the index menus are not what is under test.
        stages().CreateSlideIndex = [] { return true; };
        stages().DirAdeauthor = [] { return true; };
        copyText(g_para().szTempPath, (tempDir() / "work").string());
        copyText(g_para().szDvdPath, (tempDir() / "out").string());
        copyText(g_para().szAppPath, tempDir().string());
        // One flat colour lets the picture be scaled to any frame size and still give the same
        // value wherever a test samples it beside the slide.
        QImage background(64, 48, QImage::Format_ARGB32);
        background.fill(kBackground);
        ASSERT_TRUE(background.save(QString::fromStdString((tempDir() / "layout.png").string())));
        copyText(g_para().szBgFile, (tempDir() / "layout.png").string());
    }

    // A presentation whose frame file holds every build's captured pictures, one colour each.
    TPowerPoint* presentation(const std::vector<std::vector<BuildPlan>>& slides, int32_t recordsShort = 0) {
        TPowerPoint* ppt = AddPowerPoint(u"deck.odp");
        ppt->bAutoPlay = -1;
        const auto path = tempDir() / "frames.dat";
        int error = 0;
        auto file = FrameFile::create(path, error);
        // EXPECT rather than ASSERT, because the fatal form returns without a value and does not
        // compile in a function that returns one.
        EXPECT_TRUE(file) << error;
        const size_t pixels = size_t(g_para().nSlidePixels);
        std::vector<uint32_t> picture(pixels);
        int colour = 0, records = 0;
        for (const auto& builds : slides)
            for (const auto& b : builds)
                records += b.captured;
        // Cuts records off the end of the file while nAnimation keeps the full count. For two
        // builds of 4 with recordsShort 3, 5 records are written: all 4 of the first build and
        // only the full picture of the second.
        records -= recordsShort;
        for (size_t s = 0; s < slides.size(); ++s) {
            TSlide* slide = newSlide(*ppt->lpSlideList);
            for (size_t b = 0; b < slides[s].size(); ++b) {
                // A new slide already holds its first build, so only the later ones are added.
                TBuild* build = b == 0 ? slide->lpBuildList->ppItems[0] : newBuild(*slide->lpBuildList);
                build->nAnimation = slides[s][b].captured;
                build->nPlay = slides[s][b].play;
                slide->nMinFrames += build->nPlay;
                // The colour index moves on for a build without captures too. The expected
                // pictures in AutomaticPlayBecomesTheMpegFile count the same way, so change both
                // together.
                std::fill(picture.begin(), picture.end(), kColours[colour++ % std::size(kColours)]);
                // As a capture writes a still build: one full picture, then repeats.
                for (int32_t i = 0; i < build->nAnimation && records-- > 0; ++i) {
                    // The second header field counts the picture words that follow: all of the
                    // slide's pixels for a full record, 0 for a repeat, which is a header alone.
                    const FrameRecordHeader header{i == 0 ? kFrameFull : kFrameRepeat,
                                                   i == 0 ? uint32_t(pixels) : 0u};
                    EXPECT_TRUE(file->write(&header, sizeof header, error));
                    if (i == 0) {
                        EXPECT_TRUE(file->write(picture.data(), 4 * pixels, error));
                    }
                }
            }
        }
        copyText(ppt->szPlayFile, path.string());
        // Ownership of the open file moves to the registry here; the presentation keeps the
        // returned handle, and `file` must not be used afterwards.
        ppt->hFilePlay = registerFrameFile(std::move(file));
        return ppt;
    }

    // Starts the job, then handles Qt events in slices of up to 20 ms until the end message or 60
    // seconds have passed.
    int32_t runJob() {
        EXPECT_EQ(PrepareConversion(), 1);
        EXPECT_EQ(StartCreateDvdImage(), 1);
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            {
                // The lock is held only for this look at the flag. onNotify() takes the same
                // mutex, so holding it while events are processed could block the callback.
                std::lock_guard lock(g_mutex);
                if (g_ended)
                    break;
            }
            if (timer.elapsed() > 60000)
                break;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        // Joining before the result is read means the job thread has finished with its files when
        // the caller inspects them.
        engine().jobThread.join();
        std::lock_guard lock(g_mutex);
        return g_result;
    }

    // Call before runJob(), since it switches on MPEG file output and names the target. The
    // returned path is the one to check afterwards.
    std::filesystem::path mpegOutput(TPowerPoint* ppt) {
        g_para().bOutMpegFile = 1;
        const auto out = tempDir() / "deck.mpg";
        copyText(ppt->szMpegFile, out.string());
        return out;
    }
};

struct MpegCase {
    const char* name;
    int32_t format;
    // The outer list holds slides, the inner one the builds of each slide.
    std::vector<std::vector<BuildPlan>> slides;
    bool music;
};

TEST_F(SlideEncode, AutomaticPlayBecomesTheMpegFile) {
    const MpegCase cases[] = {
        // A held build, a build with nothing captured (it holds the picture before it), a build
        // shown exactly as long as it was captured, and an odd count not a multiple of 8.
        {"pal-silence", 1, {{{3, 20}, {0, 9}}, {{12, 12}, {5, 21}}}, false},
        {"ntsc-music", 0, {{{2, 18}}, {{4, 23}}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh fixture. The first TearDown() pairs with the framework's own
        // SetUp(), and the framework's TearDown() pairs with the last SetUp() made here.
        TearDown();
        SetUp();
        setUp(c.format);
        TPowerPoint* ppt = presentation(c.slides);
        const auto out = mpegOutput(ppt);
        if (c.music) {
            // The tone is written at 44100 while the output is checked for 48000, so this row also
            // covers rate conversion.
            rendorix::test::writeToneWav(tempDir() / "music.wav", 44100, 2, 16, false, 440.0, 3.0);
            copyText(ppt->szAudioFile, (tempDir() / "music.wav").string());
        }
        ASSERT_EQ(runJob(), RENDORIX_JOB_SUCCESS);
        ASSERT_TRUE(std::filesystem::exists(out));
        EXPECT_FALSE(std::filesystem::exists(toUtf8(partialMpegName(toUtf16(out.string())))));

        // Expected picture of every output frame: the colour of the build that shows it.
        std::vector<uint32_t> expected;
        // For the PAL row this gives 62 entries: 29 of the first colour, as the empty build holds
        // it for 9 more frames, then 12 of the third colour and 21 of the fourth. The second
        // colour is skipped.
        int colour = 0;
        uint32_t last = 0xFF000000u;
        for (const auto& builds : c.slides)
            for (const auto& b : builds) {
                if (b.captured > 0)
                    last = kColours[colour % std::size(kColours)];
                ++colour;
                expected.insert(expected.end(), size_t(b.play), last);
            }

        const bool pal = c.format == 1;
        const int height = pal ? 576 : 480;
        // Counted rather than asserted per frame, so a wrong colour gives one failure instead of
        // dozens.
        int mismatches = 0;
        const auto video = rendorix::test::decodeVideo(
            out,
            [&](int index, const uint32_t* argb) {
                // Surplus frames have no entry to compare with; the check on the number of
                // pictures below catches them.
                if (index >= int(expected.size()))
                    return;
                // Slide centre, and the layout beside the slide.
                if (!near(argb[(height / 2) * 720 + 360], expected[size_t(index)], 14) ||
                    !near(argb[(height / 2) * 720 + 60], kBackground, 14))
                    ++mismatches;
            },
            nullptr);
        ASSERT_TRUE(video.error.empty()) << video.error;
        EXPECT_EQ(video.codec, "mpeg2video");
        EXPECT_EQ(video.width, 720);
        EXPECT_EQ(video.height, height);
        // av_cmp_q compares the values of the fractions, so an unreduced 50/2 would also pass as
        // 25/1.
        EXPECT_EQ(av_cmp_q(video.frameRate, pal ? AVRational{25, 1} : AVRational{30000, 1001}), 0);
        EXPECT_EQ(video.pictureTypes.size(), expected.size()) << "one output frame per frame of nPlay";
        EXPECT_EQ(mismatches, 0);

        const auto audio = rendorix::test::decodeAudio(out);
        ASSERT_TRUE(audio.error.empty()) << audio.error;
        EXPECT_EQ(audio.codec, "mp2");
        EXPECT_EQ(audio.sampleRate, 48000);
        float peak = 0;
        for (float v : audio.samples)
            peak = std::max(peak, std::fabs(v));
        if (c.music)
            EXPECT_GT(peak, 0.1f) << "the music is heard";
        else
            EXPECT_EQ(peak, 0.0f) << "without music the track is silent";
        // Video plus a second of sound, less what the multiplexer's cut leaves out.
        const double seconds = double(audio.samples.size()) / 2.0 / 48000.0;
        // The samples of both channels are interleaved, hence the division by 2. The 62 PAL frames
        // at 40 ms last 2.48 s, so about 3.48 s of sound is expected.
        if (!c.music) {
            EXPECT_NEAR(seconds, expected.size() * g_para().fDelay / 1000.0 + 1.0, 0.1);
        }

        const std::string log = readLog();
        EXPECT_NE(
            log.find("TotalFrame:" + std::to_string(expected.size()) + "," + std::to_string(expected.size())),
            std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(tempDir() / "frames.dat"))
            << "the frame file goes with its presentation";
    }
}

TEST_F(SlideEncode, DiscOutputLeavesTheMultiplexedClip) {
    setUp(1);
    TPowerPoint* ppt = presentation({{{2, 10}}, {{1, 8}}});
    // Keep the clip: a successful job clears the working folder.
    std::filesystem::path clip;
    // The original stage is saved before it is replaced, as the wrapper has to call it. Capturing
    // locals by reference works because runJob() joins the job thread before they go out of scope.
    const auto encode = stages().EnCodeSlide;
    stages().EnCodeSlide = [&] {
        if (!encode())
            return false;
        clip = toUtf8(textOf(ppt->szMxvFile));
        std::filesystem::copy_file(clip, tempDir() / "kept.m1v");
        return true;
    };
    ASSERT_EQ(runJob(), RENDORIX_JOB_SUCCESS);
    EXPECT_EQ(clip.filename(), "p0m.m1v");
    const auto video = rendorix::test::decodeVideo(tempDir() / "kept.m1v", {}, nullptr);
    // 10 and 8 frames of nPlay make 18.
    EXPECT_EQ(video.pictureTypes.size(), 18u);
    // Sound that decodes from the kept file shows that it is the multiplexed clip and not bare
    // video, whatever its extension suggests.
    EXPECT_TRUE(rendorix::test::decodeAudio(tempDir() / "kept.m1v").error.empty());
}

struct FailCase {
    const char* name;
    std::vector<std::vector<BuildPlan>> slides;
    int32_t recordsShort;
    // Text that ties the failure to the intended step, since both rows end in the same job result.
    const char* logged;
};

TEST_F(SlideEncode, BrokenCapturesFailWithoutOutput) {
    const FailCase cases[] = {
        {"more captured than shown", {{{12, 8}}, {{1, 8}}}, 0, "FAILED on cTotalFrame1"},
        {"frame file too short", {{{4, 8}}, {{4, 8}}}, 3, "FAILED on LoadNextBmp()"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        setUp(1);
        const auto out = mpegOutput(presentation(c.slides, c.recordsShort));
        EXPECT_EQ(runJob(), RENDORIX_JOB_ERROR);
        EXPECT_NE(readLog().find(c.logged), std::string::npos);
        EXPECT_NE(readLog().find("FAILED on EnCodeSlideAuto()"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

TEST_F(SlideEncode, CancelLeavesNothingUnderTheOutputName) {
    // While frames are encoded (18 positions), and at the multiplexer's first report, which a
    // clock that moves on 300 ms per look makes come at once.
    auto clockMs = std::make_shared<std::atomic<int64_t>>(0);
    // The lambda shares ownership of the counter, so it stays valid for as long as the clock is
    // installed. Successive looks read 0, 300, 600 and so on.
    SetMplexClockForTesting([clockMs] { return clockMs->fetch_add(300); });
    // The 24 and 120 frames below make 144, and one position per 8 frames gives the 18. Report 2
    // therefore falls within encoding and report 19 is the first one after it. Changing the frame
    // counts moves that boundary.
    for (int32_t at : {2, 19}) {
        SCOPED_TRACE(at);
        TearDown();
        SetUp();
        setUp(1);
        const auto out = mpegOutput(presentation({{{3, 24}}, {{2, 120}}}));
        {
            std::lock_guard lock(g_mutex);
            // Must come after SetUp(), which sets it back to 0, and before runJob().
            g_cancelAtSub = at;
        }
        EXPECT_EQ(runJob(), RENDORIX_JOB_CANCELED);
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_FALSE(std::filesystem::exists(toUtf8(partialMpegName(toUtf16(out.string())))));
        EXPECT_NE(readLog().find("Canceled !!!"), std::string::npos);
        // The multiplexer's log line must appear for 19 and be absent for 2, which proves that
        // each cancel landed in the phase it was meant for.
        EXPECT_EQ(readLog().find("MplexMpeg:[") != std::string::npos, at == 19);
    }
    // The clock was set outside the fixture, so it is cleared here to keep the stepping one from
    // later tests.
    SetMplexClockForTesting({});
}

} // namespace
