/*
 * Writes the run's log as timestamped CR LF lines and remembers, while doing so, why the current
 * job failed. A host asks runFile for a path and passes it to open, which starts the clock and
 * arms the signal handlers; printf, the FAILED macros and logCaughtException then funnel into
 * write, which adds the time prefix and sorts the line into the state that reason later reads.
 * That state sits behind the instance's mutex. The fatal-signal handler cannot take a mutex, so it
 * works from a separate atomic copy of the descriptor and start time. close puts the signal
 * actions back before the descriptor goes away.
 */
#include "base/EngineLog.h"

#include "base/ChildProcess.h"
#include "base/EngineError.h"
#include "halvoran/Utf.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <vector>

#ifndef HALVORAN_VERSION
// Fallbacks so that the unit still builds when the build system passes no version or build number.
#define HALVORAN_VERSION "0.0.0"
#endif
#ifndef HALVORAN_BUILD_NUMBER
#define HALVORAN_BUILD_NUMBER 0
#endif

namespace rendorix {

namespace {

// An empty path means not set; runFile tries the file first, then the folder.
std::filesystem::path g_folderOverride;
std::filesystem::path g_fileOverride;

// State read by the fatal-signal handler, which may only use async-signal-safe calls.
std::atomic<int> g_signalFd{-1};
// Kept apart from the instance's start time, because a handler can neither lock the mutex nor call
// the std::function clock.
std::atomic<int64_t> g_signalStartMs{0};
// Faults and aborts (an assertion, std::terminate, a sanitizer) end the engine at once.
constexpr std::array<int, 5> kFatalSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Requests to end the process; taken only where the host left the default action in place.
constexpr std::array<int, 3> kEndSignals{SIGTERM, SIGHUP, SIGINT};
// Both arrays share one slot layout: the five fatal signals first, then the three end signals.
// SIGHUP, for instance, is entry 1 of kEndSignals and so uses slot 6.
std::array<struct sigaction, kFatalSignals.size() + kEndSignals.size()> g_previousActions{};
std::array<bool, kFatalSignals.size() + kEndSignals.size()> g_installed{};
bool g_handlersArmed = false;
// The office is reached over a socket the UNO runtime writes without MSG_NOSIGNAL, so an office
// that dies mid-call would end the host with SIGPIPE instead of failing the call.
bool g_pipeIgnored = false;
// A stack overflow leaves the handler no room on the normal stack, so it runs on this one; being
// static, it needs no allocation.
alignas(16) char g_altStack[64 * 1024];

// CLOCK_MONOTONIC is not moved when the wall clock is set, so elapsed times do not jump, and
// clock_gettime may be called from a signal handler.
int64_t monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The signal is decided first because si_code values overlap between signals and mean something
// only together with it. Returns string literals only, so the handler can call it without
// allocating.
const char* signalDescription(int sig, int code) {
    switch (sig) {
    case SIGSEGV:
        if (code == SEGV_MAPERR)
            return "Segmentation fault: address not mapped to object";
        if (code == SEGV_ACCERR)
            return "Segmentation fault: invalid permissions for mapped object";
        return "Segmentation fault";
    case SIGBUS:
        if (code == BUS_ADRALN)
            return "Bus error: invalid address alignment";
        if (code == BUS_ADRERR)
            return "Bus error: nonexistent physical address";
        if (code == BUS_OBJERR)
            return "Bus error: object-specific hardware error";
        return "Bus error";
    case SIGFPE:
        switch (code) {
        case FPE_INTDIV:
            return "Floating-point exception: integer divide by zero";
        case FPE_INTOVF:
            return "Floating-point exception: integer overflow";
        case FPE_FLTDIV:
            return "Floating-point exception: floating-point divide by zero";
        case FPE_FLTOVF:
            return "Floating-point exception: floating-point overflow";
        case FPE_FLTUND:
            return "Floating-point exception: floating-point underflow";
        case FPE_FLTRES:
            return "Floating-point exception: floating-point inexact result";
        case FPE_FLTINV:
            return "Floating-point exception: floating-point invalid operation";
        case FPE_FLTSUB:
            return "Floating-point exception: subscript out of range";
        default:
            return "Floating-point exception";
        }
    case SIGILL:
        switch (code) {
        case ILL_ILLOPC:
            return "Illegal instruction: illegal opcode";
        case ILL_ILLOPN:
            return "Illegal instruction: illegal operand";
        case ILL_ILLADR:
            return "Illegal instruction: illegal addressing mode";
        case ILL_ILLTRP:
            return "Illegal instruction: illegal trap";
        case ILL_PRVOPC:
            return "Illegal instruction: privileged opcode";
        case ILL_PRVREG:
            return "Illegal instruction: privileged register";
        case ILL_COPROC:
            return "Illegal instruction: coprocessor error";
        case ILL_BADSTK:
            return "Illegal instruction: internal stack error";
        default:
            return "Illegal instruction";
        }
    }
    if (sig == SIGABRT)
        return "Aborted";
    return "Unknow code .";
}

// Formats the time prefix without the C library's formatting, which is not signal-safe.
size_t signalSafePrefix(char* out, int64_t elapsedMs) {
    if (elapsedMs < 0)
        elapsedMs = 0;
    // For 75042 ms this gives 1 minute, 15 seconds and 42 milliseconds, written as "  1:15.042"
    // plus the eight blanks. Minutes do not roll over into hours.
    int64_t minutes = elapsedMs / 60000;
    int seconds = int(elapsedMs / 1000 % 60), millis = int(elapsedMs % 1000);
    char digits[24];
    int n = 0;
    // Digits come out lowest first and are copied back in reverse below; do-while makes zero
    // minutes still yield one digit.
    do {
        digits[n++] = char('0' + minutes % 10);
        minutes /= 10;
    } while (minutes > 0 && n < 20);
    size_t len = 0;
    for (int pad = n; pad < 3; ++pad)
        out[len++] = ' ';
    while (n > 0)
        out[len++] = digits[--n];
    out[len++] = ':';
    out[len++] = char('0' + seconds / 10);
    out[len++] = char('0' + seconds % 10);
    out[len++] = '.';
    out[len++] = char('0' + millis / 100);
    out[len++] = char('0' + millis / 10 % 10);
    out[len++] = char('0' + millis % 10);
    for (int i = 0; i < 8; ++i)
        out[len++] = ' ';
    return len;
}

// Builds the whole line on the stack and sends it with a single write. It does not take the log's
// mutex, since the interrupted thread may be holding it.
void signalWriteLine(int fd, const char* text) {
    char line[256];
    size_t len = signalSafePrefix(line, monotonicMs() - g_signalStartMs.load());
    // Two bytes stay reserved for the line end, so an overlong text is cut rather than overrunning
    // the buffer.
    for (const char* p = text; *p && len < sizeof line - 2; ++p)
        line[len++] = *p;
    line[len++] = '\r';
    line[len++] = '\n';
    ssize_t ignored = ::write(fd, line, len);
    (void)ignored;
}

// Logs the cause if a log is open, ends the child groups in either case, then raises the signal
// again. Everything called from here must stay async-signal-safe: no allocation, no locks, no
// stdio.
void onFatalSignal(int sig, siginfo_t* info, void*) {
    int fd = g_signalFd.load();
    if (fd >= 0) {
        if (sig == SIGTERM || sig == SIGHUP || sig == SIGINT) {
            signalWriteLine(fd, sig == SIGINT   ? "Ended by signal: Interrupt"
                                : sig == SIGHUP ? "Ended by signal: Hangup"
                                                : "Ended by signal: Terminated");
        } else {
            // The same marker line that logCaughtException writes, so crashes and caught
            // exceptions look alike in the log. End requests above get one plain line instead.
            signalWriteLine(fd, "!!!!!");
            signalWriteLine(fd, signalDescription(sig, info ? info->si_code : 0));
        }
    }
    // The display server and the office must not outlive the engine.
    killAllChildGroups();
    // SA_RESETHAND restored the default action; deliver the signal again so the process ends
    // exactly as it would have without us (core dump, exit status).
    raise(sig);
}

// Does nothing when already armed. A second pass would save our own handler as the previous
// action, and disarming could then no longer restore the host's.
void armSignalHandlers() {
    if (g_handlersArmed)
        return;
    stack_t ss{};
    ss.ss_sp = g_altStack;
    ss.ss_size = sizeof g_altStack;
    sigaltstack(&ss, nullptr);
    struct sigaction sa {};
    sa.sa_sigaction = onFatalSignal;
    sa.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    // Fatal signals are taken even where the host has a handler; its action is saved in the slot
    // for disarmSignalHandlers to put back.
    for (size_t i = 0; i < kFatalSignals.size(); ++i)
        g_installed[i] = sigaction(kFatalSignals[i], &sa, &g_previousActions[i]) == 0;
    for (size_t k = 0; k < kEndSignals.size(); ++k) {
        const size_t i = kFatalSignals.size() + k;
        struct sigaction current {};
        // The first sigaction only queries. sa_handler and sa_sigaction may share storage, so the
        // SA_SIGINFO flag is checked too before the action counts as default.
        g_installed[i] = sigaction(kEndSignals[k], nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
                         !(current.sa_flags & SA_SIGINFO) &&
                         sigaction(kEndSignals[k], &sa, &g_previousActions[i]) == 0;
    }
    struct sigaction pipe {};
    if (sigaction(SIGPIPE, nullptr, &pipe) == 0 && pipe.sa_handler == SIG_DFL &&
        !(pipe.sa_flags & SA_SIGINFO)) {
        // Changed only from the default action, and g_pipeIgnored records that the change is ours
        // to undo.
        pipe.sa_handler = SIG_IGN;
        g_pipeIgnored = sigaction(SIGPIPE, &pipe, nullptr) == 0;
    }
    g_handlersArmed = true;
}

void disarmSignalHandlers() {
    if (!g_handlersArmed)
        return;
    for (size_t i = 0; i < g_installed.size(); ++i) {
        if (!g_installed[i])
            continue;
        // Reverses the slot layout: slot 6 is past the five fatal signals and maps to
        // kEndSignals[1], SIGHUP.
        const int sig = i < kFatalSignals.size() ? kFatalSignals[i] : kEndSignals[i - kFatalSignals.size()];
        // A host that installed its own handler since keeps it.
        struct sigaction current {};
        if (sigaction(sig, nullptr, &current) == 0 && current.sa_sigaction == onFatalSignal)
            sigaction(sig, &g_previousActions[i], nullptr);
        g_installed[i] = false;
    }
    struct sigaction pipe {};
    // Restores the default only if this unit set the ignore and it is still in place; a handler
    // the host added meanwhile stays.
    if (g_pipeIgnored && sigaction(SIGPIPE, nullptr, &pipe) == 0 && pipe.sa_handler == SIG_IGN &&
        !(pipe.sa_flags & SA_SIGINFO)) {
        pipe.sa_handler = SIG_DFL;
        sigaction(SIGPIPE, &pipe, nullptr);
    }
    g_pipeIgnored = false;
    g_handlersArmed = false;
}

std::string readOsRelease() {
    std::ifstream in("/etc/os-release");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("PRETTY_NAME=", 0) == 0) {
            // Skips the 12 characters of the key. Quotes are removed only as a pair, so an
            // unquoted value passes through unchanged.
            std::string value = line.substr(12);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return value;
        }
    }
    return "unknown distribution";
}

std::string programName() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("unknown") : exe.filename().string();
}

} // namespace

