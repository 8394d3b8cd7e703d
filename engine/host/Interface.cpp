// The engine's exports: initialisation, set-up, the presentation list, preview control and
// the notification protocol.
#include "base/Dispatcher.h"
#include "base/Engine.h"
#include "base/EngineError.h"
#include "base/EngineLog.h"
#include "base/Hints.h"
#include "base/HostEvents.h"
#include "base/PptObjects.h"
#include "base/SpeakerNotes.h"
#include "base/WorkFiles.h"
#include "disc/DirAdeAuthor.h"
#include "encode/Avi2Mpeg.h"
#include "encode/Mp4File.h"
#include "encode/SoundFormat.h"
#include "host/JobStart.h"
#include "host/Stages.h"
#include "narration/NarrationCapture.h"
#include "preview/MusicPreview.h"
#include "preview/PlayWindow.h"
#include "preview/SlideViewer.h"
#include "show/FrameToAvi.h"
#include "show/PlayPpt.h"
#include "show/PptConsole.h"

#include <QCoreApplication>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <initializer_list>
#include <utility>

namespace rendorix {

// ---------------------------------------------------------------------------------------------
// Engine state

void AutoResetEvent::set() {
    {
        // The flag changes under the mutex, so a waiter cannot test it, find it clear and fall
        // asleep past the notification. It stays set until a wait takes it: a set that comes
        // before the wait is not lost, and two sets before one wait count as one.
        std::lock_guard lock(m_mutex);
        m_signalled = true;
    }
    m_cv.notify_one();
}

// True when signalled, false when abandoned. The signal wins when both hold, and taking it clears
// the flag, so the next wait needs a new set.
bool AutoResetEvent::wait(const std::atomic<bool>& abandon) {
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [&] { return m_signalled || abandon.load(); });
    bool got = m_signalled;
    m_signalled = false;
    return got;
}

void AutoResetEvent::wake() {
    { std::lock_guard lock(m_mutex); }
    // The caller raises the abandon flag before calling wake, and that flag is not guarded by the
    // mutex. Taking and dropping the lock first means that a waiter which had just read the flag
    // as false is asleep by now and hears this notification.
    m_cv.notify_all();
}

// One state for the whole process, built at the first call; C++ runs that construction once even
// when several threads arrive together.
EngineState& engine() {
    static EngineState state;
    return state;
}

namespace {

// The pointer is loaded once into a local, so a callback cleared by another thread between the
// test and the call cannot turn into a call through null.
intptr_t forwardToHost(uint32_t message, intptr_t wParam, intptr_t lParam) {
    RendorixNotifyCallback callback = engine().callback.load();
    // Without a listener nobody can cancel, so the work goes on.
    if (!callback)
        return 1;
    return callback(message, wParam, lParam);
}

// Answers 1 without starting anything when the presentation already has its frame file; no capture
// end follows in that case. The job skips such presentations before asking, as it would otherwise
// wait for an end that does not come.
int32_t startCaptureOfCurrent() {
    auto& e = engine();
    TPowerPoint* ppt = e.para.lpPowerPoint;
    if (!ppt)
        return 0;
    if (ppt->hFilePlay)
        return 1;
    e.bCancel = 0;
    // Any value but success will do here: the result stays a failure until CM_CAPTURE_END stores
    // the real one.
    e.captureResult = -2;
    return stages().StartCapture() ? 1 : 0;
}

// The main window procedure.
intptr_t mainProcedure(uint32_t message, intptr_t wParam, intptr_t lParam) {
    auto& e = engine();
    // What a case returns is what the sender gets back from sendMain. For forwarded messages that
    // is the host's own answer, and the progress steps read 0 as a cancel.
    switch (message) {
    case CM_CAPTURE_BEGIN:
        return stages().StartCaptureHook() ? 1 : 0;
    case CM_CAPTURE_STOP:
        stages().StopCaptureHook();
        return 0;
    case CM_CAPTURE_END:
        stages().StopCaptureHook();
        // A result other than 0 means the capture did not succeed. Since hFilePlay is what marks a
        // presentation as captured, its play file is closed here.
        if (wParam != 0 && e.para.lpPowerPoint)
            closePlayFile(*e.para.lpPowerPoint);
        RX_LOG("Get avi file exit [%d].", int(wParam));
        // In a job the host is not told: the job's thread is blocked on the event in
        // captureMissing. The result is stored before the event is set, because the thread reads
        // it as soon as it wakes. Outside a job the end goes to the host.
        if (e.jobRunning) {
            e.captureResult = int32_t(wParam);
            e.captureEvent.set();
            return 0;
        }
        hostEvents().showMainWindow(false);
        return forwardToHost(message, wParam, lParam);
    case CM_PROGRESS_STEP:
        hostEvents().progressStep(int32_t(wParam));
        return 0;
    case CM_ACTIVATE:
        return 0;
    case CM_CON_GETAVI:
        return startCaptureOfCurrent();
    case CM_SLIDE_CHANGED:
    case CM_SLIDE_PLAY_END:
    case CM_FULLSCREEN_END:
    case CM_ENCODE_PPT:
    case CM_ENCODE_TOTAL_P:
    case CM_ENCODE_STEP:
    case CM_ENCODE_SUB_P:
    case CM_MUSIC_END:
    case CM_MUSIC_ERROR:
    case CM_MEDIA_LEFT_OUT:
    case CM_CAPTURE_PICTURE:
    case CM_CAPTURE_SLIDE:
        return forwardToHost(message, wParam, lParam);
    case CM_ENCODE_END:
        // The engine is torn down before the host hears of the end, so the presentation records
        // are already destroyed when the callback runs, and the callback may call InitEngine for
        // another job.
        teardown();
        return forwardToHost(message, wParam, lParam);
    case CM_AUDIONOTIFY:
        return runMusicCommand(wParam, lParam);
    case CM_ESCAPE:
        // Raises the flag and nothing more; running work ends when it next looks at it.
        e.bCancel = 1;
        return 0;
    default:
        return 0;
    }
}

// Linux keeps a link to the running program at /proc/self/exe. When it cannot be read, the current
// folder stands in.
std::filesystem::path programFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path(ec) : exe.parent_path();
}

