// The engine's flat interface. Hosts bind to it by ordinal through RendorixProcByOrdinal();
// the named functions are exported as well for hosts linked at build time.
#pragma once

#include "rendorix/Records.h"

#include <cstdint>

extern "C" {

// Notification callback: (message, wParam, lParam) -> answer. wParam and lParam are
// pointer-sized because lParam can carry a UTF-16 text.
typedef int32_t (*RendorixNotifyCallback)(uint32_t message, intptr_t wParam, intptr_t lParam);

enum RendorixMessage : uint32_t {
    CM_CAPTURE_BEGIN = 1025,
    CM_CAPTURE_STOP = 1026,
    CM_CAPTURE_END = 1028,
    CM_PROGRESS_STEP = 1029,
    CM_ACTIVATE = 1030,
    CM_CON_GETAVI = 1031,
    CM_SLIDE_CHANGED = 1054,
    CM_SHOW_PLAYBAR = 1057,
    CM_SLIDE_PLAY_END = 1058,
    CM_FULLSCREEN_END = 1059,
    CM_PLAY_TIME = 1060,
    CM_ENCODE_PPT = 1075,
    CM_ENCODE_TOTAL_P = 1076,
    CM_ENCODE_STEP = 1077,
    CM_ENCODE_SUB_P = 1078,
    CM_ENCODE_END = 1079,
    CM_AUDIONOTIFY = 1124,
    CM_MUSIC_END = 1125,
    CM_MUSIC_ERROR = 1126,
    CM_ESCAPE = 1275,
};

enum RendorixJobResult : int32_t { RENDORIX_JOB_SUCCESS = 0, RENDORIX_JOB_CANCELED = 1, RENDORIX_JOB_ERROR = 2 };

#define RENDORIX_HINT_COUNT 41

tagParameter* GetParameter(void);                                                              // 1
int32_t CheckVersion(int32_t version, int32_t szDvdMenu, int32_t szButton, int32_t szButtonList,
                     int32_t szBuild, int32_t szBuildList, int32_t szSlide, int32_t szSlideList,
                     int32_t szPowerPoint, int32_t szPowerPointList, int32_t szParameter);       // 2
int32_t InitEngine(void);                                                                        // 3
void ExitEngine(void);                                                                           // 4
int32_t PrepareConversion(void);                                                                 // 5
// The three set-up calls answer 1, or 0 when called out of order or with a bad value.
int32_t SetSlidePercent(int32_t percent);                                                        // 6
int32_t SetAspect(int32_t aspect);                                                               // 7
int32_t SetVideoFormat(int32_t format);                                                          // 8
TPowerPoint* AddPowerPoint(const char16_t* path);                                                // 9
int32_t RemovePowerPoint(void);                                                                  // 10
int32_t StartCreateDvdImage(void);                                                               // 11
int32_t SelectPowerPoint(int32_t index);                                                         // 12
int32_t CreateTempFile(void);                                                                    // 13
int32_t SetPlayMode(int32_t mode);                                                               // 14
int32_t PlaySlide(void);                                                                         // 15
int32_t GotoSlide(int32_t index);                                                                // 16
int32_t StopSlide(void);                                                                         // 17
int32_t UniteBuildWithPrevious(int32_t build);                                                   // 18
int32_t SetBuildDuration(int32_t build, uint32_t milliseconds);                                  // 19
void SetNotifyCallback(RendorixNotifyCallback callback);                                         // 20
// The log: the host may name its file before InitEngine (else each run gets its own file in the
// user's state folder); its path, and the reason the last job or check stopped, are copied into
// `text` up to `capacity` units with a terminator. The answers are the whole lengths.
int32_t SetLogFile(const char16_t* file);                                                        // 21
int32_t GetLogFile(char16_t* text, int32_t capacity);                                            // 22
int32_t GetFailureReason(char16_t* text, int32_t capacity);                                      // 23
// Music preview: 1 on success. Mute, pause and resume answer 0 when nothing plays.
int32_t PlayBgMusic(const char16_t* file);                                                       // 200
int32_t StopBgMusic(void);                                                                       // 201
int32_t MuteBgMusic(void);                                                                       // 202
int32_t PauseBgMusic(void);                                                                      // 203
int32_t ResumeBgMusic(void);                                                                     // 204
int32_t OpenVolumeControl(void);                                                                 // 205
void SetHintText(int32_t index, const char16_t* text);                                           // 400
int32_t CheckPowerPointFile(const char16_t* path, int32_t* slides, int32_t* width, int32_t* height); // 501
// Diagnostic, by name only: authors the dvdauthor control file `file` as the job would; the
// UTF-16 copy of the tree it read goes beside it. 1 on success.
int32_t TestDvdAuthor(const char16_t* file);

// Binding by ordinal: the address of the export with that ordinal, or null.
void* RendorixProcByOrdinal(int32_t ordinal);

} // extern "C"

// Typed access for hosts written in C++.
namespace rendorix::ordinal {
constexpr int32_t GetParameter = 1, CheckVersion = 2, InitEngine = 3, ExitEngine = 4, PrepareConversion = 5,
                  SetSlidePercent = 6, SetAspect = 7, SetVideoFormat = 8, AddPowerPoint = 9,
                  RemovePowerPoint = 10, StartCreateDvdImage = 11, SelectPowerPoint = 12, CreateTempFile = 13,
                  SetPlayMode = 14, PlaySlide = 15, GotoSlide = 16, StopSlide = 17,
                  UniteBuildWithPrevious = 18, SetBuildDuration = 19, SetNotifyCallback = 20,
                  SetLogFile = 21, GetLogFile = 22, GetFailureReason = 23,
                  PlayBgMusic = 200, StopBgMusic = 201, MuteBgMusic = 202, PauseBgMusic = 203,
                  ResumeBgMusic = 204, OpenVolumeControl = 205, SetHintText = 400, CheckPowerPointFile = 501;
} // namespace rendorix::ordinal
