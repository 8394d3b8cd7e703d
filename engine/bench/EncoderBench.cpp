// 60 seconds of PAL video through the engine's MPEG-2 writer and through
// `ffmpeg -f rawvideo ... -target pal-dvd` on the same frames: once a still slide (one picture
// repeated), once changing content. Prints frames per second and the ratios.
// With --mp4 [720|1080]: 60 seconds of 1080p (or 720p) at 25 frames per second through the video
// file's H.264 writer against `ffmpeg -c:v libx264` with the same settings (preset, tune, CRF, no
// B-frames, key frame interval, yuv420p, BT.709).
#include "base/ChildProcess.h"
#include "base/Engine.h"
#include "encode/VideoLib.h"
#include "support/JobStageTiming.h"
#include "support/TestFrames.h"

#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace rendorix;
using Clock = std::chrono::steady_clock;

namespace {

// Holds all pictures in memory before any clock starts, then feeds the same 1500 frames to the
// engine's writer and to an ffmpeg child process, one after the other. Each run is timed from
// opening the encoder until its output is finished, so start-up and final flushing count on both
// sides. main settles the picture size and the engine's global settings first, because rendering,
// ffmpeg's arguments and the pipe's byte counts all depend on them. A failed run turns the exit
// status to 1 but lets the next content go ahead.
constexpr int kFrames = 60 * 25;
// Changed only in main, before the first render. A later change would make encodeFfmpeg send a
// byte count that no longer matches the stored pictures.
int kWidth = 720, kHeight = 576;

using Picture = std::vector<uint32_t>;

// The defaults describe a failure, so an early return needs no further marking. seconds may then
// still be 0, so ok has to be checked before dividing by it.
struct Run {
    double seconds = 0;
    int64_t bytes = 0;
    bool ok = false;
};

// Repeats a short list over the whole run: with 50 pictures, frame 1499 is picture 49; with one,
// every frame is picture 0. The list must not be empty, since the index is taken modulo its size.
const Picture& frameAt(const std::vector<Picture>& frames, int i) {
    return frames[size_t(i) % frames.size()];
}

// Frames encoded by the writer out of the frames given; GOPs written again (MPEG-2 only).
struct OurStats {
    int64_t encodedFrames = 0;
    int64_t reusedGops = 0;
};

Run encodeOurs(const std::vector<Picture>& frames, const std::filesystem::path& out, OurStats& stats) {
    Run run;
    const auto start = Clock::now();
    EncoderPtr encoder = qvx_BeginWrite(rendorix::test::jobSettingsNow(), out, kFrames);
    if (!encoder)
        return run;
    bool ok = true;
    for (int i = 0; i < kFrames && ok; ++i)
        ok = qvx_AddBitmap(encoder.get(), frameAt(frames, i).data());
    // Read before qvx_EndWrite, which takes the encoder away by move. h264 is set for the video
    // file's writer; otherwise the counts come from handle.
    if (encoder->h264) {
        stats.encodedFrames = encoder->h264->stats().encodedFrames;
    } else {
        stats.encodedFrames = encoder->handle->stats().encodedFrames;
        stats.reusedGops = encoder->handle->stats().reusedGops;
    }
    // qvx_EndWrite stands before ok so that the encoder is ended even after a refused picture; the
    // other order would skip the call.
    run.ok = qvx_EndWrite(std::move(encoder)) && ok;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.bytes = int64_t(std::filesystem::file_size(out));
    return run;
}

Run encodeFfmpeg(const std::vector<Picture>& frames, const std::vector<std::string>& encoding,
                 const std::filesystem::path& out) {
    Run run;
    int fds[2];
    // Close-on-exec keeps both ends out of the child, and inheritFds then lets through the read
    // end alone. If ffmpeg also held the write end, it would never see the end of its input.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return run;
    const std::string input = "pipe:" + std::to_string(fds[0]);
    std::vector<std::string> argv = {"ffmpeg",
                                     "-hide_banner",
                                     "-nostdin",
                                     "-loglevel",
                                     "error",
                                     "-f",
                                     "rawvideo",
                                     "-pix_fmt",
                                     "bgra",
                                     "-s",
                                     std::to_string(kWidth) + "x" + std::to_string(kHeight),
                                     "-r",
                                     "25",
                                     "-i",
                                     input};
    // ffmpeg applies options to the next file named, so the raw picture format has to precede -i
    // and the encoding settings have to follow it.
    argv.insert(argv.end(), encoding.begin(), encoding.end());
    argv.insert(argv.end(), {"-y", out.string()});
    ChildProcess::Options options;
    options.inheritFds = {fds[0]};
    options.quiet = false;
    const auto start = Clock::now();
    ChildProcess ffmpeg;
    // The parent's read end is closed right after this, started or not. If it stayed open, writes
    // after ffmpeg's exit would fill the pipe and block instead of finding no reader.
    const bool started = ffmpeg.start(argv, options);
    ::close(fds[0]);
    bool ok = started;
    for (int i = 0; i < kFrames && ok; ++i) {
        const auto* data = reinterpret_cast<const char*>(frameAt(frames, i).data());
        // One picture at 4 bytes a pixel: 720 x 576 gives 1,658,880 bytes. The cast comes first so
        // that the product is computed in size_t.
        size_t left = size_t(kWidth) * kHeight * 4;
        while (left > 0 && ok) {
            // A pipe may accept only part of a picture, so the loop moves on by what was taken.
            const ssize_t n = ::write(fds[1], data, left);
            ok = n > 0;
            if (ok)
                data += n, left -= size_t(n);
        }
    }
    ::close(fds[1]);
    // Closing the write end just before is what tells ffmpeg the input is over; waiting first
    // would leave both sides waiting until the timeout. ok comes last so that the child is waited
    // for even after a failed write.
    ok = started && ffmpeg.wait(std::chrono::minutes(5)) && ffmpeg.exitStatus() == 0 && ok;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.ok = ok;
    // With an error code, a missing output gives -1 bytes here instead of an exception.
    std::error_code ec;
    run.bytes = int64_t(std::filesystem::file_size(out, ec));
    return run;
}

std::vector<Picture> render(test::Scene scene, int count) {
    CBitMapEx canvas;
    canvas.Instance(kWidth, kHeight);
    std::vector<Picture> frames;
    for (int i = 0; i < count; ++i) {
        test::drawScene(canvas, scene, i);
        // Copies the pixels out, because the next round draws over the same canvas.
        frames.emplace_back(canvas.Bits(), canvas.Bits() + size_t(kWidth) * kHeight);
    }
    return frames;
}

} // namespace

