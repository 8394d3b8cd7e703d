// The playback window and the full-screen sessions on the offscreen platform, over a frame file
// of known pictures: every frame's pixels say which slide, build and frame it is.
#include "preview/PlayWindow.h"
#include "base/PptObjects.h"
#include "show/FrameToAvi.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QWidget>

#include <functional>
#include <vector>

using namespace rendorix;
using rendorix::test::EngineTest;
using rendorix::test::readLog;

namespace {

// Holds each notification's message and wParam in order of arrival. SetUp empties it before
// registering onNotify, so the counts below cover one test only, or one case where a test calls
// SetUp itself.
std::vector<std::pair<uint32_t, intptr_t>> g_notes;
int32_t onNotify(uint32_t message, intptr_t wParam, intptr_t) {
    g_notes.emplace_back(message, wParam);
    return 1;
}
int countOf(uint32_t message) {
    int n = 0;
    for (const auto& [m, w] : g_notes)
        n += m == message;
    return n;
}
// Searches from the newest note back. The -1 for a message that never came can't be mistaken for
// the 0 or 1 the tests expect with CM_FULLSCREEN_END.
intptr_t lastOf(uint32_t message) {
    for (auto it = g_notes.rbegin(); it != g_notes.rend(); ++it)
        if (it->first == message)
            return it->second;
    return -1;
}

// Packs one byte each for slide, build and frame under an opaque alpha, so each must stay below
// 256: slide 1, build 0, frame 3 gives 0xff010003. Slides and builds count from 0, while a build's
// last frame carries its frame count.
constexpr uint32_t pixelOf(int32_t slide, int32_t build, int32_t frame) {
    return 0xff000000u | uint32_t(slide) << 16 | uint32_t(build) << 8 | uint32_t(frame);
}

// Keeps the event loop turning while it polls, since the playback under test runs on this thread's
// events. The condition is evaluated once more on return, so it must have no side effects.
bool waitFor(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// Gives each test an engine with a 16 by 12 slide and a play window sitting in a stand-alone panel
// that plays the host's part. Tests build a deck with captured(), start a session, pump events
// through waitFor() and then judge by the notes, the shown pixel and the deck's own fields.
class PlayWindowTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        initAndSetUp(1, 0, 100);
        auto& p = g_para();
        copyText(p.szTempPath, tempDir().string());
        p.nWidthSlide = 16;
        p.nHeightSlide = 12;
        // Has to match the width and height set above: 16 * 12 = 192 pixels.
        p.nSlidePixels = 16 * 12;
        g_notes.clear();
        SetNotifyCallback(onNotify);
        ASSERT_NE(engineMainWindow(), nullptr) << "a widget host gets the engine windows";
        // The host's preview panel.
        m_panel = std::make_unique<QWidget>();
        playWindow()->setParent(m_panel.get());
    }
    void TearDown() override {
        // Drops the test's callback first, because it may hold references to locals of a test body
        // that has already ended.
        setQuestionBox({});
        // A QWidget deletes its children, so the play window has to leave the panel before the
        // panel is destroyed; otherwise hwndPlay would point at a deleted widget.
        if (playWindow())
            playWindow()->setParent(nullptr);
        m_panel.reset();
        EngineTest::TearDown();
    }

    static QWidget* playWindow() { return static_cast<QWidget*>(g_para().hwndPlay); }

    // The outer list is slides, the inner one frames per build: {{3, 4}, {2}} is a slide with
    // builds of 3 and 4 frames and a slide with one build of 2. With play left at 0, a build's
    // nPlay equals its frame count, which the rehearsal test relies on.
    static TPowerPoint* captured(const std::vector<std::vector<int32_t>>& builds, int32_t play = 0) {
        return rendorix::test::capturedDeck(builds, play, pixelOf);
    }

    // Reads the first pixel under the frame mutex. It returns 0 without a player or picture, which
    // no pixelOf() value can equal because of the alpha byte.
    static uint32_t shownPixel() {
        FramePlayer* player = currentFramePlayer();
        if (!player)
            return 0;
        std::lock_guard lock(frameMutex());
        return player->picture().empty() ? 0 : player->picture()[0];
    }

