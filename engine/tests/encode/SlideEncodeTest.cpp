// Slide encoding over synthetic frame files: the whole job runs for real from the captured
// frames on, and its output is read back with FFmpeg.
#include "base/PptObjects.h"
#include "base/WorkFiles.h"
#include "disc/DirAdeAuthor.h"
#include "disc/PaintBtn.h"
#include "disc/SlideIndex.h"
#include "encode/Mplex.h"
#include "encode/PptEncode.h"
#include "host/Stages.h"
#include "show/FrameToAvi.h"
#include "support/MediaCheck.h"
#include "support/MediaTools.h"
#include "support/SubPictureCheck.h"
#include "support/TestSupport.h"

#include "DvdWalk.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>

#include <cmath>
#include <fstream>
#include <map>
#include <mutex>

using namespace rendorix;
using rendorix::test::EngineTest;
using rendorix::test::readLog;

namespace {

std::mutex g_mutex;
bool g_ended = false;
int32_t g_result = -99;
int32_t g_subProgress = 0;
int32_t g_cancelAtSub = 0; // answer 0 to this CM_ENCODE_SUB_P (0: never)

int32_t g_steps = 0; // CM_ENCODE_STEP sent in this job
int32_t g_total = 0; // the last CM_ENCODE_TOTAL_P

int32_t onNotify(uint32_t message, intptr_t wParam, intptr_t) {
    std::lock_guard lock(g_mutex);
    if (message == CM_ENCODE_STEP)
        ++g_steps;
    if (message == CM_ENCODE_TOTAL_P)
        g_total = int32_t(wParam);
    if (message == CM_ENCODE_SUB_P && ++g_subProgress == g_cancelAtSub)
        return 0;
    if (message == CM_ENCODE_END) {
        g_ended = true;
        g_result = int32_t(wParam);
    }
    return 1;
}

struct BuildPlan {
    int32_t captured; // nAnimation
    int32_t play;     // nPlay
};

// One colour per build; a build without captured frames keeps the one before it.
constexpr uint32_t kColours[] = {0xFFC03020u, 0xFF2040C0u, 0xFFE0C020u,
                                 0xFF20A0A0u, 0xFFA020A0u, 0xFF808080u};
constexpr uint32_t kBackground = 0xFF20A040u;

RectF toFrameSpaceAt(PointF at, float scale) {
    return {at.X, at.Y * scale, 24.f, 24.f * scale};
}

std::string spuTime(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "00:00:%05.2f", seconds);
    return text;
}

bool near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