// Makes the folders one level at a time: for /a/b/c it looks at /, /a, /a/b and /a/b/c and creates
// those not there. Levels already made stay when a later one fails.
bool createPath(const char16_t* text) {
    std::filesystem::path target(toUtf8(textOf(text)));
    if (target.empty()) {
        RX_LOG("Create path faild: %s !", "(empty)");
        return false;
    }
    std::filesystem::path level;
    for (const auto& part : target) {
        level /= part;
        std::error_code ec;
        if (std::filesystem::is_directory(level, ec))
            continue;
        // create_directory also answers false when the folder exists, so a second look accepts one
        // that somebody else made since the test above.
        if (!std::filesystem::create_directory(level, ec) && !std::filesystem::is_directory(level)) {
            RX_LOG("Create path faild: %s !", level.c_str());
            return false;
        }
    }
    return true;
}

// Throws when no presentation is selected, so it belongs inside a guarded call, as its callers
// have it.
TSlide* currentSlide() {
    TPowerPoint* ppt = g_para().lpPowerPoint;
    if (!ppt)
        throw TextException("ERROR !!");
    return listGet(*ppt->lpSlideList, ppt->nCurSlide);
}

// Copies as much of `value` as fits with its terminator; the answer is the whole length, so a
// host can ask again with room enough.
int32_t copyOut(const std::u16string& value, char16_t* text, int32_t capacity) {
    if (text && capacity > 0) {
        // With capacity 4 the text "hello" is cut to "hel" and its terminator, and the answer is
        // 5; the host then needs room for 6. A null text just asks for the length.
        const size_t n = std::min(value.size(), size_t(capacity - 1));
        std::copy_n(value.data(), n, text);
        text[n] = 0;
    }
    return int32_t(value.size());
}

// Where a box reaching 24 pixels right and down from the point lies: 0 wholly inside the slide
// area, 2 wholly clear of it, 1 across or touching its edge. With the area from 36 to 684 across,
// a box at x 670 ends at 694 and gives 1, provided its height range meets the area.
int classifyButton(const PointF& pt, const EngineState& e, const tagParameter& p) {
    const int x = int(pt.X), y = int(pt.Y);
    const int right = e.slideOffsetX + p.nWidthSlide, bottom = e.slideOffsetY + p.nHeightSlide;
    if (!(x <= right && y <= bottom && x + 24 >= e.slideOffsetX && y + 24 >= e.slideOffsetY))
        return 2;
    if (x > e.slideOffsetX && y > e.slideOffsetY && x + 24 < right && y + 24 < bottom)
        return 0;
    return 1;
}

} // namespace

// Without a dispatcher the answer is 0, which callers take as a refusal or a cancel, so work does
// not carry on after the engine has gone.
intptr_t sendMain(uint32_t message, intptr_t wParam, intptr_t lParam) {
    auto& e = engine();
    if (!e.dispatcher)
        return 0;
    return e.dispatcher->send(message, wParam, lParam);
}

void SetRunMessage(int32_t hint, const std::vector<HintArg>& args) {
    std::u16string text = formatHint(hintText(hint), args, 256);
    RX_LOG("%s", toUtf8(text).c_str());
    hostEvents().statusText(text.c_str());
}

namespace {
// Turns an answer of 0 into a cancelled job: bCancel makes the job's end report a cancel where the
// failed stage alone would report an error.
bool hostAnswered(intptr_t answer) {
    if (answer != 0)
        return true;
    RX_LOG("Canceled !!!");
    engine().bCancel = 1;
    return false;
}
} // namespace

// Reports a step and answers false when the host cancels. Under an open covering step it becomes a
// position inside that step and is not counted as a step of its own.
bool SetRunMessageEx(int32_t steps, int32_t hint, const std::vector<HintArg>& args) {
    std::u16string text = formatHint(hintText(hint), args, 512);
    auto& e = engine();
    auto& outer = e.outerStep;
    if (outer.open) {
        RX_LOG("  [%d]%s", steps, toUtf8(text).c_str());
        // The position stops one short of the range, whose full value is left for close. With a
        // range of 3, three inner steps send 1, 2 and 2, and close sends 3.
        outer.inner = std::min(outer.inner + 1, std::max(0, outer.range - 1));
        return hostAnswered(sendMain(CM_ENCODE_SUB_P, outer.inner, 0));
    }
    RX_LOG("[%d]%s", steps, toUtf8(text).c_str());
    // The job adds this count to the steps still to come when it revises its total, so each step
    // sent must be counted here once.
    ++e.stepMessages;
    // The text is a local string, so the pointer holds just until the call returns; a host that
    // wants to keep the text must copy it.
    return hostAnswered(sendMain(CM_ENCODE_STEP, steps, reinterpret_cast<intptr_t>(text.c_str())));
}

bool SendSubProgress(int32_t position, std::u16string_view text) {
    auto& e = engine();
    // Inside a covering step the unit's own positions mean nothing to the host; the covering
    // step reports per unit.
    if (e.outerStep.open)
        return e.bCancel == 0;
    // A string view need not end in a zero, which the receiver of a plain pointer relies on, hence
    // the copy. An empty text is sent as 0 and not as a pointer.
    const std::u16string copy(text);
    return hostAnswered(
        sendMain(CM_ENCODE_SUB_P, position, copy.empty() ? 0 : reinterpret_cast<intptr_t>(copy.c_str())));
}

