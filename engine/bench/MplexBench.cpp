// Multiplexes a 60-second PAL clip with MP2 audio in-process and with the `mplex -f 8` program,
// on the same inputs, and prints the throughput of both (input megabytes per second).
#include "encode/MplexRun.h"
#include "support/MediaTools.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace fs = std::filesystem;
using rendorix::test::runTool;

namespace {

// Returns the shortest of the rounds, which is the one least disturbed by other load. Since run()
// stands before ok, each round is carried out even after a failure, and one failure keeps ok false
// for good. `rounds` must be at least 1, or the starting value of 1e9 comes back.
double seconds(const std::function<bool()>& run, int rounds, bool& ok) {
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        ok = run() && ok;
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    // Text that is not a number gives 0 and is raised to one round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    char pattern[] = "/tmp/mplex-bench-XXXXXX";
    const fs::path dir = mkdtemp(pattern);
    const fs::path video = rendorix::test::makeVideo(dir / "clip.m0v", 60);
    const fs::path audio = rendorix::test::makeAudio(dir / "clip.mp2", 60);
    if (!fs::exists(video) || !fs::exists(audio)) {
        std::fprintf(stderr, "could not make the inputs with ffmpeg\n");
        return 1;
    }
    // Both inputs together, in units of a million bytes: 45 MB in 0.5 s is reported as 90 MB/s.
    const double megabytes = double(fs::file_size(video) + fs::file_size(audio)) / 1e6;

    bool ok = true;
    const double inProcess = seconds(
        [&] {
            rendorix::mplex::RunSpec spec{video, audio, dir / "in-process.mpg", 8, 0};
            rendorix::mplex::RunHooks hooks;
            hooks.progress = [](int32_t) { return true; };
            return rendorix::mplex::runMultiplexer(spec, hooks).ok;
        },
        rounds, ok);
    const double program = seconds(
        [&] {
            // This time includes starting the program, a cost the in-process run does not have.
            return runTool({"mplex", "-v", "0", "-f", "8", "-o", (dir / "program.mpg").string(),
                            video.string(), audio.string()});
        },
        rounds, ok);

    std::printf("60-second PAL clip with MP2: %.1f MB of input, best of %d runs\n", megabytes, rounds);
    std::printf("%-28s %8.3f s %8.1f MB/s  output %llu bytes\n", "in-process (libmplex2)", inProcess,
                megabytes / inProcess,
                static_cast<unsigned long long>(fs::file_size(dir / "in-process.mpg")));
    std::printf("%-28s %8.3f s %8.1f MB/s  output %llu bytes\n", "mplex -f 8 program", program,
                megabytes / program, static_cast<unsigned long long>(fs::file_size(dir / "program.mpg")));
    // Must come after the printing above, which reads the sizes of both outputs.
    fs::remove_all(dir);
    return ok ? 0 : 1;
}
