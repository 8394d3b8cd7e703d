// Movies of slides turned into the disc's video: made by FFmpeg's program with pictures whose
// colour says where in the movie they are and a tone, converted, and read back by FFmpeg.
#include "encode/Avi2Mpeg.h"
#include "base/PptObjects.h"
#include "encode/PptEncode.h"
#include "host/JobStart.h"
#include "host/Stages.h"
#include "rendorix/Rendorix.h"
#include "support/MediaCheck.h"
#include "support/MediaTools.h"
#include "support/TestSupport.h"

#include <fstream>

using namespace rendorix;
using namespace rendorix::test;

namespace {

constexpr uint32_t kSlide = 0xFF4080C0u;
// A movie of `seconds` at `fps` pictures a second, width x height, with a 1 kHz tone unless
// `silent`.
std::filesystem::path movieFile(const std::filesystem::path& file, double seconds, double fps, int width,
                                int height, bool silent, std::vector<std::string> codec = {"-c:v", "mpeg4"}) {
    std::string output;
    EXPECT_TRUE(makeMovie(file, {seconds, fps, width, height, silent ? 0 : 1000, std::move(codec)}, &output))
        << output;
    return file;
}

constexpr uint32_t kFirstSecond = 0xFFFF0000u, kLaterSeconds = 0xFF00FF00u; // the movie's colours

bool near(uint32_t a, uint32_t b, int tolerance = 40) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

class MovieConversion : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        initAndSetUp(1, 0, 100); // PAL 4:3
        ASSERT_TRUE(stages().InitPptEncoder());
        EncoderBmpEx().Fill(kSlide);
    }

    struct Converted {
        int32_t result = 0;
        int64_t length = 0;
        std::string wav;
    };
    Converted convert(const std::filesystem::path& movie, RectF rect) {
        Converted c;
        RText wav{};
        copyText(wav, (tempDir() / "movie.wav").string());
        const std::u16string in = toUtf16(movie.string()), out = toUtf16((tempDir() / "movie.m0v").string());
        c.result = Avi2Mpeg(currentJobSettings(), in.c_str(), out.c_str(), wav, rect.X, rect.Y, rect.Width,
                            rect.Height, c.length);
        c.wav = toUtf8(textOf(wav));
        return c;
    }
};

struct MovieCase {
    const char* name;
    double seconds, fps;
    bool silent;
};

class MovieTiming : public MovieConversion, public ::testing::WithParamInterface<MovieCase> {};

// Each output frame shows the movie's picture of its time, inside the movie's rectangle with the
// movie's shape, the slide around it; the sound is the movie's tone, or none.
TEST_P(MovieTiming, FillsItsFramesInItsRectangleWithItsSound) {
    const MovieCase& c = GetParam();
    const auto movie = movieFile(tempDir() / "in.mp4", c.seconds, c.fps, 160, 120, c.silent);
    // A wide rectangle: the 4:3 movie is 150 wide in it, centred, with black bands beside it.
    const RectF rect{100, 200, 400, 120};
    const Converted out = convert(movie, rect);
    ASSERT_EQ(out.result, 1) << readLog();
    EXPECT_NEAR(double(out.length), c.seconds * 1000, 40); // the last picture's period included

    const int expected = int(c.seconds * 25);
    int frames = 0;
    const auto info = decodeVideo(tempDir() / "movie.m0v", [&](int index, const uint32_t* argb) {
        ++frames;
        const auto at = [&](int x, int y) { return argb[y * 720 + x]; };
        const uint32_t movieColour = index < 25 ? kFirstSecond : kLaterSeconds;
        EXPECT_TRUE(near(at(300, 260), movieColour)) << "frame " << index << std::hex << " " << at(300, 260);
        EXPECT_TRUE(near(at(120, 260), 0xFF000000u)) << "band, frame " << index;
        EXPECT_TRUE(near(at(50, 260), kSlide)) << "slide, frame " << index;
        EXPECT_TRUE(near(at(300, 150), kSlide)) << "slide above, frame " << index;
    });
    ASSERT_TRUE(info.error.empty()) << info.error;
    EXPECT_EQ(frames, expected);

    if (c.silent) {
        EXPECT_TRUE(out.wav.empty());
        return;
    }
    ASSERT_FALSE(out.wav.empty());
    const DecodedAudio sound = decodeAudio(out.wav);
    ASSERT_TRUE(sound.error.empty()) << sound.error;
    EXPECT_EQ(sound.sampleRate, 48000);
    EXPECT_EQ(sound.channels, 2);
    EXPECT_NEAR(double(sound.samples.size()) / 2 / 48000, c.seconds, 0.1);
    EXPECT_NEAR(toneFrequency(sound), 1000, 10);
}

