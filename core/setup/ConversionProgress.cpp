/*
 * Turns the engine's messages into a progress snapshot, and estimates from it the share done and
 * the time left. The engine calls a plain function, which finds the connected model through a
 * global pointer and passes the message to handle(). That updates the snapshot, tells the listener
 * and answers 0 once a cancel was requested, otherwise mostly 1 while the job runs. A cancel is
 * therefore only a flag that the engine meets at its next message. The total message has to come
 * first, as it starts the counts and clocks that the later steps build on.
 */
#include "halvoran/setup/ConversionProgress.h"

#include "rendorix/Rendorix.h"
#include "setup/SetupLog.h"

#include <algorithm>
#include <atomic>

namespace halvoran::setup {

namespace {
// A timed step reports no length, so tick() sweeps its bar from 0 to 99 and starts over.
constexpr int kTimedStepMaximum = 100;

// The callback gets no context argument, so there is one receiver for the whole process, and
// connecting another model replaces it.
std::atomic<ConversionProgress*> g_receiver{nullptr};

int32_t forward(uint32_t message, intptr_t wParam, intptr_t lParam) {
    ConversionProgress* model = g_receiver.load();
    return model ? model->handle(message, wParam, lParam) : 0;
}
} // namespace

void connectEngine(const EngineBinding& engine, ConversionProgress* model) {
    // The receiver and its engine are set before the callback, so that the first message already
    // finds them. A null model disconnects. The model keeps the address of the binding, which must
    // therefore outlive its use.
    g_receiver = model;
    if (model)
        model->engine = &engine;
    engine.SetNotifyCallback(model ? forward : nullptr);
}

ConversionProgress::BeginPresentation encoderMusicHandler(const EngineBinding& engine,
                                                          const QString& workingDir, MusicProgress progress) {
    // The binding is captured by reference and must outlive the handler; the folder is copied. The
    // record is fetched anew at each call because the list may have changed since the handler was
    // made.
    return [&engine, workingDir, progress = std::move(progress)](int index) {
        tagParameter* para = engine.GetParameter();
        const TPowerPointList* list = para ? para->lpPowerPointList : nullptr;
        if (!list || index < 0 || index >= list->nCount || !list->ppItems[index]) {
            qCWarning(lcSetup, "No presentation %d to prepare the music of.", index);
            return;
        }
        OnBeginEncoderPowerPoint(*list->ppItems[index], index, workingDir, progress);
    };
}

int32_t ConversionProgress::handle(uint32_t message, intptr_t wParam, intptr_t lParam) {
    auto& s = m_snapshot;
    // Taken before the message is worked on. CM_ENCODE_PPT reads the flag again, since its
    // callback may request a cancel.
    const int32_t goOn = s.cancelRequested ? 0 : 1;
    switch (message) {
    case CM_ENCODE_TOTAL_P:
        if (lParam == RENDORIX_TOTAL_REVISED && s.phase == RunPhase::Running) {
            // Both values must be taken before the maximum changes, so that the bar goes on from
            // where it stands. With 4 of 10 steps done the base is 0.4; if the total becomes 14,
            // five more steps give 0.4 + 0.6 * 5 / 10 = 0.7.
            m_base = fraction();
            m_doneAtBase = done();
            // Never below the position already reached, plus one.
            s.totalMaximum = std::max(int(wParam) + 1, s.totalPosition + 1);
            m_stepsSinceTotal = 0;
            m_stepSeconds = 0;
            m_timedSteps = 0;
            qCInfo(lcSetup, "Total progress revised: position %d of %d", s.totalPosition, s.totalMaximum);
            changed();
            return goOn;
        }
        s = ProgressSnapshot{};
        // A cancel requested before the job began must survive the clearing of the snapshot.
        s.cancelRequested = goOn == 0;
        s.phase = RunPhase::Running;
        s.totalMaximum = int(wParam) + 1;
        s.status = QStringLiteral("Creating DVD Files...");
        m_base = m_doneAtBase = 0;
        m_stepsSinceTotal = 0;
        m_stepSeconds = 0;
        m_timedSteps = 0;
        m_stepStarted = std::chrono::steady_clock::now();
        qCInfo(lcSetup, "Total progress: position %d of %d", s.totalPosition, s.totalMaximum);
        changed();
        return goOn;
    case CM_ENCODE_STEP: {
        const auto now = std::chrono::steady_clock::now();
        // A step ends when the next one begins, so the first step after a total has no earlier
        // step to time.
        if (m_stepsSinceTotal > 0) {
            m_stepSeconds += std::chrono::duration<double>(now - m_stepStarted).count();
            ++m_timedSteps;
        }
        ++m_stepsSinceTotal;
        m_stepStarted = now;
        // The text belongs to the caller, so it is copied here. No text clears the status, whereas
        // CM_ENCODE_SUB_P then keeps the old one.
        s.status =
            lParam ? QString::fromUtf16(reinterpret_cast<const char16_t*>(lParam)).trimmed() : QString();
        qCInfo(lcSetup, "Step [%d] %s (%d of %d)", int(wParam), qUtf8Printable(s.status), s.totalPosition + 1,
               s.totalMaximum);
        s.stepPosition = 0;
        s.slide = s.slides = 0;
        // -1 marks a step of unknown length.
        s.stepTimed = wParam == -1;
        s.stepMaximum = s.stepTimed ? kTimedStepMaximum : std::max(0, int(wParam));
        // More steps than announced leave the bar at its end.
        s.totalPosition = std::min(s.totalPosition + 1, std::max(s.totalMaximum, 1));
        changed();
        return goOn;
    }
    case CM_ENCODE_SUB_P:
        // std::clamp needs an upper bound no lower than the lower one, hence the inner max.
        s.stepPosition = std::clamp(int(wParam), 0, std::max(s.stepMaximum, 0));
        if (lParam)
            s.status = QString::fromUtf16(reinterpret_cast<const char16_t*>(lParam)).trimmed();
        changed();
        return goOn;
    case CM_CAPTURE_SLIDE:
        s.presentation = int(wParam);
        // Two 16-bit numbers share lParam: 0x000C0003 is slide 3 of 12.
        s.slide = int(lParam & 0xffff);
        s.slides = int((lParam >> 16) & 0xffff);
        changed();
        return goOn;
    case CM_ENCODE_PPT:
        s.presentation = int(wParam);
        changed();
        if (onBeginPresentation && !s.cancelRequested)
            onBeginPresentation(int(wParam));
        return s.cancelRequested ? 0 : 1;
    case CM_ENCODE_END: {
        const int result = int(wParam);
        s.result = result;
        s.stepTimed = false;
        if (result == RENDORIX_JOB_SUCCESS) {
            s.phase = RunPhase::Succeeded;
            qCInfo(lcSetup, "Rendorix Create DVD Image Complete Successed.");
            if (outputIsMpeg) {
                // Fills both bars for a video file; with a maximum of 11 the last position is 10.
                s.stepPosition = s.stepMaximum;
                s.totalPosition = std::max(0, s.totalMaximum - 1);
            }
        } else {
            s.phase = result == RENDORIX_JOB_CANCELED ? RunPhase::Canceled : RunPhase::Failed;
            if (s.phase == RunPhase::Failed && engine)
                s.reason = QString::fromStdString(engine->failureReason()).trimmed();
            qCWarning(lcSetup, "Rendorix Create DVD Image Complete:%s",
                      result == RENDORIX_JOB_CANCELED
                          ? "User Canceled while Rendorix create DVD image files."
                          : "Error occurred while Rendorix create DVD image files.");
        }
        s.status = QString::fromLatin1(resultText(result));
        // The listener gets the final snapshot before onCompleted runs.
        changed();
        if (onCompleted)
            onCompleted(result);
        return 0;
    }
    case CM_MEDIA_LEFT_OUT:
        // A presentation captured again in a new office reports its media again.
        if (const auto* text = reinterpret_cast<const char16_t*>(lParam)) {
            const QString sentence = QString::fromStdU16String(text);
            if (!s.leftOut.contains(sentence)) {
                s.leftOut << sentence;
                qCInfo(lcSetup, "%s", qUtf8Printable(sentence));
                changed();
            }
        }
        return goOn;
    default:
        return onOther ? onOther(message, wParam, lParam) : 0;
    }
}

void ConversionProgress::tick() {
    auto& s = m_snapshot;
    if (!s.stepTimed || s.phase != RunPhase::Running)
        return;
    s.stepPosition = s.stepPosition + 1 >= s.stepMaximum ? 0 : s.stepPosition + 1;
    changed();
}

void ConversionProgress::requestCancel() {
    if (m_snapshot.cancelRequested)
        return;
    m_snapshot.cancelRequested = true;
    changed();
}

// Also clears a requested cancel, which a new total message does not; without this the next run
// would be told to stop at its first message.
void ConversionProgress::reset() {
    m_snapshot = ProgressSnapshot{};
    changed();
}

double ConversionProgress::done() const {
    const auto& s = m_snapshot;
    // The total bar has one position more than the job has steps; the step that runs is the
    // one the total bar just moved to.
    double steps = std::max(0, s.totalPosition - 1);
    // At total position 3 with 5 of 20 parts done, this gives 2 + 0.25 = 2.25 steps. A timed step
    // adds nothing, as its bar only sweeps.
    if (!s.stepTimed && s.stepMaximum > 0 && s.totalPosition > 0)
        steps += double(s.stepPosition) / s.stepMaximum;
    return steps;
}

double ConversionProgress::fraction() const {
    const auto& s = m_snapshot;
    if (s.phase == RunPhase::Succeeded)
        return 1.0;
    // Full only when the engine says the job is over: what follows its last step (removing the
    // working files, the host's own delivery) still belongs to the job.
    constexpr double kRunningMost = 0.99;
    const double steps = s.totalMaximum - 1;
    const double left = steps - m_doneAtBase;
    // No steps remain to share out, or no total has come yet; this also prevents a division by
    // zero.
    if (left <= 0)
        return std::min(m_base, kRunningMost);
    const double share = std::clamp((done() - m_doneAtBase) / left, 0.0, 1.0);
    return std::min(m_base + (1.0 - m_base) * share, kRunningMost);
}

// -1 means that no estimate can be given.
double ConversionProgress::secondsLeft() const {
    const auto& s = m_snapshot;
    if (s.phase != RunPhase::Running || s.totalMaximum <= 1)
        return -1;
    // A multiplexing or sub-picture step takes a fraction of a second on a current machine.
    constexpr double kFirstGuessSeconds = 0.3;
    // Four timed steps in 8 seconds give a pace of 2 seconds.
    const double pace = m_timedSteps > 0 ? m_stepSeconds / m_timedSteps : kFirstGuessSeconds;
    const double inStep =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_stepStarted).count();
    double current = std::max(0.0, pace - inStep);
    // Progress within the step is a better measure than the pace: 3 seconds for 5 of 20 parts
    // leave 3 * 15 / 5 = 9.
    if (!s.stepTimed && s.stepMaximum > 0 && s.stepPosition > 0)
        current = inStep * (s.stepMaximum - s.stepPosition) / s.stepPosition;
    // With a maximum of 11 at position 4, six steps follow the current one.
    const int after = std::max(0, s.totalMaximum - 1 - s.totalPosition);
    return current + after * pace;
}

void ConversionProgress::changed() {
    if (onChanged)
        onChanged(m_snapshot);
}

const char* resultText(int result) {
    switch (result) {
    case RENDORIX_JOB_SUCCESS:
        return "Completed.";
    case RENDORIX_JOB_CANCELED:
        return "Cancelled by the user.";
    default:
        return "Failed.";
    }
}

} // namespace halvoran::setup
