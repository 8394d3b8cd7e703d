// The joiner library's flat interface. Hosts bind to it by ordinal through SonavexProcByOrdinal();
// the named functions are exported as well for hosts linked at build time.
//
// Times are milliseconds unless a parameter says otherwise; file names are zero-terminated
// UTF-16 texts; results are 1 for success and 0 for failure.
#pragma once

#include <cstdint>

extern "C" {

// An instance, as an opaque handle.
typedef struct SonavexAudioUtil* HAUDIOUTIL;

// Receives every log line (at most 1023 bytes, zero-terminated); the result is ignored.
typedef int32_t (*SonavexLogCallBack)(const char* text);
// Receives the share of the render done so far, 0 to 100; 0 from it cancels the render.
typedef int32_t (*SonavexProgressCallBack)(int32_t percent);

SonavexLogCallBack SetAudioUtilLogCallBack(SonavexLogCallBack callBack);                // 1
SonavexProgressCallBack SetAudioUtilProgressCallBack(SonavexProgressCallBack callBack); // 2
HAUDIOUTIL CreateAudioUtil(void);                                                       // 3
void DeleteAudioUtil(HAUDIOUTIL audioUtil);                                             // 4
int32_t AddFileToAudioUtil(HAUDIOUTIL audioUtil, const char16_t* file);                 // 5
int32_t AddFilePartToAudioUtil(HAUDIOUTIL audioUtil, const char16_t* file, int64_t startMs,
                               int64_t stopMs); // 6
// begin is a timeline position in 100-ns units.
int32_t InsertFileToAudioUtil(HAUDIOUTIL audioUtil, const char16_t* file, int64_t startMs, int64_t stopMs,
                              int64_t begin);                                                       // 7
int32_t RenderAudioUtilToFile(HAUDIOUTIL audioUtil, const char16_t* outFile, uint32_t sampleRate);  // 8
int32_t FadeLastFileOfAudioUtil(HAUDIOUTIL audioUtil, int64_t fadeInEndMs, int64_t fadeOutStartMs); // 9
int32_t FadeFileOfAudioUtil(HAUDIOUTIL audioUtil, int32_t index, int64_t beginMs, int64_t endMs,
                            int32_t fadeIn);                                                     // 10
int32_t HasFilesInAudioUtil(HAUDIOUTIL audioUtil, int32_t unused1, int32_t unused2);             // 11
int32_t GetAudioUtilFileCount(HAUDIOUTIL audioUtil);                                             // 12
int32_t GetLastAddAudioLength(HAUDIOUTIL audioUtil, int64_t* lengthMs);                          // 13
int32_t GetAddAudioLength(HAUDIOUTIL audioUtil, int32_t index, int64_t* lengthMs);               // 14
int32_t GetLastFileTimeline(HAUDIOUTIL audioUtil, int64_t* startMs, int64_t* stopMs);            // 15
int32_t GetFileTimeline(HAUDIOUTIL audioUtil, int32_t index, int64_t* startMs, int64_t* stopMs); // 16
int32_t GetAudioUtilLength(HAUDIOUTIL audioUtil, int64_t* lengthMs);                             // 17
int32_t ReservedAudioUtil(int32_t unused1, int32_t unused2, int32_t unused3, int32_t unused4,
                          int32_t unused5);                                                   // 18
int32_t GetAudioFileLength(const char16_t* file, int64_t* lengthMs);                          // 19
int32_t ConvertAudioFile(const char16_t* inFile, const char16_t* outFile, int64_t* lengthMs); // 20

// Binding by ordinal: the address of the export with that ordinal, or null.
void* SonavexProcByOrdinal(int32_t ordinal);

} // extern "C"

// Typed access for hosts written in C++.
namespace sonavex::ordinal {
constexpr int32_t SetAudioUtilLogCallBack = 1, SetAudioUtilProgressCallBack = 2, CreateAudioUtil = 3,
                  DeleteAudioUtil = 4, AddFileToAudioUtil = 5, AddFilePartToAudioUtil = 6,
                  InsertFileToAudioUtil = 7, RenderAudioUtilToFile = 8, FadeLastFileOfAudioUtil = 9,
                  FadeFileOfAudioUtil = 10, HasFilesInAudioUtil = 11, GetAudioUtilFileCount = 12,
                  GetLastAddAudioLength = 13, GetAddAudioLength = 14, GetLastFileTimeline = 15,
                  GetFileTimeline = 16, GetAudioUtilLength = 17, ReservedAudioUtil = 18,
                  GetAudioFileLength = 19, ConvertAudioFile = 20;
} // namespace sonavex::ordinal
