// The engine's flat interface. Hosts bind to it by ordinal through RendorixProcByOrdinal();
// the named functions are exported as well for hosts linked at build time. RENDORIX_EXPORTS is
// the one list of ordinals: the engine's ordinal table, the constants below and the hosts'
// binding (EngineBinding) are all made from it.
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
    CM_ENCODE_TOTAL_P = 1076, // wParam the job's steps; lParam RENDORIX_TOTAL_REVISED or 0
    CM_ENCODE_STEP = 1077,
    CM_ENCODE_SUB_P = 1078,
    CM_ENCODE_END = 1079,
    CM_CAPTURE_PICTURE = 1080, // during a job: a small picture of the capture (below)
    CM_CAPTURE_SLIDE = 1081,   // during a job: wParam the presentation, lParam slide | slides << 16
    CM_AUDIONOTIFY = 1124,
    CM_MUSIC_END = 1125,
    CM_MUSIC_ERROR = 1126,
    // A movie or sound of the presentation cannot be used and is left out: wParam the
    // presentation's index, lParam a UTF-16 sentence for the user, valid during the call.
    CM_MEDIA_LEFT_OUT = 1127,
    CM_ESCAPE = 1275,
};

// CM_ENCODE_TOTAL_P's lParam when the running job corrects the total it announced (the steps
// already sent keep counting); 0 announces a new job. CM_ENCODE_SUB_P's lParam, when not 0, is a
// UTF-16 status text for the current step, valid during the call.
enum RendorixTotalKind : int32_t { RENDORIX_TOTAL_REVISED = 1 };

// CM_CAPTURE_PICTURE's wParam is width | height << 16, its lParam the ARGB pixels (rows one after
// the other), valid during the call. It and CM_CAPTURE_SLIDE come about twice a second and once a
// slide while a job captures a show, in place of the engine's own capture window; their answers
// are not read, and the capture does not wait for them.

// CM_ENCODE_END's wParam, and CM_CAPTURE_END's (where any other value is a failure too).
enum RendorixJobResult : int32_t {
    RENDORIX_JOB_SUCCESS = 0,
    RENDORIX_JOB_CANCELED = 1,
    RENDORIX_JOB_ERROR = 2
};

// SetPlayMode and TPowerPoint::nPlayMode: the preview in the wizard's dialog, or a full-screen
// session of the captured show.
enum RendorixPlayMode : int32_t {
    RENDORIX_PLAY_PREVIEW = 0,
    RENDORIX_PLAY_MANUAL = 1,    // a build at a time, the play bar's next button moves on
    RENDORIX_PLAY_AUTOMATIC = 2, // in real time, each build for its play length
    RENDORIX_PLAY_REHEARSE = 3,  // the times the speaker moves on at become the builds' lengths
    RENDORIX_PLAY_NARRATE = 4,   // a rehearsal with each build's narration recorded
};

// SetVideoFormat and tagParameter::nVideoFormat.
enum RendorixVideoFormat : int32_t { RENDORIX_NTSC = 0, RENDORIX_PAL = 1 };
// SetAspect and tagParameter::nAspect.
enum RendorixAspect : int32_t { RENDORIX_ASPECT_4_3 = 0, RENDORIX_ASPECT_16_9 = 1 };
// SetAudioFormat: the sound of every clip. STANDARD is AC-3 on NTSC discs (the only sound many
// NTSC players play), MPEG-1 layer II on PAL discs and in MPEG files.
enum RendorixAudioFormat : int32_t {
    RENDORIX_AUDIO_STANDARD = -1,
    RENDORIX_AUDIO_MP2 = 0,
    RENDORIX_AUDIO_AC3 = 1,
    RENDORIX_AUDIO_PCM = 2,
};

#define RENDORIX_HINT_COUNT 41

tagParameter* GetParameter(void);
int32_t CheckVersion(int32_t version, int32_t szDvdMenu, int32_t szButton, int32_t szButtonList,
                     int32_t szBuild, int32_t szBuildList, int32_t szSlide, int32_t szSlideList,
                     int32_t szPowerPoint, int32_t szPowerPointList, int32_t szParameter);