    std::unique_ptr<QWidget> m_panel;
};

TEST_F(PlayWindowTest, PreviewPlaysTheWholeSlideAndShowsItAgain) {
    TPowerPoint* ppt = captured({{3, 4}, {2}});
    ppt->nCurSlide = 0;
    ASSERT_EQ(::PlaySlide(), 1);
    ASSERT_TRUE(waitFor([] { return countOf(CM_SLIDE_PLAY_END) == 1; }));
    EXPECT_EQ(shownPixel(), pixelOf(0, 1, 4)) << "both builds of the slide, in order";
    EXPECT_EQ(playWindow()->parentWidget(), m_panel.get()) << "the preview stays in the host's panel";
    EXPECT_FALSE(engineMainWindow()->isVisible());
}

TEST_F(PlayWindowTest, PlayModeWaitsForNextBuildAndReturnsToThePanel) {
    TPowerPoint* ppt = captured({{2, 2}, {3}});
    ppt->nCurSlide = 1;
    ASSERT_EQ(::SetPlayMode(1), 1);
    EXPECT_EQ(ppt->nSavedSlide, 1);
    EXPECT_TRUE(engineMainWindow()->isVisible());
    EXPECT_EQ(playWindow()->parentWidget(), engineMainWindow());
    const QRect place = playWindow()->geometry();
    EXPECT_EQ(place.size(), QSize(16, 12));
    EXPECT_EQ(place.x(), (engineMainWindow()->width() - 16) / 2);
    // Centred in the height left after taking off 60 pixels, so the window sits about 30 pixels
    // above the true middle.
    EXPECT_EQ(place.y(), (engineMainWindow()->height() - 12 - 60) / 2);
    EXPECT_FALSE(PlayBarButtonVisible(cmd_pause));

    // The session starts at the saved slide, and waits after the build for the next-build button.
    ASSERT_TRUE(waitFor([] { return PlayBarButtonVisible(cmd_next_build); }));
    EXPECT_EQ(shownPixel(), pixelOf(1, 0, 3));
    PlayBarPress(cmd_next_build);
    ASSERT_TRUE(waitFor([] { return countOf(CM_FULLSCREEN_END) == 1; }));
    EXPECT_EQ(lastOf(CM_FULLSCREEN_END), 0);
    EXPECT_FALSE(engineMainWindow()->isVisible());

    ppt->nCurSlide = 0; // moved by the host meanwhile
    ASSERT_EQ(::SetPlayMode(0), 1);
    EXPECT_EQ(ppt->nCurSlide, 1) << "the saved slide comes back";
    EXPECT_EQ(ppt->nCurBuild, 0);
    EXPECT_EQ(playWindow()->parentWidget(), m_panel.get());
    EXPECT_TRUE(playWindow()->isHidden());
}

TEST_F(PlayWindowTest, FullScreenFollowsRealTimeThroughEveryBuild) {
    // Builds of 3 frames shown for 5, and the bar's pause holding the clock.
    TPowerPoint* ppt = captured({{3, 3}, {3}}, 5);
    ppt->nCurSlide = 0;
    QElapsedTimer wall;
    // Started before the session so the lower bound below covers all of it: 3 builds * 5 frames *
    // 40 ms + 300 ms pause - 80 ms tolerance = 820 ms.
    wall.start();
    ASSERT_EQ(::SetPlayMode(2), 1);
    EXPECT_TRUE(PlayBarButtonVisible(cmd_pause));
    EXPECT_FALSE(PlayBarButtonVisible(cmd_next_build));
    ASSERT_TRUE(waitFor([ppt] { return ppt->nCurBuild == 1; }));
    PlayBarPress(cmd_pause);
    QElapsedTimer paused;
    paused.start();
    // 300 ms outlasts the build's whole 5 * 40 = 200 ms, so a clock that kept running would have
    // left build 1 by now.
    while (paused.elapsed() < 300)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(ppt->nCurBuild, 1) << "paused";
    PlayBarPress(cmd_pause);
    ASSERT_TRUE(waitFor([] { return countOf(CM_FULLSCREEN_END) == 1; }));
    EXPECT_EQ(lastOf(CM_FULLSCREEN_END), 0);
    // The pause counts from tick to tick: up to a frame period of it may be lost at each end.
    EXPECT_GE(wall.elapsed(), 3 * 5 * 40 + 300 - 2 * 40) << "three builds of five frames, and the pause";
    // The build has 3 frames but is shown for 5, so its last picture stays up for the remaining
    // time.
    EXPECT_EQ(shownPixel(), pixelOf(1, 0, 3));
    EXPECT_NE(PlayBarTimeText(), u"00:00.0 / 00:00:00.0");
}

