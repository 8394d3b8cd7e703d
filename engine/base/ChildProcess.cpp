/*
 * Runs a helper program in its own process group and follows it to its end. start prepares the
 * arguments, environment and descriptors, spawns the child and records its group in a lock-free
 * table for the fatal-signal handler. running, wait and stop all go through reap, which collects
 * the status, kills what is left of the group and clears the pid. Error output is drained along
 * the way so that the child does not stall on a full pipe.
 */
#include "base/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace rendorix {

namespace {

// Slots of live process groups, read by the fatal-signal handler without locks.
std::array<std::atomic<pid_t>, 64> g_groups{};

void remember(pid_t pgid) {
    for (auto& slot : g_groups) {
        // Needs a new zero for each slot, since a failed exchange writes the slot's value into
        // `empty`.
        pid_t empty = 0;
        if (slot.compare_exchange_strong(empty, pgid))
            return;
    }
}

void forget(pid_t pgid) {
    for (auto& slot : g_groups) {
        pid_t expected = pgid;
        if (slot.compare_exchange_strong(expected, 0))
            return;
    }
}

} // namespace

void killAllChildGroups() noexcept {
    for (auto& slot : g_groups) {
        pid_t pgid = slot.load();
        // A negative pid signals the whole group. The test above matters because an empty slot
        // would give kill(0), which hits the caller's own group.
        if (pgid > 0)
            ::kill(-pgid, SIGKILL);
    }
}

ChildProcess::~ChildProcess() {
    stop();
    if (m_errorFd >= 0)
        ::close(m_errorFd);
}

// The source is left with pid -1 and no pipe, so its destructor neither stops the child nor closes
// the descriptor now held here.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_status(other.m_status),
      m_errorFd(std::exchange(other.m_errorFd, -1)), m_exitFd(std::move(other.m_exitFd)),
      m_errors(std::move(other.m_errors)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The child held so far is ended before its fields are overwritten, so an assignment can
        // block for the stop grace time.
        stop();
        if (m_errorFd >= 0)
            ::close(m_errorFd);
        m_pid = std::exchange(other.m_pid, -1);
        m_status = other.m_status;
        m_errorFd = std::exchange(other.m_errorFd, -1);
        m_exitFd = std::move(other.m_exitFd);
        m_errors = std::move(other.m_errors);
    }
    return *this;
}