// Opens a covering step. When one is open already, this is reported as an inner step and the scope
// stays closed, so its own close sends nothing and the outer step keeps its range.
bool StepScope::open(int32_t range, int32_t hint, const std::vector<HintArg>& args) {
    auto& outer = engine().outerStep;
    if (outer.open || m_open)
        return SetRunMessageEx(range, hint, args);
    // Sent before the covering state is set; the other way round this step would be taken for one
    // of its own inner steps and never be counted.
    const bool answered = SetRunMessageEx(range, hint, args);
    outer = {true, std::max(1, range), 0};
    m_open = true;
    return answered;
}

bool StepScope::close() {
    if (!m_open)
        return engine().bCancel == 0;
    auto& outer = engine().outerStep;
    const int32_t range = outer.range;
    // The state is cleared before the last position goes out, so the scope is closed even when the
    // host answers with a cancel.
    outer = {};
    m_open = false;
    return hostAnswered(sendMain(CM_ENCODE_SUB_P, range, 0));
}

StepScope::~StepScope() {
    // Reached when the scope is left without close, by an exception or an early return. The host
    // gets no message, but later steps are counted as steps again.
    if (m_open)
        engine().outerStep = {};
}

// Makes one presentation current, or none for -1. During a job just the record's selection moves:
// the call then comes from the job's thread, and the preview and slide viewer are left alone.
void selectPowerPoint(int32_t index) {
    auto& e = engine();
    auto& p = e.para;
    if (!e.jobRunning)
        hostEvents().stopPreview();
    if (index == -1) {
        p.lpPowerPoint = nullptr;
        p.lpSlideList = nullptr;
        p.nCurPowerPoint = -1;
        if (!e.jobRunning)
            ClearPreview();
    } else {
        if (!p.lpPowerPointList)
            throw TextException("TList: Faild to Get.");
        // Looked up before any field is written, so a lookup that throws leaves the earlier
        // selection whole.
        TPowerPoint* ppt = listGet(*p.lpPowerPointList, index);
        p.lpPowerPoint = ppt;
        p.lpSlideList = ppt->lpSlideList;
        p.nCurPowerPoint = index;
    }
    if (e.jobRunning)
        return;
    if (index == -1) {
        ClearSlideViewer();
        sendMain(CM_SLIDE_CHANGED, -1, 0);
        return;
    }
    hostEvents().reloadSlideViewer();
    // Without a frame file there is nothing to preview yet; the host hears slide -1 until a
    // capture has made one.
    if (p.lpPowerPoint->hFilePlay) {
        GotoSlide(p.lpPowerPoint->nCurSlide);
    } else {
        ClearPreview();
        sendMain(CM_SLIDE_CHANGED, -1, 0);
    }
}

// Runs once for each start of the engine: both the job's end and ExitEngine come here, and
// tornDown turns the later call away. The dispatcher is left standing, because CM_ENCODE_END calls
// this from inside the dispatcher's own procedure.
void teardown() {
    auto& e = engine();
    if (!e.initialised || e.tornDown)
        return;
    e.tornDown = true;
    auto& s = stages();
    s.ExitPptEncoder();
    s.ExitDvdButton();
    s.ExitFrameReader();
    s.ExitFrameReader();
    s.ExitSlideViewer();
    s.ExitDmmTimer();
    s.ExitPicCompress();
    s.ExitDirectDraw();
    s.ExitEngineWindows();
    // The presentations go with the engine; their frame files are deleted with them.
    e.para.lpPowerPoint = nullptr;
    e.para.lpSlideList = nullptr;
    e.para.nCurPowerPoint = -1;
    // The selection is cleared first, so the record holds no pointer into the list while it is
    // destroyed.
    destroy(e.para.lpPowerPointList);
    e.para.lpPowerPointList = nullptr;
}

// Returns the process to its state before InitEngine. Threads are ended first, then the objects
// they use, and the plain values last.
void resetEngineForTesting() {
    auto& e = engine();
    e.shuttingDown = true;
    if (e.dispatcher)
        e.dispatcher->close();
    // Must follow shuttingDown: a job's thread waiting for a capture wakes, sees that flag and
    // gives up, without which the join below would not return.
    e.captureEvent.wake();
    if (e.jobThread.joinable())
        e.jobThread.join();
    e.bCancel = 1;
    JoinCaptureThread();
    destroy(e.para.lpPowerPointList);
    forgetAllDeckNotes();
    PptConsole::instance().shutdown();
    releaseMusicPreview();
    releaseNarrationCapture();
    e.dispatcher.reset();
    // The list has to be destroyed before this, since the fresh record overwrites the one pointer
    // to it.
    e.para = tagParameter{};
    e.bCancel = 0;
    e.jobRunning = false;
    e.captureResult = 0;
    e.shuttingDown = false;
    e.initialised = e.prepared = e.tornDown = false;
    e.setupStep = 0;
    e.nextPowerPointId = 100;
    e.canvasWidth = 720;
    e.canvasHeight = 540;
    e.videoFile = false;
    e.captions = false;
    e.captionsLanguage.clear();
    e.slideOffsetX = e.slideOffsetY = 0;
    e.verticalScale = 1.0;
    e.navButtonPlacement = 0;
    e.audioFormat = RENDORIX_AUDIO_STANDARD;
    e.jobAudioFormat = RENDORIX_AUDIO_MP2;
    e.callback = nullptr;
    e.stepMessages = 0;
    e.outerStep = {};
    workFiles().forget();
    resetHintTexts();
    stages().reset();
    EngineLog::instance().close();
}

} // namespace rendorix

using namespace rendorix;

