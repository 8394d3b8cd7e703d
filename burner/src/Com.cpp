/*
 * Provides the services the library's objects share: a count of live objects, error details for
 * each thread, a diagnostic channel and the mapping of library failures to results. A failing
 * operation goes through ResultOf, which may store a description that the same thread can then
 * collect once with GetErrorInfo. Diagnostic lines go to one sink for the whole process, guarded
 * by a lock.
 */
#include "ComBase.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace discwright {

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

std::string GuidToString(const GUID& g) {
    // The text takes 38 characters with braces and hyphens, plus the terminator.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.data1, g.data2,
                  g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6],
                  g.data4[7]);
    return text;
}

// A local static is initialised on first use, so objects built during static initialisation can
// already count themselves.
std::atomic<long>& LiveObjects() {
    static std::atomic<long> count{0};
    return count;
}

namespace {
// Each thread has its own slot, so the details must be fetched on the thread where the call
// failed.
thread_local std::optional<ErrorInfo> t_errorInfo;

struct Sink {
    std::mutex lock;
    DiagnosticSink sink = nullptr;
    void* context = nullptr;
};
Sink& TheSink() {
    static Sink sink;
    return sink;
}
} // namespace

bool GetErrorInfo(ErrorInfo* info) {
    if (!t_errorInfo)
        return false;
    *info = std::move(*t_errorInfo);
    // A moved-from optional still counts as filled, so without the reset a second call would
    // return true again.
    t_errorInfo.reset();
    return true;
}

void SetErrorInfo(const CLSID& source, const std::string& description) {
    t_errorInfo = ErrorInfo{source, description};
}

void SetDiagnosticSink(DiagnosticSink sink, void* context) {
    auto& s = TheSink();
    // Function and context change together under the lock, so Diag cannot pair a new sink with an
    // old context.
    std::lock_guard guard(s.lock);
    s.sink = sink;
    s.context = context;
}

void Diag(const char* format, ...) {
    char line[4096];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 4095 characters plus the terminator.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    auto& s = TheSink();
    // The sink runs with this lock held, so it must not call Diag or SetDiagnosticSink itself.
    std::lock_guard guard(s.lock);
    if (s.sink)
        s.sink(line, s.context);
    else if (std::getenv("DISCWRIGHT_DEBUG"))
        std::fputs(line, stderr);
}

HRESULT ResultOf(const LibraryError& error, const CLSID* errorSource) {
    // A system error is carried in the result alone; no description is stored for it.
    if (error.exception == kExceptionSystem)
        return FromSystemError(error.systemError);
    if (errorSource)
        SetErrorInfo(*errorSource, ExceptionText(error.exception));
    return FromException(error.exception);
}

const char* ExceptionText(long n) {
    static const char* const texts[] = {
        "Nothing really happened, operation completed successfuly",
        "Undefined error happened, something goes really wrong",
        "User input parameter is not valid",
        "The state of the object is not valid for current operation",
        "Memory allocation failed",
        "System call failed, check SystemError pointer to system error value",
        "SCSI transport internal error",
        "SCSI device is busy for a while",
        "SCSI CDB delivery failed, check CDB_FAILURE_INFORMATION for details",
        "SCSI device of this type is not supported",
        "Something really unsupposed returned",
        "Buffer underrun happened",
        "Exception was not allocated",
        "Access to feature denied b/s of the wrong version",
        "This is not a real exception just the result of user interaction",
        "File path is too long",
        "This feature is still under construction",
        "Operation could not be performed b/s either device or requested parameter not found",
        "File is too big for requested operation",
        "Feature is not implemented yet",
        "Passed range is not valid",
        "Registration procedure completed with errors",
        "Unsupported audio format used as eithe input or output",
    };
    // The exception number is the index, valid from 0 to 22. A number such as 23 or -1 gets the
    // same text as 1.
    if (n < 0 || n >= long(std::size(texts)))
        return "Undefined error happened, something goes really wrong";
    return texts[n];
}

} // namespace discwright
