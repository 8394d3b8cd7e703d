#include "show/PlayPpt.h"

#include "base/Engine.h"
#include "base/EngineError.h"
#include "base/EngineLog.h"
#include "base/HostEvents.h"
#include "base/PptObjects.h"
#include "show/FrameToAvi.h"
#include "show/PptAnalysis.h"
#include "show/PptConsole.h"
#include "show/Tavrik.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <thread>

namespace rendorix {

namespace {
constexpr int64_t kTickMs = 1000;
constexpr int64_t kFirstDecisionMs = 100;
// More click steps than any real slide has: a show that stands still must not run for ever.
constexpr int32_t kMaxBuildsPerSlide = 500;
constexpr int32_t kStalledSteps = 3;
constexpr int kShowAttempts = 3;
// After its effects a build ends once the picture has been still this long: the proof that
// nothing more comes. The frames of that wait are not kept (trailing repeats are dropped).
constexpr int64_t kStillMs = 280;
constexpr int64_t kLongStillMs = 1000;
constexpr int64_t kStillPollMs = 20;
} // namespace

int32_t buildCountdown(const TSlide& slide, int32_t buildIndex) {
    if (buildIndex == 0)
        return slide.nAnimSeconds + 12;
    return slide.bClickBuilds ? 11 : 10;
}

int64_t expectedBuildMs(StepLength length, int32_t countdown, bool firstOfShow) {
    switch (length.kind) {
    case StepLength::Kind::Known:
        return std::llround(length.seconds * 1000.0) + (firstOfShow ? kLongStillMs : kStillMs) + kStillPollMs;
    case StepLength::Kind::Unknown:
        return kLongStillMs + kStillPollMs;
    case StepLength::Kind::Endless:
        // Ends once a second passed without a change below 9: after about countdown - 8 ticks.
        return kFirstDecisionMs + std::max<int64_t>(1, countdown - 8) * kTickMs;
    }
    return kLongStillMs;
}

namespace {

// The watchdog alone: used for builds that loop or repeat until stopped.
BuildEnd waitByCountdown(BuildLoopIo& io, int32_t countdown, int64_t& nextTickMs,
                         std::atomic<int32_t>& cancel) {
    const int64_t deadline = io.now() + kFirstDecisionMs;
    while (true) {
        if (cancel)
            return BuildEnd::Failed;
        if (auto message = io.waitMessage(nextTickMs)) {
            if (message->message == TM_NEXT_BUILD) {
                if (countdown < 10)
                    countdown = 10;
            } else if (message->message == TM_CAPTURE_FAILED) {
                cancel = 2;
                return BuildEnd::Failed;
            }
            continue;
        }
        const int64_t now = io.now();
        if (io.waiting)
            io.waiting(now - (deadline - kFirstDecisionMs));
        if (now < nextTickMs)
            continue;
        // A tick that came late does not count twice.
        while (nextTickMs <= now)
            nextTickMs += kTickMs;
        if (now < deadline)
            continue;
        const bool changed = io.takeChanged();
        const bool wasLast = countdown == 1;
        --countdown;
        if (wasLast || (!changed && countdown < 9))
            return BuildEnd::Finished;
    }
}

} // namespace

BuildEnd waitForBuildEnd(BuildLoopIo& io, int32_t countdown, StepLength length, int64_t& nextTickMs,
                         std::atomic<int32_t>& cancel, bool firstOfShow) {
    if (length.kind == StepLength::Kind::Endless)
        return waitByCountdown(io, countdown, nextTickMs, cancel);
    const bool known = length.kind == StepLength::Kind::Known;
    const int64_t start = io.now();
    const int64_t effectsEnd = start + (known ? std::llround(length.seconds * 1000.0) : 0);
    int64_t lastChange = start;
    bool changedAtAll = false;
    int64_t nextPoll = start + kStillPollMs;
    while (true) {
        if (cancel)
            return BuildEnd::Failed;
        if (auto message = io.waitMessage(std::min(nextPoll, nextTickMs))) {
            if (message->message == TM_NEXT_BUILD) {
                // The show started something by itself: the build goes on.
                if (countdown < 10)
                    countdown = 10;
                lastChange = io.now();
                changedAtAll = true;
            } else if (message->message == TM_CAPTURE_FAILED) {
                cancel = 2;
                return BuildEnd::Failed;
            }
            continue;
        }
        const int64_t now = io.now();
        if (io.waiting)
            io.waiting(now - start);
        if (now >= nextPoll) {
            nextPoll = now + kStillPollMs;
            if (io.takeChanged()) {
                lastChange = now;
                changedAtAll = true;
            }
            // A step that has shown nothing yet may still be on its way (the office prepares a
            // slide before its transition starts), and one of unknown length may pause between
            // effects: both need the longer proof. So does the show's first step, whose changes
            // may be the black screen the show starts from rather than its first slide.
            const int64_t still = known && changedAtAll && !firstOfShow ? kStillMs : kLongStillMs;
            if (now >= effectsEnd && now - lastChange >= still)
                return BuildEnd::Finished;
        }
        if (now >= nextTickMs) {
            while (nextTickMs <= now)
                nextTickMs += kTickMs;
            // The watchdog counts only once the effects should have ended: a picture that never
            // settles (an animated picture, a loop the tree does not show) still ends.
            if (now >= effectsEnd && --countdown <= 0)
                return BuildEnd::Finished;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The slide check

namespace {

void stretchSlide(TSlide& slide) {
    TBuildList& builds = *slide.lpBuildList;
    const int32_t count = builds.nCount;
    int32_t deficit = slide.nMinFrames - slide.nTotalFrames;
    const int32_t average = slide.nMinFrames / count;
    int32_t belowCount = 0, belowFrames = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (builds.ppItems[i]->nPlay < average) {
            ++belowCount;
            belowFrames += builds.ppItems[i]->nPlay;
        }
    }
    if (belowCount > 0) {
        const int32_t target = (deficit + belowFrames) / belowCount;
        for (int32_t i = 0; i < count && deficit > 0; ++i) {
            TBuild& b = *builds.ppItems[i];
            if (b.nPlay < average && b.nPlay < target) {
                deficit -= target - b.nPlay;
                b.nPlay = target;
            }
        }
    }
    while (deficit > 0) {
        int32_t shortest = count - 1;
        for (int32_t i = count - 1; i >= 0; --i)
            if (builds.ppItems[i]->nPlay < builds.ppItems[shortest]->nPlay)
                shortest = i;
        ++builds.ppItems[shortest]->nPlay;
        --deficit;
    }
}

} // namespace

void CheckSlides(TSlideList& slides) {
    for (int32_t s = slides.nCount - 1; s >= 0; --s) {
        TSlide& slide = *slides.ppItems[s];
        TBuildList& builds = *slide.lpBuildList;
        slide.nTotalFrames = 0;
        for (int32_t b = builds.nCount - 1; b >= 0; --b) {
            TBuild& build = *builds.ppItems[b];
            // A build that goes keeps its sound in the build before it, unless that has its own,
            // and so does its stopping of the sounds before it; a movie after it plays after
            // the build it joins.
            const auto keepSound = [&] {
                TBuild& previous = *builds.ppItems[b - 1];
                previous.bVideoAfter |= build.bVideoAfter;
                if (!isSet(previous.szAudioFile)) {
                    copyText(previous.szAudioFile, textOf(build.szAudioFile));
                    previous.bStopsSounds |= build.bStopsSounds;
                }
            };
            if (build.nAnimation == 0) {
                if (b > 0)
                    keepSound();
                destroy(listRemove(builds, b));
            } else if (b > 0 && build.nAnimation < 10) {
                builds.ppItems[b - 1]->nAnimation += build.nAnimation;
                keepSound();
                destroy(listRemove(builds, b));
            } else {
                build.nPlay = build.nAnimation;
                slide.nTotalFrames += build.nAnimation;
            }
        }
        if (slide.nTotalFrames == 0) {
            destroy(listRemove(slides, s));
            continue;
        }
        if (slide.nTotalFrames >= slide.nMinFrames)
            slide.nMinFrames = slide.nTotalFrames;
        else
            stretchSlide(slide);
    }
}

void DumpSlides(const TSlideList& slides) {
    for (int32_t s = 0; s < slides.nCount; ++s) {
        const TSlide& slide = *slides.ppItems[s];
        RX_LOG("Slde%d:Build=%d, Video:%s", s, slide.lpBuildList->nCount,
               toUtf8(textOf(slide.szVideoFile)).c_str());
        for (int32_t b = 0; b < slide.lpBuildList->nCount; ++b) {
            const TBuild& build = *slide.lpBuildList->ppItems[b];
            RX_LOG("\t%d.Animation[%4d], Play[%4d], Start[%4d], Position:%lld, Audio:%s", b, build.nAnimation,
                   build.nPlay, 0, (long long)build.liStartPosition,
                   toUtf8(textOf(build.szAudioFile)).c_str());
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The capture thread

namespace {

std::thread& captureThread() {
    static std::thread thread;
    return thread;
}

struct ShowCursor {
    TSlideList* slides = nullptr;
    int32_t position = 1; // 1-based slide in the show
    TSlide* slide = nullptr;
    TBuild* build = nullptr;
    int32_t buildIndex = 0;
    int32_t stalledSteps = 0; // later builds in a row in which nothing changed
};

enum class ShowStep { Moved, Ended, Failed, Broken };

// Closes the finished build in the frame file, moves the show on and makes the build it
// stands on current.
ShowStep GetShowPosition(ShowCursor& c) {
    auto& console = PptConsole::instance();
    int64_t nextStart = 0;
    {
        std::lock_guard lock(frameMutex());
        FrameCapture* capture = currentFrameCapture();
        if (!capture)
            throw TextException("ERROR !!");
        nextStart = capture->closeBuild(*c.build);
    }
    // A click step in which nothing changed at all. The office may let one pass (an effect on
    // something not visible); several in a row mean the show stands still, and it goes on by
    // a whole slide so that the capture still ends.
    c.stalledSteps = c.buildIndex > 0 && c.build->nAnimation == 0 ? c.stalledSteps + 1 : 0;
    const bool stalled = c.stalledSteps >= kStalledSteps;
    if (stalled) {
        RX_LOG("Nothing changed in slide %d for %d builds; moving to the next slide. The show: %s.",
               c.position, c.stalledSteps, console.showState().c_str());
        c.stalledSteps = 0;
        if (c.position == c.slides->nCount) {
            RX_LOG("The end of the show was detected (nothing left on the last slide).");
            return ShowStep::Ended;
        }
    }
    const uint32_t endedBefore = console.slidesEnded();
    const uint32_t startedBefore = console.slidesStarted();
    if (!console.NextBuild(stalled, c.buildIndex + 1 >= console.stepCount(c.position)))
        return ShowStep::Failed;
    // A show that drops click steps ends the run, to be started over.
    if (console.clicksDropped())
        return ShowStep::Broken;
    int32_t position = console.CurrentShowPosition();
    if (position == c.position && position > 0) {
        // A slide that ended without another one starting is the show's closing page, reached
        // from the last slide or earlier (the slides after it hidden). The office reports the
        // last slide shown as its position; its events, and the next slide's position, may
        // trail the call a little.
        const auto waitFor = [](auto&& done, int steps) {
            for (int i = 0; i < steps && !done(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            return done();
        };
        if (waitFor([&] { return console.slidesEnded() != endedBefore; }, 10)) {
            if (!waitFor([&] { return console.slidesStarted() != startedBefore; }, 20)) {
                RX_LOG("The end of the show was detected (closing page).");
                return ShowStep::Ended;
            }
            waitFor([&] { return (position = console.CurrentShowPosition()) != c.position; }, 30);
        }
        if (position == c.position && stalled) {
            RX_LOG("The end of the show was detected (slide %d does not move on).", position);
            return ShowStep::Ended;
        }
    }
    if (position < 0)
        return ShowStep::Failed;
    if (position == 0 || position < c.position || position > c.slides->nCount) {
        RX_LOG("The end of the show was detected (position %d).", position);
        return ShowStep::Ended;
    }
    if (position == c.position && c.buildIndex + 1 >= kMaxBuildsPerSlide) {
        RX_LOG("The show does not move on from slide %d; the capture is stopped.", position);
        return ShowStep::Failed;
    }
    std::lock_guard lock(frameMutex());
    if (position == c.position) {
        // The movie this click starts plays where the click comes, after the build before it.
        if (console.stepStartsMovie(position, c.buildIndex + 1))
            c.build->bVideoAfter = 1;
        c.build = newBuild(*c.slide->lpBuildList);
        ++c.buildIndex;
        // The sound this click starts belongs to its build.
        if (const std::string sound = console.stepSound(position, c.buildIndex); !sound.empty())
            copyText(c.build->szAudioFile, sound);
        c.build->bStopsSounds = console.stepStopsSounds(position, c.buildIndex) ? 1 : 0;
    } else {
        c.position = position;
        c.stalledSteps = 0;
        c.slide = c.slides->ppItems[position - 1];
        c.build = c.slide->lpBuildList->ppItems[0];
        c.buildIndex = 0;
    }
    c.build->liStartPosition = nextStart;
    return ShowStep::Moved;
}

// The show's window is mapped a little after the show reports that it runs.
bool waitForShowWindow() {
    for (int i = 0; i < 100; ++i) {
        if (TavrikFindShowWindow() != 0)
            return true;
        if (engine().bCancel)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

enum class ShowRun { Captured, Failed, Broken };

ShowAccount& showAccount() {
    static ShowAccount account;
    return account;
}

void countBuild(const StepLength& length) {
    ShowAccount& a = showAccount();
    ++a.builds;
    if (length.kind == StepLength::Kind::Known)
        a.ownSeconds += length.seconds;
    else
        ++(length.kind == StepLength::Kind::Endless ? a.endless : a.unknown);
}

// The capture's step of the job. Its range is the show's expected capture time in tenths of a
// second, build by build as the analysis timed them, so the bar moves with the show rather than
// jumping from slide to slide. A show started over in a new office does not move the bar back.
// Outside a job (a preview's capture) the host hears the slide position as before.
class CaptureProgress {
public:
    void reset() { *this = CaptureProgress{}; }

    bool begin(const TSlideList& slides, const PptConsole& console) {
        m_inJob = engine().jobRunning;
        m_slides = slides.nCount;
        m_starts.assign(size_t(slides.nCount), {});
        int64_t at = 0;
        for (int32_t s = 0; s < slides.nCount; ++s) {
            const TSlide& slide = *slides.ppItems[s];
            for (int32_t b = 0; b < console.stepCount(s + 1); ++b) {
                m_starts[size_t(s)].push_back(at);
                at +=
                    expectedBuildMs(console.stepLength(s + 1, b), buildCountdown(slide, b), s == 0 && b == 0);
            }
        }
        m_endMs = std::max<int64_t>(at, 100);
        if (!m_inJob || m_stepSent)
            return true;
        m_stepSent = true;
        return SetRunMessageEx(range(), ht_slide_of, {int64_t(1), int64_t(m_slides)});
    }

    // A build starts: its text and the position where the show expects it.
    bool buildStarts(int32_t position, int32_t buildIndex) {
        if (!m_inJob)
            return buildIndex != 0 || SendSubProgress(position);
        m_buildStart = startOf(position, buildIndex);
        m_buildEnd = startOf(position, buildIndex + 1);
        if (m_buildEnd <= m_buildStart)
            m_buildEnd = position < m_slides ? startOf(position + 1, 0) : m_endMs;
        m_lastReport = -1;
        if (buildIndex == 0)
            hostEvents().captureSlide(position, m_slides);
        const std::u16string text =
            buildIndex == 0
                ? formatHint(hintText(ht_slide_of), {int64_t(position), int64_t(m_slides)}, 256)
                : formatHint(hintText(ht_slide_build), {int64_t(position), int64_t(buildIndex + 1)}, 256);
        return SendSubProgress(reach(m_buildStart), text);
    }

    // Between builds' starts the bar follows the clock, up to where the next build should start.
    void waiting(int64_t elapsedMs) {
        if (!m_inJob || (m_lastReport >= 0 && elapsedMs - m_lastReport < kReportMs))
            return;
        m_lastReport = elapsedMs;
        const int64_t at = std::min(m_buildStart + elapsedMs, std::max(m_buildStart, m_buildEnd - 100));
        if (tenths(at) > m_reached)
            SendSubProgress(reach(at));
    }

    bool ended() { return !m_inJob || SendSubProgress(reach(m_endMs)); }

private:
    static constexpr int64_t kReportMs = 500;

    int32_t range() const { return tenths(m_endMs); }
    static int32_t tenths(int64_t ms) { return int32_t(std::max<int64_t>(1, ms / 100)); }
    int64_t startOf(int32_t position, int32_t buildIndex) const {
        if (position < 1 || position > m_slides)
            return m_endMs;
        const auto& starts = m_starts[size_t(position - 1)];
        if (size_t(buildIndex) < starts.size())
            return starts[size_t(buildIndex)];
        // More builds than the analysis counted: they share the end of the slide.
        return position < m_slides ? startOf(position + 1, 0) : m_endMs;
    }
    int32_t reach(int64_t ms) {
        m_reached = std::max(m_reached, std::min(tenths(ms), range()));
        return m_reached;
    }

    bool m_inJob = false;
    bool m_stepSent = false;
    int32_t m_slides = 0;
    std::vector<std::vector<int64_t>> m_starts;
    int64_t m_endMs = 100;
    int64_t m_buildStart = 0, m_buildEnd = 0;
    int64_t m_lastReport = -1;
    int32_t m_reached = 0;
};

CaptureProgress& captureProgress() {
    static CaptureProgress progress;
    return progress;
}

ShowRun runShow(TPowerPoint& ppt) {
    auto& e = engine();
    auto& console = PptConsole::instance();
    ShowCursor c;
    c.slides = ppt.lpSlideList;
    if (!c.slides || c.slides->nCount == 0)
        return ShowRun::Failed;
    c.slide = c.slides->ppItems[0];
    c.build = c.slide->lpBuildList->ppItems[0];
    showAccount() = {};
    if (!console.RestartShowOnBlack())
        return ShowRun::Failed;
    if (FrameCapture* capture = currentFrameCapture())
        c.build->liStartPosition = capture->nextBuildPosition();
    if (!console.ShowFirstSlide())
        return ShowRun::Failed;

    auto& queue = captureThreadMessages();
    BuildLoopIo io;
    io.now = steadyMs;
    io.waitMessage = [&queue](int64_t until) -> std::optional<ThreadMessage> {
        const int64_t left = until - steadyMs();
        return queue.take(std::chrono::milliseconds(std::max<int64_t>(0, left)));
    };
    io.takeChanged = [] { return TavrikRecordOf().changedForCapture.exchange(0) != 0 || TavrikRecheck(); };
    CaptureProgress& progress = captureProgress();
    io.waiting = [&progress](int64_t elapsedMs) { progress.waiting(elapsedMs); };
    if (!progress.begin(*c.slides, console))
        return ShowRun::Failed;
    int64_t nextTick = steadyMs() + kTickMs;
    const int32_t count = c.slides->nCount;
    while (true) {
        if (c.buildIndex == 0) {
            SetRunMessage(ht_slide_of, {int64_t(c.position), int64_t(count)});
            sendMain(CM_PROGRESS_STEP, 2);
        } else {
            SetRunMessage(ht_slide_build, {int64_t(c.position), int64_t(c.buildIndex + 1)});
        }
        // The host's cancel: nothing can press Escape on the private display.
        if (!progress.buildStarts(c.position, c.buildIndex))
            return ShowRun::Failed;
        const StepLength length = console.stepLength(c.position, c.buildIndex);
        console.setCaptureLoopActive(true);
        const bool firstOfShow = c.position == 1 && c.buildIndex == 0;
        const BuildEnd end = waitForBuildEnd(io, buildCountdown(*c.slide, c.buildIndex), length, nextTick,
                                             e.bCancel, firstOfShow);
        console.setCaptureLoopActive(false);
        countBuild(length);
        if (end == BuildEnd::Failed)
            return ShowRun::Failed;
        switch (GetShowPosition(c)) {
        case ShowStep::Moved:
            break;
        case ShowStep::Ended:
            return progress.ended() ? ShowRun::Captured : ShowRun::Failed;
        case ShowStep::Failed:
            return ShowRun::Failed;
        case ShowStep::Broken:
            return ShowRun::Broken;
        }
    }
}

} // namespace

void ThreadProcPlayPpt() {
    auto& e = engine();
    auto& console = PptConsole::instance();
    int32_t result = -1;
    try {
        // UNO needs no per-thread set-up for a remote bridge: every call here is a remote call.
        captureThreadMessages().clear();
        captureProgress().reset();
        TPowerPoint* ppt = e.para.lpPowerPoint;
        if (!ppt)
            throw TextException("ERROR !!");
        const std::filesystem::path file(toUtf8(textOf(ppt->szFile)));
        std::error_code ec;
        // A show that stops answering clicks is started over in a new office; one that keeps
        // doing so fails the capture rather than give a video without its click steps.
        for (int attempt = 1; attempt <= kShowAttempts && result != 0; ++attempt) {
            if (!std::filesystem::is_regular_file(file, ec)) {
                RX_LOG("File\"%s\" not exists !", file.c_str());
                break;
            }
            if (!console.OpenPresentation() || !console.StartSlideShow()) {
                if (e.bCancel)
                    RX_LOG("Canceled By User On OpenPresentation .");
                else
                    RX_LOG("Faild to OpenPresentation ...");
                break;
            }
            if (!waitForShowWindow()) {
                RX_LOG("Faild to OpenPresentation ... (the show window did not appear)");
                break;
            }
            if (sendMain(CM_CAPTURE_BEGIN) == 0) {
                RX_LOG("FAILED on SendMessage(g_hwndMain, CM_CAPTURE_BEGIN, 0, 0)");
                break;
            }
            const ShowRun run = runShow(*ppt);
            sendMain(CM_CAPTURE_STOP);
            console.ClosePresentation();
            if (run == ShowRun::Broken && attempt == kShowAttempts) {
                RX_LOG("The show dropped click steps in %d offices in a row; the capture stops.",
                       kShowAttempts);
                break;
            }
            if (run == ShowRun::Broken && !e.bCancel) {
                RX_LOG("The show stopped taking click steps; the capture starts over in a new office.");
                console.endOffice();
                listClear(*ppt->lpSlideList);
                if (!ReadyToAvi()) {
                    RX_FAILED("ReadyToAvi()");
                    break;
                }
                continue;
            }
            if (run != ShowRun::Captured || e.bCancel)
                break;
            SetRunMessage(ht_checking);
            RX_LOG("==============================");
            DumpSlides(*ppt->lpSlideList);
            CheckSlides(*ppt->lpSlideList);
            RX_LOG(">>>>>>>>>>>>>>>>>>>>>>>>>>>>>>");
            DumpSlides(*ppt->lpSlideList);
            RX_LOG("==============================");
            checkButtons(*ppt);
            RX_LOG("CheckSlideButton finish .");
            result = 0;
        }
    } catch (const std::exception& ex) {
        RX_LOG("Exception in ThreadProcPlayPpt: %s", ex.what());
    }
    // A second show in the same office ignores every move, so each capture gets a fresh one.
    console.endOffice();
    if (result != RENDORIX_JOB_SUCCESS && e.bCancel == 1)
        result = RENDORIX_JOB_CANCELED;
    sendMain(CM_CAPTURE_END, result);
}

bool StartCapture() {
    auto& e = engine();
    JoinCaptureThread();
    if (!ReadyToAvi()) {
        RX_FAILED("ReadyToAvi()");
        return false;
    }
    SetRunMessage(ht_busy);
    hostEvents().showMainWindow(true);
    try {
        captureThread() = std::thread(ThreadProcPlayPpt);
    } catch (const std::system_error& ex) {
        RX_LOG("Faild to create thread (%d) ThreadProcPlayPpt.", ex.code().value());
        if (e.para.lpPowerPoint)
            closePlayFile(*e.para.lpPowerPoint);
        return false;
    }
    return true;
}

bool StartCaptureHook() {
    auto& p = g_para();
    auto& record = TavrikRecordOf();
    record.hwndMain = engine().dispatcher.get();
    record.window = TavrikFindShowWindow();
    record.nWidthSlide = p.nWidthSlide;
    record.nHeightSlide = p.nHeightSlide;
    hostEvents().showMainWindow(true);
    if (!TavrikStart()) {
        RX_FAILED("InitTavrik()");
        return false;
    }
    setCaptureSource({record.picture.data(), &record.changedForProducer});
    if (!BeginAvi()) {
        RX_FAILED("BeginAvi()");
        TavrikStop();
        return false;
    }
    return true;
}

void StopCaptureHook() {
    TavrikStop();
    EndAvi();
}

ShowAccount lastShowAccount() {
    return showAccount();
}

void JoinCaptureThread() {
    auto& thread = captureThread();
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
        thread.join();
}

} // namespace rendorix