// Constructed on first use, which C++ makes thread-safe, so units may log without caring about
// initialisation order.
EngineLog& EngineLog::instance() {
    static EngineLog log;
    return log;
}

// Shares the handler's formatter, so ordinary lines and crash lines carry the same prefix.
std::string EngineLog::timePrefix(int64_t elapsedMs) {
    char buf[48];
    size_t len = signalSafePrefix(buf, elapsedMs);
    return std::string(buf, len);
}

// The result is a view into the argument and is valid only as long as that text lives.
std::string_view EngineLog::cut(std::string_view message) {
    if (message.size() <= kMaxMessage)
        return message;
    // If byte 1007 is the second half of a two-byte character starting at 1006, the length drops
    // to 1006 and both halves go.
    size_t len = kMaxMessage;
    // Step back over continuation bytes so a multi-byte character is dropped whole.
    while (len > 0 && (static_cast<unsigned char>(message[len]) & 0xC0) == 0x80)
        --len;
    return message.substr(0, len);
}

void EngineLog::setFolderOverride(std::filesystem::path folder) {
    g_folderOverride = std::move(folder);
}

void EngineLog::setFileOverride(std::filesystem::path file) {
    g_fileOverride = std::move(file);
}

std::filesystem::path EngineLog::stateFolder() {
    std::filesystem::path state;
    // A relative XDG_STATE_HOME is ignored, as is an empty HOME; /tmp is the last resort.
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg == '/')
        state = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        state = std::filesystem::path(home) / ".local/state";
    else
        state = "/tmp";
    return state / "halvoran";
}