int32_t InitEngine(void);
void ExitEngine(void);
int32_t PrepareConversion(void);
// The three set-up calls answer 1, or 0 when called out of order or with a bad value.
int32_t SetSlidePercent(int32_t percent);
int32_t SetAspect(int32_t aspect);
int32_t SetVideoFormat(int32_t format);
// In place of SetVideoFormat: the MPEG-file job writes H.264 and AAC in MP4 files instead, the
// show captured at that size, 16:9 in square pixels (a 4:3 aspect pillar-boxed), `height` 720
// or 1080, 25, 30 or 60 frames per second. 0, with the reason in the log and GetFailureReason,
// for another height or rate, or when the system's FFmpeg lacks libx264, AAC or MP4.
int32_t SetVideoFile(int32_t height, int32_t framesPerSecond);
// The sound format (RendorixAudioFormat) of the next jobs; 1, or 0 for an unknown format or
// while a job runs. Hosts that never call it get RENDORIX_AUDIO_STANDARD.
int32_t SetAudioFormat(int32_t format);
// Captions from the speaker notes in the next jobs' outputs (on 1, off 0): a subtitle track and a
// WebVTT file beside an MP4, a SubRip file beside an MPEG file, a subtitle stream in every title
// of a disc. `language` is a two-letter code (ISO 639-1), or empty or null for the deck's own,
// else the desktop's. 1, or 0 for another code or while a job runs.
int32_t SetCaptions(int32_t on, const char16_t* language);
TPowerPoint* AddPowerPoint(const char16_t* path);
int32_t RemovePowerPoint(void);
int32_t StartCreateDvdImage(void);
int32_t SelectPowerPoint(int32_t index);
int32_t CreateTempFile(void);
int32_t SetPlayMode(int32_t mode);
int32_t PlaySlide(void);
int32_t GotoSlide(int32_t index);
int32_t StopSlide(void);
int32_t UniteBuildWithPrevious(int32_t build);
int32_t SetBuildDuration(int32_t build, uint32_t milliseconds);
void SetNotifyCallback(RendorixNotifyCallback callback);
// The log: the host may name its file before InitEngine (else each run gets its own file in the
// user's state folder); its path, and the reason the last job or check stopped, are copied into
// `text` up to `capacity` units with a terminator. The answers are the whole lengths.
int32_t SetLogFile(const char16_t* file);
int32_t GetLogFile(char16_t* text, int32_t capacity);
int32_t GetFailureReason(char16_t* text, int32_t capacity);
// Music preview: 1 on success. Mute, pause and resume answer 0 when nothing plays.
int32_t PlayBgMusic(const char16_t* file);
int32_t StopBgMusic(void);
int32_t MuteBgMusic(void);
int32_t PauseBgMusic(void);
int32_t ResumeBgMusic(void);
int32_t OpenVolumeControl(void);
// Narration: one recording at a time into `path` (PCM, 2 channels, 48,000 Hz, 16 bits); its
// length in milliseconds goes to `length` at the stop. Start answers 0, after a log line and
// hint 15, when there is no recording device or the file cannot be written. While paused the
// sound is dropped. Devices: the default input first, at most 16; their names stay valid until
// the next count. An index past the devices selects the default input.
int32_t StartRecord(const char16_t* path, int32_t* length);
void PauseRecord(void);
int32_t ResumeRecord(void);
int32_t StopRecord(void);
int32_t GetRecordDeviceCount(void);
const char16_t* GetRecordDeviceName(int32_t index);
int32_t SelectRecordDevice(int32_t index);
// The desktop's recording volume (pavucontrol's input devices) and sound settings; 0 when no
// such program is installed.
int32_t OpenRecordingVolumeControl(void);
int32_t OpenSoundSettings(void);
void SetHintText(int32_t index, const char16_t* text);
// The slide viewer (window handles are QWidget*, a device context a QPainter*). Its
// notifications reach the parent widget as rendorix::ViewerEvent (rendorix/ViewerEvent.h).
int32_t GetSlideRecordSize(void);
void* CreateSlideViewer(void** ground, void* parent, int32_t width, int32_t height, void* owner);
void DestroySlideViewer(void);
int32_t SlideViewerIdle(void);
void SlideViewerResize(void);
void SlideViewerFocus(void);
int32_t SlideViewerSetParent(void* parent);
void SlideViewerEditTitle(int32_t item);
int32_t DrawImageFile(void* painter, const char16_t* path, int32_t x, int32_t y, int32_t width,
                      int32_t height, int32_t mode);
