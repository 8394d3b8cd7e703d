// A conversion run as the user sees it: two bars, a status line and the result. The engine's
// notifications come in through handle(); the wizard and the command line draw the snapshot.
#pragma once

#include "halvoran/setup/EncoderMusic.h"
#include "halvoran/setup/EngineBinding.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>

namespace halvoran::setup {

enum class RunPhase { Idle, Running, Succeeded, Canceled, Failed };

struct ProgressSnapshot {
    RunPhase phase = RunPhase::Idle;
    int totalMaximum = 0; // the total bar: one position per step of the job, plus one
    int totalPosition = 0;
    int stepMaximum = 0; // the step bar: the current step's own range
    int stepPosition = 0;
    bool stepTimed = false; // a step of unknown length: tick() moves the step bar every second
    QString status;         // the status line
    int presentation = -1;  // the presentation the engine captures or is about to encode
    int slide = 0;          // while a show is captured: its slide (from 1) and slide count
    int slides = 0;
    int result = -1;     // the job's result once it ended: 0 success, 1 cancelled, 2 error
    QString reason;      // why a failed job stopped, in the engine's words (lines)
    QStringList leftOut; // the movies and sounds the job left out, a sentence each, once
    bool cancelRequested = false;
    bool operator==(const ProgressSnapshot&) const = default;
};

class ConversionProgress {
public:
    // Runs before the engine encodes presentation `index` (its music); the engine goes on afterwards.
    using BeginPresentation = std::function<void(int index)>;
    using Changed = std::function<void(const ProgressSnapshot&)>;
    using Completed = std::function<void(int result)>;

    // One engine notification; the answer goes back to the engine: 0 stops the job once the user
    // has asked to cancel. Notifications that are not about the run go to onOther.
    int32_t handle(uint32_t message, intptr_t wParam, intptr_t lParam);

    // Every second while snapshot().stepTimed: the step bar advances and wraps at its maximum.
    void tick();

    // The user confirmed the cancel question: every following progress event answers "stop".
    void requestCancel();

    // Back to Idle for another run.
    void reset();

    const ProgressSnapshot& snapshot() const { return m_snapshot; }

    // The share of the whole job done, 0 to 1, from both bars. It never falls: when the engine
    // revises its total, what was done keeps its share and the rest is spread over the steps
    // still to come. It is 1 only once the job has succeeded.
    double fraction() const;

    // Seconds the job still needs by what it has shown so far, or -1 before anything tells: the
    // running step by its own pace (the capture's steps move with the show's clock), the steps
    // after it by the pace of the steps done since the captures.
    double secondsLeft() const;

    BeginPresentation onBeginPresentation;
    Changed onChanged;
    Completed onCompleted;
    // Notifications that are not about the run (the end of a capture, a slide change); their
    // answer goes back to the engine. Unset: they are answered with 0.
    std::function<int32_t(uint32_t message, intptr_t wParam, intptr_t lParam)> onOther;
    // MPEG output fills both bars at the end; a disc continues with its own work.
    bool outputIsMpeg = false;
    // Asked why a job failed as it ends, while the job's reason is still the engine's last.
    const EngineBinding* engine = nullptr;

private:
    void changed();
    double done() const; // steps done, with the running step's share

    ProgressSnapshot m_snapshot;
    double m_base = 0;       // the fraction reached when the total was last revised
    double m_doneAtBase = 0; // and the steps done then
    // For secondsLeft: when the running step began, and the finished steps' times.
    std::chrono::steady_clock::time_point m_stepStarted{};
    int m_stepsSinceTotal = 0;
    double m_stepSeconds = 0;
    int m_timedSteps = 0;
};

// Makes model the receiver of the engine's notifications (null: none), and the engine the one it
// asks why a job failed. The engine's callback carries no context, so there is one receiver per
// process, as there is one engine.
void connectEngine(const EngineBinding& engine, ConversionProgress* model);

// The handler for onBeginPresentation: the music of presentation `index` of the engine's list,
// as OnBeginEncoderPowerPoint converts it.
ConversionProgress::BeginPresentation encoderMusicHandler(const EngineBinding& engine,
                                                          const QString& workingDir, MusicProgress progress);

// Words for a job result, as the finish page and the command line report it.
const char* resultText(int result);

} // namespace halvoran::setup
