/*
 * Drives ConversionProgress by hand, playing both the engine that sends notifications and the host
 * that ticks, cancels and listens. CM_ENCODE_TOTAL_P starts a run, CM_ENCODE_STEP opens a step,
 * CM_ENCODE_SUB_P moves it along and CM_ENCODE_END closes the run; handle returns an answer, where
 * 0 to a progress event means stop. The first test plays whole jobs from a table and compares the
 * snapshot after each event. The later ones look at left-out media, the timed step, the share done
 * and the time left.
 */
#include "halvoran/setup/ConversionProgress.h"
#include "rendorix/Rendorix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace halvoran::setup {
namespace {

// One notification, or a host action, and what the model shows and answers after it.
struct Event {
    // Notify goes through handle with the fields below. Tick and Cancel call the model directly
    // and use none of them, so the table can write a bare {Event::Tick}.
    enum Kind { Notify, Tick, Cancel } kind;
    uint32_t message = 0;
    intptr_t wParam = 0;
    const char16_t* text = nullptr;
    int32_t answer = 0;
};

struct Expect {
    RunPhase phase;
    int totalMaximum, totalPosition, stepMaximum, stepPosition;
    bool stepTimed;
    const char* status;
};

// completed needs at least one entry, because the test takes the last one as the result expected
// in the snapshot. It is the number sent with CM_ENCODE_END: 0 for success, 1 for cancelled, 2 for
// failed.
struct Sequence {
    const char* name;
    bool mpeg;
    std::vector<std::pair<Event, Expect>> steps;
    std::vector<int> presentations; // asked for their music, in order
    std::vector<int> completed;
    const char* reason = ""; // what the snapshot says of why the job stopped
};

// The engine's reason as it stands after any of these jobs; only a failed one may carry it.
constexpr char16_t kEngineReason[] = u"The office could not start: soffice ended at once\nFAILED on "
                                     u"StartOffice, FILE:ShowDisplay, LINE:12\n";

// The capacity counts the terminator, which copy does not add by itself. With a capacity of 10,
// nine units are copied and the zero goes to index 9. The full length is returned even when the
// text was cut, so it can exceed what was written.
int32_t engineReason(char16_t* text, int32_t capacity) {
    const std::u16string reason(kEngineReason);
    reason.copy(text, size_t(capacity) - 1);
    text[std::min(reason.size(), size_t(capacity) - 1)] = u'\0';
    return int32_t(reason.size());
}

// The answer comes before the text, unlike in Event, so that notifications without a text can
// leave the last argument out.
Event notify(uint32_t message, intptr_t wParam, int32_t answer, const char16_t* text = nullptr) {
    return {Event::Notify, message, wParam, text, answer};
}

// The total maximum is one above the number sent, so 3 gives 4 and the bar is not full while the
// third step runs. A step raises the total position by one and sets the step bar to 0.
// Sub-progress past the maximum is held there: 40 of 10 shows 10. A step count of -1 makes a timed
// step with a maximum of 100 that ticks move; other steps ignore ticks. Texts are trimmed, and
// sub-progress without one keeps the status. A cancel leaves the phase at Running until the engine
// sends the end.
const Sequence kSequences[] = {
    {"a DVD run",
     false,
     {
         {notify(CM_ENCODE_TOTAL_P, 3, 1), {RunPhase::Running, 4, 0, 0, 0, false, "Creating DVD Files..."}},
         {notify(CM_ENCODE_PPT, 0, 1), {RunPhase::Running, 4, 0, 0, 0, false, "Creating DVD Files..."}},
         {notify(CM_ENCODE_STEP, 10, 1, u" Encoding,Please wait... "),
          {RunPhase::Running, 4, 1, 10, 0, false, "Encoding,Please wait..."}},
         {notify(CM_ENCODE_SUB_P, 4, 1), {RunPhase::Running, 4, 1, 10, 4, false, "Encoding,Please wait..."}},
         {notify(CM_ENCODE_SUB_P, 40, 1),
          {RunPhase::Running, 4, 1, 10, 10, false, "Encoding,Please wait..."}},
         // Sub-progress may say what the step is at: the capture names its slide.
         {notify(CM_ENCODE_SUB_P, 5, 1, u"Processing slide 2 of 3."),
          {RunPhase::Running, 4, 1, 10, 5, false, "Processing slide 2 of 3."}},
         {notify(CM_ENCODE_STEP, -1, 1, u"Creating dvd image files ... "),
          {RunPhase::Running, 4, 2, 100, 0, true, "Creating dvd image files ..."}},
         {{Event::Tick}, {RunPhase::Running, 4, 2, 100, 1, true, "Creating dvd image files ..."}},
         {notify(CM_ENCODE_STEP, 5, 1, u"Processing ... "),
          {RunPhase::Running, 4, 3, 5, 0, false, "Processing ..."}},
         {{Event::Tick}, {RunPhase::Running, 4, 3, 5, 0, false, "Processing ..."}},
         {notify(CM_ENCODE_END, 0, 0), {RunPhase::Succeeded, 4, 3, 5, 0, false, "Completed."}},
     },
     {0},
     {0}},
    // MPEG output fills both bars at the end.
    {"an MPEG run",
     true,
     {
         {notify(CM_ENCODE_TOTAL_P, 2, 1), {RunPhase::Running, 3, 0, 0, 0, false, "Creating DVD Files..."}},
         {notify(CM_ENCODE_STEP, 8, 1, u"Encoding"), {RunPhase::Running, 3, 1, 8, 0, false, "Encoding"}},
         {notify(CM_ENCODE_END, 0, 0), {RunPhase::Succeeded, 3, 2, 8, 8, false, "Completed."}},
     },
     {},
     {0}},
    // Once the user confirmed the cancel, every progress event answers "stop" and no more music
    // is converted.
    {"a cancelled run",
     false,
     {
         {notify(CM_ENCODE_TOTAL_P, 4, 1), {RunPhase::Running, 5, 0, 0, 0, false, "Creating DVD Files..."}},
         {notify(CM_ENCODE_PPT, 0, 1), {RunPhase::Running, 5, 0, 0, 0, false, "Creating DVD Files..."}},
         {{Event::Cancel}, {RunPhase::Running, 5, 0, 0, 0, false, "Creating DVD Files..."}},
         {notify(CM_ENCODE_PPT, 1, 0), {RunPhase::Running, 5, 0, 0, 0, false, "Creating DVD Files..."}},
         {notify(CM_ENCODE_STEP, 3, 0, u"Encoding"), {RunPhase::Running, 5, 1, 3, 0, false, "Encoding"}},
         {notify(CM_ENCODE_SUB_P, 1, 0), {RunPhase::Running, 5, 1, 3, 1, false, "Encoding"}},
         {notify(CM_ENCODE_END, 1, 0), {RunPhase::Canceled, 5, 1, 3, 1, false, "Cancelled by the user."}},
     },
     {0},
     {1}},
    {"a failed run, with a timed step that wraps",
     false,
     {
         {notify(CM_ENCODE_TOTAL_P, 1, 1), {RunPhase::Running, 2, 0, 0, 0, false, "Creating DVD Files..."}},
         {notify(CM_ENCODE_STEP, -1, 1, nullptr), {RunPhase::Running, 2, 1, 100, 0, true, ""}},
         {notify(CM_SLIDE_CHANGED, 3, 0), {RunPhase::Running, 2, 1, 100, 0, true, ""}},
         {notify(CM_ENCODE_END, 2, 0), {RunPhase::Failed, 2, 1, 100, 0, false, "Failed."}},
     },
     {},
     {2},
     "The office could not start: soffice ended at once\nFAILED on StartOffice, FILE:ShowDisplay, LINE:12"},
};

TEST(ConversionProgress, TurnsNotificationsIntoTheSnapshot) {
    for (const Sequence& seq : kSequences) {
        SCOPED_TRACE(seq.name);
        // The model is given a pointer to the binding, so the binding is declared first and is
        // destroyed after the model.
        EngineBinding engine;
        engine.GetFailureReason = engineReason;
        ConversionProgress model;
        model.outputIsMpeg = seq.mpeg;
        model.engine = &engine;
        std::vector<int> presentations, completed;
        int changes = 0;
        model.onBeginPresentation = [&](int i) { presentations.push_back(i); };
        model.onCompleted = [&](int r) { completed.push_back(r); };
        model.onChanged = [&](const ProgressSnapshot& s) {
            ++changes;
            EXPECT_EQ(&s, &model.snapshot());
        };
        int n = 0;
        for (const auto& [event, expect] : seq.steps) {
            SCOPED_TRACE(n++);
            switch (event.kind) {
            case Event::Notify:
                EXPECT_EQ(model.handle(event.message, event.wParam, reinterpret_cast<intptr_t>(event.text)),
                          event.answer);
                break;
            case Event::Tick:
                model.tick();
                break;
            case Event::Cancel:
                model.requestCancel();
                break;
            }
            const ProgressSnapshot& s = model.snapshot();
            EXPECT_EQ(s.phase, expect.phase);
            EXPECT_EQ(s.totalMaximum, expect.totalMaximum);
            EXPECT_EQ(s.totalPosition, expect.totalPosition);
            EXPECT_EQ(s.stepMaximum, expect.stepMaximum);
            EXPECT_EQ(s.stepPosition, expect.stepPosition);
            EXPECT_EQ(s.stepTimed, expect.stepTimed);
            EXPECT_EQ(s.status.toStdString(), expect.status);
        }
        EXPECT_EQ(presentations, seq.presentations);
        EXPECT_EQ(completed, seq.completed);
        EXPECT_EQ(model.snapshot().result, seq.completed.back());
        // The engine's text ends in a newline that the reason in the snapshot no longer has.
        EXPECT_EQ(model.snapshot().reason.toStdString(), seq.reason);
        EXPECT_GT(changes, 0);
    }
}

// A presentation captured again (a new office) reports what it leaves out again: the host is
// told each sentence once.
TEST(ConversionProgress, MediaLeftOutIsToldOnceEach) {
    ConversionProgress model;
    const char16_t* movie = u"Slide 2 of a.pptx: the movie clip.wmv is left out (not media).";
    const char16_t* sound =
        u"Slide 3 of a.pptx: the sound ding.wav is left out (it cannot be read as sound).";
    // The movie is sent twice, yet all three calls answer 1: a repeat is kept off the list without
    // stopping the job. The list keeps the order of first arrival.
    for (const char16_t* text : {movie, sound, movie})
        EXPECT_EQ(model.handle(CM_MEDIA_LEFT_OUT, 0, reinterpret_cast<intptr_t>(text)), 1);
    EXPECT_EQ(model.snapshot().leftOut,
              (QStringList{QString::fromStdU16String(movie), QString::fromStdU16String(sound)}));
    model.requestCancel();
    EXPECT_EQ(model.handle(CM_MEDIA_LEFT_OUT, 0, reinterpret_cast<intptr_t>(movie)), 0)
        << "the cancel goes on";
}

TEST(ConversionProgress, TheTimedStepWrapsAtItsMaximum) {
    ConversionProgress model;
    model.handle(CM_ENCODE_TOTAL_P, 1, 0);
    model.handle(CM_ENCODE_STEP, -1, 0);
    // Positions run from 0 to 99 against a maximum of 100: after 99 ticks the bar stands at 99,
    // and the hundredth takes it to 0 instead of showing 100.
    for (int i = 0; i < 99; ++i)
        model.tick();
    EXPECT_EQ(model.snapshot().stepPosition, 99);
    model.tick();
    EXPECT_EQ(model.snapshot().stepPosition, 0);
}

TEST(ConversionProgress, TheShareDoneGrowsWithBothBars) {
    ConversionProgress model;
    EXPECT_EQ(model.fraction(), 0.0);
    model.handle(CM_ENCODE_TOTAL_P, 4, 0);
    std::vector<double> seen;
    for (int step = 0; step < 4; ++step) {
        model.handle(CM_ENCODE_STEP, 10, 0);
        for (int sub = 0; sub <= 10; sub += 5) {
            model.handle(CM_ENCODE_SUB_P, sub, 0);
            seen.push_back(model.fraction());
        }
    }
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // Half of the first of four steps is 0.5 / 4 = 0.125. The share is taken from the 4 steps
    // announced and not from the bar's maximum of 5, which would give 0.1.
    EXPECT_DOUBLE_EQ(seen[1], 0.125);
    EXPECT_LT(seen.back(), 1.0) << "full only once the engine says the job is over";
    model.handle(CM_ENCODE_END, 0, 0);
    EXPECT_EQ(model.fraction(), 1.0);
}

// The engine counts the captures' steps first and the encoding's once the presentations are
// known: a revised total must neither move the bar back nor let it reach the end early.
TEST(ConversionProgress, ARevisedTotalKeepsWhatWasDone) {
    // In the first case 2 of 4 steps make a half, and plain division by the new total would give 2
    // / 12, about 0.17, so the bar would jump back. The share already reached has to stay, with
    // the ten remaining steps fitted into the rest.
    struct Case {
        const char* name;
        int first, revised; // totals
        int doneBefore;     // steps finished before the revision
    };
    const Case cases[] = {
        {"more steps than first thought", 4, 12, 2},
        {"fewer steps than first thought", 10, 4, 3},
        {"revised before any step", 2, 6, 0},
        {"revised to what was already sent", 5, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionProgress model;
        model.handle(CM_ENCODE_TOTAL_P, c.first, 0);
        std::vector<double> seen;
        for (int i = 0; i < c.doneBefore; ++i) {
            model.handle(CM_ENCODE_STEP, 2, 0);
            model.handle(CM_ENCODE_SUB_P, 2, 0);
            seen.push_back(model.fraction());
        }
        EXPECT_EQ(model.handle(CM_ENCODE_TOTAL_P, c.revised, RENDORIX_TOTAL_REVISED), 1);
        EXPECT_EQ(model.snapshot().phase, RunPhase::Running);
        EXPECT_EQ(model.snapshot().totalPosition, c.doneBefore) << "a revision is not a new run";
        seen.push_back(model.fraction());
        // The revised total includes the steps already done, so 12 with 2 done leaves ten to send.
        // When both are equal nothing is sent, and the check for a nearly full bar below is
        // skipped.
        for (int i = c.doneBefore; i < c.revised; ++i) {
            model.handle(CM_ENCODE_STEP, 4, 0);
            for (int sub = 1; sub <= 4; ++sub) {
                model.handle(CM_ENCODE_SUB_P, sub, 0);
                seen.push_back(model.fraction());
            }
        }
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_LT(seen.back(), 1.0);
        if (c.revised > c.doneBefore) {
            EXPECT_GT(seen.back(), 0.95) << "the last step ends near the end of the bar";
        }
        model.handle(CM_ENCODE_END, 0, 0);
        EXPECT_EQ(model.fraction(), 1.0);
    }
}

TEST(ConversionProgress, TheTimeLeftFollowsTheSteps) {
    ConversionProgress model;
    EXPECT_LT(model.secondsLeft(), 0) << "no estimate before the run";
    model.handle(CM_ENCODE_TOTAL_P, 3, 0);
    model.handle(CM_ENCODE_STEP, 100, 0);
    EXPECT_GE(model.secondsLeft(), 0);
    // Half of a step done: the rest of it takes about as long as the half did.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The estimate rests on the clock; without the pause there would be almost no elapsed time to
    // project from.
    model.handle(CM_ENCODE_SUB_P, 50, 0);
    const double half = model.secondsLeft();
    model.handle(CM_ENCODE_STEP, 100, 0);
    model.handle(CM_ENCODE_STEP, 100, 0);
    // Two more steps make the third and last one current, so less should remain than in the middle
    // of the first. The half second of slack absorbs timing noise.
    EXPECT_LT(model.secondsLeft(), half + 0.5);
    model.handle(CM_ENCODE_END, 0, 0);
    EXPECT_LT(model.secondsLeft(), 0) << "no estimate once it ended";
}

} // namespace
} // namespace halvoran::setup
