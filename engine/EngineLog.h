// The engine log: one plain-text file per run, the only diagnostic the product has.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace rendorix {

// The unit name written in FAILED lines: the source file's name without folder or extension.
constexpr std::string_view unitName(std::string_view file) {
    if (auto slash = file.find_last_of('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
    if (auto dot = file.find('.'); dot != std::string_view::npos) file = file.substr(0, dot);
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

    // Where the log goes: beside the engine library when that folder is writable, else the
    // user's state folder. A test may pin the folder.
    static std::filesystem::path defaultFolder();
    static void setFolderOverride(std::filesystem::path folder);

private:
    EngineLog() = default;

    mutable std::mutex m_mutex;
    int m_fd = -1;
    Clock m_clock;
    int64_t m_startMs = 0;
    std::filesystem::path m_path;
};

std::string toUtf8(std::u16string_view text);
std::u16string toUtf16(std::string_view text);

// The header: system, versions and processor features.
void writeLogHeader();

// Logs what a thread entry point caught, in the form of the engine's exception filter.
void logCaughtException(std::exception_ptr error);

} // namespace rendorix

#define RX_LOG(...) ::rendorix::EngineLog::instance().printf(__VA_ARGS__)
// "FAILED on <step>, FILE:<unit>, LINE:<n>"
#define RX_FAILED(step)                                                                                    \
    RX_LOG("FAILED on %s, FILE:%.*s, LINE:%d", step, int(::rendorix::unitName(__FILE__).size()),          \
           ::rendorix::unitName(__FILE__).data(), __LINE__)
// "FAILED(hr=0x%x) in <call>, FILE:<unit>, LINE:<n>"
#define RX_FAILED_HR(hr, call)                                                                             \
    RX_LOG("FAILED(hr=0x%x) in %s, FILE:%.*s, LINE:%d", unsigned(hr), call,                                \
           int(::rendorix::unitName(__FILE__).size()), ::rendorix::unitName(__FILE__).data(), __LINE__)
