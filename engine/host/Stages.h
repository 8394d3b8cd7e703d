// The work of the engine's subsystems as the initialisation, preparation, job and teardown
// sequences call it. Each entry starts as its subsystem's implementation. Tests replace entries
// to drive the sequences. What the stages tell the host goes through base/HostEvents, not through here.
#pragma once

#include "base/JobSettings.h"
#include "rendorix/Records.h"

#include <functional>

namespace rendorix {

struct Stages {
    using Step = std::function<bool()>;
    using Action = std::function<void()>;
    // A step of the job: it gets the job's settings and passes them on to what it calls.
    using JobStep = std::function<bool(const JobSettings& job)>;

    // Initialisation.
    Step InitDirectDraw;
    Step InitEngineWindows; // playback window, progress strip and playback bar
    Step InitPicCompress;
    Step InitDmmTimer;

    // Preparation.
    Step InitQvxSlideViewer;
    Step InitChapterIndex;
    Step InitWaveUnit;
    Step InitDvdButton;
    Step InitPptEncoder;

    // The conversion job, on the job thread. EnCodeSlide and CreateSlideIndex work on the
    // presentation the job has selected.
    JobStep InitMplexMpeg;
    JobStep InitAudioLib;
    JobStep PrepareJobSound;
    JobStep ConvertAllWavAudio2Mp2;
    std::function<bool(const char16_t* file)> LoadBackgroundFile;
    JobStep EnCodeSlide;
    JobStep CreateSlideIndex;
    JobStep DirAdeauthor;
    Action ReleaseEncoder;

    // Capture of the current presentation into its frame file (CM_CON_GETAVI, CreateTempFile).
    // True when the capture started; its end arrives as CM_CAPTURE_END.
    Step StartCapture;
    Step StartCaptureHook;  // CM_CAPTURE_BEGIN
    Action StopCaptureHook; // CM_CAPTURE_STOP
    std::function<bool(const char16_t* path, int32_t* slides, int32_t* width, int32_t* height)>
        CheckPowerPointFile;

    // Teardown, in this order.
    Action ExitPptEncoder;
    Action ExitDvdButton;
    Action ExitFrameReader;
    Action ExitSlideViewer;
    Action ExitDmmTimer;
    Action ExitPicCompress;
    Action ExitDirectDraw;
    Action ExitEngineWindows;

    // Every entry back to the subsystem's implementation.
    void reset();
};

Stages& stages();

} // namespace rendorix
