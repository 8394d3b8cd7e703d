// One run of mjpegtools' mplex library.
//
// The library ends the process on every fatal error: mjpeg_error_exit1(), plain exit(1) after an
// error message, abort() and assert() are all reachable from bad input. None of these can be
// turned into an error result inside our own process without leaving the library's objects
// half-built and its memory leaked, so each run happens in a forked copy of the engine. The
// copy keeps only the two inputs, the output and a report pipe open, sends its log lines and its
// progress up the pipe, and ends with _exit(): whatever the library does, the kernel reclaims
// its memory and descriptors, and the engine sees an exit status and the last error line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace rendorix::mplex {

// MPEG system clock ticks per millisecond (27 MHz).
constexpr int64_t kTicksPerMs = 27000;
constexpr int64_t limitTicks(int64_t llMs) {
    return llMs * kTicksPerMs;
}

// Frame times before the first picture is due, enough to deliver a first picture that fills the
// whole DVD video buffer.
constexpr int kRunInFrames = 8;

// Integer percentage of the input bytes consumed so far.
int32_t percentConsumed(uint64_t consumed, uint64_t total);

// Decides when a progress value goes out: only after more than 200 ms since the last check,
// and only when it differs from the last value sent (0 at the start, so 0 itself never goes
// out). Each check renews the time, whether or not it reported.
class ProgressGate {
public:
    using Clock = std::function<int64_t()>; // milliseconds, monotonic
    static constexpr int64_t kIntervalMs = 200;

    explicit ProgressGate(Clock clock);
    // True when `percent` should be reported now.
    bool check(int32_t percent);

private:
    Clock m_clock;
    int64_t m_lastCheck;
    int32_t m_lastReported = 0;
};

struct RunSpec {
    std::filesystem::path video;
    std::filesystem::path audio;
    std::filesystem::path output;
    int format = 8;         // mplex format code; 8 is DVD with navigation sectors
    int64_t limitTicks = 0; // 0: the whole inputs; the sound is cut at the last frame that starts before it
};

struct RunResult {
    bool ok = false;
    bool cancelled = false; // the progress hook asked to stop; the output is left truncated
    std::string error;      // the message that ended a failed run
};

struct RunHooks {
    // Percentage consumed; false stops the run at once.
    std::function<bool(int32_t percent)> progress;
    // The library's warnings and errors, one line each.
    std::function<void(std::string_view line)> log;
    ProgressGate::Clock clock; // defaults to the steady clock
};

// Opens the inputs and the output (deleting an old output first), multiplexes, and releases
// everything before it returns, on every path.
RunResult runMultiplexer(const RunSpec& spec, const RunHooks& hooks);

} // namespace rendorix::mplex