namespace {
// The hyphen matters: the fixed name rendorix.log does not match, so it is neither counted nor
// removed.
bool isRunLog(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    return name.rfind("rendorix-", 0) == 0 && file.extension() == ".log";
}
} // namespace

void EngineLog::pruneRunLogs(const std::filesystem::path& folder, size_t keep) {
    // A folder that does not exist yet simply yields no entries, and a file that cannot be removed
    // is left behind.
    std::error_code ec;
    std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> logs;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (!entry.is_regular_file(ec) || !isRunLog(entry.path()))
            continue;
        logs.emplace_back(entry.last_write_time(ec), entry.path());
    }
    if (logs.size() <= keep)
        return;
    // Pairs sort by write time first and by path on a tie, which puts the oldest at the front.
    // With 12 logs and keep 9, entries 0 to 2 are removed.
    std::sort(logs.begin(), logs.end());
    for (size_t i = 0; i + keep < logs.size(); ++i)
        std::filesystem::remove(logs[i].second, ec);
}

// Not a pure query: without an override it also prunes old logs, and the name depends on the
// current second. Call it once per run and keep the result.
std::filesystem::path EngineLog::runFile() {
    if (!g_fileOverride.empty())
        return g_fileOverride;
    if (!g_folderOverride.empty())
        return g_folderOverride / "rendorix.log";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[64];
    std::strftime(name, sizeof name, "rendorix-%Y%m%d-%H%M%S", &local);
    const auto folder = stateFolder();
    // Room for the new log among the kept ones.
    pruneRunLogs(folder, kKeptLogs - 1);
    // The process id separates two runs that start within the same second.
    return folder / (std::string(name) + "-" + std::to_string(::getpid()) + ".log");
}