extern "C" {

// Gives the address of the engine's own record, not a copy: what a host writes there is what the
// engine reads, and the setters below fill the same fields.
tagParameter* GetParameter(void) {
    return &g_para();
}

// Host and engine share these records as raw memory, so a different size on either side would
// shift the fields. The first difference is logged with both values and refuses the host.
int32_t CheckVersion(int32_t version, int32_t szDvdMenu, int32_t szButton, int32_t szButtonList,
                     int32_t szBuild, int32_t szBuildList, int32_t szSlide, int32_t szSlideList,
                     int32_t szPowerPoint, int32_t szPowerPointList, int32_t szParameter) {
    struct Check {
        const char* name;
        int32_t received;
        int32_t expected;
    };
    const Check checks[] = {
        {"RENDORIX_VERSION", version, RENDORIX_VERSION},
        {"sizeof(TDvdMenu)", szDvdMenu, int32_t(sizeof(TDvdMenu))},
        {"sizeof(TButton)", szButton, int32_t(sizeof(TButton))},
        {"sizeof(TButtonList)", szButtonList, int32_t(sizeof(TButtonList))},
        {"sizeof(TBuild)", szBuild, int32_t(sizeof(TBuild))},
        {"sizeof(TBuildList)", szBuildList, int32_t(sizeof(TBuildList))},
        {"sizeof(TSlide)", szSlide, int32_t(sizeof(TSlide))},
        {"sizeof(TSlideList)", szSlideList, int32_t(sizeof(TSlideList))},
        {"sizeof(TPowerPoint)", szPowerPoint, int32_t(sizeof(TPowerPoint))},
        {"sizeof(TPowerPointList)", szPowerPointList, int32_t(sizeof(TPowerPointList))},
        {"sizeof(tagParameter)", szParameter, int32_t(sizeof(tagParameter))},
    };
    for (const auto& c : checks) {
        if (c.received != c.expected) {
            RX_LOG("ERROR VERSION %s (%d, %d), FILE:%s, LINE:%d", c.name, c.received, c.expected, "Interface",
                   __LINE__);
            return 0;
        }
    }
    return 1;
}

namespace {
// What a job's end tears down and the next job needs again: the display, the windows, the
// picture compression and the frame timer.
bool startStages() {
    auto& s = stages();
    if (!s.InitDirectDraw()) {
        RX_FAILED("InitDirectDraw()");
        return false;
    }
    // The dispatcher needs the host's event loop on this thread.
    if (!QCoreApplication::instance()) {
        RX_LOG("No Qt application object: the host must create one before InitEngine.");
        RX_FAILED("InitInstance()");
        return false;
    }
    auto& e = engine();
    // A dispatcher left from the last job is used again, since teardown does not drop it. It has
    // to exist before the stages that follow can send messages.
    if (!e.dispatcher)
        e.dispatcher = std::make_unique<Dispatcher>(mainProcedure);
    if (!s.InitEngineWindows()) {
        RX_FAILED("InitInstance()");
        return false;
    }
    if (!s.InitPicCompress()) {
        RX_FAILED("InitPicCompress()");
        return false;
    }
    if (!s.InitDmmTimer()) {
        RX_FAILED("InitDmmTimer()");
        return false;
    }
    return true;
}
} // namespace

// Has three ways through: a running engine answers 1 at once, one torn down by a job's end is
// started again, and a first call also sets the program folder and opens the log.
int32_t InitEngine(void) {
    return guarded<int32_t>(0, [] {
        auto& e = engine();
        if (e.initialised && !e.tornDown)
            return 1;
        auto& p = e.para;
        if (e.initialised) {
            // A job's end tore the engine down; the host's next conversion starts it again.
            RX_LOG("The engine starts again for another job.");
            // The list and the selection are new; this path resets nothing else in the record, so
            // folders, video format and sizes carry over from the last job.
            p.lpPowerPointList = newPowerPointList();
            p.nCurPowerPoint = -1;
            if (!startStages())
                return 0;
            // Cleared after the start has succeeded: a failed restart keeps tornDown set, and the
            // next call tries this path again. Clearing prepared makes PrepareConversion run its
            // full list.
            e.tornDown = e.prepared = false;
            return 1;
        }

        // Appending an empty name gives the folder a closing separator: /opt/app becomes
        // /opt/app/.
        copyText(p.szAppPath, (programFolder() / "").string());

        const auto logFile = EngineLog::runFile();
        if (!EngineLog::instance().open(logFile)) {
            // There is no log to write to at this point, so the message goes to the error output.
            std::fprintf(stderr,
                         "Create log file faild ! \n you can't run this program on readonly disk .\n(%s)\n",
                         logFile.c_str());
            return 0;
        }
        writeLogHeader();

        p.lpPowerPointList = newPowerPointList();
        // Sets the format number alone; the frame size, rate and delay come with SetVideoFormat or
        // SetVideoFile.
        p.nVideoFormat = RENDORIX_PAL;
        p.nCurPowerPoint = -1;
        if (!startStages())
            return 0;
        e.initialised = true;
        return 1;
    });
}

void ExitEngine(void) {
    guarded<int>(0, [] {
        auto& e = engine();
        // Flag first, then the dispatcher and the wake: the waiting job tests the flag when it
        // wakes, and would go back to waiting if it were still clear.
        e.shuttingDown = true;
        e.bCancel = 1;
        if (e.dispatcher)
            e.dispatcher->close();
        e.captureEvent.wake();
        // A thread cannot join itself, so the join is left out when the call comes from the job's
        // own thread.
        if (e.jobThread.joinable() && e.jobThread.get_id() != std::this_thread::get_id())
            e.jobThread.join();
        // Waits for the join above, as the job works with the stages and presentations that go
        // away here. The log closes last so that these steps can still write to it.
        teardown();
        releaseMusicPreview();
        releaseNarrationCapture();
        e.dispatcher.reset();
        EngineLog::instance().close();
        return 0;
    });
}

int32_t PrepareConversion(void) {
    return guarded<int32_t>(0, [] {
        auto& e = engine();
        auto& s = stages();
        using Steps = std::initializer_list<std::pair<Stages::Step*, const char*>>;
        // Runs the steps in the given order and stops at the first that fails, logging its name as
        // the failure.
        const auto run = [](Steps steps) {
            for (const auto& [step, name] : steps) {
                if (!(*step)()) {
                    RX_FAILED(name);
                    return false;
                }
            }
            return true;
        };
        if (e.prepared) {
            // A host that set the job up again (the wizard after Back) may have changed the
            // folders, the video size and aspect (the encoder's pictures and the index pages'
            // layout are made for them) and the step buttons' pictures.
            if (!createPath(e.para.szTempPath) || !createPath(e.para.szDvdPath))
                return 0;
            // The encoder goes before the buttons and comes back after them, the reverse of the
            // order in which they are made.
            s.ExitPptEncoder();
            s.ExitDvdButton();
            // The slide viewer and the shared silence are not in this list: they stay as the first
            // preparation made them.
            return run({{&s.InitChapterIndex, "InitChapterIndex()"},
                        {&s.InitDvdButton, "InitDvdButton()"},
                        {&s.InitPptEncoder, "InitPptEncoder()"}})
                       ? 1
                       : 0;
        }
        RX_LOG("ReadyToAddPowerPointFile");
        if (!createPath(e.para.szTempPath) || !createPath(e.para.szDvdPath))
            return 0;
        if (!run({{&s.InitQvxSlideViewer, "InitQvxSlideViewer()"},
                  {&s.InitChapterIndex, "InitChapterIndex()"},
                  {&s.InitWaveUnit, "InitWaveUnit()"},
                  {&s.InitDvdButton, "InitDvdButton()"},
                  {&s.InitPptEncoder, "InitPptEncoder()"}}))
            return 0;
        // Set once all steps have succeeded, so a failed preparation is repeated in full at the
        // next call.
        e.prepared = true;
        return 1;
    });
}

// First of three set-up calls that must come in order: this or SetVideoFile, then SetAspect, then
// SetSlidePercent. setupStep tracks them, and calling this again starts the sequence over.
int32_t SetVideoFormat(int32_t format) {
    return guarded<int32_t>(0, [format] {
        auto& e = engine();
        auto& p = e.para;
        RX_LOG("Set video format = %d.", format);
        if (format != RENDORIX_NTSC && format != RENDORIX_PAL) {
            RX_LOG("ERRROR !!");
            throw TextException("ERROR !!!");
        }
        p.nWidthMpeg = 720;
        const bool ntsc = format == RENDORIX_NTSC;
        p.nHeightMpeg = ntsc ? 480 : 576;
        p.fFrameRate = ntsc ? 30000.0 / 1001.0 : 25.0;
        // Milliseconds per frame, the inverse of the rate: 1001 / 30 is about 33.37 for NTSC, and
        // 40 belongs to 25 frames per second.
        p.fDelay = ntsc ? 1001.0 / 30.0 : 40.0;
        p.nVideoFormat = format;
        e.videoFile = false;
        e.canvasWidth = 720;
        e.setupStep = 1;
        return 1;
    });
}

// The video-file counterpart of SetVideoFormat. All checks come before the first field is written,
// so a refusal leaves the earlier set-up as it was.
int32_t SetVideoFile(int32_t height, int32_t framesPerSecond) {
    return guarded<int32_t>(0, [=] {
        auto& e = engine();
        auto& p = e.para;
        // Its refusal is the reason the host shows: not one left from an earlier job.
        EngineLog::instance().beginJob();
        RX_LOG("Set video file = %d lines, %d frames per second.", height, framesPerSecond);
        if (!IsVideoFileHeight(height)) {
            RX_LOG("Failed to set the show display to %d lines: a video file is 720 or 1080 lines high.",
                   height);
            RX_FAILED("IsVideoFileHeight(height)");
            return 0;
        }
        if (!IsVideoFileRate(framesPerSecond)) {
            RX_LOG("Failed to set %d frames per second: a video file has 25, 30 or 60.", framesPerSecond);
            RX_FAILED("IsVideoFileRate(framesPerSecond)");
            return 0;
        }
        if (!CheckVideoFileEncoders()) {
            RX_FAILED("CheckVideoFileEncoders()");
            return 0;
        }
        // Square pixels, 16:9: the show is captured at this size, never scaled up from a disc's.
        p.nWidthMpeg = height * 16 / 9;
        // The width follows from the height: 720 lines give 1280 pixels and 1080 give 1920. At 60
        // frames per second the delay below is about 16.67 milliseconds.
        p.nHeightMpeg = height;
        p.fFrameRate = framesPerSecond;
        p.fDelay = 1000.0 / framesPerSecond;
        // The TV system only decides the sound of a disc; a video file's is AAC.
        p.nVideoFormat = RENDORIX_PAL;
        e.videoFile = true;
        e.canvasWidth = p.nWidthMpeg;
        e.setupStep = 1;
        return 1;
    });
}

// Switches captions and sets their language together; a refusal changes neither. A null or empty
// language is accepted and stored as no code.
int32_t SetCaptions(int32_t on, const char16_t* language) {
    return guarded<int32_t>(0, [=] {
        auto& e = engine();
        const std::string code = language ? toUtf8(textOf(language)) : std::string();
        RX_LOG("Set captions = %d, language \"%s\".", on, code.c_str());
        if (e.jobRunning) {
            RX_LOG("Failed to set the captions: a job is running.");
            return 0;
        }
        // "en" passes, while "EN" and "eng" are refused. The casts are needed because islower is
        // undefined for negative values, which the bytes of non-ASCII UTF-8 text can be.
        if (!code.empty() && (code.size() != 2 || !std::islower(static_cast<unsigned char>(code[0])) ||
                              !std::islower(static_cast<unsigned char>(code[1])))) {
            RX_LOG("Failed to set the captions' language \"%s\": it is a two-letter code such as en.",
                   code.c_str());
            return 0;
        }
        e.captions = on != 0;
        e.captionsLanguage = code;
        return 1;
    });
}

int32_t SetAudioFormat(int32_t format) {
    return guarded<int32_t>(0, [format] {
        auto& e = engine();
        RX_LOG("Set audio format = %d.", format);
        // The standard choice is tested apart because IsAudioFormat knows just the real formats.
        // It is stored as asked; which format it means depends on the video format.
        const bool known = format == RENDORIX_AUDIO_STANDARD || IsAudioFormat(format);
        // A running job has settled its sound already; its clips must all carry the same.
        if (!known || e.jobRunning)
            return 0;
        e.audioFormat = format;
        return 1;
    });
}

int32_t SetAspect(int32_t aspect) {
    return guarded<int32_t>(0, [aspect] {
        auto& e = engine();
        auto& p = e.para;
        RX_LOG("Set Aspect = %d.", aspect);
        // Must follow SetVideoFormat or SetVideoFile directly, whose frame size is used below. A
        // second call needs a new start of the sequence.
        if (e.setupStep != 1)
            throw TextException("ERROR !!");
        p.nAspect = aspect;
        if ((aspect == RENDORIX_ASPECT_4_3 || aspect == RENDORIX_ASPECT_16_9) && e.videoFile) {
            // The frame stays 16:9; a 4:3 slide area is pillar-boxed in it.
            e.canvasHeight = p.nHeightMpeg;
            // At 720 lines a 4:3 slide is 960 wide inside the 1280 frame.
            p.nWidthSlide = aspect == RENDORIX_ASPECT_4_3 ? p.nHeightMpeg * 4 / 3 : p.nWidthMpeg;
            p.nHeightSlide = p.nHeightMpeg;
            p.nSlidePixels = p.nWidthSlide * p.nHeightSlide;
        } else if (aspect == RENDORIX_ASPECT_4_3 || aspect == RENDORIX_ASPECT_16_9) {
            // The disc canvas has square pixels, 720 wide: 540 is three quarters of that and 405
            // nine sixteenths. verticalScale later maps this height to the lines of the MPEG
            // frame.
            e.canvasHeight = aspect == RENDORIX_ASPECT_4_3 ? 540 : 405;
            p.nWidthSlide = 720;
            p.nHeightSlide = e.canvasHeight;
            p.nSlidePixels = p.nWidthSlide * p.nHeightSlide;
        }
        e.setupStep = 2;
        return 1;
    });
}

int32_t SetSlidePercent(int32_t percent) {
    return guarded<int32_t>(0, [percent] {
        auto& e = engine();
        auto& p = e.para;
        RX_LOG("Set Percent = %d.", percent);
        // Allowed once after each SetAspect, because the size is scaled in place: a second 90
        // percent would shrink the slide to 81.
        if (e.setupStep != 2)
            throw TextException("ERROR !!");
        // At 90 percent a 720 x 540 slide becomes 648 x 486, rounded to the nearest pixel, and is
        // centred with offsets 36 and 27.
        p.nWidthSlide = int32_t(p.nWidthSlide * percent * 0.01 + 0.5);
        p.nHeightSlide = int32_t(p.nHeightSlide * percent * 0.01 + 0.5);
        p.nSlidePixels = p.nWidthSlide * p.nHeightSlide;
        e.slideOffsetX = (e.canvasWidth - p.nWidthSlide) / 2;
        e.slideOffsetY = (e.canvasHeight - p.nHeightSlide) / 2;
        // For 4:3, PAL gives 576 / 540, about 1.07, and NTSC 480 / 540, about 0.89. A video file
        // gives 1, as its canvas and frame have the same height.
        e.verticalScale = double(p.nHeightMpeg) / e.canvasHeight;
        // Reads the offsets and slide size just set, and the two button points, which must
        // therefore be in the record before this call.
        const int prev = classifyButton(p.PtPrev, e, p), next = classifyButton(p.PtNext, e, p);
        // 0 when both buttons lie inside the slide and 2 when both lie clear of it. Anything else
        // is 1, including one inside and one outside.
        e.navButtonPlacement = (prev == 0 && next == 0) ? 0 : (prev == 2 && next == 2) ? 2 : 1;
        e.setupStep = 3;
        return 1;
    });
}

// Adds a presentation without selecting it. The list owns the record, so the pointer holds until
// RemovePowerPoint or the engine's teardown destroys it. Numbers count up and are not given again
// after a removal.
TPowerPoint* AddPowerPoint(const char16_t* path) {
    return guarded<TPowerPoint*>(nullptr, [path] {
        auto& e = engine();
        if (!e.para.lpPowerPointList)
            throw TextException("ERROR !!");
        TPowerPoint* ppt = newPowerPoint(e.nextPowerPointId++, textOf(path));
        listAdd(*e.para.lpPowerPointList, ppt);
        return ppt;
    });
}

// Removes the current presentation and selects a neighbour. In A, B, C with B current, C moves
// into place 1 and is selected; with C current, B is selected before C goes.
int32_t RemovePowerPoint(void) {
    return guarded<int32_t>(0, [] {
        auto& p = g_para();
        if (!p.lpPowerPointList || p.lpPowerPointList->nCount == 0)
            return 0;
        auto& list = *p.lpPowerPointList;
        const int32_t current = p.nCurPowerPoint;
        TPowerPoint* removed = nullptr;
        if (list.nCount == 1) {
            selectPowerPoint(-1);
            removed = listRemove(list, 0);
        } else if (current == list.nCount - 1) {
            selectPowerPoint(current - 1);
            removed = listRemove(list, current);
        } else {
            removed = listRemove(list, current);
            selectPowerPoint(current);
        }
        forgetDeckNotes(removed->nID);
        // Destroyed last: selectPowerPoint stops the preview while the selection may still point
        // at this record, and the notes are found by its number.
        destroy(removed);
        return 1;
    });
}

int32_t StartCreateDvdImage(void) {
    return guarded<int32_t>(0, [] {
        auto& e = engine();
        // A finished thread stays joinable until it is joined, and assigning a new thread over a
        // joinable one ends the program.
        if (e.jobThread.joinable()) {
            if (e.jobRunning) {
                RX_LOG("A conversion is running already.");
                return 0;
            }
            e.jobThread.join();
        }
        RX_LOG("Now to CreateDvdImage ...");
        EngineLog::instance().beginJob();
        // Set before the thread starts, so a second call or an early message already finds the job
        // running. The thread clears it itself just before it reports its end.
        e.jobRunning = true;
        e.jobThread = std::thread(ThreadProcCreateDvdImage);
        return 1;
    });
}

int32_t SelectPowerPoint(int32_t index) {
    return guarded<int32_t>(0, [index] {
        selectPowerPoint(index);
        return 1;
    });
}

// Captures the current presentation outside a job. An answer of 1 means started or already
// captured; the outcome of a started capture reaches the host as CM_CAPTURE_END.
int32_t CreateTempFile(void) {
    return guarded<int32_t>(0, [] {
        EngineLog::instance().beginJob();
        return startCaptureOfCurrent();
    });
}

int32_t SetPlayMode(int32_t mode) {
    return guarded<int32_t>(0, [mode] {
        // Kept in the presentation's record as well as passed to the player. The rendorix:: prefix
        // below picks the engine's function, not this export of the same name.
        if (TPowerPoint* ppt = g_para().lpPowerPoint)
            ppt->nPlayMode = mode;
        return rendorix::SetPlayMode(mode) ? 1 : 0;
    });
}

int32_t PlaySlide(void) {
    return guarded<int32_t>(0, [] { return rendorix::PlaySlide() ? 1 : 0; });
}

// Shows a slide from its first build and tells the host. With no presentation selected it does
// nothing and still answers 1.
int32_t GotoSlide(int32_t index) {
    return guarded<int32_t>(0, [index] {
        TPowerPoint* ppt = g_para().lpPowerPoint;
        if (!ppt)
            return 1;
        // The result is dropped on purpose: the lookup stands before the assignments so that an
        // index it rejects by throwing leaves the current slide unchanged.
        listGet(*ppt->lpSlideList, index);
        ppt->nCurSlide = index;
        ppt->nCurBuild = 0;
        rendorix::ShowSlide(index);
        SelectInSlideViewer(index);
        sendMain(CM_SLIDE_CHANGED, index, 0);
        return 1;
    });
}

int32_t StopSlide(void) {
    return guarded<int32_t>(0, [] {
        hostEvents().stopPreview();
        TPowerPoint* ppt = g_para().lpPowerPoint;
        const int32_t slide = ppt ? ppt->nCurSlide : -1;
        if (ppt)
            rendorix::ShowSlide(slide);
        // Both messages go out even with nothing selected, then with slide -1, so a host that
        // waits for the end of playing is not left waiting.
        sendMain(CM_SLIDE_CHANGED, slide, 0);
        sendMain(CM_SLIDE_PLAY_END, 0, 0);
        return 1;
    });
}

int32_t UniteBuildWithPrevious(int32_t build) {
    return guarded<int32_t>(0, [build] {
        TSlide* slide = currentSlide();
        TBuildList& builds = *slide->lpBuildList;
        if (builds.nCount <= 1)
            return 0;
        // The first build has none before it, so 0 is treated like 1: both merge the second build
        // into the first.
        const int32_t index = build == 0 ? 1 : build;
        TBuild* previous = listGet(builds, index - 1);
        TBuild* merged = listGet(builds, index);
        previous->nAnimation += merged->nAnimation;
        // Frames are added together, so the slide's whole length stays the same.
        previous->nPlay += merged->nPlay;
        // The earlier build's own sound has precedence and the later one's is taken when there is
        // none. File and temp file are copied as a pair, as they describe the same sound.
        if (!isSet(previous->szAudioFile) && isSet(merged->szAudioFile)) {
            copyText(previous->szAudioFile, textOf(merged->szAudioFile));
            copyText(previous->szAudioTempFile, textOf(merged->szAudioTempFile));
        }
        destroy(listRemove(builds, index));
        return 1;
    });
}

// Sets how long a build of the current slide is held. The length is turned into whole frames, so
// the video format must be set first.
int32_t SetBuildDuration(int32_t build, uint32_t milliseconds) {
    return guarded<int32_t>(0, [build, milliseconds] {
        const double delay = g_para().fDelay;
        if (delay <= 0) {
            RX_LOG("SetBuildDuration before the video format is set.");
            return 0;
        }
        TSlide* slide = currentSlide();
        TBuild* target = listGet(*slide->lpBuildList, build);
        // Rounded to the nearest frame: 5000 milliseconds are 125 frames on PAL and 149.85, so
        // 150, on NTSC.
        const int32_t frames = int32_t(double(milliseconds) / delay + 0.5);
        // A build cannot be shorter than its animation; such a request is refused and nothing
        // changes.
        if (frames < target->nAnimation)
            return 0;
        target->nPlay = frames;
        int32_t total = 0;
        for (int32_t i = 0; i < slide->lpBuildList->nCount; ++i)
            total += slide->lpBuildList->ppItems[i]->nPlay;
        // Summed afresh over the builds so that the slide's length agrees with the new duration.
        slide->nMinFrames = total;
        return 1;
    });
}

// Null takes the listener away; messages meant for the host are then answered with 1, so work
// continues and cannot be cancelled through the callback.
void SetNotifyCallback(RendorixNotifyCallback callback) {
    engine().callback = callback;
}

void SetHintText(int32_t index, const char16_t* text) {
    guarded<int>(0, [index, text] {
        setHintText(index, textOf(text));
        return 0;
    });
}

int32_t CheckPowerPointFile(const char16_t* path, int32_t* slides, int32_t* width, int32_t* height) {
    return guarded<int32_t>(0, [=] {
        EngineLog::instance().beginJob();
        if (stages().CheckPowerPointFile(path, slides, width, height))
            return 1;
        RX_FAILED("CheckPowerPointFile()");
        return 0;
    });
}

int32_t GetSlideRecordSize(void) {
    return int32_t(sizeof(TSlide));
}

void* CreateSlideViewer(void** ground, void* parent, int32_t width, int32_t height, void* owner) {
    return guarded<void*>(nullptr, [=]() -> void* {
        // The engine's function fills in a QWidget pointer, which a void** cannot receive
        // directly, so it goes through a local. The host may pass null when it does not want the
        // ground widget.
        QWidget* made = nullptr;
        void* viewer =
            rendorix::CreateSlideViewer(&made, static_cast<QWidget*>(parent), width, height, owner);
        if (ground)
            *ground = made;
        return viewer;
    });
}

void DestroySlideViewer(void) {
    guarded<int>(0, [] {
        rendorix::DestroySlideViewer();
        return 0;
    });
}

int32_t SlideViewerIdle(void) {
    // The fallback is 1 here, unlike in the calls around it: an exception answers as idle.
    return guarded<int32_t>(1, [] { return rendorix::SlideViewerIdle() ? 1 : 0; });
}

void SlideViewerResize(void) {
    guarded<int>(0, [] {
        rendorix::SlideViewerResize();
        return 0;
    });
}

void SlideViewerFocus(void) {}

int32_t SlideViewerSetParent(void* parent) {
    return guarded<int32_t>(
        0, [parent] { return rendorix::SlideViewerSetParent(static_cast<QWidget*>(parent)) ? 1 : 0; });
}

void SlideViewerEditTitle(int32_t item) {
    guarded<int>(0, [item] {
        rendorix::SlideViewerEditTitle(item);
        return 0;
    });
}

// The painter must really be a QPainter; it crosses the interface as void*, and the cast checks
// nothing. The same holds for the widgets passed to the slide viewer calls.
int32_t DrawImageFile(void* painter, const char16_t* path, int32_t x, int32_t y, int32_t width,
                      int32_t height, int32_t mode) {
    return guarded<int32_t>(0, [=] {
        return rendorix::DrawImageFile(static_cast<QPainter*>(painter), path, x, y, width, height, mode) ? 1
                                                                                                         : 0;
    });
}

int32_t DrawImageFileFit(void* painter, const char16_t* path, int32_t width, int32_t height) {
    return guarded<int32_t>(0, [=] {
        return rendorix::DrawImageFileFit(static_cast<QPainter*>(painter), path, width, height) ? 1 : 0;
    });
}

int32_t GetImageFileSize(const char16_t* path, int32_t* width, int32_t* height) {
    return guarded<int32_t>(0, [=] { return rendorix::GetImageFileSize(path, width, height); });
}

int32_t SetLogFile(const char16_t* file) {
    return guarded<int32_t>(0, [file] {
        // Has to come before InitEngine opens the log; while a log is open its file cannot be
        // changed.
        if (EngineLog::instance().isOpen())
            return 0;
        EngineLog::setFileOverride(std::filesystem::path(toUtf8(textOf(file))));
        return 1;
    });
}

int32_t GetLogFile(char16_t* text, int32_t capacity) {
    return guarded<int32_t>(
        0, [=] { return copyOut(toUtf16(EngineLog::instance().path().string()), text, capacity); });
}

int32_t TestStream(const char16_t* file, char16_t* text, int32_t capacity) {
    return guarded<int32_t>(0, [=] {
        std::string answer;
        const bool convertible = file && TestMovie(std::filesystem::path(toUtf8(textOf(file))), answer);
        // The return value is the verdict and the text its explanation. The text's length is not
        // reported, so one longer than the buffer is cut without notice. A null file gets a
        // message of its own.
        copyOut(toUtf16(file ? answer : std::string("cannot be converted: no file named")), text, capacity);
        return convertible ? 1 : 0;
    });
}

int32_t TestDvdAuthor(const char16_t* file) {
    try {
        const std::filesystem::path path(toUtf8(textOf(file)));
        std::string error;
        const auto root = readXmlFile(path, error);
        if (!root) {
            RX_LOG("TestDvdAuthor: %s: %s", path.c_str(), error.c_str());
            return 0;
        }
        auto copy = path;
        // The copy lies beside the input: menu.xml gives menu-utf16.xml. Failing to write it is
        // logged and does not stop the authoring.
        copy.replace_filename(path.stem().string() + "-utf16.xml");
        if (!writeDiagnosticCopy(*root, copy))
            RX_LOG("TestDvdAuthor: faild to write %s", copy.c_str());
        // Authored as a job started now would author it.
        return RunDvdAuthor(currentJobSettings(), *root) == 0 ? 1 : 0;
    } catch (...) {
        logCaughtException(std::current_exception());
        return 0;
    }
}

// Gives the failure recorded in the log for the latest job or check. Ask before the next call that
// begins one, such as CreateTempFile or CheckPowerPointFile.
int32_t GetFailureReason(char16_t* text, int32_t capacity) {
    return guarded<int32_t>(0,
                            [=] { return copyOut(toUtf16(EngineLog::instance().reason()), text, capacity); });
}

} // extern "C"
