#include "Stages.h"

#include "EngineLog.h"
#include "PptEncode.h"
#include "PptConsole.h"
#include "PptObjects.h"

#include <filesystem>

namespace rendorix {

namespace {
bool succeed() { return true; }
void nothing() {}
} // namespace

void Stages::reset() {
    for (Step* s : {&InitCaptureSound, &InitDirectDraw, &InitEngineWindows, &InitPicCompress, &InitDmmTimer,
                    &InitQvxSlideViewer, &InitChapterIndex, &CreateSlideSurface, &InitWaveUnit, &InitDvdButton,
                    &InitPptEncoder, &CreateWaitScreen, &InitMplexMpeg, &InitAudioLib, &ConvertAllWavAudio2Mp2,
                    &EnCodeSlide, &CreateSlideIndex, &DirAdeauthor, &StartCaptureHook, &PlaySlide})
        *s = succeed;
    for (Action* a : {&ReleaseEncoder, &StopCaptureHook, &StopPreview, &ReloadSlideViewer, &ClearPreview,
                      &ExitPptEncoder, &ExitDvdButton, &ExitFrameReader, &ExitSlideViewer, &ExitDmmTimer,
                      &ExitPicCompress, &ExitCaptureSound, &ExitDirectDraw})
        *a = nothing;
    InitPptEncoder = rendorix::InitPptEncoder;
    LoadBackgroundFile = rendorix::LoadBackgroundFile;
    ReleaseEncoder = rendorix::ReleaseEncoder;
    ExitPptEncoder = rendorix::ExitPptEncoder;
    // Without the slide-show capture there is no way to make a frame file.
    StartCapture = [] {
        RX_LOG("Slide-show capture is not available in this build.");
        return false;
    };
    CloseFrameFile = [](TPowerPoint& ppt) { ppt.hFilePlay = nullptr; };
    CheckPowerPointFile = [](const char16_t* path, int32_t* slides, int32_t* width, int32_t* height) {
        return PptConsole::instance().CheckPowerPointFile(path, slides, width, height);
    };
    // The show display and its office end with the engine.
    ExitDirectDraw = [] { PptConsole::instance().shutdown(); };
    ShowSlide = [](int32_t) {};
    SetPlayMode = [](int32_t) { return true; };
    SetStatusText = [](const char16_t*) {};
    ProgressStep = [](int32_t) {};
    ShowMainWindow = [](bool) {};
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
    if (ppt.hFilePlay) stages().CloseFrameFile(ppt);
    ppt.hFilePlay = nullptr;
    if (isSet(ppt.szPlayFile)) {
        std::error_code ec;
        std::filesystem::remove(std::filesystem::path(toUtf8(textOf(ppt.szPlayFile))), ec);
        ppt.szPlayFile[0] = 0;
    }
}

} // namespace rendorix
