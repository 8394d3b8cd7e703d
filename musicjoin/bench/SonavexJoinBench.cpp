// The wizard's largest join: eight four-minute MP3 files into one WAV file at 48 kHz.
// Prints the render speed as a multiple of real time and the peak resident memory, once after a
// one-file join and once after the eight-file join: memory that stays flat shows streaming.
#include "MediaTools.h"
#include "sonavex/AudioJoin.h"
#include "sonavex/SonavexLog.h"

#include <chrono>
#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr int kFiles = 8;
constexpr int kSecondsPerFile = 240;
constexpr uint32_t kSampleRate = 48000;

// ru_maxrss is the highest value so far, in KiB on Linux, and never falls. The small join
// therefore has to be measured before the large one.
long peakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Times one join with the steady clock, which clock adjustments do not disturb. A join that does
// not finish ends the program, so no speed is printed for partial work.
double join(const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& out) {
    auto begin = std::chrono::steady_clock::now();
    auto result = sonavex::joinFiles(inputs, out, kSampleRate);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (result != sonavex::RenderResult::Done) {
        std::fprintf(stderr, "the join failed\n");
        std::exit(1);
    }
    return seconds;
}

} // namespace

int main() {
    sonavex::testing::TempDir dir;
    std::vector<std::filesystem::path> inputs;
    std::printf("making %d MP3 files of %d s at %u Hz in %s ...\n", kFiles, kSecondsPerFile, kSampleRate,
                dir.path().c_str());
    // Encoding takes a while; flushing shows the message first even when the output is buffered.
    std::fflush(stdout);
    for (int i = 0; i < kFiles; ++i) {
        // Each file gets its own pitch, from 220 Hz for the first to 990 Hz for the eighth.
        const int frequency = 220 + 110 * i;
        // FFmpeg's sine source is mono, so -ac 2 makes the inputs stereo.
        inputs.push_back(
            sonavex::testing::makeMedia(dir / ("music" + std::to_string(i) + ".mp3"),
                                        {"-f", "lavfi", "-i",
                                         "sine=frequency=" + std::to_string(frequency) +
                                             ":sample_rate=48000:duration=" + std::to_string(kSecondsPerFile),
                                         "-ac", "2", "-c:a", "libmp3lame", "-b:a", "192k"}));
    }

    const double one = join({inputs.front()}, dir / "one.wav");
    const long rssOne = peakRssKiB();
    std::printf("1 file  (%4d s of music): %6.2f s, %6.1f x real time, peak RSS %ld KiB\n", kSecondsPerFile,
                one, kSecondsPerFile / one, rssOne);
    // Nothing reads this output again; removing it frees about 44 MiB before the larger join.
    std::filesystem::remove(dir / "one.wav");

    const double all = join(inputs, dir / "all.wav");
    const long rssAll = peakRssKiB();
    // Speed is music time over elapsed time: 1920 s of music joined in 4 s would print 480 x.
    const double music = double(kFiles) * kSecondsPerFile;
    std::printf("%d files (%4.0f s of music): %6.2f s, %6.1f x real time, peak RSS %ld KiB\n", kFiles, music,
                all, music / all, rssAll);
    // The difference is what the large join needed beyond the earlier peak. At 192000 bytes a
    // second, 1920 s of music make about 351.6 MiB of output.
    std::printf("output %.1f MiB; peak RSS grew by %ld KiB from one file to eight\n",
                double(std::filesystem::file_size(dir / "all.wav")) / (1 << 20), rssAll - rssOne);
    return 0;
}
