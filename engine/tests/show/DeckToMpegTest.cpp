// Whole conversions of short real decks into MPEG files: the office plays each deck, the job
// encodes it, and the file is read back with FFmpeg. Slides last one second.
#include "base/PptObjects.h"
#include "host/Stages.h"
#include "support/MediaCheck.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <optional>

using namespace rendorix;
using rendorix::test::EngineTest;

namespace {

std::atomic<int32_t> g_jobEnd{-99};
int32_t onNotify(uint32_t message, intptr_t wParam, intptr_t) {
    if (message == CM_ENCODE_END)
        g_jobEnd = int32_t(wParam);
    // As the hosts do before a presentation is encoded: each build's sound, as a WAV, for its
    // manual-play clip.
    if (message == CM_ENCODE_PPT)
        for (TPowerPoint* ppt = g_para().lpPowerPoint; ppt && ppt->bManualPlay;) {
            for (int32_t s = 0; s < ppt->lpSlideList->nCount; ++s)
                for (int32_t b = 0; b < ppt->lpSlideList->ppItems[s]->lpBuildList->nCount; ++b) {
                    TBuild& build = *ppt->lpSlideList->ppItems[s]->lpBuildList->ppItems[b];
                    if (isSet(build.szAudioFile))
                        copyText(build.szAudioTempFile, textOf(build.szAudioFile));
                }
            break;
        }
    return 1;
}

constexpr QRgb kLayoutColour = 0xFF207050u;

struct DeckCase {
    const char* name;
    std::string path;
    bool music;
};

const DeckCase kSample{"sample", std::string(HALVORAN_SAMPLES) + "/halvoran-tour.odp", true};
const DeckCase kRealDeck{"testPPT", std::string(HALVORAN_TESTDECKS) + "/testPPT.ppsx", false};

// What the job had decided when encoding began.
struct SlidePlan {
    int32_t firstFrame = 0;           // of the slide in the video
    std::optional<RectF> movie;       // where the slide's movie plays
    int32_t movieBuild = 0;           // after which build
    std::vector<int32_t> buildStarts; // first frame of each build
    std::vector<bool> buildSounds;    // whether each build starts a sound
    int32_t frames = 0;               // nMinFrames
    int32_t lastBuildHeld = 0;        // a frame at the end of the last build
    QImage picture;                   // the slide's exported picture
};

class DeckToMpeg : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        g_jobEnd = -99;
        // 90 %: the layout shows round the slide.
        initAndSetUp(1, 0, 90);
        SetNotifyCallback(onNotify);
        stages().CreateSlideIndex = [](const JobSettings&) { return true; };
        copyText(g_para().szTempPath, (tempDir() / "work").string());
        copyText(g_para().szDvdPath, (tempDir() / "out").string());
        QImage layout(72, 54, QImage::Format_ARGB32);
        layout.fill(kLayoutColour);
        ASSERT_TRUE(layout.save(QString::fromStdString((tempDir() / "layout.png").string())));
        copyText(g_para().szBgFile, (tempDir() / "layout.png").string());
    }

    // Converts one deck; false when the job did not succeed. In manual play the job makes a
    // disc and each build's clip is kept in `m_clips` (the job clears its working folder).
    bool convert(const DeckCase& c, bool manual = false) {
        TPowerPoint* ppt = AddPowerPoint(toUtf16(c.path).c_str());
        if (!ppt)
            return false;
        ppt->bAutoPlay = manual ? 0 : -1;
        ppt->bManualPlay = manual ? 1 : 0;
        ppt->fSlideDuration = 1.0;
        m_out = tempDir() / "out.mpg";
        if (!manual)
            copyText(ppt->szMpegFile, m_out.string());
        if (c.music) {
            rendorix::test::writeToneWav(tempDir() / "music.wav", 48000, 2, 16, false, 330.0, 4.0);
            copyText(ppt->szAudioFile, (tempDir() / "music.wav").string());
        }
        g_para().bOutMpegFile = manual ? 0 : 1;
        m_slides.clear();
        m_totalPlay = 0;
        const auto encode = stages().EnCodeSlide;
        stages().EnCodeSlide = [this, encode, manual](const JobSettings& job) {
            const TSlideList& slides = *g_para().lpPowerPoint->lpSlideList;
            for (int32_t s = 0; s < slides.nCount; ++s) {
                const TSlide& slide = *slides.ppItems[s];
                SlidePlan plan;
                plan.firstFrame = m_totalPlay;
                plan.frames = slide.nMinFrames;
                int32_t at = m_totalPlay;
                for (int32_t b = 0; b < slide.lpBuildList->nCount; ++b) {
                    const TBuild& build = *slide.lpBuildList->ppItems[b];
                    // Near the end of the build, where every object of the slide is on: the
                    // export shows them all. Three frames early, since a program stream's first
                    // picture may not come out of the decoder and the indices then run one ahead.
                    plan.lastBuildHeld = at + std::max(0, build.nPlay - 3);
                    plan.buildStarts.push_back(at);
                    plan.buildSounds.push_back(isSet(build.szAudioFile));
                    at += build.nPlay;
                    m_totalPlay += build.nPlay;
                }
                plan.picture = QImage(QString::fromStdString(toUtf8(textOf(slide.BmpFile))));
                if (isSet(slide.szVideoFile))
                    plan.movie = slide.VideoRect;
                plan.movieBuild = movieBuild(slide);
                m_slides.push_back(plan);
            }
            if (!encode(job))
                return false;
            m_clips = tempDir() / "clips";
            std::filesystem::create_directories(m_clips);
            for (int32_t s = 0; manual && s < slides.nCount; ++s)
                for (int32_t b = 0; b < slides.ppItems[s]->lpBuildList->nCount; ++b) {
                    const std::filesystem::path clip =
                        toUtf8(textOf(slides.ppItems[s]->lpBuildList->ppItems[b]->szMxvFile));
                    std::error_code ec;
                    std::filesystem::copy_file(clip, m_clips / clip.filename(), ec);
                }
            return true;
        };
        if (PrepareConversion() != 1 || StartCreateDvdImage() != 1)
            return false;
        QElapsedTimer timer;
        timer.start();
        while (g_jobEnd == -99 && timer.elapsed() < 180000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (engine().jobThread.joinable())
            engine().jobThread.join();
        return g_jobEnd == RENDORIX_JOB_SUCCESS;
    }

    std::filesystem::path m_out;
    std::filesystem::path m_clips;
    std::vector<SlidePlan> m_slides;
    int32_t m_totalPlay = 0;
};