// Replaces a log that is already open. On failure the earlier log is closed all the same, and
// later writes are dropped until an open succeeds.
bool EngineLog::open(const std::filesystem::path& file, Clock clock) {
    std::lock_guard lock(m_mutex);
    if (m_fd >= 0) {
        // Withdrawn before the close, so the handler cannot pick up a descriptor number that has
        // been closed or reused.
        g_signalFd = -1;
        ::close(m_fd);
        m_fd = -1;
    }
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    ::unlink(file.c_str());
    // O_APPEND puts each write at the end of the file, and O_CLOEXEC keeps programs started by the
    // engine from inheriting the log.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    m_fd = fd;
    m_path = file;
    m_clock = clock ? std::move(clock) : Clock(monotonicMs);
    m_startMs = m_clock();
    // Set before the descriptor is published, so a handler that sees the new descriptor also has
    // its start time. It uses the real clock even when the caller supplied one.
    g_signalStartMs = monotonicMs();
    g_signalFd = fd;
    m_cause.clear();
    m_previous.clear();
    m_causeFound = false;
    m_failed.clear();
    m_hint.clear();
    armSignalHandlers();
    return true;
}

bool EngineLog::isOpen() const {
    std::lock_guard lock(m_mutex);
    return m_fd >= 0;
}

std::filesystem::path EngineLog::path() const {
    std::lock_guard lock(m_mutex);
    // Still names the last opened file after close.
    return m_path;
}

void EngineLog::close() {
    std::lock_guard lock(m_mutex);
    if (m_fd < 0)
        return;
    // The handlers go first, while the descriptor they write to is still valid.
    disarmSignalHandlers();
    g_signalFd = -1;
    ::close(m_fd);
    m_fd = -1;
}

// Forgets the previous job's failure; otherwise reason would keep reporting it, since the first
// hint and the first FAILED line win.
void EngineLog::beginJob() {
    std::lock_guard lock(m_mutex);
    m_cause.clear();
    m_previous.clear();
    m_causeFound = false;
    m_failed.clear();
    m_hint.clear();
}

void EngineLog::noteHint(std::string_view text) {
    std::lock_guard lock(m_mutex);
    if (m_hint.empty())
        m_hint = cut(text);
}

std::string EngineLog::reason() const {
    std::lock_guard lock(m_mutex);
    // A hint shown to the user outranks the log lines. Without one, a "Faild to" line alone is not
    // enough: until a FAILED line arrives the result is empty.
    if (!m_hint.empty())
        return m_hint;
    if (m_failed.empty())
        return {};
    // Trims blanks and line ends so the two parts join with exactly one newline; a cause that is
    // all blank is left out.
    const size_t first = m_cause.find_first_not_of(" \r\n"), last = m_cause.find_last_not_of(" \r\n");
    if (first == std::string::npos)
        return m_failed;
    return m_cause.substr(first, last - first + 1) + "\n" + m_failed;
}

