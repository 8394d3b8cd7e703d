// The exported entry points and the ordinal table. Nothing may escape into a C caller, so every
// export turns an exception into a log line and its failure value.
#include "sonavex/Sonavex.h"

#include "Library.h"
#include "sonavex/SonavexLog.h"

#include <exception>

// Puts the function into the dynamic symbol table even when the library is built with hidden
// visibility, so that dlsym can find it by name.
#define SONAVEX_EXPORT __attribute__((visibility("default")))

namespace {

// Runs the work and hands its value back; when it throws, logs the text and returns the failure
// value instead. Result is deduced from the failure argument alone, so the value of the work is
// converted to that type: a plain 0 makes it int. Being noexcept, it ends the process if the
// logging itself throws, rather than letting that reach a C caller.
template <typename Result, typename Work>
Result guarded(Result failure, const char* name, Work&& work) noexcept {
    try {
        return work();
    } catch (const std::exception& error) {
        SVX_LOG("INTERNAL ERROR in %s: %s\n", name, error.what());
    } catch (...) {
        // Whatever does not derive from std::exception carries no text, so only the name of the
        // export can be logged.
        SVX_LOG("INTERNAL ERROR in %s\n", name);
    }
    // Reached only after one of the handlers has run.
    return failure;
}

// The name is passed as an argument, outside the lambda, because inside it __func__ would name the
// lambda's call operator and not the export. The sonavex::api:: prefix matters as well: the
// exports have the same names in the global namespace, and the prefix makes the call reach the
// core and not the export itself.
#define GUARDED(failure, call) guarded(failure, __func__, [&] { return sonavex::api::call; })

} // namespace