class SlideEncode : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        {
            std::lock_guard lock(g_mutex);
            g_ended = false;
            g_result = -99;
            g_subProgress = 0;
            g_cancelAtSub = 0;
            g_steps = g_total = 0;
        }
    }

    // PAL or NTSC 4:3 with the slide at half size, centred: 360 x 270 at (180, 135). Format -1:
    // the caller has made the set-up calls.
    void setUp(int32_t format) {
        if (format >= 0)
            initAndSetUp(format, 0, 50);
        SetNotifyCallback(onNotify);
        // Authoring and the index menus are not what is under test.
        stages().CreateSlideIndex = [](const JobSettings&) { return true; };
        stages().DirAdeauthor = [](const JobSettings&) { return true; };
        copyText(g_para().szTempPath, (tempDir() / "work").string());
        copyText(g_para().szDvdPath, (tempDir() / "out").string());
        copyText(g_para().szAppPath, tempDir().string());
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
        EXPECT_TRUE(file) << error;
        const size_t pixels = size_t(g_para().nSlidePixels);
        std::vector<uint32_t> picture(pixels);
        int colour = 0, records = 0;
        for (const auto& builds : slides)
            for (const auto& b : builds)
                records += b.captured;
        records -= recordsShort;
        for (size_t s = 0; s < slides.size(); ++s) {
            TSlide* slide = newSlide(*ppt->lpSlideList);
            for (size_t b = 0; b < slides[s].size(); ++b) {
                TBuild* build = b == 0 ? slide->lpBuildList->ppItems[0] : newBuild(*slide->lpBuildList);
                build->nAnimation = slides[s][b].captured;
                build->nPlay = slides[s][b].play;
                slide->nMinFrames += build->nPlay;
                std::fill(picture.begin(), picture.end(), kColours[colour++ % std::size(kColours)]);
                // As a capture writes a still build: one full picture, then repeats.
                for (int32_t i = 0; i < build->nAnimation && records-- > 0; ++i) {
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
        ppt->hFilePlay = registerFrameFile(std::move(file));
        return ppt;
    }

    int32_t runJob() {
        EXPECT_EQ(PrepareConversion(), 1);
        EXPECT_EQ(StartCreateDvdImage(), 1);
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            {
                std::lock_guard lock(g_mutex);
                if (g_ended)
                    break;
            }
            if (timer.elapsed() > 60000)
                break;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        engine().jobThread.join();
        std::lock_guard lock(g_mutex);
        return g_result;
    }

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
        TearDown();
        SetUp();
        setUp(c.format);
        TPowerPoint* ppt = presentation(c.slides);
        const auto out = mpegOutput(ppt);
        if (c.music) {
            rendorix::test::writeToneWav(tempDir() / "music.wav", 44100, 2, 16, false, 440.0, 3.0);
            copyText(ppt->szAudioFile, (tempDir() / "music.wav").string());
        }
        ASSERT_EQ(runJob(), RENDORIX_JOB_SUCCESS);
        ASSERT_TRUE(std::filesystem::exists(out));
        EXPECT_FALSE(std::filesystem::exists(toUtf8(partialMpegName(toUtf16(out.string())))));

        // Expected picture of every output frame: the colour of the build that shows it.
        std::vector<uint32_t> expected;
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
        int mismatches = 0;
        const auto video = rendorix::test::decodeVideo(
            out,
            [&](int index, const uint32_t* argb) {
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
        EXPECT_EQ(av_cmp_q(video.frameRate, pal ? AVRational{25, 1} : AVRational{30000, 1001}), 0);
        EXPECT_EQ(video.pictureTypes.size(), expected.size()) << "one output frame per frame of nPlay";
        EXPECT_EQ(mismatches, 0);

        const auto audio = rendorix::test::decodeAudio(out);
        ASSERT_TRUE(audio.error.empty()) << audio.error;
        EXPECT_EQ(audio.codec, "mp2");
        EXPECT_EQ(audio.sampleRate, 48000);
        const float peak = rendorix::test::peakLevel(audio);
        if (c.music)
            EXPECT_GT(peak, 0.1f) << "the music is heard";
        else
            EXPECT_EQ(peak, 0.0f) << "without music the track is silent";
        // Video plus a second of sound, less what the multiplexer's cut leaves out.
        const double seconds = double(audio.samples.size()) / 2.0 / 48000.0;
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
    const auto encode = stages().EnCodeSlide;
    stages().EnCodeSlide = [&](const JobSettings& job) {
        if (!encode(job))
            return false;
        clip = toUtf8(textOf(ppt->szMxvFile));
        std::filesystem::copy_file(clip, tempDir() / "kept.m1v");
        return true;
    };
    ASSERT_EQ(runJob(), RENDORIX_JOB_SUCCESS);
    EXPECT_EQ(clip.filename(), "p0m.m1v");
    const auto video = rendorix::test::decodeVideo(tempDir() / "kept.m1v", {}, nullptr);
    EXPECT_EQ(video.pictureTypes.size(), 18u);
    EXPECT_TRUE(rendorix::test::decodeAudio(tempDir() / "kept.m1v").error.empty());
}

struct FailCase {
    const char* name;
    std::vector<std::vector<BuildPlan>> slides;
    int32_t recordsShort;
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
    SetMplexClockForTesting([clockMs] { return clockMs->fetch_add(300); });
    for (int32_t at : {2, 19}) {
        SCOPED_TRACE(at);
        TearDown();
        SetUp();
        setUp(1);
        const auto out = mpegOutput(presentation({{{3, 24}}, {{2, 120}}}));
        {
            std::lock_guard lock(g_mutex);
            g_cancelAtSub = at;
        }
        EXPECT_EQ(runJob(), RENDORIX_JOB_CANCELED);
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_FALSE(std::filesystem::exists(toUtf8(partialMpegName(toUtf16(out.string())))));
        EXPECT_NE(readLog().find("Canceled !!!"), std::string::npos);
        EXPECT_EQ(readLog().find("MplexMpeg:[") != std::string::npos, at == 19);
    }
    SetMplexClockForTesting({});
}

// ---- Manual play -----------------------------------------------------------------------------

struct ManualSlide {
    std::vector<int32_t> captured; // nAnimation of each build
    bool link = false;             // one hyperlink button on the slide
};

struct ManualCase {
    const char* name;
    PointF prev, next; // layout space
    bool ending, narration, autoPlay;
    std::vector<ManualSlide> slides;
    // Per build in order: the DVD buttons, 'N' next, 'P' previous, 'L' the link.
    std::vector<std::string> buttons;
};

constexpr RectF kLink{200.f, 150.f, 100.f, 40.f};
constexpr uint32_t kNextArt = 0xFFFF0000u, kPrevArt = 0xFF0000FFu;

TEST_F(SlideEncode, ManualPlayGivesEachBuildAStillWithItsButtons) {
    const ManualCase cases[] = {
        // Step buttons on the slide; the ending page gives the last build a Next button too.
        {"inside-ending",
         {440, 350},
         {480, 350},
         true,
         false,
         false,
         {{{3, 12}}, {{1}, true}},
         {"N", "NP", "NPL"}},
        // Step buttons below the slide: the last build's Next artwork must vanish, while its
        // slide area, with no captured frame, keeps the picture before it. Automatic play
        // reads the frame file first.
        {"outside-narration",
         {140, 480},
         {600, 480},
         false,
         true,
         true,
         {{{2}, true}, {{4, 0}}},
         {"NL", "NP", "P"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // Inside this case's own folder, so that tearing it down takes the clips along.
        const auto keep = tempDir() / "kept";
        auto& p = g_para();
        ASSERT_EQ(InitEngine(), 1);
        ASSERT_EQ(SetVideoFormat(1), 1);
        ASSERT_EQ(SetAspect(0), 1);
        p.PtPrev = c.prev;
        p.PtNext = c.next;
        ASSERT_EQ(SetSlidePercent(50), 1);
        setUp(-1);
        p.bEndingpage = c.ending;
        for (const auto& [file, colour, field] : {std::tuple{"prev.png", kPrevArt, &p.szButtonPrev},
                                                  std::tuple{"next.png", kNextArt, &p.szButtonNext}}) {
            // The bottom-left pixel's colour is the button picture's transparent colour.
            QImage art(24, 24, QImage::Format_ARGB32);
            art.fill(colour);
            art.setPixel(0, 23, 0xFFFFFFFFu);
            ASSERT_TRUE(art.save(QString::fromStdString((tempDir() / file).string())));
            copyText(*field, (tempDir() / file).string());
        }

        std::vector<std::vector<BuildPlan>> plan;
        for (const auto& slide : c.slides) {
            plan.emplace_back();
            for (int32_t captured : slide.captured)
                plan.back().push_back({captured, std::max(captured, 8)});
        }
        TPowerPoint* ppt = presentation(plan);
        ppt->bAutoPlay = c.autoPlay;
        ppt->bManualPlay = 1;
        std::vector<TBuild*> builds;
        for (size_t s = 0; s < c.slides.size(); ++s) {
            TSlide* slide = ppt->lpSlideList->ppItems[s];
            if (c.slides[s].link) {
                TButton* button = newButton(*slide->lpButtonList);
                button->Action = 7;
                button->rcNormal = kLink;
                button->rcMask = toFrameSpace(kLink);
            }
            for (int32_t b = 0; b < slide->lpBuildList->nCount; ++b)
                builds.push_back(slide->lpBuildList->ppItems[b]);
        }
        if (c.narration) {
            rendorix::test::writeToneWav(tempDir() / "narration.wav", 44100, 1, 16, false, 660.0, 0.5);
            copyText(builds[1]->szAudioTempFile, (tempDir() / "narration.wav").string());
        }

        // A successful job clears the working folder: keep the clips.
        std::filesystem::remove_all(keep);
        std::filesystem::create_directories(keep);
        const auto encode = stages().EnCodeSlide;
        stages().EnCodeSlide = [&](const JobSettings& job) {
            if (!encode(job))
                return false;
            for (const TBuild* build : builds) {
                const std::filesystem::path clip = toUtf8(textOf(build->szMxvFile));
                std::filesystem::copy_file(clip, keep / clip.filename());
            }
            return true;
        };
        ASSERT_EQ(runJob(), RENDORIX_JOB_SUCCESS);

        const float scale = 576.f / 540.f;
        const RectF next = toFrameSpaceAt(c.next, scale), prev = toFrameSpaceAt(c.prev, scale),
                    link{kLink.X, kLink.Y * scale, kLink.Width, kLink.Height * scale};
        const std::map<char, RectF> rects{{'N', next}, {'P', prev}, {'L', link}};
        const bool outside = c.next.Y > 405;
        uint32_t slideColour = 0;
        for (size_t k = 0, s = 0, colour = 0; s < c.slides.size(); ++s) {
            for (size_t b = 0; b < c.slides[s].captured.size(); ++b, ++k, ++colour) {
                SCOPED_TRACE(k);
                const int32_t captured = c.slides[s].captured[b];
                if (captured > 0)
                    slideColour = kColours[colour % std::size(kColours)];
                const std::string want = c.buttons[k];
                char name[64];
                std::snprintf(name, sizeof name, "p0-%03zu-%02zu.m2v", s, b);
                const auto clip = keep / name;
                ASSERT_TRUE(std::filesystem::exists(clip));

                const int total = std::max(16, captured + 5);
                uint32_t first = 0;
                std::vector<uint32_t> last(720 * 576);
                const auto video = rendorix::test::decodeVideo(
                    clip,
                    [&](int index, const uint32_t* argb) {
                        if (index == 0)
                            first = argb[288 * 720 + 360];
                        std::copy(argb, argb + last.size(), last.begin());
                    },
                    nullptr);
                ASSERT_TRUE(video.error.empty()) << video.error;
                EXPECT_EQ(int(video.pictureTypes.size()), total);
                EXPECT_TRUE(near(first, slideColour, 14));
                EXPECT_TRUE(near(last[288 * 720 + 360], slideColour, 14)) << "the slide area of the still";
                // The step-button artwork is on the still exactly when its DVD button is.
                auto at = [&](const RectF& r) {
                    return last[size_t(r.Y + r.Height / 2) * 720 + size_t(r.X + r.Width / 2)];
                };
                const uint32_t without = outside ? kBackground : slideColour;
                for (char step : {'N', 'P'}) {
                    const bool shown = want.find(step) != std::string::npos;
                    EXPECT_EQ(!near(at(rects.at(step)), without, 30), shown)
                        << step << std::hex << at(rects.at(step));
                }

                const auto audio = rendorix::test::decodeAudio(clip);
                ASSERT_TRUE(audio.error.empty()) << audio.error;
                const float peak = rendorix::test::peakLevel(audio);
                EXPECT_EQ(peak > 0.1f, c.narration && k == 1) << "narration, or silence";

                const auto spu = rendorix::test::readSubPicture(clip, tempDir() / "spu" / name);
                ASSERT_TRUE(spu.error.empty()) << spu.error;
                EXPECT_EQ(spu.count, 1);
                ASSERT_EQ(spu.buttons.size(), want.size());
                for (size_t i = 0; i < want.size(); ++i) {
                    const RectF& r = rects.at(want[i]);
                    EXPECT_NEAR(spu.buttons[i].x0, r.X, 3) << i;
                    EXPECT_NEAR(spu.buttons[i].y0, r.Y, 3) << i;
                }
                // Shown from the last frame on.
                EXPECT_EQ(spu.start, spuTime(double(total - 1) * 0.04)) << spu.start;
            }
        }
    }
}

} // namespace

namespace {

// The part of a decoded sound from `from` to `to` seconds.
rendorix::test::DecodedAudio soundBetween(const rendorix::test::DecodedAudio& all, double from, double to) {
    rendorix::test::DecodedAudio part = all;
    const auto at = [&](double seconds) {
        return std::min(all.samples.size(), size_t(seconds * all.sampleRate) * size_t(all.channels));
    };
    part.samples.assign(all.samples.begin() + long(at(from)), all.samples.begin() + long(at(to)));
    return part;
}

} // namespace

// A slide with a movie: in automatic play (here the MPEG file) the movie plays in place after
// the slide's first build, in its rectangle, with its tone, and the show goes on after it; in
// manual play it is a clip of its own hung after that build.
TEST_F(SlideEncode, SlideMoviePlaysInPlaceAndAsItsOwnClip) {
    constexpr RectF kMovieRect{200, 200, 160, 120};
    const auto inMovie = [](const uint32_t* argb) { return argb[260 * 720 + 280]; };
    const auto besideMovie = [](const uint32_t* argb) { return argb[380 * 720 + 280]; };
    for (const bool manual : {false, true}) {
        SCOPED_TRACE(manual ? "manual play" : "automatic play");
        TearDown();
        SetUp();
        setUp(1);
        TPowerPoint* ppt = presentation({{{3, 20}}, {{2, 10}, {2, 10}}});
        TSlide* slide = ppt->lpSlideList->ppItems[1];
        const auto movie = tempDir() / "movie.mp4";
        ASSERT_TRUE(rendorix::test::makeMovie(movie, {}));
        copyText(slide->szVideoFile, movie.string());
        slide->VideoRect = kMovieRect;
        const auto out = mpegOutput(ppt);
        ppt->bAutoPlay = !manual;
        ppt->bManualPlay = manual;
        g_para().bOutMpegFile = !manual;

        // A successful job clears the working folder: keep the movie's clip.
        const auto kept = tempDir() / "movie-clip.m2v";
        const auto encode = stages().EnCodeSlide;
        stages().EnCodeSlide = [&](const JobSettings& job) {
            if (!encode(job))
                return false;
            if (manual && slide->lpBuildList->ppItems[0]->lpVideoSlide == slide)
                std::filesystem::copy_file(toUtf8(textOf(slide->szVideoFile)), kept);
            return true;
        };
        ASSERT_EQ(runJob(), RENDORIX_JOB_SUCCESS) << readLog();
        // Every step the movie adds is counted; the authoring, replaced here, sends none.
        EXPECT_EQ(g_steps + (manual ? 1 : 0), g_total);

        const auto clip = manual ? kept : out;
        ASSERT_TRUE(std::filesystem::exists(clip));
        // Automatic play: slide 0 for 20 frames, slide 1's first build for 10, the movie for 50
        // (red for a second, then green) over that build's picture, then the second build.
        const int movieStart = manual ? 0 : 30, frames = manual ? 50 : 90;
        int mismatches = 0;
        const auto video = rendorix::test::decodeVideo(
            clip,
            [&](int index, const uint32_t* argb) {
                const int m = index - movieStart;
                const uint32_t slideColour = index < 20 && !manual ? kColours[0]
                                             : m < 50              ? kColours[1]
                                                                   : kColours[2];
                const uint32_t want = m < 0 || m >= 50 ? slideColour : m < 25 ? 0xFFFF0000u : 0xFF00FF00u;
                if (!near(inMovie(argb), want, 40) || !near(besideMovie(argb), slideColour, 14))
                    ++mismatches;
            },
            nullptr);
        ASSERT_TRUE(video.error.empty()) << video.error;
        EXPECT_EQ(int(video.pictureTypes.size()), frames);
        EXPECT_EQ(mismatches, 0);

        // The movie's tone where it plays, silence before it.
        const auto sound = rendorix::test::decodeAudio(clip);
        ASSERT_TRUE(sound.error.empty()) << sound.error;
        const double start = movieStart * 0.04;
        EXPECT_NEAR(rendorix::test::toneFrequency(soundBetween(sound, start + 0.2, start + 1.8)), 1000, 10);
        if (!manual) {
            EXPECT_EQ(rendorix::test::peakLevel(soundBetween(sound, 0, start - 0.1)), 0.0f);
        }
    }
}

// On the disc a player goes from the slide's first build to its movie and on to the next build.
// A movie that loops in the show is reached the same way: played straight on from the build, its
// Next would only play it again.
TEST_F(SlideEncode, DiscPlayerGoesFromTheBuildToTheMovieAndOn) {
    for (const bool loop : {false, true}) {
        SCOPED_TRACE(loop ? "looping movie" : "movie");
        TearDown();
        SetUp();
        auto& p = g_para();
        ASSERT_EQ(InitEngine(), 1);
        ASSERT_EQ(SetVideoFormat(1), 1);
        ASSERT_EQ(SetAspect(0), 1);
        p.PtPrev = {560, 480};
        p.PtNext = {600, 480};
        ASSERT_EQ(SetSlidePercent(50), 1);
        setUp(-1);
        stages().CreateSlideIndex = rendorix::CreateSlideIndex;
        stages().DirAdeauthor = rendorix::DirAdeauthor;
        for (const auto& [file, colour, field] : {std::tuple{"prev.png", kPrevArt, &p.szButtonPrev},
                                                  std::tuple{"next.png", kNextArt, &p.szButtonNext}}) {
            QImage art(24, 24, QImage::Format_ARGB32);
            art.fill(colour);
            ASSERT_TRUE(art.save(QString::fromStdString((tempDir() / file).string())));
            copyText(*field, (tempDir() / file).string());
        }
        TPowerPoint* ppt = presentation({{{3, 8}}, {{2, 8}, {2, 8}}, {{2, 8}}});
        ppt->bAutoPlay = 0;
        ppt->bManualPlay = 1;
        TSlide* slide = ppt->lpSlideList->ppItems[1];
        const auto movie = tempDir() / "movie.mp4";
        ASSERT_TRUE(rendorix::test::makeMovie(movie, {.seconds = 1.2}));
        copyText(slide->szVideoFile, movie.string());
        slide->VideoRect = {200, 200, 160, 120};
        slide->bVideoLoop = loop;
        ASSERT_EQ(runJob(), RENDORIX_JOB_SUCCESS) << readLog();
        EXPECT_EQ(g_steps, g_total) << "every step the movie adds is counted";

        const auto disc = tempDir() / "out";
        const dvdwalk::Walk w = dvdwalk::walk(disc.string());
        ASSERT_EQ(w.error, "");
        std::map<std::string, std::vector<std::string>> leads;
        for (const auto& [key, place] : w.places)
            for (const auto& to : place.leadsTo)
                leads[place.name].push_back(w.places.count(to) ? w.places.at(to).name : to);
        // Title 1 is the (empty) automatic play. Slide 1's first build (title 3) goes on with Next to
        // its movie, a chapter of the same title that ends on the build's buttons; the movie's Next
        // goes on to the slide's second build, which opens title 4, and its Previous back to the build.
        const std::vector<std::string> build{"title 3 chapter 2", "title 2 chapter 1"},
            movieStill{"title 4 chapter 1", "title 3 chapter 1"};
        EXPECT_EQ(leads["title 3 chapter 2"], movieStill) << w.report();
        EXPECT_EQ(leads["title 3 chapter 1"], build) << w.report();
        if (loop)
            continue;

        // The movie's pictures in their rectangle and its tone, in the disc's video objects.
        int red = 0, green = 0;
        bool toneHeard = false;
        for (const auto& entry : std::filesystem::directory_iterator(disc / "VIDEO_TS")) {
            if (entry.path().extension() != ".VOB")
                continue;
            rendorix::test::decodeVideo(
                entry.path(),
                [&](int, const uint32_t* argb) {
                    red += near(argb[260 * 720 + 280], 0xFFFF0000u, 40);
                    green += near(argb[260 * 720 + 280], 0xFF00FF00u, 40);
                },
                nullptr);
            // FFmpeg's program reads a title set's sound across the joins of its clips, where the
            // test's decoder stops at the first damaged frame.
            const auto wav = tempDir() / (entry.path().stem().string() + ".wav");
            ASSERT_TRUE(rendorix::test::runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i",
                                                 entry.path().string(), "-vn", wav.string()}));
            const auto sound = rendorix::test::decodeAudio(wav);
            if (rendorix::test::peakLevel(sound) < 0.05f)
                continue;
            // Only the movie has sound: from its first loud sample to its last.
            size_t first = sound.samples.size(), last = 0;
            for (size_t i = 0; i < sound.samples.size(); i += size_t(sound.channels))
                if (std::abs(sound.samples[i]) > 0.05f) {
                    first = std::min(first, i);
                    last = i;
                }
            const double from = double(first / size_t(sound.channels)) / sound.sampleRate,
                         to = double(last / size_t(sound.channels)) / sound.sampleRate;
            EXPECT_NEAR(to - from, 1.2, 0.1);
            EXPECT_NEAR(rendorix::test::toneFrequency(soundBetween(sound, from, to)), 1000, 10);
            toneHeard = true;
        }
        EXPECT_EQ(red, 25);
        EXPECT_EQ(green, 5);
        EXPECT_TRUE(toneHeard);
    }
}

// Media a slide cannot use: the job goes on without the movie, in both play modes, and the log
// says which movie was left out and why.
TEST_F(SlideEncode, BadMoviesAreLeftOutAndTheJobGoesOn) {
    struct Case {
        const char* name;
        const char* file;
        const char* why;
    } cases[] = {
        {"missing", "gone.mp4", "the file does not exist"},
        {"truncated", "cut.mp4", "not a media file FFmpeg can read"},
        {"not media", "notes.mp4", "not a media file FFmpeg can read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        setUp(1);
        const auto good = tempDir() / "good.mp4";
        ASSERT_TRUE(rendorix::test::makeMovie(good, {}));
        std::filesystem::resize_file(good, std::filesystem::file_size(good) / 2);
        std::filesystem::rename(good, tempDir() / "cut.mp4");
        std::ofstream(tempDir() / "notes.mp4") << "Speaker's notes, not a movie.\n";
        TPowerPoint* ppt = presentation({{{3, 20}}, {{2, 10}}});
        ppt->bManualPlay = 1;
        TSlide* slide = ppt->lpSlideList->ppItems[1];
        const auto movie = tempDir() / c.file;
        copyText(slide->szVideoFile, movie.string());
        slide->VideoRect = {200, 200, 160, 120};
        bool hung = true;
        const auto encode = stages().EnCodeSlide;
        stages().EnCodeSlide = [&](const JobSettings& job) {
            const bool encoded = encode(job);
            hung = slide->lpBuildList->ppItems[0]->lpVideoSlide != nullptr;
            return encoded;
        };
        ASSERT_EQ(runJob(), RENDORIX_JOB_SUCCESS) << readLog();
        EXPECT_FALSE(hung) << "no movie clip after the build";
        const std::string said = "The video of slide 2 is left out: " + movie.string() + ": " + c.why;
        EXPECT_NE(readLog().find(said), std::string::npos) << said;
    }
}

// A build's sound in automatic play starts with the build, over the silence or over the music
// (here in the job's linear PCM, which has no header to be recognised by).
TEST_F(SlideEncode, BuildSoundIsHeardFromItsBuildsStart) {
    for (const bool music : {false, true}) {
        SCOPED_TRACE(music ? "over the music, linear PCM" : "over the silence");
        TearDown();
        SetUp();
        setUp(1);
        TPowerPoint* ppt = presentation({{{3, 25}}, {{2, 25}, {2, 50}}});
        const auto out = mpegOutput(ppt);
        if (music) {
            ASSERT_EQ(SetAudioFormat(RENDORIX_AUDIO_PCM), 1);
            rendorix::test::writeToneWav(tempDir() / "music.wav", 48000, 2, 16, false, 330.0, 5.0);
            copyText(ppt->szAudioFile, (tempDir() / "music.wav").string());
        }
        rendorix::test::writeToneWav(tempDir() / "click.wav", 44100, 1, 16, false, 660.0, 0.8);
        TBuild* second = ppt->lpSlideList->ppItems[1]->lpBuildList->ppItems[1];
        copyText(second->szAudioFile, (tempDir() / "click.wav").string());
        ASSERT_EQ(runJob(), RENDORIX_JOB_SUCCESS) << readLog();
        const auto sound = rendorix::test::decodeAudio(out);
        ASSERT_TRUE(sound.error.empty()) << sound.error;
        // Slide 0 and slide 1's first build last 2 s; the click's tone plays from 2.0 to 2.8 s.
        const auto before = soundBetween(sound, 0.1, 1.95), during = soundBetween(sound, 2.05, 2.75),
                   after = soundBetween(sound, 2.85, 3.9);
        if (!music) {
            EXPECT_EQ(rendorix::test::peakLevel(before), 0.0f);
            EXPECT_NEAR(rendorix::test::toneFrequency(during), 660, 7);
            EXPECT_EQ(rendorix::test::peakLevel(after), 0.0f);
            continue;
        }
        EXPECT_NEAR(rendorix::test::toneFrequency(before), 330, 4) << "the music alone";
        EXPECT_NEAR(rendorix::test::toneFrequency(after), 330, 4) << "the music goes on";
        EXPECT_GT(rendorix::test::peakLevel(during), rendorix::test::peakLevel(before) * 1.3f)
            << "the click's tone over the music";
    }
}
