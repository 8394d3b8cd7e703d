// The joiner's log: every line goes to the host's log callback when one is registered, else to
// the log sink (a file the host names, or standard error).
#pragma once

#include "sonavex/Sonavex.h"

#include <filesystem>
#include <string_view>

namespace sonavex {

// The unit name written in FAILED lines: the source file's name without folder or extension.
constexpr std::string_view unitName(std::string_view file) {
    if (auto slash = file.find_last_of('/'); slash != std::string_view::npos)
        file.remove_prefix(slash + 1);
    if (auto dot = file.find('.'); dot != std::string_view::npos)
        file = file.substr(0, dot);
    return file;
}

class Log {
public:
    // What one line may carry, as the log callback is promised.
    static constexpr size_t kMaxText = 1023;

    static SonavexLogCallBack setCallBack(SonavexLogCallBack callBack);
    static SonavexLogCallBack callBack();

    // Appends lines to this file from now on; an empty path (the default) means standard error.
    // Returns false, and keeps the previous sink, when the file cannot be opened.
    static bool setFile(const std::filesystem::path& file);
    // "Sonavex.log" in the folder of the module that holds this code (the shared library, or
    // the program that links the library statically).
    static std::filesystem::path besideModule();

    static void write(std::string_view text);
    static void printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
};

} // namespace sonavex

#define SVX_LOG(...) ::sonavex::Log::printf(__VA_ARGS__)
// "FAILED on <step>, FILE:<unit>, LINE:<n>"
#define SVX_FAILED(step)                                                                                     \
    SVX_LOG("FAILED on %s, FILE:%.*s, LINE:%d\n", step, int(::sonavex::unitName(__FILE__).size()),           \
            ::sonavex::unitName(__FILE__).data(), __LINE__)
// "FAILED(hr=0x%x) in <call>, FILE:<unit>, LINE:<n>"; hr is the FFmpeg or system error code.
#define SVX_FAILED_HR(hr, call)                                                                              \
    SVX_LOG("FAILED(hr=0x%x) in %s, FILE:%.*s, LINE:%d\n", unsigned(hr), call,                               \
            int(::sonavex::unitName(__FILE__).size()), ::sonavex::unitName(__FILE__).data(), __LINE__)