extern "C" {

SONAVEX_EXPORT SonavexLogCallBack SetAudioUtilLogCallBack(SonavexLogCallBack callBack) {
    return sonavex::api::SetAudioUtilLogCallBack(callBack);
}
SONAVEX_EXPORT SonavexProgressCallBack SetAudioUtilProgressCallBack(SonavexProgressCallBack callBack) {
    return sonavex::api::SetAudioUtilProgressCallBack(callBack);
}
SONAVEX_EXPORT HAUDIOUTIL CreateAudioUtil(void) {
    // The cast sets the result type. A bare nullptr would deduce std::nullptr_t, to which the new
    // handle cannot be converted.
    return GUARDED(static_cast<HAUDIOUTIL>(nullptr), CreateAudioUtil());
}
SONAVEX_EXPORT void DeleteAudioUtil(HAUDIOUTIL audioUtil) {
    // This export has no result, but guarded needs one, so the lambda returns a 0 that is dropped.
    // A failure therefore shows only in the log.
    guarded(0, __func__, [&] {
        sonavex::api::DeleteAudioUtil(audioUtil);
        return 0;
    });
}
SONAVEX_EXPORT int32_t AddFileToAudioUtil(HAUDIOUTIL audioUtil, const char16_t* file) {
    // An exception gives the same 0 as a call that the core refuses; only the log tells the two
    // apart.
    return GUARDED(0, AddFileToAudioUtil(audioUtil, file));
}
SONAVEX_EXPORT int32_t AddFilePartToAudioUtil(HAUDIOUTIL audioUtil, const char16_t* file, int64_t startMs,
                                              int64_t stopMs) {
    return GUARDED(0, AddFilePartToAudioUtil(audioUtil, file, startMs, stopMs));
}
SONAVEX_EXPORT int32_t InsertFileToAudioUtil(HAUDIOUTIL audioUtil, const char16_t* file, int64_t startMs,
                                             int64_t stopMs, int64_t begin) {
    return GUARDED(0, InsertFileToAudioUtil(audioUtil, file, startMs, stopMs, begin));
}
SONAVEX_EXPORT int32_t RenderAudioUtilToFile(HAUDIOUTIL audioUtil, const char16_t* outFile,
                                             uint32_t sampleRate) {
    return GUARDED(0, RenderAudioUtilToFile(audioUtil, outFile, sampleRate));
}
SONAVEX_EXPORT int32_t FadeLastFileOfAudioUtil(HAUDIOUTIL audioUtil, int64_t fadeInEndMs,
                                               int64_t fadeOutStartMs) {
    return GUARDED(0, FadeLastFileOfAudioUtil(audioUtil, fadeInEndMs, fadeOutStartMs));
}
SONAVEX_EXPORT int32_t FadeFileOfAudioUtil(HAUDIOUTIL audioUtil, int32_t index, int64_t beginMs,
                                           int64_t endMs, int32_t fadeIn) {
    return GUARDED(0, FadeFileOfAudioUtil(audioUtil, index, beginMs, endMs, fadeIn));
}
// The two unnamed numbers are part of the exported signature but are ignored: the core gets the
// handle alone.
SONAVEX_EXPORT int32_t HasFilesInAudioUtil(HAUDIOUTIL audioUtil, int32_t, int32_t) {
    return GUARDED(0, HasFilesInAudioUtil(audioUtil));
}
SONAVEX_EXPORT int32_t GetAudioUtilFileCount(HAUDIOUTIL audioUtil) {
    return GUARDED(0, GetAudioUtilFileCount(audioUtil));
}
SONAVEX_EXPORT int32_t GetLastAddAudioLength(HAUDIOUTIL audioUtil, int64_t* lengthMs) {
    return GUARDED(0, GetLastAddAudioLength(audioUtil, lengthMs));
}
SONAVEX_EXPORT int32_t GetAddAudioLength(HAUDIOUTIL audioUtil, int32_t index, int64_t* lengthMs) {
    return GUARDED(0, GetAddAudioLength(audioUtil, index, lengthMs));
}
SONAVEX_EXPORT int32_t GetLastFileTimeline(HAUDIOUTIL audioUtil, int64_t* startMs, int64_t* stopMs) {
    return GUARDED(0, GetLastFileTimeline(audioUtil, startMs, stopMs));
}
SONAVEX_EXPORT int32_t GetFileTimeline(HAUDIOUTIL audioUtil, int32_t index, int64_t* startMs,
                                       int64_t* stopMs) {
    return GUARDED(0, GetFileTimeline(audioUtil, index, startMs, stopMs));
}
SONAVEX_EXPORT int32_t GetAudioUtilLength(HAUDIOUTIL audioUtil, int64_t* lengthMs) {
    return GUARDED(0, GetAudioUtilLength(audioUtil, lengthMs));
}
// Does nothing and reports success whatever it is given. It holds ordinal 18, so removing it would
// shift the two functions behind it.
SONAVEX_EXPORT int32_t ReservedAudioUtil(int32_t, int32_t, int32_t, int32_t, int32_t) {
    return 1;
}
SONAVEX_EXPORT int32_t GetAudioFileLength(const char16_t* file, int64_t* lengthMs) {
    return GUARDED(0, GetAudioFileLength(file, lengthMs));
}
SONAVEX_EXPORT int32_t ConvertAudioFile(const char16_t* inFile, const char16_t* outFile, int64_t* lengthMs) {
    return GUARDED(0, ConvertAudioFile(inFile, outFile, lengthMs));
}

// Looks a function up by its number. The result carries no type, so the caller must cast it back
// to the exact signature before calling.
SONAVEX_EXPORT void* SonavexProcByOrdinal(int32_t ordinal) {
    // The position in the table is the ordinal, and the null entry at 0 makes the numbering start
    // at 1: CreateAudioUtil is 3, ConvertAudioFile is 20. Hosts bind by these numbers, so a new
    // function belongs at the end and the order must stay.
    static void* const table[] = {
        nullptr,
        reinterpret_cast<void*>(&SetAudioUtilLogCallBack),
        reinterpret_cast<void*>(&SetAudioUtilProgressCallBack),
        reinterpret_cast<void*>(&CreateAudioUtil),
        reinterpret_cast<void*>(&DeleteAudioUtil),
        reinterpret_cast<void*>(&AddFileToAudioUtil),
        reinterpret_cast<void*>(&AddFilePartToAudioUtil),
        reinterpret_cast<void*>(&InsertFileToAudioUtil),
        reinterpret_cast<void*>(&RenderAudioUtilToFile),
        reinterpret_cast<void*>(&FadeLastFileOfAudioUtil),
        reinterpret_cast<void*>(&FadeFileOfAudioUtil),
        reinterpret_cast<void*>(&HasFilesInAudioUtil),
        reinterpret_cast<void*>(&GetAudioUtilFileCount),
        reinterpret_cast<void*>(&GetLastAddAudioLength),
        reinterpret_cast<void*>(&GetAddAudioLength),
        reinterpret_cast<void*>(&GetLastFileTimeline),
        reinterpret_cast<void*>(&GetFileTimeline),
        reinterpret_cast<void*>(&GetAudioUtilLength),
        reinterpret_cast<void*>(&ReservedAudioUtil),
        reinterpret_cast<void*>(&GetAudioFileLength),
        reinterpret_cast<void*>(&ConvertAudioFile),
    };
    // Twenty functions and the null entry. An entry added or lost stops the build until the range
    // check below is adapted too.
    static_assert(std::size(table) == 21);
    // The range is tested before the table is read, so 0, negative numbers and 21 give null.
    return ordinal >= 1 && ordinal <= 20 ? table[ordinal] : nullptr;
}

} // extern "C"
