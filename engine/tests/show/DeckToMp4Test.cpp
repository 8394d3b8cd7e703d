// Whole conversions of short real decks into MP4 video files: the office plays each deck on a
// show display of the file's size, the job encodes it, and the file is read back with FFmpeg.
// Slides last one second.
#include "base/PptObjects.h"
#include "host/Stages.h"
#include "support/MediaCheck.h"
#include "support/TestSupport.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>

#include <cmath>
#include <fstream>

using namespace rendorix;
using rendorix::test::EngineTest;

namespace {

std::atomic<int32_t> g_jobEnd{-99};
std::atomic<int32_t> g_captureEnd{-99};
int32_t onNotify(uint32_t message, intptr_t wParam, intptr_t) {
    if (message == CM_ENCODE_END)
        g_jobEnd = int32_t(wParam);
    if (message == CM_CAPTURE_END)
        g_captureEnd = int32_t(wParam);
    return 1;
}

constexpr QRgb kLayoutColour = 0xFF207050u;

// What FFmpeg's demuxer finds in a file.
struct FileFacts {
    std::string video, audio, pixelFormat;
    int width = 0, height = 0;
    double seconds = 0;
    std::vector<std::pair<double, std::string>> chapters; // start, title
    bool indexFirst = false;                              // "moov" before "mdat"
    std::string error;
};

FileFacts factsOf(const std::filesystem::path& file) {
    FileFacts f;
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, file.c_str(), nullptr, nullptr) < 0) {
        f.error = "cannot open " + file.string();
        return f;
    }
    avformat_find_stream_info(ctx, nullptr);
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVCodecParameters* par = ctx->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            f.video = avcodec_get_name(par->codec_id);
            f.width = par->width;
            f.height = par->height;
            if (const char* name = av_get_pix_fmt_name(AVPixelFormat(par->format)))
                f.pixelFormat = name;
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            f.audio = avcodec_get_name(par->codec_id);
        }
    }
    f.seconds = double(ctx->duration) / AV_TIME_BASE;
    for (unsigned i = 0; i < ctx->nb_chapters; ++i) {
        const AVChapter* c = ctx->chapters[i];
        const AVDictionaryEntry* title = av_dict_get(c->metadata, "title", nullptr, 0);
        f.chapters.emplace_back(double(c->start) * av_q2d(c->time_base), title ? title->value : "");
    }
    avformat_close_input(&ctx);
    // The top-level boxes in order.
    std::ifstream in(file, std::ios::binary);
    uint64_t at = 0;
    for (int i = 0; i < 16 && in; ++i) {
        unsigned char head[8];
        in.seekg(std::streamoff(at));
        if (!in.read(reinterpret_cast<char*>(head), 8))
            break;
        const uint64_t size = (uint64_t(head[0]) << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
        const std::string type(reinterpret_cast<char*>(head + 4), 4);
        if (type == "moov") {
            f.indexFirst = true;
            break;
        }
        if (type == "mdat" || size < 8)
            break;
        at += size;
    }
    return f;
}

// The picture a player shows at frame `index` of 25 a second, as words 0xAARRGGBB. A held picture
// is one frame lasting long, so the stream is brought to its 25 frames a second first.
QImage frameAt(const std::filesystem::path& file, int index, int width, int height) {
    QProcess p;
    p.start("ffmpeg", {"-nostdin", "-v", "error", "-i", QString::fromStdString(file.string()), "-vf",
                       QString("fps=25,select=eq(n\\,%1)").arg(index), "-frames:v", "1", "-f", "rawvideo",
                       "-pix_fmt", "bgra", "-"});
    p.waitForFinished(60000);
    const QByteArray bytes = p.readAllStandardOutput();
    if (bytes.size() != qsizetype(width) * height * 4)
        return {};
    QImage image(width, height, QImage::Format_ARGB32);
    std::memcpy(image.bits(), bytes.constData(), size_t(bytes.size()));
    return image;
}

