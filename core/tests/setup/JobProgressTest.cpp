// Every notification of a real conversion of the sample deck, as a host receives them: the
// office plays the deck on the private display, the job encodes and authors it. What the user
// sees is drawn from these, so they must add up: the total is the number of steps sent, each
// step's sub-progress rises to its range, the capture moves with every build, and the share
// done never falls and is full exactly when the job ends.
#include "SetupTestSupport.h"
#include "rendorix/Rendorix.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace halvoran::setup::test {
namespace {

struct Note {
    uint32_t message;
    intptr_t wParam, lParam;
    QString text;    // a step's or a sub-progress's text
    double fraction; // the model's share done once it has the notification
};

struct Recorder {
    std::mutex mutex;
    std::vector<Note> notes;
    ConversionProgress* model = nullptr;
};
Recorder* g_recorder = nullptr;

int32_t record(uint32_t message, intptr_t wParam, intptr_t lParam) {
    Recorder& r = *g_recorder;
    std::lock_guard lock(r.mutex);
    const int32_t answer = r.model->handle(message, wParam, lParam);
    QString text;
    if ((message == CM_ENCODE_STEP || message == CM_ENCODE_SUB_P) && lParam)
        text = QString::fromUtf16(reinterpret_cast<const char16_t*>(lParam));
    r.notes.push_back({message, wParam, lParam, text, r.model->fraction()});
    return answer;
}

using JobProgress = SetupFixture;

TEST_F(JobProgress, ARealConversionReportsStepsThatAddUp) {
    struct Case {
        const char* name;
        int32_t output;
        TPlayFlags flags;
        bool music; // given by the host when the job announces the presentation
    } cases[] = {
        {"DVD, automatic and manual play with both indexes and music",
         oiDvd,
         {true, true, true, true, false},
         true},
        {"MPEG file", oiMpeg, {true, false, false, false, false}, false},
    };
    // The sample: four slides, the second with two click steps.
    constexpr int kBuilds = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        project->outputIndex = c.output;
        PlaceStepButtons(settings->values(), project->wide);
        ASSERT_TRUE(project->AddPresentation(QStringLiteral(HALVORAN_SAMPLES "/halvoran-tour.odp")));
        project->presentations.back().flags = c.flags;
        const SetupReport report = runSetup();
        ASSERT_TRUE(report) << report.message.toStdString();
        ASSERT_TRUE(engine.SelectPowerPoint(0));
        TPowerPoint& deck = *para().lpPowerPoint;
        deck.fSlideDuration = 1.0;
        if (c.output == oiMpeg) {
            ASSERT_TRUE(setRecordText(deck.szMpegFile, path("out/tour.mpg")));
        }
        if (c.music) {
            ASSERT_TRUE(setAutomaticMusic(deck, {tone(2000)}));
        }

        ConversionProgress model;
        model.outputIsMpeg = c.output == oiMpeg;
        Recorder recorder;
        recorder.model = &model;
        g_recorder = &recorder;
        QEventLoop loop;
        int result = -1;
        model.onBeginPresentation =
            encoderMusicHandler(engine, path("work"), [](const MusicTask&, int) { return true; });
        model.onCompleted = [&](int r) {
            result = r;
            QTimer::singleShot(0, &loop, &QEventLoop::quit);
        };
        model.onOther = [](uint32_t, intptr_t, intptr_t) { return 1; };
        engine.SetNotifyCallback(record);
        ASSERT_EQ(engine.StartCreateDvdImage(), 1);
        QTimer::singleShot(300000, &loop, &QEventLoop::quit);
        loop.exec();
        engine.SetNotifyCallback(nullptr);
        g_recorder = nullptr;
        ASSERT_EQ(result, RENDORIX_JOB_SUCCESS) << engine.failureReason() << "\n" << engine.logFile();

        const auto& notes = recorder.notes;
        ASSERT_FALSE(notes.empty());
        EXPECT_EQ(notes.front().message, CM_ENCODE_TOTAL_P);
        EXPECT_EQ(notes.front().lParam, 0);
        EXPECT_EQ(notes.back().message, CM_ENCODE_END);

        int steps = 0, lastTotal = -1;
        double fraction = 0;
        for (size_t i = 0; i < notes.size(); ++i) {
            const Note& n = notes[i];
            SCOPED_TRACE("notification " + std::to_string(i));
            if (n.message == CM_ENCODE_TOTAL_P) {
                EXPECT_EQ(n.lParam, i == 0 ? 0 : RENDORIX_TOTAL_REVISED);
                EXPECT_GE(n.wParam, steps) << "a total below the steps already sent";
                lastTotal = int(n.wParam);
            }
            if (n.message == CM_ENCODE_STEP) {
                ++steps;
                EXPECT_LE(steps, lastTotal) << "a step beyond the total: " << n.text.toStdString();
            }
            EXPECT_GE(n.fraction, fraction) << "the bar moved back";
            fraction = n.fraction;
            if (n.message != CM_ENCODE_END) {
                EXPECT_LT(n.fraction, 1.0) << "full before the job ended";
            }
        }
        EXPECT_EQ(lastTotal, steps) << "the last total is what was sent";
        EXPECT_EQ(notes.back().fraction, 1.0);

        // Each step of known length: its sub-progress rises, within its range, to its end.
        bool captureSeen = false;
        for (size_t i = 0; i < notes.size(); ++i) {
            if (notes[i].message != CM_ENCODE_STEP || notes[i].wParam <= 0)
                continue;
            const Note& step = notes[i];
            SCOPED_TRACE("step " + step.text.toStdString());
            int position = 0, moves = 0, texts = 0;
            for (size_t k = i + 1; k < notes.size() && notes[k].message != CM_ENCODE_STEP; ++k) {
                if (notes[k].message != CM_ENCODE_SUB_P)
                    continue;
                EXPECT_GE(notes[k].wParam, position) << "sub-progress fell";
                EXPECT_LE(notes[k].wParam, step.wParam) << "sub-progress beyond the step's range";
                moves += notes[k].wParam > position ? 1 : 0;
                texts += notes[k].text.isEmpty() ? 0 : 1;
                position = int(notes[k].wParam);
            }
            EXPECT_EQ(position, step.wParam) << "the step ended before its range";
            // The show's step names the slide it is at, from the first build to the last.
            if (step.text.startsWith(QStringLiteral("Processing slide 1 of 4"))) {
                captureSeen = true;
                EXPECT_GE(moves, kBuilds);
                EXPECT_GE(texts, kBuilds);
            }
        }
        EXPECT_TRUE(captureSeen) << "no step for the show";
    }
}

} // namespace
} // namespace halvoran::setup::test