TEST_F(PlayWindowTest, RehearsalKeepsTheTimesOnYesOnly) {
    struct Case {
        int32_t mode;
        bool answer;
        int32_t askedHint;
        intptr_t result;
    };
    const Case cases[] = {{3, true, 32, 1}, {3, false, 32, 0}};
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // The framework runs SetUp and TearDown once per test, not per case. Repeating them by
        // hand gives the second answer a fresh engine and an empty g_notes.
        if (!first) {
            TearDown();
            SetUp();
        }
        first = false;
        TPowerPoint* ppt = captured({{2, 2}, {2}});
        int32_t asked = -1;
        setQuestionBox([&](int32_t hint) {
            asked = hint;
            return c.answer;
        });
        ppt->nCurSlide = 0;
        ASSERT_EQ(::SetPlayMode(c.mode), 1);
        EXPECT_TRUE(PlayBarButtonVisible(cmd_pause) == false);
        // One press for each of the deck's 2 + 1 builds; the last one ends the session.
        for (int step = 0; step < 3; ++step) {
            ASSERT_TRUE(waitFor([] { return PlayBarButtonVisible(cmd_next_build); }));
            QElapsedTimer stay;
            stay.start();
            // Staying 200 ms at 40 ms a frame is where the minimum of 5 rehearsed frames comes
            // from. The stay begins only once the button shows, so the recorded time may be
            // longer.
            while (stay.elapsed() < 200)
                QApplication::processEvents(QEventLoop::AllEvents, 5);
            PlayBarPress(cmd_next_build);
        }
        ASSERT_TRUE(waitFor([] { return countOf(CM_FULLSCREEN_END) == 1; }));
        EXPECT_EQ(asked, c.askedHint);
        EXPECT_EQ(lastOf(CM_FULLSCREEN_END), c.result);
        const TSlide& slide = *ppt->lpSlideList->ppItems[0];
        for (int32_t b = 0; b < 2; ++b) {
            const TBuild& build = *slide.lpBuildList->ppItems[b];
            EXPECT_GE(build.nRehearsed, 5) << "the time spent on the build, at least 200 ms";
            // Yes copies the rehearsed time into nPlay; no leaves the 2 frames the build was
            // captured with.
            EXPECT_EQ(build.nPlay, c.answer ? build.nRehearsed : 2);
        }
        // The slide's minimum is the sum over its builds, so a refused rehearsal leaves 2 + 2 = 4.
        EXPECT_EQ(slide.nMinFrames, c.answer ? slide.lpBuildList->ppItems[0]->nRehearsed +
                                                   slide.lpBuildList->ppItems[1]->nRehearsed
                                             : 4);
        ::SetPlayMode(0);
    }
}

TEST_F(PlayWindowTest, EscapeClosesTheSessionAndAnEarlyNextIsIgnored) {
    TPowerPoint* ppt = captured({{40}, {2}});
    ppt->nCurSlide = 0;
    setQuestionBox([](int32_t) { return true; });
    ASSERT_EQ(::SetPlayMode(3), 1);
    PlayBarPress(cmd_next_build); // long before the build's 40 frames were shown
    EXPECT_EQ(ppt->nCurSlide, 0);
    // An ignored press must not record a time either, or the yes given at the end would shorten
    // the build.
    EXPECT_EQ(ppt->lpSlideList->ppItems[0]->lpBuildList->ppItems[0]->nRehearsed, 0);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent delivers synchronously and doesn't take ownership, which is why the event can live
    // on the stack.
    QApplication::sendEvent(engineMainWindow(), &escape);
    ASSERT_TRUE(waitFor([] { return countOf(CM_FULLSCREEN_END) == 1; }));
    EXPECT_EQ(lastOf(CM_FULLSCREEN_END), 1) << "a rehearsal closed by Escape still asks";
    EXPECT_EQ(ppt->lpSlideList->ppItems[0]->nMinFrames, 40) << "nothing rehearsed, nothing changed";
    EXPECT_NE(readLog().find("ESC key press down ..."), std::string::npos);
}