int32_t DrawImageFileFit(void* painter, const char16_t* path, int32_t width, int32_t height);
int32_t GetImageFileSize(const char16_t* path, int32_t* width, int32_t* height);
int32_t CheckPowerPointFile(const char16_t* path, int32_t* slides, int32_t* width, int32_t* height);
// Diagnostic, by name only: authors the dvdauthor control file `file` as the job would; the
// UTF-16 copy of the tree it read goes beside it. 1 on success.
int32_t TestDvdAuthor(const char16_t* file);
// Diagnostic, by name only: whether the media file `file` can be converted for a slide, 1 when
// it can; `text` (up to `capacity` units with a terminator) says why not, or what the file is.
// The answer's whole length is not returned: the text is only for reading.
int32_t TestStream(const char16_t* file, char16_t* text, int32_t capacity);

// Binding by ordinal: the address of the export with that ordinal, or null.
void* RendorixProcByOrdinal(int32_t ordinal);

} // extern "C"

// Every export bound by ordinal: X(ordinal, name).
#define RENDORIX_EXPORTS(X)                                                                                  \
    X(1, GetParameter)                                                                                       \
    X(2, CheckVersion)                                                                                       \
    X(3, InitEngine)                                                                                         \
    X(4, ExitEngine)                                                                                         \
    X(5, PrepareConversion)                                                                                  \
    X(6, SetSlidePercent)                                                                                    \
    X(7, SetAspect)                                                                                          \
    X(8, SetVideoFormat)                                                                                     \
    X(9, AddPowerPoint)                                                                                      \
    X(10, RemovePowerPoint)                                                                                  \
    X(11, StartCreateDvdImage)                                                                               \
    X(12, SelectPowerPoint)                                                                                  \
    X(13, CreateTempFile)                                                                                    \
    X(14, SetPlayMode)                                                                                       \
    X(15, PlaySlide)                                                                                         \
    X(16, GotoSlide)                                                                                         \
    X(17, StopSlide)                                                                                         \
    X(18, UniteBuildWithPrevious)                                                                            \
    X(19, SetBuildDuration)                                                                                  \
    X(20, SetNotifyCallback)                                                                                 \
    X(21, SetLogFile)                                                                                        \
    X(22, GetLogFile)                                                                                        \
    X(23, GetFailureReason)                                                                                  \
    X(24, SetAudioFormat)                                                                                    \
    X(25, SetVideoFile)                                                                                      \
    X(26, SetCaptions)                                                                                       \
    X(100, GetSlideRecordSize)                                                                               \
    X(101, CreateSlideViewer)                                                                                \
    X(102, DestroySlideViewer)                                                                               \
    X(103, SlideViewerIdle)                                                                                  \
    X(104, SlideViewerResize)                                                                                \
    X(105, SlideViewerFocus)                                                                                 \
    X(106, SlideViewerSetParent)                                                                             \
    X(107, SlideViewerEditTitle)                                                                             \
    X(120, DrawImageFile)                                                                                    \
    X(121, DrawImageFileFit)                                                                                 \
    X(122, GetImageFileSize)                                                                                 \
    X(200, PlayBgMusic)                                                                                      \
    X(201, StopBgMusic)                                                                                      \
    X(202, MuteBgMusic)                                                                                      \
    X(203, PauseBgMusic)                                                                                     \
    X(204, ResumeBgMusic)                                                                                    \
    X(205, OpenVolumeControl)                                                                                \
    X(300, StartRecord)                                                                                      \
    X(301, PauseRecord)                                                                                      \
    X(302, ResumeRecord)                                                                                     \
    X(303, StopRecord)                                                                                       \
    X(304, GetRecordDeviceCount)                                                                             \
    X(305, GetRecordDeviceName)                                                                              \
    X(306, SelectRecordDevice)                                                                               \
    X(307, OpenRecordingVolumeControl)                                                                       \
    X(308, OpenSoundSettings)                                                                                \
    X(400, SetHintText)                                                                                      \
    X(501, CheckPowerPointFile)

// Typed access for hosts written in C++.
namespace rendorix::ordinal {
#define RENDORIX_ORDINAL_CONSTANT(number, name) constexpr int32_t name = number;
RENDORIX_EXPORTS(RENDORIX_ORDINAL_CONSTANT)
#undef RENDORIX_ORDINAL_CONSTANT
} // namespace rendorix::ordinal