TEST_F(DeckToMpeg, DecksBecomeMpegFilesOfTheirShowingTime) {
    for (const DeckCase& c : {kSample, kRealDeck}) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ASSERT_TRUE(convert(c)) << "the conversion failed";
        ASSERT_TRUE(std::filesystem::exists(m_out));
        ASSERT_GT(m_totalPlay, 0);

        const auto video = rendorix::test::decodeVideo(m_out, {}, nullptr);
        ASSERT_TRUE(video.error.empty()) << video.error;
        EXPECT_EQ(video.codec, "mpeg2video");
        EXPECT_EQ(video.width, 720);
        EXPECT_EQ(video.height, 576);
        EXPECT_EQ(av_cmp_q(video.frameRate, AVRational{25, 1}), 0);
        EXPECT_LE(std::abs(int(video.pictureTypes.size()) - m_totalPlay), 1)
            << "the video lasts the sum of the builds' showing times";

        const auto audio = rendorix::test::decodeAudio(m_out);
        ASSERT_TRUE(audio.error.empty()) << audio.error;
        EXPECT_EQ(audio.codec, "mp2");
        EXPECT_EQ(audio.sampleRate, 48000);
        const float peak = rendorix::test::peakLevel(audio);
        if (c.music)
            EXPECT_GT(peak, 0.1f) << "the music is heard";
        else
            EXPECT_EQ(peak, 0.0f) << "a deck without music gets silence";
    }
}

