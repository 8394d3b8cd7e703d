// The capture of one presentation: a thread drives the slide show one build at a time while the
// frame timer samples the hook's picture, decides when each build has finished by watching for
// changes, and afterwards fixes every build's frame count (the slide check).
#pragma once

#include "base/ThreadMessages.h"
#include "rendorix/Records.h"
#include "show/PptAnalysis.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

namespace rendorix {

// What the build loop waits on. The product uses the steady clock, the capture thread's queue
// and the hook's change flag; tests use a fake clock and a scripted hook.
struct BuildLoopIo {
    std::function<int64_t()> now;
    // The next message, or nothing once `untilMs` has come.
    std::function<std::optional<ThreadMessage>(int64_t untilMs)> waitMessage;
    // Reads and clears the hook's change flag for the capture thread.
    std::function<bool()> takeChanged;
    // Called while a build is waited for, with the time since its wait began (may be empty).
    std::function<void(int64_t elapsedMs)> waiting;
};

enum class BuildEnd { Finished, Failed };

// Runs until the current build has finished. A build whose effects take a known time ends
// once that time has passed and the picture has stayed still for a short proof (longer while
// nothing has changed yet, for a build of unknown length and for the show's first build); the
// countdown below stays as the watchdog once the effects should have ended. A build that
// loops or repeats until stopped is timed by the countdown alone: on each tick of the 1-second
// timer (ticks at `nextTickMs`, advanced here) after a first 100 ms it falls by one, and the
// build ends when it was 1, or when nothing changed during the last second and it is below 9.
// A next-build event raises a countdown below 10 to 10. A failure of the frame producer or
// writer sets `cancel` to 2. A set `cancel` fails the build.
BuildEnd waitForBuildEnd(BuildLoopIo& io, int32_t countdown, StepLength length, int64_t& nextTickMs,
                         std::atomic<int32_t>& cancel, bool firstOfShow = false);

// The countdown a build starts with.
int32_t buildCountdown(const TSlide& slide, int32_t buildIndex);
// How long waitForBuildEnd is expected to take over a build: what the capture's progress
// counts in.
int64_t expectedBuildMs(StepLength length, int32_t countdown, bool firstOfShow);

// The slide check: drops empty builds and slides, merges short builds into the one before,
// sets every build's nPlay and stretches slides shorter than their nMinFrames.
void CheckSlides(TSlideList& slides);
void DumpSlides(const TSlideList& slides);

// CM_CON_GETAVI / export 13: creates the frame file and starts the capture thread.
bool StartCapture();
// CM_CAPTURE_BEGIN: fills the hook's record, starts the hook and the frame producer.
bool StartCaptureHook();
// CM_CAPTURE_STOP and CM_CAPTURE_END: stops the hook and the producer.
void StopCaptureHook();
// Waits for a capture thread that has ended (or is ending) to finish.
void JoinCaptureThread();

// What the last capture's show was made of: its builds, the time their effects take by the
// slides' effect trees, and the builds whose length the trees do not give.
struct ShowAccount {
    int32_t builds = 0;
    int32_t unknown = 0;
    int32_t endless = 0;
    double ownSeconds = 0;
};
ShowAccount lastShowAccount();

// The capture thread's body.
void ThreadProcPlayPpt();

} // namespace rendorix
