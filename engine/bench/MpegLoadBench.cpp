// The MPEG job whose multiplexing once gave up on a slow machine ("Too many frame drops"): the
// sample deck converted to an NTSC MPEG file by halvoran-convert, round after round, while every
// core is kept busy. Each round's file is read back by FFmpeg: the pictures the job wrote and the
// sound up to the job's cut must all be there.
//
// Usage: mpeg_load_bench [ROUNDS] [DECK] [CONVERTER]
//        (default: 10 rounds of samples/halvoran-tour.odp by this build's halvoran-convert)
#include "support/MediaTools.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using rendorix::test::decodedSoundSeconds;
using rendorix::test::probe;
using rendorix::test::runTool;

namespace {

// Every core busy for as long as it lives.
class Load {
public:
    Load() {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i)
            m_threads.emplace_back([this] {
                volatile uint64_t spin = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    spin = spin + 1;
            });
    }
    ~Load() {
        m_stop = true;
        for (auto& t : m_threads)
            t.join();
    }
    size_t cores() const { return m_threads.size(); }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The last number a log line of this shape carries, or -1.
long long lastNumber(const std::string& log, const std::regex& line) {
    long long value = -1;
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
        value = std::atoll((*it)[1].str().c_str());
    return value;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const fs::path deck = argc > 2 ? fs::path(argv[2]) : fs::path(HALVORAN_SAMPLES) / "halvoran-tour.odp";
    const fs::path converter = argc > 3 ? fs::path(argv[3]) : fs::path(HALVORAN_CONVERT);
    char pattern[] = "/tmp/mpeg-load-bench-XXXXXX";
    const fs::path dir = mkdtemp(pattern);

    std::printf("%s to an NTSC MPEG file, 1 s a slide, %d rounds with every core busy\n",
                deck.filename().c_str(), rounds);
    std::printf("%5s %6s %8s %7s %8s %8s %9s  %s\n", "round", "exit", "seconds", "frames", "cut ms",
                "decoded", "sound s", "whole");
    int whole = 0;
    double totalSeconds = 0;
    {
        Load load;
        for (int round = 1; round <= rounds; ++round) {
            const fs::path home = dir / ("home-" + std::to_string(round)),
                           out = dir / ("out-" + std::to_string(round)),
                           work = dir / ("work-" + std::to_string(round));
            fs::create_directories(home);
            std::string output;
            const auto start = std::chrono::steady_clock::now();
            // A private home: the office the job starts keeps nothing of the user's.
            const bool ok = runTool({converter.string(), "--ntsc", "--mpeg", "--slide-seconds", "1", "--out",
                                     out.string(), "--work", work.string(), deck.string()},
                                    &output, {{"HOME", home.string()}, {"QT_QPA_PLATFORM", "offscreen"}});
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            totalSeconds += seconds;

            std::string log;
            std::error_code ec;
            for (const auto& entry : fs::recursive_directory_iterator(home / ".local/state", ec))
                if (entry.path().extension() == ".log")
                    log += readAll(entry.path());
            const long long frames = lastNumber(log, std::regex(R"(TotalFrame:(\d+),)"));
            const long long cutMs = lastNumber(log, std::regex(R"(Time:(\d+)ms)"));

            fs::path file;
            for (const auto& entry : fs::directory_iterator(out, ec))
                if (entry.path().extension() == ".mpg")
                    file = entry.path();
            int decodedFrames = -1;
            double sound = -1;
            if (!file.empty()) {
                decodedFrames = probe(file).videoFrames;
                sound = decodedSoundSeconds(file, dir);
            }
            // Every picture written, and the sound to the cut (its last frame may run past it).
            const bool isWhole = ok && frames > 0 && decodedFrames == frames && cutMs > 0 &&
                                 sound >= cutMs / 1000.0 - 0.001 && sound < cutMs / 1000.0 + 0.1;
            whole += isWhole;
            std::printf("%5d %6s %8.1f %7lld %8lld %8d %9.3f  %s\n", round, ok ? "0" : "failed", seconds,
                        frames, cutMs, decodedFrames, sound, isWhole ? "yes" : "NO");
            if (!ok) {
                const size_t at = log.rfind("Faild to mplex");
                std::printf("        %s\n", at == std::string::npos
                                                ? "(no multiplexer failure in the log)"
                                                : log.substr(at, log.find('\n', at) - at).c_str());
            }
            std::fflush(stdout);
            fs::remove_all(work, ec);
        }
    }
    std::printf("%d of %d rounds gave a whole file; %.1f s a round on average\n", whole, rounds,
                totalSeconds / rounds);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return whole == rounds ? 0 : 1;
}