INSTANTIATE_TEST_SUITE_P(Movies, MovieTiming,
                         ::testing::Values(MovieCase{"OnePicturePerFrame", 2, 25, false},
                                           MovieCase{"HalfTheFrameRate", 2, 12.5, false},
                                           MovieCase{"NtscRateMovie", 2, 29.97, false},
                                           MovieCase{"NoSound", 1.6, 25, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A rectangle that reaches past the frame's corner: what lies inside the frame shows the movie.
TEST_F(MovieConversion, AMovieReachingPastTheFrameIsClipped) {
    const auto movie = movieFile(tempDir() / "in.mp4", 2, 25, 160, 120, true);
    ASSERT_EQ(convert(movie, {620, 500, 200, 150}).result, 1) << readLog();
    int red = 0, green = 0;
    decodeVideo(tempDir() / "movie.m0v", [&](int index, const uint32_t* argb) {
        (index < 25 ? red : green) += near(argb[540 * 720 + 680], index < 25 ? kFirstSecond : kLaterSeconds);
        EXPECT_TRUE(near(argb[540 * 720 + 600], kSlide)) << index;
    });
    EXPECT_EQ(red, 25);
    EXPECT_EQ(green, 25);
}

// An NTSC job: the 25-pictures-a-second movie is spread over 29.97 frames a second.
TEST_F(MovieConversion, NtscJobTakesTheMovieAtItsFrameRate) {
    ASSERT_EQ(SetVideoFormat(0), 1);
    ASSERT_TRUE(stages().InitPptEncoder());
    EncoderBmpEx().Fill(kSlide);
    const auto movie = movieFile(tempDir() / "in.mp4", 2, 25, 160, 120, true);
    ASSERT_EQ(convert(movie, {100, 100, 160, 120}).result, 1) << readLog();
    int frames = 0, red = 0;
    const auto info = decodeVideo(tempDir() / "movie.m0v", [&](int, const uint32_t* argb) {
        ++frames;
        red += near(argb[160 * 720 + 180], kFirstSecond);
    });
    EXPECT_EQ(info.height, 480);
    EXPECT_EQ(frames, 59); // truncate(2000 / 33.3667)
    EXPECT_EQ(red, 29);    // the green picture of 1.0 s falls in frame 29 (0.968 to 1.001 s)
}

TEST_F(MovieConversion, TooShortMovieIsNotConverted) {
    const auto movie = movieFile(tempDir() / "short.mp4", 0.05, 25, 64, 48, true);
    EXPECT_EQ(convert(movie, {10, 10, 100, 100}).result, 0);
    EXPECT_NE(readLog().find("视频文件太短："), std::string::npos);
}

TEST_F(MovieConversion, CancelStopsTheConversion) {
    const auto movie = movieFile(tempDir() / "in.mp4", 2, 25, 64, 48, false);
    RText wav{};
    copyText(wav, (tempDir() / "movie.wav").string());
    int64_t length = 0;
    int frames = 0;
    const std::u16string in = toUtf16(movie.string()), out = toUtf16((tempDir() / "movie.m0v").string());
    EXPECT_EQ(Avi2Mpeg(currentJobSettings(), in.c_str(), out.c_str(), wav, 0, 0, 100, 100, length,
                       [&] { return ++frames < 10; }),
              0);
    EXPECT_EQ(frames, 10);
    EXPECT_NE(readLog().find("转换时被取消。"), std::string::npos);
}

// Media a slide cannot use: the conversion fails and says why, and TestStream says so first.
TEST_F(MovieConversion, BadMediaIsReportedAndNotConverted) {
    const auto good = movieFile(tempDir() / "good.mp4", 2, 25, 64, 48, false);
    // Its index at the front, so that a cut file still opens and breaks off while it plays.
    const auto front = movieFile(tempDir() / "front.mp4", 4, 25, 320, 240, false,
                                 {"-c:v", "mpeg4", "-q:v", "2", "-movflags", "+faststart"});
    const auto cut = [&](const std::filesystem::path& from, const char* name, double keep) {
        std::ifstream in(from, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        bytes.resize(size_t(double(bytes.size()) * keep));
        std::ofstream(tempDir() / name, std::ios::binary) << bytes;
        return tempDir() / name;
    };
    std::ofstream(tempDir() / "notes.mp4") << "These are the speaker's notes, not a movie.\n";

    struct Case {
        std::filesystem::path file;
        int32_t convertible;
        const char* says;
    } cases[] = {
        {good, 1, "can be converted: mpeg4 64x48, 2.00 s, sound aac 44100 Hz"},
        {tempDir() / "gone.mp4", 0, "cannot be converted: the file does not exist"},
        {tempDir() / "notes.mp4", 0, "cannot be converted: not a media file FFmpeg can read"},
        {cut(good, "index-at-end.mp4", 0.5), 0, "cannot be converted: not a media file FFmpeg can read"},
        {cut(front, "cut-early.mp4", 0.1), 0, "cannot be converted: it breaks off after"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        char16_t text[256] = {};
        const std::u16string name = toUtf16(c.file.string());
        EXPECT_EQ(TestStream(name.c_str(), text, 256), c.convertible);
        EXPECT_EQ(toUtf8(text).rfind(c.says, 0), 0u) << toUtf8(text);
        if (!c.convertible) {
            EXPECT_EQ(convert(c.file, {10, 10, 100, 100}).result, 0);
        }
    }
}

// The shape kept in the canvas's square pixels: the frame's are taller by the vertical scale.
TEST(MovieFit, KeepsTheMoviesShapeAsTheSlideShowsIt) {
    struct Case {
        RectF rect;
        int width, height;
        double sar, scale;
        RectF fitted;
    } cases[] = {
        {{0, 0, 400, 300}, 400, 300, 1, 1, {0, 0, 400, 300}},
        {{100, 200, 400, 120}, 160, 120, 1, 1, {220, 200, 160, 120}},
        {{0, 0, 400, 400}, 160, 90, 1, 1, {0, 87.5f, 400, 225}},
        {{0, 0, 320, 256}, 320, 240, 1, 16.0 / 15, {0, 0, 320, 256}},
        {{0, 0, 400, 300}, 720, 576, 16.0 / 15, 1, {0, 0, 400, 300}},
    };
    for (const Case& c : cases) {
        const RectF f = fitMovie(c.rect, c.width, c.height, c.sar, c.scale);
        EXPECT_NEAR(f.X, c.fitted.X, 0.5);
        EXPECT_NEAR(f.Y, c.fitted.Y, 0.5);
        EXPECT_NEAR(f.Width, c.fitted.Width, 0.5);
        EXPECT_NEAR(f.Height, c.fitted.Height, 0.5);
    }
}

} // namespace