// Manual play starts each build's music or narration as the build starts; a build without one
// plays none, and the next build's sound follows at its own start.
TEST_F(PlayWindowTest, ManualPlayStartsEachBuildsSoundAtItsStart) {
    TPowerPoint* ppt = captured({{2, 2}, {3}});
    const std::string first = (tempDir() / "music one.wav").string(),
                      second = (tempDir() / "voice.wav").string();
    // Only the first build of each slide gets a sound; slide 0's second build stays without one.
    // The test creates neither file and goes by the log alone.
    copyText(ppt->lpSlideList->ppItems[0]->lpBuildList->ppItems[0]->szAudioFile, first);
    copyText(ppt->lpSlideList->ppItems[1]->lpBuildList->ppItems[0]->szAudioFile, second);
    const auto soundsLogged = [] {
        std::vector<std::string> files;
        const std::string log = readLog();
        const std::string mark = "Build sound: ";
        // Each entry runs from the mark to the end of its line, so the space in "music one.wav"
        // stays part of the path.
        for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1))
            files.push_back(log.substr(at + mark.size(), log.find_first_of("\r\n", at) - at - mark.size()));
        return files;
    };
    ppt->nCurSlide = 0;
    ASSERT_EQ(::SetPlayMode(1), 1);
    EXPECT_EQ(soundsLogged(), std::vector<std::string>{first}) << "the first build's, at once";
    for (int press = 0; press < 2; ++press) {
        ASSERT_TRUE(waitFor([] { return PlayBarButtonVisible(cmd_next_build); }));
        PlayBarPress(cmd_next_build);
        // The first press starts the silent build and adds nothing; the second starts slide 1 and
        // adds its sound. No events are pumped before the check, so the sound has to be logged
        // during the press itself.
        const std::vector<std::string> expected =
            press == 0 ? std::vector<std::string>{first} : std::vector<std::string>{first, second};
        EXPECT_EQ(soundsLogged(), expected) << "after press " << press;
    }
    ::SetPlayMode(0);
}

// A rehearsed time of 0 ends the copying, even if later builds have times. In the second case 30
// is taken, the 0 stops it, the 50 is disregarded, and the minimum becomes 30 + 25 + 25 = 80.
TEST(RehearsedTimings, BuildsUpToTheFirstUnrehearsedOneTakeTheirTimes) {
    struct Case {
        std::vector<std::pair<int32_t, int32_t>> builds; // play, rehearsed
        std::vector<int32_t> play;
        int32_t minFrames;
    };
    const Case cases[] = {
        {{{25, 30}, {25, 40}}, {30, 40}, 70},
        {{{25, 30}, {25, 0}, {25, 50}}, {30, 25, 25}, 80},
        {{{25, 0}, {25, 50}}, {25, 25}, 50},
    };
    for (const Case& c : cases) {
        TPowerPoint* ppt = newPowerPoint(1, u"deck.odp");
        TSlide* slide = newSlide(*ppt->lpSlideList);
        for (size_t b = 0; b < c.builds.size(); ++b) {
            // A new slide already comes with its first build, so only the later ones are added.
            TBuild* build = b == 0 ? slide->lpBuildList->ppItems[0] : newBuild(*slide->lpBuildList);
            build->nPlay = c.builds[b].first;
            build->nRehearsed = c.builds[b].second;
        }
        keepRehearsedTimings(*ppt->lpSlideList);
        for (size_t b = 0; b < c.play.size(); ++b)
            EXPECT_EQ(slide->lpBuildList->ppItems[b]->nPlay, c.play[b]);
        EXPECT_EQ(slide->nMinFrames, c.minFrames);
        destroy(ppt);
    }
}

} // namespace
