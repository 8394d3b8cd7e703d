/*
 * Keeps the engine's replaceable steps in one table of callables, so a caller can swap a step
 * without touching the code that runs it. reset fills each entry it names with a default: many
 * just succeed or do nothing, while the capture, timer and compression steps lead to real
 * functions. stages() builds the table on first use, already reset, and closePlayFile goes through
 * it to close the frame file.
 */
#include "Stages.h"

#include "EngineLog.h"
#include "FrameToAvi.h"
#include "PlayPpt.h"
#include "PptConsole.h"
#include "PptObjects.h"

#include <filesystem>

namespace rendorix {

namespace {
bool succeed() { return true; }
void nothing() {}
} // namespace

void Stages::reset() {
    for (Step* s : {&InitCaptureSound, &InitDirectDraw, &InitEngineWindows,
                    &InitQvxSlideViewer, &InitChapterIndex, &CreateSlideSurface, &InitWaveUnit, &InitDvdButton,
                    &InitPptEncoder, &CreateWaitScreen, &InitMplexMpeg, &InitAudioLib, &ConvertAllWavAudio2Mp2,
                    &EnCodeSlide, &CreateSlideIndex, &DirAdeauthor, &PlaySlide})
        *s = succeed;
    for (Action* a : {&ReleaseEncoder, &StopPreview, &ReloadSlideViewer, &ClearPreview,
                      &ExitPptEncoder, &ExitDvdButton, &ExitSlideViewer, &ExitCaptureSound, &ExitDirectDraw})
        *a = nothing;
    LoadBackgroundFile = [](const char16_t*) { return true; };
    // The namespace must be spelled out: inside this method the bare name means the member, which
    // would then be assigned to itself.
    StartCapture = rendorix::StartCapture;
    StartCaptureHook = rendorix::StartCaptureHook;
    StopCaptureHook = rendorix::StopCaptureHook;
    InitPicCompress = rendorix::InitPicCompress;
    InitDmmTimer = rendorix::InitDmmTimer;
    CloseFrameFile = rendorix::CloseFrameFile;
    ExitFrameReader = rendorix::ExitFrameReader;
    ExitDmmTimer = rendorix::ExitDmmTimer;
    ExitPicCompress = rendorix::ExitPicCompress;
    CheckPowerPointFile = [](const char16_t* path, int32_t* slides, int32_t* width, int32_t* height) {
        return PptConsole::instance().CheckPowerPointFile(path, slides, width, height);
    };
    // The show display and its office end with the engine.
    // The dispatcher is closed by now, so a capture thread cannot wait on it while we join.
    ExitDirectDraw = [] {
        JoinCaptureThread();
        PptConsole::instance().shutdown();
    };
    ShowSlide = [](int32_t) {};
    SetPlayMode = [](int32_t) { return true; };
    SetStatusText = [](const char16_t*) {};
    ProgressStep = [](int32_t) {};
    ShowMainWindow = [](bool) {};
    ShowMessage = [](const char16_t*) {};
}

Stages& stages() {
    static Stages s = [] {
        Stages fresh;
        fresh.reset();
        return fresh;
    }();
    return s;
}

void closePlayFile(TPowerPoint& ppt) {
    // The file is closed through the table before it is removed by name. Clearing both the handle
    // and the name makes a second call do nothing.
    if (ppt.hFilePlay) stages().CloseFrameFile(ppt);
    ppt.hFilePlay = nullptr;
    if (isSet(ppt.szPlayFile)) {
        std::error_code ec;
        // The error code overload reports a failed removal in `ec` instead of throwing; the name
        // is cleared either way.
        std::filesystem::remove(std::filesystem::path(toUtf8(textOf(ppt.szPlayFile))), ec);
        ppt.szPlayFile[0] = 0;
    }
}

} // namespace rendorix