// The show's pictures against the office's export of the same slides. During a job the export is
// the index thumbnail (160 x 120), so the slide's area of the frame is brought to that size and
// compared there. The threshold, 25 dB: the right slide scored 27 dB, the deck's other slides (same
// background, other text) 16 to 23 dB, and a black slide on this dark blue about 12 dB.
TEST_F(DeckToMpeg, AFrameInsideEachSlideShowsThatSlideOnTheLayout) {
    ASSERT_TRUE(convert(kSample));
    std::vector<std::vector<uint32_t>> frames(m_slides.size());
    rendorix::test::decodeVideo(
        m_out,
        [&](int index, const uint32_t* argb) {
            for (size_t s = 0; s < m_slides.size(); ++s)
                if (index == m_slides[s].lastBuildHeld)
                    frames[s].assign(argb, argb + 720 * 576);
        },
        nullptr);
    for (size_t s = 0; s < m_slides.size(); ++s) {
        SCOPED_TRACE("slide " + std::to_string(s + 1));
        ASSERT_FALSE(m_slides[s].picture.isNull());
        ASSERT_EQ(frames[s].size(), size_t(720 * 576));
        // The slide's area of the frame, back at the picture's size and shape.
        const QRect area(engine().slideOffsetX, int(std::lround(engine().slideOffsetY * 576.0 / 540.0)),
                         g_para().nWidthSlide, int(std::lround(g_para().nHeightSlide * 576.0 / 540.0)));
        const QImage wanted = m_slides[s].picture.convertToFormat(QImage::Format_ARGB32);
        const QImage seen =
            QImage(reinterpret_cast<const uchar*>(frames[s].data()), 720, 576, QImage::Format_ARGB32)
                .copy(area)
                .scaled(wanted.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_ARGB32);
        // HALVORAN_CAPTURE_PNG=<folder> keeps both pictures for a look.
        if (const char* folder = std::getenv("HALVORAN_CAPTURE_PNG")) {
            seen.save(QString("%1/slide%2-video.png").arg(folder).arg(s + 1));
            wanted.save(QString("%1/slide%2-export.png").arg(folder).arg(s + 1));
        }
        const double psnr = rendorix::test::psnrRgb(reinterpret_cast<const uint32_t*>(seen.constBits()),
                                                    reinterpret_cast<const uint32_t*>(wanted.constBits()),
                                                    size_t(wanted.width()) * size_t(wanted.height()));
        EXPECT_GE(psnr, 25.0);
    }
}

