/*
 * Sends each log line to one place: the registered callback if there is one, else the sink file,
 * else standard error. Formatted text goes through printf into write, which cuts it to the length
 * limit before choosing the destination. The callback is an atomic that is read without a lock,
 * while the file and the writing to it share one mutex, so lines from several threads do not mix
 * there.
 */
#include "sonavex/SonavexLog.h"

#include "halvoran/UniqueFd.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace sonavex {

namespace {

std::atomic<SonavexLogCallBack> g_logCallBack{nullptr};

struct Sink {
    std::mutex mutex;
    halvoran::UniqueFd file;
};

Sink& sink() {
    // Built on first use, so that code running during static initialisation can already log.
    static Sink s;
    return s;
}

void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        // write() may take only part of the text; the loop goes on with the rest.
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // a log that cannot be written must not fail the work it describes
        text.remove_prefix(size_t(n));
    }
}

// Cut to what one line may carry without splitting a UTF-8 sequence.
std::string_view cut(std::string_view text) {
    if (text.size() <= Log::kMaxText)
        return text;
    size_t end = Log::kMaxText;
    // Bytes of the form 10xxxxxx continue a character. If the first byte to be dropped is one, the
    // cut moves back to the start of that character, which is then dropped whole.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

} // namespace

// Returns the callback just set, not the one it replaces.
SonavexLogCallBack Log::setCallBack(SonavexLogCallBack callBack) {
    g_logCallBack = callBack;
    return callBack;
}

SonavexLogCallBack Log::callBack() {
    return g_logCallBack;
}

bool Log::setFile(const std::filesystem::path& file) {
    halvoran::UniqueFd fd;
    if (!file.empty()) {
        // Opened before the lock is taken; on failure the previous sink stays in use. An empty
        // path skips this and leads back to standard error.
        fd = halvoran::UniqueFd(::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
        if (!fd)
            return false;
    }
    std::lock_guard lock(sink().mutex);
    sink().file = std::move(fd);
    return true;
}

std::filesystem::path Log::besideModule() {
    Dl_info info{};
    // Asks the loader which module contains this very function, be it a shared library or the
    // program.
    if (dladdr(reinterpret_cast<void*>(&Log::besideModule), &info) == 0 || !info.dli_fname)
        return {};
    std::error_code error;
    auto module = std::filesystem::canonical(info.dli_fname, error);
    if (error)
        return {};
    return module.parent_path() / "Sonavex.log";
}

void Log::write(std::string_view text) {
    std::string line(cut(text));
    if (auto callBack = g_logCallBack.load()) {
        callBack(line.c_str());
        return;
    }
    // Only the sink gets a missing line end added; a callback receives the text without it.
    if (line.empty() || line.back() != '\n')
        line += '\n';
    std::lock_guard lock(sink().mutex);
    writeAll(sink().file ? sink().file.get() : STDERR_FILENO, line);
}

void Log::printf(const char* format, ...) {
    char text[kMaxText + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    write(text);
}

} // namespace sonavex
