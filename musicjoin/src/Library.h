// The library-wide state (instance table and callbacks) and the work behind each export. The
// exports themselves only guard these against exceptions.
#pragma once

#include "sonavex/Sonavex.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace sonavex {

// Keeps joiner instances in a table of 16 slots and uses their addresses as handles. A call finds
// its instance under a lock, then works on it through a shared reference with the lock released. A
// handle that is not in the table gives 0 from the int32_t calls that take one.
constexpr int kMaxInstances = 16;

std::string toUtf8(std::u16string_view text);

namespace api {

SonavexLogCallBack SetAudioUtilLogCallBack(SonavexLogCallBack callBack);
SonavexProgressCallBack SetAudioUtilProgressCallBack(SonavexProgressCallBack callBack);
HAUDIOUTIL CreateAudioUtil();
void DeleteAudioUtil(HAUDIOUTIL audioUtil);
int32_t AddFileToAudioUtil(HAUDIOUTIL audioUtil, const char16_t* file);
int32_t AddFilePartToAudioUtil(HAUDIOUTIL audioUtil, const char16_t* file, int64_t startMs, int64_t stopMs);
// begin is in 100-ns units although startMs and stopMs are milliseconds: 2 seconds is 20,000,000.
int32_t InsertFileToAudioUtil(HAUDIOUTIL audioUtil, const char16_t* file, int64_t startMs, int64_t stopMs,
                              int64_t begin);
int32_t RenderAudioUtilToFile(HAUDIOUTIL audioUtil, const char16_t* outFile, uint32_t sampleRate);
int32_t FadeLastFileOfAudioUtil(HAUDIOUTIL audioUtil, int64_t fadeInEndMs, int64_t fadeOutStartMs);
int32_t FadeFileOfAudioUtil(HAUDIOUTIL audioUtil, int32_t index, int64_t beginMs, int64_t endMs,
                            int32_t fadeIn);
int32_t HasFilesInAudioUtil(HAUDIOUTIL audioUtil);
int32_t GetAudioUtilFileCount(HAUDIOUTIL audioUtil);
// With no files added the index becomes -1, which fails the range check, so the result is 0 and
// lengthMs stays untouched.
int32_t GetLastAddAudioLength(HAUDIOUTIL audioUtil, int64_t* lengthMs);
// Rounds down to whole milliseconds: 19,999 units give 1.
int32_t GetAddAudioLength(HAUDIOUTIL audioUtil, int32_t index, int64_t* lengthMs);
int32_t GetLastFileTimeline(HAUDIOUTIL audioUtil, int64_t* startMs, int64_t* stopMs);
int32_t GetFileTimeline(HAUDIOUTIL audioUtil, int32_t index, int64_t* startMs, int64_t* stopMs);
int32_t GetAudioUtilLength(HAUDIOUTIL audioUtil, int64_t* lengthMs);
int32_t GetAudioFileLength(const char16_t* file, int64_t* lengthMs);
int32_t ConvertAudioFile(const char16_t* inFile, const char16_t* outFile, int64_t* lengthMs);

} // namespace api
} // namespace sonavex