bool ChildProcess::start(const std::vector<std::string>& argv, const Options& options) {
    stop();
    if (m_errorFd >= 0)
        ::close(m_errorFd);
    m_errorFd = -1;
    m_errors.clear();
    if (argv.empty())
        return false;

    // Everything the child needs is prepared before it starts.
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        // Entries that the options replace are left out, so the child does not see two values for
        // one name. An entry without '=' counts as a name in full.
        std::string entry(*e);
        auto eq = entry.find('=');
        std::string name = entry.substr(0, eq);
        bool replaced = std::any_of(options.environment.begin(), options.environment.end(),
                                    [&](const auto& kv) { return kv.first == name; });
        if (!replaced)
            envStrings.push_back(std::move(entry));
    }
    for (const auto& [name, value] : options.environment)
        envStrings.push_back(name + "=" + value);
    // These pointers reach into envStrings, which must not change from here until the spawn;
    // `args` and `argp` are tied in the same way.
    std::vector<char*> envp;
    for (auto& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& s : args)
        argp.push_back(s.data());
    argp.push_back(nullptr);

    std::string program = argv[0];
    std::vector<std::string> candidates;
    if (program.find('/') != std::string::npos) {
        candidates.push_back(program);
    } else {
        // The search uses this process's PATH, even when the options give the child another one.
        const char* path = std::getenv("PATH");
        std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
        size_t at = 0;
        while (at <= dirs.size()) {
            size_t colon = dirs.find(':', at);
            std::string dir = dirs.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
            // Empty parts are skipped and do not mean the current directory: "/usr/bin::/bin" with
            // "tool" gives /usr/bin/tool and /bin/tool. The first candidate that may be executed
            // wins.
            if (!dir.empty())
                candidates.push_back(dir + "/" + program);
            if (colon == std::string::npos)
                break;
            at = colon + 1;
        }
    }
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [](const std::string& c) { return ::access(c.c_str(), X_OK) != 0; }),
                     candidates.end());
    if (candidates.empty())
        return false;
    const std::string& executable = candidates.front();

    int outFd = -1;
    if (!options.outputFile.empty())
        outFd = ::open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    else if (options.quiet)
        outFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    int nullIn =
        ::open(options.inputFile.empty() ? "/dev/null" : options.inputFile.c_str(), O_RDONLY | O_CLOEXEC);
    int stdoutFd = -1;
    if (!options.stdoutFile.empty())
        stdoutFd = ::open(options.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int errors[2] = {-1, -1};
    // An input or output file that was asked for by name must open. The pipe comes last, so it is
    // not created when one of them has failed.
    bool opened = (options.inputFile.empty() || nullIn >= 0) &&
                  (options.stdoutFile.empty() || stdoutFd >= 0) &&
                  (!options.captureErrors || ::pipe2(errors, O_CLOEXEC) == 0);

    // posix_spawn starts the child without copying this process's page tables (it borrows the
    // memory until exec), where fork copied them and left every page of the engine to fault
    // again on its next write. It also reports a failed exec as its result.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool prepared = opened && posix_spawn_file_actions_init(&actions) == 0;
    // Only the file actions exist at this point, so they are released here and the common cleanup
    // below is skipped.
    if (prepared && posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        prepared = false;
    }
    pid_t pid = -1;
    if (prepared) {
        int rc = 0;
        // Remembers the first error and skips descriptors of -1, which leaves the child with the
        // stream it inherits.
        auto dup = [&](int from, int to) {
            if (rc == 0 && from >= 0)
                rc = posix_spawn_file_actions_adddup2(&actions, from, to);
        };
        // The order counts, as a later dup2 onto the same number wins: outFd serves both streams,
        // then stdoutFd takes over standard output and the pipe takes over standard error.
        dup(nullIn, STDIN_FILENO);
        dup(outFd, STDOUT_FILENO);
        dup(outFd, STDERR_FILENO);
        dup(stdoutFd, STDOUT_FILENO);
        dup(errors[1], STDERR_FILENO);
        // A descriptor put onto itself loses its close-on-exec flag.
        for (int fd : options.inheritFds)
            dup(fd, fd);
        // The signal mask survives exec, so without the empty set the child would start with
        // whatever this thread has blocked.
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        // An ignored SIGPIPE survives exec; tools expect to end quietly when their reader goes.
        sigaddset(&defaults, SIGPIPE);
        if (rc == 0)
            rc = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                           POSIX_SPAWN_SETSIGDEF);
        if (rc == 0)
            rc = posix_spawnattr_setpgroup(&attributes, 0);
        if (rc == 0)
            rc = posix_spawnattr_setsigmask(&attributes, &none);
        if (rc == 0)
            rc = posix_spawnattr_setsigdefault(&attributes, &defaults);
        if (rc == 0 &&
            posix_spawn(&pid, executable.c_str(), &actions, &attributes, argp.data(), envp.data()) != 0)
            pid = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    // The child has its own copies. The pipe's write end must be closed here, or drainErrors would
    // never see the end of the stream.
    for (int fd : {outFd, nullIn, stdoutFd, errors[1]})
        if (fd >= 0)
            ::close(fd);
    if (pid <= 0 || !opened) {
        if (errors[0] >= 0)
            ::close(errors[0]);
        return false;
    }
    if (errors[0] >= 0)
        ::fcntl(errors[0], F_SETFL, ::fcntl(errors[0], F_GETFL) | O_NONBLOCK);
    m_errorFd = errors[0];
    remember(pid);
    m_pid = pid;
    return true;
}

