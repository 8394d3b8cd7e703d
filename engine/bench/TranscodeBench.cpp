// A slide's movie into the disc's video: a 20 s H.264 movie (640x360, 25 pictures a second,
// with AAC sound) scaled into a 400 x 300 rectangle of the PAL frame and encoded by Avi2Mpeg,
// its sound to a 48 kHz WAV; against `ffmpeg` doing the same scale, placement and MPEG-2
// encode, and the same WAV, in the same run. Prints frames per second and the ratio.
// `transcode_bench [seconds]`.
#include "base/Engine.h"
#include "base/EngineLog.h"
#include "base/PptObjects.h"
#include "encode/Avi2Mpeg.h"
#include "encode/PptEncode.h"
#include "support/JobStageTiming.h"
#include "support/MediaTools.h"

#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace rendorix;
using Clock = std::chrono::steady_clock;

namespace {

// The steady clock never runs backwards, so a change of the system time during a run cannot skew
// the figures.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while the application object is built, so the variable must be
    // set before that. With offscreen the bench runs without a display, and a value already in the
    // environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const double length = argc > 1 ? std::atof(argv[1]) : 20.0;
    auto& p = g_para();
    p.nVideoFormat = RENDORIX_PAL;
    p.nAspect = RENDORIX_ASPECT_4_3;
    p.nWidthMpeg = 720;
    p.nHeightMpeg = 576;
    p.fDelay = 40.0;
    if (!InitPptEncoder())
        return 1;
    // The same blue that ffmpeg's pad filter gets as 0x2040A0 below, so both encoders work with
    // the same background around the movie.
    EncoderBmpEx().Fill(0xFF2040A0u);

    // mkdtemp overwrites the six X's in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/transcode-bench-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    const std::filesystem::path dir(pattern), movie = dir / "movie.mp4";
    test::MovieSpec spec;
    spec.seconds = length;
    spec.width = 640;
    spec.height = 360;
    spec.codec = {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"};
    std::string output;
    // Moving pictures, so that no frame repeats the one before it.
    if (!test::makeMovie(movie, spec, &output, "testsrc2=s=640x360:r=25:d=" + std::to_string(length))) {
        std::fprintf(stderr, "the movie could not be made: %s\n", output.c_str());
        return 1;
    }
    // The cast drops a part frame; 20 s gives 500. Both frame rates below divide this same count.
    const int frames = int(length * 25);
    // The movie's 16:9 picture keeps its shape in the 4:3 rectangle: 400 x 225 in the canvas,
    // 240 high in the frame, centred at (160, 200 + 40).
    const RectF rect{160, 200, 400, 320};
    // Only the ffmpeg filter uses the fitted rectangle; Avi2Mpeg is given the unfitted rect. The
    // 40 in the comment above is (320 - 240) / 2.
    const RectF fitted = fitMovie(rect, 640, 360, 1.0, verticalScale());

    auto start = Clock::now();
    RText wav{};
    copyText(wav, (dir / "ours.wav").string());
    int64_t lengthMs = 0;
    const std::u16string in = toUtf16(movie.string()), out = toUtf16((dir / "ours.m0v").string());
    // The result is kept and not acted on yet, so ffmpeg still runs and both outcomes are reported
    // together.
    const bool ours = Avi2Mpeg(rendorix::test::jobSettingsNow(), in.c_str(), out.c_str(), wav, rect.X, rect.Y,
                               rect.Width, rect.Height, lengthMs, [] { return true; });
    const double oursSeconds = secondsSince(start);

    char filter[160];
    // Adding 0.5 before the cast rounds these positive values to the nearest whole pixel. The
    // 16/15 pixel shape makes 720 x 576 a 4:3 picture: 720 * 16 / 15 = 768, and 768:576 is 4:3.
    std::snprintf(
        filter, sizeof filter, "scale=%d:%d:flags=bicubic,pad=720:576:%d:%d:color=0x2040A0,setsar=16/15",
        int(fitted.Width + 0.5), int(fitted.Height + 0.5), int(fitted.X + 0.5), int(fitted.Y + 0.5));
    start = Clock::now();
    // One ffmpeg command writes both files. Options apply to the output name that follows them, so
    // the order of this list matters: the first -map up to ffmpeg.m2v shapes the video, the rest
    // the WAV.
    const bool theirs = test::runTool({"ffmpeg",
                                       "-nostdin",
                                       "-v",
                                       "error",
                                       "-y",
                                       "-i",
                                       movie.string(),
                                       "-map",
                                       "0:v",
                                       "-vf",
                                       filter,
                                       "-r",
                                       "25",
                                       "-c:v",
                                       "mpeg2video",
                                       "-b:v",
                                       "6000k",
                                       "-maxrate",
                                       "9000k",
                                       "-bufsize",
                                       "1835k",
                                       "-g",
                                       "15",
                                       "-f",
                                       "mpeg2video",
                                       (dir / "ffmpeg.m2v").string(),
                                       "-map",
                                       "0:a",
                                       "-ar",
                                       "48000",
                                       "-ac",
                                       "2",
                                       "-c:a",
                                       "pcm_s16le",
                                       (dir / "ffmpeg.wav").string()},
                                      &output);
    const double theirSeconds = secondsSince(start);

    std::printf("%d frames of a 640x360 H.264 movie into a PAL frame, sound to a 48 kHz WAV\n", frames);
    std::printf("%-10s %10s %10s %12s\n", "", "seconds", "fps", "video bytes");
    // A failed run may stop early, and its short time would give a meaningless ratio, so either
    // failure ends the bench with status 1.
    if (!ours || !theirs) {
        std::printf("failed (ours %d, ffmpeg %d) %s\n", ours, theirs, output.c_str());
        return 1;
    }
    std::error_code ec;
    // Given an error code, file_size does not throw; a missing file yields the largest unsigned
    // value, which the cast prints as -1.
    std::printf("%-10s %10.2f %10.1f %12lld\n", "Avi2Mpeg", oursSeconds, frames / oursSeconds,
                (long long)std::filesystem::file_size(dir / "ours.m0v", ec));
    std::printf("%-10s %10.2f %10.1f %12lld\n", "ffmpeg", theirSeconds, frames / theirSeconds,
                (long long)std::filesystem::file_size(dir / "ffmpeg.m2v", ec));
    // The frame count cancels out of the two rates and leaves the times inverted: 4 s against
    // ffmpeg's 6 s prints 1.50x, so above 1 means Avi2Mpeg was faster.
    std::printf("ratio (ours / ffmpeg fps): %.2fx\n", theirSeconds / oursSeconds);
    std::filesystem::remove_all(dir, ec);
    ExitPptEncoder();
    return 0;
}
