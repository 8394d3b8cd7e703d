// A child program started from an argument vector (never a shell), in a process group of its
// own, and ended with its whole group when this object goes. Live groups are also ended by the
// engine's fatal-signal handler, so a crash of the engine leaves nothing running.
#pragma once

#include "halvoran/UniqueFd.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace rendorix {

class ChildProcess {
public:
    struct Options {
        std::vector<std::pair<std::string, std::string>> environment; // added to or replacing ours
        std::vector<int> inheritFds;      // descriptors the child keeps, at the same numbers
        bool quiet = true;                // standard output and error go to /dev/null
        std::filesystem::path outputFile; // or to this file, when set
        std::filesystem::path inputFile;  // standard input from this file instead of /dev/null
        std::filesystem::path stdoutFile; // standard output alone to this file, truncated
        bool captureErrors = false;       // standard error kept for errorText()
    };

    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] (looked up in PATH when it has no slash). False when it cannot start.
    bool start(const std::vector<std::string>& argv, const Options& options);
    bool start(const std::vector<std::string>& argv) { return start(argv, Options{}); }

    pid_t pid() const { return m_pid; }
    bool running();
    // Asks the group to end, then kills it after `grace`; reaps the child. Safe to repeat.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));
    // Waits for the child to end by itself; false on timeout. The exit status is kept.
    bool wait(std::chrono::milliseconds timeout);
    enum class WaitEnd { Exited, Cancelled, TimedOut };
    // Waits for the child to end by itself, checking `cancelled` a few times a second; a cancel
    // or the deadline stops the child's group.
    WaitEnd waitOrStop(std::chrono::steady_clock::time_point deadline,
                       const std::function<bool()>& cancelled);
    int exitStatus() const { return m_status; }
    // What the child wrote to standard error so far (with captureErrors), at most 1 MiB.
    const std::string& errorText();

private:
    void reap(bool block);
    void drainErrors();

    pid_t m_pid = -1;
    int m_status = -1;
    int m_errorFd = -1;
    halvoran::UniqueFd m_exitFd; // readable once the child has ended; opened on the first wait
    std::string m_errors;
};

// Ends every live child group; async-signal-safe, for the fatal-signal handler.
void killAllChildGroups() noexcept;

} // namespace rendorix
