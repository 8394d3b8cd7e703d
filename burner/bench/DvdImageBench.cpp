// Builds and saves the DVD-Video image of a large VIDEO_TS folder and does the same with
// `genisoimage -dvd-video -udf`, printing both rates and peak memory side by side.
//
// The folder is a real two-title-set folder from ffmpeg and dvdauthor whose first title set's
// VOB is replaced by sparse VOB files, with the IFO sector fields adjusted to match, so
// genisoimage accepts it and the folder costs no disk space. The images are real files.
//
//   discwright_bench [--gb N] [--dir FOLDER]     (N from 1 to 9, default 4)
#include "TestSupport.h"
#include "discwright/DiscTasks.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kVobBytes = 1073709056; // 524272 sectors, just under 1 GiB as DVD authoring splits
constexpr std::uint32_t kVobSectors = std::uint32_t(kVobBytes / 2048);

void Put32Be(std::vector<char>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = char(v >> (24 - 8 * i));
}
std::uint32_t Get32Be(const std::vector<char>& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = v << 8 | std::uint8_t(b[at + std::size_t(i)]);
    return v;
}
std::vector<char> Load(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void Store(const fs::path& p, const std::vector<char>& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(b.data(), std::streamsize(b.size()));
}

// Title set 1 gets `vobs` sparse VOB files; its size and title set 2's start move with it.
fs::path MakeLargeFolder(const fs::path& root, int vobs) {
    const fs::path dvd = root / "dvd";
    const fs::path videoTs = dvd / "VIDEO_TS";
    fs::create_directories(videoTs);
    fs::create_directories(dvd / "AUDIO_TS");
    for (const auto& e : fs::directory_iterator(discwright::test::AuthoredVideoTs()))
        fs::copy_file(e.path(), videoTs / e.path().filename(), fs::copy_options::overwrite_existing);
    fs::remove(videoTs / "VTS_01_1.VOB");
    for (int i = 1; i <= vobs; ++i) {
        const fs::path vob = videoTs / ("VTS_01_" + std::to_string(i) + ".VOB");
        std::ofstream{vob};
        fs::resize_file(vob, kVobBytes);
    }

    auto vts = Load(videoTs / "VTS_01_0.IFO");
    const std::uint32_t ifoSectors = std::uint32_t(vts.size() / 2048);
    const std::uint32_t vtsSectors = ifoSectors + std::uint32_t(vobs) * kVobSectors + ifoSectors;
    Put32Be(vts, 0x0C, vtsSectors - 1);
    Store(videoTs / "VTS_01_0.IFO", vts);
    Store(videoTs / "VTS_01_0.BUP", vts);

    auto vmg = Load(videoTs / "VIDEO_TS.IFO");
    const std::size_t table = std::size_t(Get32Be(vmg, 0xC4)) * 2048;
    const std::uint32_t firstSet = Get32Be(vmg, table + 8 + 8);
    Put32Be(vmg, table + 8 + 12 + 8, firstSet + vtsSectors);
    Store(videoTs / "VIDEO_TS.IFO", vmg);
    Store(videoTs / "VIDEO_TS.BUP", vmg);
    return dvd;
}

long PeakRssKiB(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_maxrss;
}

struct Run {
    double seconds = 0;
    std::uint64_t bytes = 0;
    long peakKiB = 0;
    bool ok = false;
};

Run RunOurs(const fs::path& dvd, const fs::path& iso) {
    ::sync(); // each run starts with no one else's writeback pending
    Run run;
    const auto start = Clock::now();
    std::string error;
    run.ok = discwright::SaveDvdVideoIso(dvd, "BENCH", iso, nullptr, &error) == discwright::S_OK;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!run.ok)
        std::fprintf(stderr, "Discwright failed: %s\n", error.c_str());
    run.bytes = run.ok ? fs::file_size(iso) : 0;
    run.peakKiB = PeakRssKiB(RUSAGE_SELF);
    fs::remove(iso);
    return run;
}

Run RunGenisoimage(const fs::path& dvd, const fs::path& iso) {
    Run run;
    const std::vector<std::string> argv{"genisoimage", "-quiet", "-dvd-video", "-udf",      "-V",
                                        "BENCH",       "-o",     iso.string(), dvd.string()};
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::sync();
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return run;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.bytes = run.ok ? fs::file_size(iso) : 0;
    run.peakKiB = usage.ru_maxrss;
    fs::remove(iso);
    return run;
}

void Print(const char* who, const Run& r) {
    std::printf("%-24s %8.2f GB %8.2f s %9.1f MB/s %9.1f MiB peak RSS%s\n", who, double(r.bytes) / 1e9,
                r.seconds, r.seconds > 0 ? double(r.bytes) / 1e6 / r.seconds : 0.0,
                double(r.peakKiB) / 1024.0, r.ok ? "" : "  FAILED");
}

} // namespace

int main(int argc, char** argv) {
    int gigabytes = 4;
    fs::path where = fs::temp_directory_path();
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--gb") == 0)
            gigabytes = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--dir") == 0)
            where = argv[i + 1];
    }
    if (gigabytes < 1 || gigabytes > 9) {
        std::fprintf(stderr, "--gb takes 1 to 9\n");
        return 2;
    }
    try {
        const fs::path root = where / ("discwright-bench-" + std::to_string(::getpid()));
        fs::create_directories(root);
        const fs::path small = MakeLargeFolder(root / "small", 1);
        const fs::path large = MakeLargeFolder(root / "large", gigabytes);
        std::printf("DVD-Video image of a VIDEO_TS folder (sparse VOBs), saved to %s\n", root.c_str());
        const Run oursSmall = RunOurs(small, root / "ours-small.iso");
        Print("Discwright 1 VOB", oursSmall);
        // Alternate the two, twice, and compare the better run of each: the page cache and
        // writeback of the machine move figures more than either program does.
        Run ours, theirs;
        auto faster = [](const Run& a, const Run& b) {
            return !a.ok || (b.ok && b.seconds < a.seconds) ? b : a;
        };
        for (int round = 0; round < 2; ++round) {
            const Run t = RunGenisoimage(large, root / "genisoimage.iso");
            Print(("genisoimage " + std::to_string(gigabytes) + " VOBs").c_str(), t);
            const Run o = RunOurs(large, root / "ours.iso");
            Print(("Discwright " + std::to_string(gigabytes) + " VOBs").c_str(), o);
            theirs = round == 0 ? t : faster(theirs, t);
            ours = round == 0 ? o : faster(ours, o);
        }
        std::printf(
            "Discwright / genisoimage rate: %.2f; Discwright peak RSS grew by %ld KiB from 1 to %d VOBs\n",
            (ours.seconds > 0 && theirs.seconds > 0)
                ? (double(ours.bytes) / ours.seconds) / (double(theirs.bytes) / theirs.seconds)
                : 0.0,
            ours.peakKiB - oursSmall.peakKiB, gigabytes);
        fs::remove_all(root);
        return ours.ok && theirs.ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
}