void EngineLog::write(std::string_view message) {
    std::lock_guard lock(m_mutex);
    if (m_fd < 0)
        return;
    const std::string_view text = cut(message);
    // Tracking stops at the first FAILED line, since later ones only report the same failure
    // further up. After "Loading page" and then "FAILED on load", the cause is "Loading page" and
    // the failure is the second line.
    if (m_failed.empty()) {
        // What went wrong is the first line that says a step failed ("Faild to open ...: the office
        // refused it"); without one, the line just before the chain of FAILED lines.
        if (text.rfind("FAILED", 0) == 0) {
            m_failed = text;
            if (!m_causeFound)
                m_cause = m_previous;
        } else if (!m_causeFound && (text.rfind("Faild", 0) == 0 || text.rfind("Fail to", 0) == 0 ||
                                     text.rfind("Failed to", 0) == 0)) {
            m_cause = text;
            m_causeFound = true;
        } else if (!text.empty() && text != "!!!!!" && text.rfind("Exception on", 0) != 0) {
            // Blank lines and exception markers are passed over because they would hide the last
            // line that says something.
            m_previous = text;
        }
    }
    std::string line = timePrefix(m_clock() - m_startMs);
    line.append(text);
    line.append("\r\n");
    ssize_t ignored = ::write(m_fd, line.data(), line.size()); // write errors are not reported
    (void)ignored;
}

void EngineLog::printf(const char* format, ...) {
    // isOpen releases the mutex before write takes it again; it is not recursive, so holding it
    // across both would deadlock.
    if (!isOpen())
        return;
    char buf[kMaxMessage + 1];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    if (n < 0)
        return;
    // vsnprintf returns the length the full text would have had: 1500 for a message of which only
    // 1007 bytes are in the buffer, hence the minimum.
    write(std::string_view(buf, std::min<size_t>(size_t(n), kMaxMessage)));
}

std::string toUtf8(std::u16string_view text) {
    return halvoran::toUtf8(text);
}

std::u16string toUtf16(std::string_view text) {
    return halvoran::toUtf16(text);
}

// Needs a non-null exception pointer, as rethrowing a null one is undefined.
void logCaughtException(std::exception_ptr error) {
    auto& log = EngineLog::instance();
    log.write("!!!!!");
    try {
        std::rethrow_exception(error);
    } catch (const TextException& e) {
        // Caught ahead of std::exception, its base, so the engine's own texts appear without the
        // C++ Exception wrapping.
        log.write(e.what());
    } catch (const std::exception& e) {
        log.printf("C++ Exception [%s]!", e.what());
    } catch (...) {
        log.write("Unknow C++ Exception !");
    }
}

// Header lines in the system's own terms: kernel and distribution, versions, CPU features.
void writeLogHeader() {
    // Call after open; with no open log these lines are dropped.
    auto& log = EngineLog::instance();
    utsname un{};
    if (uname(&un) == 0)
        log.printf("OS version:%s %s %s (%s)", un.sysname, un.release, un.machine, readOsRelease().c_str());
    else
        log.printf("OS version:unknown (%s)", readOsRelease().c_str());
#ifdef NDEBUG
    const char* kind = "release";
#else
    const char* kind = "debug";
#endif
    log.printf("Program version:{%s} dll version:{%s}(%s) %s <%s>[%d]", programName().c_str(),
               HALVORAN_VERSION, kind, "for Linux x86-64", __DATE__, HALVORAN_BUILD_NUMBER);
    // Fills the processor data that __builtin_cpu_supports reads. That builtin accepts only string
    // literals, so the table spells out each query.
    __builtin_cpu_init();
    struct Feature {
        const char* label;
        bool present;
    };
    const Feature features[] = {
        {"MMX", __builtin_cpu_supports("mmx") != 0},       {"SSE", __builtin_cpu_supports("sse") != 0},
        {"SSE2", __builtin_cpu_supports("sse2") != 0},     {"SSE3", __builtin_cpu_supports("sse3") != 0},
        {"SSSE3", __builtin_cpu_supports("ssse3") != 0},   {"SSE4.1", __builtin_cpu_supports("sse4.1") != 0},
        {"SSE4.2", __builtin_cpu_supports("sse4.2") != 0}, {"AVX", __builtin_cpu_supports("avx") != 0},
        {"AVX2", __builtin_cpu_supports("avx2") != 0},
    };
    for (const auto& f : features)
        if (f.present)
            log.printf("%s ... YES", f.label);
    log.write("");
}

} // namespace rendorix
