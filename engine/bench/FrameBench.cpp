// What the frame producer costs per 648 x 486 picture at several shares of changed pixels, and
// how fast the writer gets records to disk. Capture keeps real time only while compression uses
// a small share of the frame period.
#include "show/FrameToAvi.h"
#include "support/ManualTicks.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

using namespace rendorix;

namespace {

constexpr int32_t kWidth = 648, kHeight = 486;
constexpr size_t kPixels = size_t(kWidth) * kHeight;
constexpr double kDelay = 40.0;

// A slide-like picture and a second one that differs in `percent` of its pixels.
std::pair<std::vector<uint32_t>, std::vector<uint32_t>> picturePair(int percent) {
    std::vector<uint32_t> a(kPixels);
    for (size_t i = 0; i < kPixels; ++i)
        a[i] = 0xff000000u | uint32_t((i / kWidth) * 0x010101u / 2);
    auto b = a;
    std::mt19937 rng(uint32_t(percent) + 1);
    // Changes come in runs, as a build's text or picture appears in one area.
    const size_t wanted = kPixels * size_t(percent) / 100;
    size_t done = 0;
    std::vector<bool> hit(kPixels);
    while (done < wanted) {
        size_t at = rng() % kPixels;
        for (size_t run = 0; run < 64 && done < wanted; ++run, at = (at + 1) % kPixels) {
            if (hit[at])
                continue;
            hit[at] = true;
            b[at] ^= 0x00ffffffu;
            ++done;
        }
    }
    return {std::move(a), std::move(b)};
}

struct Capture {
    std::vector<uint32_t> picture = std::vector<uint32_t>(kPixels);
    std::atomic<uint32_t> changed{1};
    int64_t now = 0;
    std::mutex mutex;
    ThreadMessageQueue queue;
    std::unique_ptr<FrameFile> file;
    std::unique_ptr<FrameCapture> capture;

    Capture(std::unique_ptr<FrameFile> target, std::chrono::milliseconds cadence) : file(std::move(target)) {
        FrameCapture::Setup s;
        s.nWidth = kWidth;
        s.nHeight = kHeight;
        s.fDelay = kDelay;
        s.source = {picture.data(), &changed};
        s.clock = [this] { return now; };
        s.timer = [] { return std::make_unique<rendorix::test::ManualTicks>(); };
        s.writerCadence = cadence;
        s.captureThread = &queue;
        s.frameMutex = &mutex;
        s.jobRunning = [] { return true; };
        capture = std::make_unique<FrameCapture>(std::move(s), *file);
        if (!capture->begin())
            throw std::runtime_error("capture did not start");
    }
    // Waits while the writer holds more than half the ring, so the producer never outruns it.
    void keepUpWithWriter() {
        for (;;) {
            const auto s = capture->stats();
            if (capture->failed())
                throw std::runtime_error("capture failed");
            if (s.bytesProduced - s.bytesWritten < int64_t(capture->ringBytes() / 2))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

std::unique_ptr<FrameFile> devNull() {
    return FrameFile::adopt(::open("/dev/null", O_WRONLY | O_CLOEXEC), "/dev/null");
}

void BM_CompressFrame(benchmark::State& state) {
    const int percent = int(state.range(0));
    auto [a, b] = picturePair(percent);
    Capture c(devNull(), std::chrono::milliseconds(1));
    c.picture = a;
    c.capture->tick(); // the capture's first picture is always full; measure the ones after it
    const auto before = c.capture->stats();
    bool flip = false;
    double seconds = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::copy((flip ? a : b).begin(), (flip ? a : b).end(), c.picture.begin());
        flip = !flip;
        c.changed = 1;
        c.now += int64_t(kDelay);
        c.keepUpWithWriter();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        c.capture->tick();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++frames;
    }
    const auto after = c.capture->stats();
    c.capture->end();
    const double perFrameMs = frames ? seconds * 1000.0 / double(frames) : 0;
    state.counters["ms_per_frame"] = perFrameMs;
    state.counters["bytes_per_frame"] =
        frames ? double(after.bytesProduced - before.bytesProduced) / double(frames) : 0;
    state.counters["share_of_40ms_pct"] = perFrameMs / kDelay * 100.0;
    state.counters["full_records"] = double(after.typeCount[kFrameFull] - before.typeCount[kFrameFull]);
}
BENCHMARK(BM_CompressFrame)->Arg(0)->Arg(5)->Arg(100)->Unit(benchmark::kMicrosecond);

// The producer at full speed with every pixel changing, the writer on its real 100 ms cadence
// writing to a file: bytes reaching the disk per second, and the writer's own time per byte.
void BM_WriterThroughput(benchmark::State& state) {
    std::string pattern = (std::filesystem::temp_directory_path() / "frame-bench-XXXXXX").string();
    const std::filesystem::path folder = mkdtemp(pattern.data());
    auto [a, b] = picturePair(100);
    int64_t bytes = 0, writeMs = 0;
    double seconds = 0;
    for (auto _ : state) {
        int error = 0;
        Capture c(FrameFile::create(folder / "frames.dat", error), std::chrono::milliseconds(100));
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < int(state.range(0)); ++i) {
            std::copy((i % 2 ? a : b).begin(), (i % 2 ? a : b).end(), c.picture.begin());
            c.changed = 1;
            c.now += int64_t(kDelay);
            c.keepUpWithWriter();
            c.capture->tick();
        }
        c.capture->end();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        bytes += c.capture->stats().bytesWritten;
        writeMs += c.capture->stats().writeMs;
        c.capture.reset();
        c.file.reset();
        std::filesystem::remove(folder / "frames.dat");
    }
    std::filesystem::remove_all(folder);
    state.SetBytesProcessed(bytes);
    state.counters["end_to_end_MB_per_s"] = double(bytes) / 1e6 / seconds;
    state.counters["write_call_MB_per_s"] = writeMs ? double(bytes) / 1e3 / double(writeMs) : 0;
    // A capture of full changes at 25 frames a second needs this much.
    state.counters["needed_MB_per_s"] = double(maxFrameRecordBytes(kPixels)) * 25 / 1e6;
}
BENCHMARK(BM_WriterThroughput)->Arg(150)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
