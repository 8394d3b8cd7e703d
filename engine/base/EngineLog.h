// The engine log: one plain-text file per run, the only diagnostic the product has.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace rendorix {

// The unit name written in FAILED lines: the source file's name without folder or extension.
constexpr std::string_view unitName(std::string_view file) {
    if (auto slash = file.find_last_of('/'); slash != std::string_view::npos)
        file.remove_prefix(slash + 1);
    if (auto dot = file.find('.'); dot != std::string_view::npos)
        file = file.substr(0, dot);
    return file;
}

class EngineLog {
public:
    using Clock = std::function<int64_t()>; // milliseconds, monotonic

    static constexpr size_t kMaxMessage = 1007;

    static EngineLog& instance();

    // Deletes and re-creates the file, writes the header and arms the fatal-signal handler.
    bool open(const std::filesystem::path& file, Clock clock = {});
    void close();
    bool isOpen() const;
    std::filesystem::path path() const;

    void write(std::string_view message);
    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // "%3d:%02d.%03d" and eight blanks for a time since the log opened.
    static std::string timePrefix(int64_t elapsedMs);
    // Cut a message to what one line may carry without splitting a UTF-8 sequence.
    static std::string_view cut(std::string_view message);

    // Where the log of this run goes. Each run writes a file of its own in the user's state
    // folder ($XDG_STATE_HOME/halvoran, else ~/.local/state/halvoran), named by the time and the
    // process, so no other run can overwrite it; the oldest beyond kKeptLogs are removed. A host
    // may name the file instead (setFileOverride), and a test may pin a folder, in which the
    // file is called rendorix.log.
    static std::filesystem::path runFile();
    static std::filesystem::path stateFolder();
    static void setFolderOverride(std::filesystem::path folder);
    static void setFileOverride(std::filesystem::path file);
    static constexpr size_t kKeptLogs = 10;
    // Removes the oldest run logs in `folder` so that at most `keep` remain.
    static void pruneRunLogs(const std::filesystem::path& folder, size_t keep);

    // Why the current job stopped, in the engine's own words: the first hint shown to the user
    // since the job began, else the first line that said a step failed ("Faild to ...", or the
    // line just before the FAILED chain) followed by the first FAILED line. Empty while nothing
    // failed.
    void beginJob();
    void noteHint(std::string_view text);
    std::string reason() const;

private:
    EngineLog() = default;

    mutable std::mutex m_mutex;
    int m_fd = -1;
    Clock m_clock;
    int64_t m_startMs = 0;
    std::filesystem::path m_path;
    std::string m_cause; // what went wrong, in the words of the step that failed
    bool m_causeFound = false;
    std::string m_previous; // the last line that was neither a FAILED line nor an exception marker
    std::string m_failed;   // the first FAILED line since the job began
    std::string m_hint;     // the first hint shown since the job began
};

std::string toUtf8(std::u16string_view text);
std::u16string toUtf16(std::string_view text);

// The header: system, versions and processor features.
void writeLogHeader();

// Logs what a thread entry point caught, in the form of the engine's exception filter.
void logCaughtException(std::exception_ptr error);

// Runs an export's body; nothing thrown crosses the boundary. What was thrown is logged as the
// exception filter does and turns into the export's failure value.
template <class R, class F> R guarded(R failure, F&& body) {
    try {
        return body();
    } catch (...) {
        logCaughtException(std::current_exception());
        return failure;
    }
}

} // namespace rendorix

#define RX_LOG(...) ::rendorix::EngineLog::instance().printf(__VA_ARGS__)
// "FAILED on <step>, FILE:<unit>, LINE:<n>"
#define RX_FAILED(step)                                                                                      \
    RX_LOG("FAILED on %s, FILE:%.*s, LINE:%d", step, int(::rendorix::unitName(__FILE__).size()),             \
           ::rendorix::unitName(__FILE__).data(), __LINE__)
// "FAILED(hr=0x%x) in <call>, FILE:<unit>, LINE:<n>"
#define RX_FAILED_HR(hr, call)                                                                               \
    RX_LOG("FAILED(hr=0x%x) in %s, FILE:%.*s, LINE:%d", unsigned(hr), call,                                  \
           int(::rendorix::unitName(__FILE__).size()), ::rendorix::unitName(__FILE__).data(), __LINE__)