// PSNR of two pictures of one size, at the best of the shifts up to two pixels each way, a margin
// left out: the show draws a slide up to a pixel off the office's export of it (and leaves a black
// line at its right and bottom edge), which at this size would otherwise count as a different
// picture.
double psnr(const QImage& a, const QImage& b) {
    constexpr int kMargin = 4;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    const QRect inner(kMargin, kMargin, y.width() - 2 * kMargin, y.height() - 2 * kMargin);
    const QImage wanted = y.copy(inner);
    double best = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const QImage seen = x.copy(inner.translated(dx, dy));
            best =
                std::max(best, rendorix::test::psnrRgb(reinterpret_cast<const uint32_t*>(seen.constBits()),
                                                       reinterpret_cast<const uint32_t*>(wanted.constBits()),
                                                       size_t(wanted.width()) * size_t(wanted.height())));
        }
    return best;
}

// How many steps between neighbouring pixels, across and down, are of at least 96 grey levels: the
// edges of text drawn sharp. Blur spreads such a step over several pixels, each of them smaller.
int64_t sharpSteps(const QImage& image) {
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    int64_t steps = 0;
    for (int y = 4; y + 5 < grey.height(); ++y) {
        const uchar* row = grey.constScanLine(y);
        const uchar* below = grey.constScanLine(y + 1);
        for (int x = 4; x + 5 < grey.width(); ++x)
            steps += (std::abs(row[x + 1] - row[x]) >= 96) + (std::abs(below[x] - row[x]) >= 96);
    }
    return steps;
}

struct Slide {
    int32_t heldAt = 0; // frame near the end of the slide's last build, everything on
    double startsAt = 0;
    std::string title;
    QImage picture; // the office's export at the show's size (captured outside a job)
};

class DeckToMp4 : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        g_jobEnd = g_captureEnd = -99;
    }

    // A video-file set-up (height > 0) or a PAL MPEG one, the slide at 100 %.
    void setUpJob(int32_t height, int32_t aspect, bool layoutColour) {
        ASSERT_EQ(InitEngine(), 1);
        ASSERT_EQ(height > 0 ? SetVideoFile(height, 25) : SetVideoFormat(RENDORIX_PAL), 1);
        ASSERT_EQ(SetAspect(aspect), 1);
        ASSERT_EQ(SetSlidePercent(100), 1);
        SetNotifyCallback(onNotify);
        stages().CreateSlideIndex = [](const JobSettings&) { return true; };
        std::filesystem::create_directories(tempDir() / "work");
        copyText(g_para().szTempPath, (tempDir() / "work").string());
        copyText(g_para().szDvdPath, (tempDir() / "out").string());
        if (layoutColour) {
            QImage layout(64, 36, QImage::Format_ARGB32);
            layout.fill(kLayoutColour);
            ASSERT_TRUE(layout.save(QString::fromStdString((tempDir() / "layout.png").string())));
            copyText(g_para().szBgFile, (tempDir() / "layout.png").string());
        }
    }

    // Captures the deck first, as the play-mode dialog does (the slides are then exported at the
    // show's size), then converts it into `out`; false when either did not succeed.
    bool convert(const std::string& deck, const std::filesystem::path& out, bool music) {
        TPowerPoint* ppt = AddPowerPoint(toUtf16(deck).c_str());
        if (!ppt || SelectPowerPoint(g_para().lpPowerPointList->nCount - 1) != 1)
            return false;
        ppt->bAutoPlay = -1;
        ppt->fSlideDuration = 1.0;
        if (CreateTempFile() != 1 || !waitFor(g_captureEnd) || g_captureEnd != 0)
            return false;
        m_slides.clear();
        m_frames = 0;
        const TSlideList& slides = *ppt->lpSlideList;
        for (int32_t s = 0; s < slides.nCount; ++s) {
            const TSlide& slide = *slides.ppItems[s];
            Slide plan;
            plan.startsAt = m_frames * g_para().fDelay / 1000.0;
            for (int32_t b = 0; b < slide.lpBuildList->nCount; ++b)
                m_frames += slide.lpBuildList->ppItems[b]->nPlay;
            plan.heldAt = m_frames - 5;
            plan.title = toUtf8(std::u16string_view(slide.szTitle));
            plan.picture = QImage(QString::fromStdString(toUtf8(textOf(slide.BmpFile))));
            m_slides.push_back(plan);
        }
        copyText(ppt->szMpegFile, out.string());
        if (music) {
            rendorix::test::writeToneWav(tempDir() / "music.wav", 48000, 2, 16, false, 330.0, 8.0);
            copyText(ppt->szAudioFile, (tempDir() / "music.wav").string());
        }
        g_para().bOutMpegFile = 1;
        if (PrepareConversion() != 1 || StartCreateDvdImage() != 1)
            return false;
        const bool ended = waitFor(g_jobEnd);
        if (engine().jobThread.joinable())
            engine().jobThread.join();
        return ended && g_jobEnd == RENDORIX_JOB_SUCCESS;
    }

    static bool waitFor(const std::atomic<int32_t>& flag) {
        QElapsedTimer timer;
        timer.start();
        while (flag == -99 && timer.elapsed() < 240000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return flag != -99;
    }

    std::vector<Slide> m_slides;
    int32_t m_frames = 0;
};

