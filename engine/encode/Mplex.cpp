/*
 * Runs one multiplexing job: the caller's paths and limit go through a settings block into a run
 * spec, and mplex::runMultiplexer does the work in a forked process. Progress and log lines come
 * back through hooks on the calling thread. InitMplexMpeg has to run first, or the job goes
 * without progress reports and the host cannot stop it through them.
 */
#include "encode/Mplex.h"

#include "base/Engine.h"
#include "base/EngineLog.h"
#include "base/Hints.h"
#include "base/PptObjects.h"

#include <filesystem>
#include <mutex>

namespace rendorix {

namespace {

// The settings of one run: filled before it, cleared after it. Only the job thread multiplexes.
struct MplexSettings {
    int32_t format = 0;
    RText output{};
    RText video{};
    RText audio{};
    int64_t limit = 0; // 27 MHz ticks
};

MplexSettings g_settings;
bool (*g_progress)(int32_t) = nullptr;
std::mutex g_stateMutex; // guards the last error and the test clock, which tests read from any thread
std::string g_lastError = "Unknow error";
mplex::ProgressGate::Clock g_clock;

std::filesystem::path pathOf(const RText& text) {
    return std::filesystem::path(toUtf8(textOf(text)));
}

} // namespace

bool InitMplexMpeg(const JobSettings&) {
    g_progress = MplexProgress;
    return true;
}

bool MplexProgress(int32_t percent) {
    return SendSubProgress(percent);
}

std::string MplexLastError() {
    std::lock_guard lock(g_stateMutex);
    return g_lastError;
}

void SetMplexClockForTesting(mplex::ProgressGate::Clock clock) {
    std::lock_guard lock(g_stateMutex);
    g_clock = std::move(clock);
}

int32_t MplexMpeg(const char16_t* video, const char16_t* audio, const char16_t* output, int64_t llMs) {
    if (!SetRunMessageEx(100, ht_processing)) {
        RX_FAILED("SetRunMessageEx(100, ht_processing)");
        return 0;
    }
    // Also needed after the run: the video is deleted by this name once g_settings has been
    // cleared.
    const std::string videoName = toUtf8(textOf(video)), audioName = toUtf8(textOf(audio)),
                      outputName = toUtf8(textOf(output));
    RX_LOG("MplexMpeg:[%s] + [%s] = [%s], %lld", videoName.c_str(), audioName.c_str(), outputName.c_str(),
           static_cast<long long>(llMs));

    // Declared outside the try block because the code after it decides by them; the progress hook
    // holds references to the last two.
    mplex::RunResult result;
    int32_t reported = 0;
    bool stopped = false;
    try {
        g_settings.format = 8;
        copyText(g_settings.output, textOf(output));
        copyText(g_settings.video, textOf(video));
        copyText(g_settings.audio, textOf(audio));
        g_settings.limit = mplex::limitTicks(llMs);

        mplex::RunSpec spec{pathOf(g_settings.video), pathOf(g_settings.audio), pathOf(g_settings.output),
                            g_settings.format, g_settings.limit};
        mplex::RunHooks hooks;
        if (g_progress)
            hooks.progress = [&reported, &stopped](int32_t percent) {
                reported = percent;
                // A false return makes runMultiplexer kill its child process and come back with ok
                // and cancelled both set, so a stopped run skips the failure branch below, has its
                // video removed and returns 1.
                stopped = !g_progress(percent);
                return !stopped;
            };
        // A string_view need not end in a null character, hence the explicit length.
        hooks.log = [](std::string_view line) { RX_LOG("mplex: %.*s", int(line.size()), line.data()); };
        {
            // Copied under the lock, which is released before the long run starts; an empty clock
            // makes the run use the steady one.
            std::lock_guard lock(g_stateMutex);
            hooks.clock = g_clock;
        }
        result = mplex::runMultiplexer(spec, hooks);
        g_settings = MplexSettings{};
    } catch (...) {
        g_settings = MplexSettings{};
        RX_LOG("MplexMpeg:Exception !!!");
        return 0;
    }

    if (!result.ok) {
        {
            std::lock_guard lock(g_stateMutex);
            g_lastError = result.error;
        }
        RX_LOG("Faild to mplex : %s !!!!", result.error.c_str());
        return 0;
    }
    std::error_code ec;
    // The error_code form does not throw when the deletion fails, and the result stays 1.
    std::filesystem::remove(std::filesystem::path(videoName), ec);
    // The multiplexer reports at most a few times a second, so a short clip may end unreported.
    if (g_progress && !stopped && reported < 100)
        g_progress(100);
    return 1;
}

} // namespace rendorix
