#include "host/Stages.h"

#include "base/Dispatcher.h"
#include "base/Engine.h"
#include "base/EngineLog.h"
#include "base/HostEvents.h"
#include "base/PptObjects.h"
#include "disc/DirAdeAuthor.h"
#include "disc/PaintBtn.h"
#include "disc/SlideIndex.h"
#include "encode/BGMusic.h"
#include "encode/Mplex.h"
#include "encode/PptEncode.h"
#include "encode/SoundFormat.h"
#include "encode/WaveFile.h"
#include "preview/PlayWindow.h"
#include "preview/SlideViewer.h"
#include "show/FrameToAvi.h"
#include "show/PlayPpt.h"
#include "show/PptConsole.h"
#include "show/ShowDisplay.h"

#include <memory>
#include <vector>

namespace rendorix {

namespace {
// The encoder reads the captured pictures back from the presentation's frame file.
void connectCapturedFrames() {
    // The lambdas copy these shared pointers, so all three work on the same reader and file slots,
    // which live as long as one of the callbacks does. The extra shared_ptr also keeps the lambdas
    // copyable although the reader's unique_ptr is move-only.
    auto reader = std::make_shared<std::unique_ptr<FrameReader>>();
    auto file = std::make_shared<FrameFile*>(nullptr);
    CapturedFrames frames;
    // Must succeed before frames can be read: it looks up the file, seeks to its start and makes a
    // fresh reader, so no state of an earlier pass carries over.
    frames.rewind = [reader, file](TPowerPoint& ppt) {
        *file = frameFileOf(ppt.hFilePlay);
        if (!*file) {
            RX_LOG("No frame file for %s.", toUtf8(textOf(ppt.szFile)).c_str());
            return false;
        }
        int error = 0;
        if (!(*file)->seek(0, error)) {
            RX_LOG("Faild to seek the frame file : %d", error);
            return false;
        }
        *reader = std::make_unique<FrameReader>(size_t(g_para().nSlidePixels));
        return true;
    };
    frames.next = [reader, file]() -> const uint32_t* {
        // Null means either that no rewind has succeeded yet or that no further frame could be
        // loaded. A rewind replaces the reader, so don't keep a returned pointer across it.
        if (!*file || !*reader || !(*reader)->loadNext(**file))
            return nullptr;
        return (*reader)->picture().data();
    };
    // Describes the frame loaded last, so ask after next(); without a reader the answer is false.
    frames.repeated = [reader]() { return *reader && (*reader)->lastType() == kFrameRepeat; };
    setCapturedFrames(std::move(frames));
}

// The engine's own windows answer the stages' events; without a widget application they stay
// silent, and a message is still the reason the host reports. In a job the host shows the
// capture on its own page: the engine's capture window stays hidden, and the host is sent the
// capture's pictures and slides without the capture waiting for it.
class EngineWindowEvents final : public HostEvents {
public:
    void progressStep(int32_t steps) override { ProgressStep(steps); }
    void statusText(const char16_t* text) override { SetStatusText(text); }
    void message(const char16_t* text) override { EngineLog::instance().noteHint(toUtf8(textOf(text))); }
    void showMainWindow(bool visible) override {
        if (!visible || !engine().jobRunning)
            ShowMainWindow(visible);
    }
    void stopPreview() override { StopPreview(); }
    void reloadSlideViewer() override { ReloadSlideViewer(); }
    void mediaLeftOut(const char16_t* sentence) override {
        sendMain(CM_MEDIA_LEFT_OUT, g_para().nCurPowerPoint, intptr_t(sentence));
    }
    void capturePicture(const uint32_t* argb, int32_t width, int32_t height) override {
        auto& e = engine();
        if (!e.jobRunning || !e.dispatcher || width <= 0 || height <= 0 || width > 0xffff || height > 0xffff)
            return;
        auto copy = std::make_shared<std::vector<uint32_t>>(argb, argb + size_t(width) * size_t(height));
        const auto pixels = reinterpret_cast<intptr_t>(copy->data());
        e.dispatcher->post(CM_CAPTURE_PICTURE, intptr_t(width) | (intptr_t(height) << 16), pixels,
                           std::move(copy));
    }
    void captureSlide(int32_t slide, int32_t slides) override {
        auto& e = engine();
        if (e.jobRunning && e.dispatcher)
            e.dispatcher->post(CM_CAPTURE_SLIDE, e.para.nCurPowerPoint,
                               intptr_t(slide & 0xffff) | (intptr_t(slides & 0xffff) << 16));
    }
};
} // namespace

void Stages::reset() {
    // Inside this member function the bare name means the entry itself, so the rendorix::
    // qualifier is what selects the subsystem's function.
    InitQvxSlideViewer = rendorix::InitQvxSlideViewer;
    ExitSlideViewer = rendorix::ExitSlideViewer;
    InitDirectDraw = rendorix::InitDirectDraw;
    InitEngineWindows = rendorix::InitEngineWindows;
    ExitEngineWindows = rendorix::ExitEngineWindows;
    InitChapterIndex = rendorix::InitChapterIndex;
    InitDvdButton = rendorix::InitDvdButton;
    ExitDvdButton = rendorix::ExitDvdButton;
    CreateSlideIndex = rendorix::CreateSlideIndex;
    InitMplexMpeg = rendorix::InitMplexMpeg;
    InitWaveUnit = rendorix::InitWaveUnit;
    // The frame callbacks are installed only once the encoder has started; on failure they stay as
    // they were.
    InitPptEncoder = [] {
        if (!rendorix::InitPptEncoder())
            return false;
        connectCapturedFrames();
        return true;
    };
    InitAudioLib = rendorix::InitAudioLib;
    PrepareJobSound = rendorix::PrepareJobSound;
    ConvertAllWavAudio2Mp2 = rendorix::ConvertAllWavAudio2Mp2;
    LoadBackgroundFile = rendorix::LoadBackgroundFile;
    ReleaseEncoder = rendorix::ReleaseEncoder;
    ExitPptEncoder = rendorix::ExitPptEncoder;
    EnCodeSlide = rendorix::EnCodeSlide;
    DirAdeauthor = rendorix::DirAdeauthor;
    StartCapture = rendorix::StartCapture;
    StartCaptureHook = rendorix::StartCaptureHook;
    StopCaptureHook = rendorix::StopCaptureHook;
    InitPicCompress = rendorix::InitPicCompress;
    InitDmmTimer = rendorix::InitDmmTimer;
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
    // The stages' events go back to the engine's windows too.
    static EngineWindowEvents windowEvents;
    // The receiver is passed by address, so it is static and outlives this call; a repeated reset
    // passes the same object.
    setHostEvents(&windowEvents);
}

// Built on the first call, which C++ lets only one thread run. Because that runs reset(), a host
// event receiver set earlier is replaced then.
Stages& stages() {
    static Stages s = [] {
        Stages fresh;
        fresh.reset();
        return fresh;
    }();
    return s;
}

} // namespace rendorix