void ChildProcess::drainErrors() {
    if (m_errorFd < 0)
        return;
    constexpr size_t kLimit = 1 << 20;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(m_errorFd, buffer, sizeof buffer);
        if (n > 0) {
            // Keeps at most 1048576 bytes: with 1048000 held and 4096 read, 576 are added. Past
            // the limit reading goes on and the bytes are dropped, so the child can still write.
            m_errors.append(buffer, std::min(size_t(n), kLimit - std::min(kLimit, m_errors.size())));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0) { // every writer has gone
            ::close(m_errorFd);
            m_errorFd = -1;
        }
        // Also reached when the pipe is merely empty for now; the descriptor then stays open for
        // the next call.
        return;
    }
}

const std::string& ChildProcess::errorText() {
    drainErrors();
    return m_errors;
}

// Output is drained even when the child has already been reaped, since the pipe can outlast it.
void ChildProcess::reap(bool block) {
    drainErrors();
    if (m_pid <= 0)
        return;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(m_pid, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    // ECHILD means that there is no such child left to wait for, so the status is unknown and
    // becomes -1. With WNOHANG a result of 0 means that it still runs, and nothing changes.
    if (r == m_pid || (r < 0 && errno == ECHILD)) {
        // This is the raw waitpid value, not the exit code: on Linux an exit code of 3 is stored
        // as 768.
        m_status = r == m_pid ? status : -1;
        // Whatever the child left in its group goes with it.
        ::kill(-m_pid, SIGKILL);
        forget(m_pid);
        m_pid = -1;
        m_exitFd.reset();
    }
}

bool ChildProcess::running() {
    reap(false);
    return m_pid > 0;
}

bool ChildProcess::wait(std::chrono::milliseconds timeout) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + timeout;
    // The child's end wakes the wait at once (a pidfd turns readable); so does what it writes to
    // its error pipe, which is drained as it comes so that a talkative child never blocks on it.
    if (m_pid > 0 && !m_exitFd)
        m_exitFd.reset(int(::syscall(SYS_pidfd_open, m_pid, 0)));
    // The child is checked before the time, so one that has already ended gives true even with a
    // timeout of 0.
    while (running()) {
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0)
            return false;
        if (!m_exitFd) { // a kernel without pidfds: look again now and then
            std::this_thread::sleep_for(milliseconds(std::min<int64_t>(left, 20)));
            continue;
        }
        // The result of poll is not needed, as running() drains the pipe and reaps on the next
        // turn. A finished pipe has descriptor -1 and is left out; otherwise its end would wake
        // poll again and again.
        pollfd fds[2] = {{m_exitFd.get(), POLLIN, 0}, {m_errorFd, POLLIN, 0}};
        ::poll(fds, m_errorFd >= 0 ? 2 : 1, int(std::min<int64_t>(left, 1000)));
    }
    return true;
}

ChildProcess::WaitEnd ChildProcess::waitOrStop(std::chrono::steady_clock::time_point deadline,
                                               const std::function<bool()>& cancelled) {
    WaitEnd end = WaitEnd::Exited;
    // Waits in slices of 200 ms, so a cancel or the deadline is noticed up to that much late, and
    // stop may add its grace time. If both apply, the cancel is reported.
    while (!wait(std::chrono::milliseconds(200))) {
        if (cancelled())
            end = WaitEnd::Cancelled;
        else if (std::chrono::steady_clock::now() >= deadline)
            end = WaitEnd::TimedOut;
        else
            continue;
        stop();
        break;
    }
    return end;
}

void ChildProcess::stop(std::chrono::milliseconds grace) {
    if (m_pid <= 0)
        return;
    ::kill(-m_pid, SIGTERM);
    // wait returns once the group's first process has ended, and reap then kills the rest, so
    // other members may get less than the full grace time.
    if (!wait(grace)) {
        ::kill(-m_pid, SIGKILL);
        reap(true);
    }
}

} // namespace rendorix