const std::string kRealDeck = std::string(HALVORAN_TESTDECKS) + "/testPPT.ppsx";

// The real deck (4:3, three slides) at 1080p: the slide area 1440 x 1080 in the middle of the
// 16:9 frame, captured at that size. Each slide's picture in the file is compared with the
// office's own export of it at 1440 x 1080; the same deck's MPEG file (PAL, the slide on the
// whole 720 x 576 frame) scaled up to that size is measured against the same export, for
// sharpness.
TEST_F(DeckToMp4, ARealDeckBecomesA1080pFileWithAChapterPerSlide) {
    const auto mp4 = tempDir() / "out.mp4";
    setUpJob(1080, RENDORIX_ASPECT_4_3, false);
    ASSERT_TRUE(convert(kRealDeck, mp4, false)) << "the conversion failed";
    ASSERT_EQ(g_para().nWidthSlide, 1440);
    const std::vector<Slide> slides = m_slides;
    const int32_t frames = m_frames;
    ASSERT_EQ(slides.size(), 3u);

    const FileFacts f = factsOf(mp4);
    ASSERT_TRUE(f.error.empty()) << f.error;
    EXPECT_EQ(f.video, "h264");
    EXPECT_EQ(f.pixelFormat, "yuv420p");
    EXPECT_EQ(f.width, 1920);
    EXPECT_EQ(f.height, 1080);
    EXPECT_EQ(f.audio, "aac");
    EXPECT_NEAR(f.seconds, frames / 25.0, 0.1) << "the file lasts the sum of the builds' showing times";
    EXPECT_TRUE(f.indexFirst) << "the index comes first, so the file plays while it downloads";
    ASSERT_EQ(f.chapters.size(), slides.size());
    for (size_t s = 0; s < slides.size(); ++s) {
        EXPECT_NEAR(f.chapters[s].first, slides[s].startsAt, 0.05) << "chapter " << s + 1;
        EXPECT_EQ(f.chapters[s].second, slides[s].title) << "chapter " << s + 1;
        EXPECT_FALSE(slides[s].title.empty());
    }
    EXPECT_EQ(rendorix::test::peakLevel(rendorix::test::decodeAudio(mp4)), 0.0f) << "no music: silence";

    std::vector<QImage> seen;
    for (size_t s = 0; s < slides.size(); ++s) {
        SCOPED_TRACE("slide " + std::to_string(s + 1));
        ASSERT_EQ(slides[s].picture.size(), QSize(1440, 1080)) << "exported at the show's size";
        const QImage frame = frameAt(mp4, slides[s].heldAt, 1920, 1080);
        ASSERT_FALSE(frame.isNull());
        // Pillar-boxed: the columns beside the 4:3 slide are the layout's black.
        EXPECT_EQ(frame.pixel(100, 540) & 0xF0F0F0u, 0u);
        EXPECT_EQ(frame.pixel(1820, 540) & 0xF0F0F0u, 0u);
        seen.push_back(frame.copy(240, 0, 1440, 1080));
        // HALVORAN_CAPTURE_PNG=<folder> keeps both pictures for a look.
        if (const char* folder = std::getenv("HALVORAN_CAPTURE_PNG")) {
            seen.back().save(QString("%1/slide%2-mp4.png").arg(folder).arg(s + 1));
            slides[s].picture.save(QString("%1/slide%2-export.png").arg(folder).arg(s + 1));
        }
        // The right slide scored 23 to 36 dB (text is drawn a little differently by the show and
        // the export), the deck's other slides 13 to 16 dB.
        const double own = psnr(seen.back(), slides[s].picture);
        EXPECT_GE(own, 20.0);
        for (size_t t = 0; t < slides.size(); ++t) {
            if (t == s)
                continue;
            EXPECT_GT(own, psnr(seen.back(), slides[t].picture) + 5.0) << "against slide " << t + 1;
        }
    }

    // The same deck through the DVD's frame, scaled up to the export's size.
    TearDown();
    SetUp();
    const auto mpeg = tempDir() / "out.mpg";
    setUpJob(0, RENDORIX_ASPECT_4_3, false);
    ASSERT_TRUE(convert(kRealDeck, mpeg, false)) << "the MPEG conversion failed";
    for (size_t s = 0; s < slides.size(); ++s) {
        SCOPED_TRACE("slide " + std::to_string(s + 1));
        const QImage dvd = frameAt(mpeg, slides[s].heldAt, 720, 576)
                               .scaled(1440, 1080, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        ASSERT_FALSE(dvd.isNull());
        const double hd = psnr(seen[s], slides[s].picture), sd = psnr(dvd, slides[s].picture);
        const double wanted = double(sharpSteps(slides[s].picture));
        const double hdSharp = double(sharpSteps(seen[s])) / wanted,
                     sdSharp = double(sharpSteps(dvd)) / wanted;
        std::printf("slide %zu: PSNR against the export %.1f dB (MP4) / %.1f dB (DVD scaled up); sharp steps "
                    "%.2f / %.2f of the export's\n",
                    s + 1, hd, sd, hdSharp, sdSharp);
        // Measured: 0.95 to 1.01 of the export's sharp steps in the file, 0.14 to 0.32 in the DVD's.
        EXPECT_GT(hd, sd) << "the file's picture is closer to the slide than the DVD's";
        EXPECT_GT(hdSharp, 0.8);
        EXPECT_GT(hdSharp, 2 * sdSharp) << "and its text is sharper";
    }
}

// The sample (4:3) at 720p with music: pillar-boxed in the 1280 x 720 frame with the layout's
// colour beside it, and the music is heard.
TEST_F(DeckToMp4, A43DeckAt720pIsPillarBoxedWithItsMusic) {
    const auto mp4 = tempDir() / "out.mp4";
    setUpJob(720, RENDORIX_ASPECT_4_3, true);
    ASSERT_TRUE(convert(std::string(HALVORAN_SAMPLES) + "/halvoran-tour.odp", mp4, true))
        << "the conversion failed";
    const FileFacts f = factsOf(mp4);
    ASSERT_TRUE(f.error.empty()) << f.error;
    EXPECT_EQ(f.width, 1280);
    EXPECT_EQ(f.height, 720);
    EXPECT_NEAR(f.seconds, m_frames / 25.0, 0.1);
    EXPECT_EQ(f.chapters.size(), m_slides.size());
    const QImage frame = frameAt(mp4, m_slides.front().heldAt, 1280, 720);
    ASSERT_FALSE(frame.isNull());
    for (const QPoint at : {QPoint(60, 360), QPoint(1220, 360)}) {
        const QColor c = frame.pixelColor(at), want(kLayoutColour);
        EXPECT_LE(std::abs(c.red() - want.red()) + std::abs(c.green() - want.green()) +
                      std::abs(c.blue() - want.blue()),
                  12)
            << "the layout beside the slide at " << at.x();
    }
    const auto audio = rendorix::test::decodeAudio(mp4);
    ASSERT_TRUE(audio.error.empty()) << audio.error;
    EXPECT_EQ(audio.codec, "aac");
    EXPECT_EQ(audio.sampleRate, 48000);
    EXPECT_GT(rendorix::test::peakLevel(audio), 0.1f) << "the music is heard";
    EXPECT_NEAR(rendorix::test::toneFrequency(audio), 330.0, 5.0);
}

} // namespace
