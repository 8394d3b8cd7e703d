// Engine-wide state: the parameter record, the job flags and the host's callback.
#pragma once

#include "base/Hints.h"
#include "rendorix/Rendorix.h"

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rendorix {

class Dispatcher;
struct JobSettings;

// An auto-reset event: one wait consumes one signal.
class AutoResetEvent {
public:
    void set();
    // False when `abandon` became true before the event was signalled.
    bool wait(const std::atomic<bool>& abandon);
    void wake(); // lets waiters re-check their abandon flag

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_signalled = false;
};

struct EngineState {
    tagParameter para{}; // g_para

    std::atomic<int32_t> bCancel{0};     // g_bCancel
    std::atomic<bool> jobRunning{false}; // the job flag
    std::atomic<int32_t> captureResult{0};
    AutoResetEvent captureEvent;
    std::atomic<bool> shuttingDown{false};

    bool initialised = false;
    bool prepared = false;
    bool tornDown = false;
    int32_t setupStep = 0;
    int32_t nextPowerPointId = 100;

    // Slide area inside the canvas and how the navigation buttons sit relative to it. A video
    // file's canvas is its whole frame, in square pixels; a disc's is 720 wide.
    int32_t canvasWidth = 720;
    int32_t canvasHeight = 540;
    int32_t slideOffsetX = 0;
    int32_t slideOffsetY = 0;
    double verticalScale = 1.0;
    int32_t navButtonPlacement = 0; // 0 both inside, 1 mixed, 2 both outside
    // SetVideoFile: the MPEG-file job writes H.264 and AAC in MP4 at the frame size instead.
    bool videoFile = false;
    // SetCaptions: the job's outputs carry the speaker notes as captions, in this two-letter
    // language when the host chose one.
    bool captions = false;
    std::string captionsLanguage;

    // The sound asked for by the host (RendorixAudioFormat), and the one the running job uses,
    // settled at its start from that, the TV system and the output kind.
    int32_t audioFormat = RENDORIX_AUDIO_STANDARD;
    int32_t jobAudioFormat = RENDORIX_AUDIO_MP2;

    std::atomic<RendorixNotifyCallback> callback{nullptr};
    std::unique_ptr<Dispatcher> dispatcher; // g_hwndMain
    std::thread jobThread;
    int32_t stepMessages = 0; // CM_ENCODE_STEP sent by this job
    // A step that covers the steps of the units it calls (StepScope): their steps advance its
    // sub-progress instead of counting as steps of the job.
    struct OuterStep {
        bool open = false;
        int32_t range = 0;
        int32_t inner = 0;
    } outerStep;
};

EngineState& engine();
inline tagParameter& g_para() {
    return engine().para;
}

// Sends a message to the engine's main dispatcher and returns its answer (0 when the engine
// has no dispatcher or is shutting down).
intptr_t sendMain(uint32_t message, intptr_t wParam = 0, intptr_t lParam = 0);

// Status line of the progress strip, from a hint text and its arguments.
void SetRunMessage(int32_t hint, const std::vector<HintArg>& args = {});

// Opens a progress step of `steps` sub-steps with a hint text. False when the host cancelled:
// "Canceled !!!" is logged and the cancel flag set.
bool SetRunMessageEx(int32_t steps, int32_t hint, const std::vector<HintArg>& args = {});
// Reports the position inside the current step, with a new status text when `text` is not
// empty; false when the host cancelled.
bool SendSubProgress(int32_t position, std::u16string_view text = {});

// One step of the job over work whose units open steps of their own (a page's multiplexing and
// sub-picture, each menu of the disc): the units' steps become sub-progress of this one, so the
// job's total does not depend on how many units the work turns out to have. The range is what
// the work expects; the position never passes it and reaches it when the scope closes.
class StepScope {
public:
    StepScope() = default;
    StepScope(const StepScope&) = delete;
    StepScope& operator=(const StepScope&) = delete;
    ~StepScope();
    // Sends the step; false when the host cancelled.
    bool open(int32_t range, int32_t hint, const std::vector<HintArg>& args = {});
    // The work is done: the step's bar is full. False when the host cancelled.
    bool close();

private:
    bool m_open = false;
};

// Selection, shared by the export and the job.
void selectPowerPoint(int32_t index);
void teardown();

// The job thread's body.
void ThreadProcCreateDvdImage();
int32_t AccountTotalProgress(const JobSettings& job);

// Puts the engine back to its freshly loaded state. Tests use it; the product loads once.
void resetEngineForTesting();

} // namespace rendorix