// Decks with a movie, in automatic play into the MPEG file. The fixture deck's movie (red for a
// second, then green, with a 1 kHz tone) plays in its rectangle after its slide's build, and the
// slide after it follows; in click-movie.odp the same movie is started by the slide's second
// click and plays there, after the first click's build (the click that only starts the movie
// shows nothing of its own). The real deck's movie (a silent H.264 clip of 3.17 s started by a
// click) lengthens the file by its length.
TEST_F(DeckToMpeg, SlideMoviesPlayInPlace) {
    const DeckCase fixture{"movie.odp", std::string(HALVORAN_FIXTURE_DECKS) + "/movie.odp", false};
    const DeckCase clicked{"click-movie.odp", std::string(HALVORAN_FIXTURE_DECKS) + "/click-movie.odp",
                           false};
    const DeckCase real{"EmbeddedVideo", std::string(HALVORAN_FIXTURE_DECKS) + "/embedded-video-2.pptx",
                        false};
    for (const DeckCase& c : {fixture, clicked, real}) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ASSERT_TRUE(convert(c)) << "the conversion failed";
        ASSERT_EQ(m_slides.size(), 2u);
        ASSERT_TRUE(m_slides[0].movie) << "the analysis found the movie";
        const bool ours = c.name != real.name;
        const int32_t movieFrames = ours ? 50 : 79;
        const SlidePlan& slide = m_slides[0];
        if (c.name == clicked.name) {
            ASSERT_EQ(slide.buildStarts.size(), 2u) << "the slide and its first click";
            EXPECT_EQ(slide.movieBuild, 1) << "the movie plays after the first click's build";
        } else if (c.name == fixture.name) {
            EXPECT_EQ(slide.movieBuild, 0);
        }
        // After the frames of the build that starts it.
        const int32_t start = size_t(slide.movieBuild + 1) < slide.buildStarts.size()
                                  ? slide.buildStarts[size_t(slide.movieBuild + 1)]
                                  : slide.firstFrame + slide.frames;
        const RectF r = *m_slides[0].movie;
        const size_t centre = size_t(r.Y + r.Height / 2) * 720 + size_t(r.X + r.Width / 2);
        int red = 0, green = 0, frames = 0;
        const auto video = rendorix::test::decodeVideo(
            m_out,
            [&](int index, const uint32_t* argb) {
                ++frames;
                const auto near = [](uint32_t a, uint32_t b) {
                    for (int shift : {0, 8, 16})
                        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 40)
                            return false;
                    return true;
                };
                // The slide's own frames show the movie's still, its first (red) picture: only
                // the inserted movie's frames are counted.
                red += index >= start && index < start + 25 && near(argb[centre], 0xFFFF0000u);
                green += index >= start + 25 && index < start + 50 && near(argb[centre], 0xFF00FF00u);
            },
            nullptr);
        ASSERT_TRUE(video.error.empty()) << video.error;
        EXPECT_LE(std::abs(frames - (m_totalPlay + movieFrames)), 1) << "the movie lengthens the video";
        if (ours) {
            // Its pictures in their place and time: a frame or two may go at the edges.
            EXPECT_GE(red, 23);
            EXPECT_GE(green, 23);
        }
        const auto audio = rendorix::test::decodeAudio(m_out);
        ASSERT_TRUE(audio.error.empty()) << audio.error;
        if (!ours)
            continue;
        const double at = start * 0.04;
        rendorix::test::DecodedAudio during = audio;
        during.samples.assign(audio.samples.begin() + long(size_t((at + 0.3) * 48000) * 2),
                              audio.samples.begin() + long(size_t((at + 1.7) * 48000) * 2));
        EXPECT_GT(rendorix::test::peakLevel(during), 0.05f) << "the movie is heard";
        EXPECT_NEAR(rendorix::test::toneFrequency(during), 1000, 10);
    }
}

// AnimationAudio.pptx: each slide's click effect has a sound. The capture gives it to the click's
// build, and automatic play starts it with that build: nothing is heard before the first click.
TEST_F(DeckToMpeg, ClickSoundsStartWithTheirBuilds) {
    const DeckCase deck{"AnimationAudio", std::string(HALVORAN_TESTDECKS) + "/AnimationAudio.pptx", false};
    ASSERT_TRUE(convert(deck)) << "the conversion failed";
    ASSERT_EQ(m_slides.size(), 2u);
    for (const SlidePlan& slide : m_slides) {
        ASSERT_EQ(slide.buildSounds.size(), 2u) << "the slide and its click";
        EXPECT_EQ(slide.buildSounds, (std::vector<bool>{false, true}));
    }
    const auto audio = rendorix::test::decodeAudio(m_out);
    ASSERT_TRUE(audio.error.empty()) << audio.error;
    const auto peakBetween = [&](double from, double to) {
        const auto at = [&](double seconds) {
            return long(std::min(audio.samples.size(), size_t(std::max(0.0, seconds) * 48000) * 2));
        };
        rendorix::test::DecodedAudio part = audio;
        part.samples.assign(audio.samples.begin() + at(from), audio.samples.begin() + at(to));
        return rendorix::test::peakLevel(part);
    };
    const double click = m_slides[0].buildStarts[1] * 0.04;
    // The slide before its click may be shown for a single frame, leaving no time to listen to.
    if (click > 0.1) {
        EXPECT_LT(peakBetween(0, click - 0.05), 1e-3f) << "silence before the first click";
    }
    EXPECT_GT(peakBetween(click, click + 0.5), 0.01f) << "the click's sound";
}