int main(int argc, char** argv) {
    // Qt reads this when the application object is built, so it must be set earlier. A platform
    // chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const bool mp4 = argc > 1 && std::string(argv[1]) == "--mp4";
    if (mp4) {
        kHeight = argc > 2 ? std::atoi(argv[2]) : 1080;
        // Multiplies before dividing, as 16 / 9 alone is 1 in integers: 1080 gives 1920, 720 gives
        // 1280.
        kWidth = kHeight * 16 / 9;
        if (InitEngine() != 1 || SetVideoFile(kHeight, 25) != 1) {
            std::printf("no video file of %d lines here; see the engine's log\n", kHeight);
            return 1;
        }
    }
    auto& p = g_para();
    p.nVideoFormat = RENDORIX_PAL;
    p.nAspect = RENDORIX_ASPECT_4_3;
    p.nWidthMpeg = kWidth;
    p.nHeightMpeg = kHeight;
    // Taken from the writer's own constant so both sides keep the same CRF; the other settings
    // below are literals and have to be kept in step by hand.
    const std::string crf = std::to_string(videolib::H264VideoOut::kCrf);
    const std::vector<std::string> encoding = mp4 ? std::vector<std::string>{"-c:v",
                                                                             "libx264",
                                                                             "-preset",
                                                                             "veryfast",
                                                                             "-tune",
                                                                             "stillimage",
                                                                             "-crf",
                                                                             crf,
                                                                             "-bf",
                                                                             "0",
                                                                             "-g",
                                                                             "125",
                                                                             "-pix_fmt",
                                                                             "yuv420p",
                                                                             "-colorspace",
                                                                             "bt709",
                                                                             "-color_primaries",
                                                                             "bt709",
                                                                             "-color_trc",
                                                                             "bt709"}
                                                  : std::vector<std::string>{"-target", "pal-dvd"};

    // A writable array, because mkdtemp puts the real name in place of the X's.
    char pattern[] = "/tmp/encoder-bench-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    const std::filesystem::path dir(pattern);

    struct Content {
        const char* name;
        std::vector<Picture> frames;
    };
    // Changing content cycles 50 distinct pictures of moving bars: no two neighbours alike.
    const Content contents[] = {{"still slide", render(test::Scene::Still, 1)},
                                {"changing content", render(test::Scene::Bars, 50)}};
    if (mp4)
        std::printf("%d frames of %dx%d H.264 at 25 frames per second (60 s) per run\n", kFrames, kWidth,
                    kHeight);
    else
        std::printf("%d frames of 720x576 PAL (60 s) per run\n", kFrames);
    std::printf("%-18s %12s %12s %10s %12s %12s\n", "content", "ours fps", "ffmpeg fps", "ratio",
                "ours bytes", "ffmpeg bytes");
    int rc = 0;
    for (const Content& c : contents) {
        OurStats stats;
        const Run ours = encodeOurs(c.frames, dir / (mp4 ? "ours.mp4" : "ours.m0v"), stats);
        const Run theirs = encodeFfmpeg(c.frames, encoding, dir / (mp4 ? "ffmpeg.mp4" : "ffmpeg.mpg"));
        if (!ours.ok || !theirs.ok) {
            std::printf("%-18s failed (ours %d, ffmpeg %d)\n", c.name, ours.ok, theirs.ok);
            rc = 1;
            continue;
        }
        // A ratio above 1 means the engine is faster: 30 s against 60 s is 50 fps against 25,
        // printed as 2.00x.
        const double oursFps = kFrames / ours.seconds, theirFps = kFrames / theirs.seconds;
        std::printf("%-18s %12.1f %12.1f %9.2fx %12lld %12lld   (encoded %lld frames, %lld GOPs reused)\n",
                    c.name, oursFps, theirFps, oursFps / theirFps, (long long)ours.bytes,
                    (long long)theirs.bytes, (long long)stats.encodedFrames, (long long)stats.reusedGops);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return rc;
}