// The loudest sample of a decoded track between two times in seconds.
float peakBetween(const rendorix::test::DecodedAudio& audio, double from, double to) {
    const auto at = [&](double seconds) {
        return long(std::min(audio.samples.size(), size_t(std::max(0.0, seconds) * audio.sampleRate) * 2));
    };
    rendorix::test::DecodedAudio part = audio;
    part.samples.assign(audio.samples.begin() + at(from), audio.samples.begin() + at(to));
    return rendorix::test::peakLevel(part);
}

// decks/effect-sound.pptx and .odp (made by decks/make-sound-deck): the first click's effect
// starts a 3 s tone of 880 Hz (in the PPTX one of PowerPoint's own sounds, which the office's
// import leaves out), the second click's effect stops it. In the MPEG file the tone is heard from
// the first click's build on and ends with the second's; before, all is silent. In manual play
// the first click's build clip has it from its start, and the slide's clip before it is silent.
TEST_F(DeckToMpeg, EffectSoundsAreHeardFromTheBuildThatStartsThem) {
    for (const char* name : {"effect-sound.pptx", "effect-sound.odp"}) {
        SCOPED_TRACE(name);
        TearDown();
        SetUp();
        const DeckCase deck{name, std::string(HALVORAN_FIXTURE_DECKS) + "/" + name, false};
        ASSERT_TRUE(convert(deck)) << "the conversion failed";
        ASSERT_EQ(m_slides.size(), 2u);
        ASSERT_EQ(m_slides[0].buildSounds, (std::vector<bool>{false, true, false}));
        const auto audio = rendorix::test::decodeAudio(m_out);
        ASSERT_TRUE(audio.error.empty()) << audio.error;
        const double click = m_slides[0].buildStarts[1] * 0.04, stop = m_slides[0].buildStarts[2] * 0.04;
        ASSERT_GT(stop - click, 0.5) << "time to listen between the clicks";
        EXPECT_LT(peakBetween(audio, 0, click - 0.05), 1e-3f) << "silence before the click";
        EXPECT_GT(peakBetween(audio, click + 0.05, stop - 0.05), 0.1f) << "the effect's sound";
        rendorix::test::DecodedAudio heard = audio;
        heard.samples.assign(audio.samples.begin() + long(size_t((click + 0.05) * 48000) * 2),
                             audio.samples.begin() + long(size_t((stop - 0.05) * 48000) * 2));
        EXPECT_NEAR(rendorix::test::toneFrequency(heard), 880, 10);
        EXPECT_LT(peakBetween(audio, stop + 0.05, stop + 1.5), 1e-3f) << "the second click stops it";
    }

    TearDown();
    SetUp();
    const DeckCase deck{"manual", std::string(HALVORAN_FIXTURE_DECKS) + "/effect-sound.pptx", false};
    ASSERT_TRUE(convert(deck, true)) << "the conversion failed";
    ASSERT_EQ(m_slides.size(), 2u);
    ASSERT_EQ(m_slides[0].buildSounds, (std::vector<bool>{false, true, false}));
    const auto before = rendorix::test::decodeAudio(m_clips / "p0-000-00.m1v");
    ASSERT_TRUE(before.error.empty()) << before.error;
    EXPECT_LT(rendorix::test::peakLevel(before), 1e-3f) << "the slide's clip before the click is silent";
    const auto clip = rendorix::test::decodeAudio(m_clips / "p0-000-01.m1v");
    ASSERT_TRUE(clip.error.empty()) << clip.error;
    EXPECT_GT(peakBetween(clip, 0.05, 0.8), 0.1f) << "the click's clip has its sound from its start";
    rendorix::test::DecodedAudio heard = clip;
    heard.samples.assign(clip.samples.begin() + long(size_t(0.05 * clip.sampleRate) * 2),
                         clip.samples.begin() + long(size_t(0.8 * clip.sampleRate) * 2));
    EXPECT_NEAR(rendorix::test::toneFrequency(heard), 880, 10);
}

} // namespace
