// The slide check and the build watchdog, without the office.
#include "show/PlayPpt.h"
#include "base/EngineLog.h"
#include "base/PptObjects.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace rendorix;

namespace {

// A document built by newPowerPoint is released through destroy, so unique_ptr needs this instead
// of its plain delete. It also covers the early return that a failed ASSERT makes.
struct PptDeleter {
    void operator()(TPowerPoint* p) const { destroy(p); }
};

struct SlideIn {
    // The slide gets one build per entry, so a slide with no builds can't be described here.
    std::vector<int32_t> frames; // nAnimation per build
    int32_t minFrames;
};
// What must be left of one slide. Both vectors hold one entry per surviving build. In every case
// below minFrames equals the sum of play, even where the input asked for less: an input minimum of
// 10 with one build of 15 frames comes out as 15.
struct SlideOut {
    std::vector<int32_t> animation, play;
    int32_t minFrames;
};

struct CheckCase {
    const char* name;
    std::vector<SlideIn> in;
    std::vector<SlideOut> out;
};

TEST(SlideCheck, DeletesMergesAndStretches) {
    // Merging moves frames without losing them, and stretching changes only play. In the first
    // case 30 + 7 gives 37, and 4 + 37 gives the new minimum of 41. In the third, 40 + 12 is 9
    // short of 61, so the build of 12 plays 21 while its animation stays 12. With {30, 10, 10} and
    // 53, the two short builds end at 11 and 12, because the odd frame goes to the later one.
    const CheckCase cases[] = {
        {"a short later build merges into the one before", {{{4, 30, 7}, 0}}, {{{4, 37}, {4, 37}, 41}}},
        {"both builds below the average reach the target", {{{20, 20}, 100}}, {{{20, 20}, {50, 50}, 100}}},
        {"only the short build is lengthened", {{{40, 12}, 61}}, {{{40, 12}, {40, 21}, 61}}},
        {"empty builds go, and a slide left empty goes",
         {{{0, 25}, 0}, {{0}, 10}, {{15}, 10}},
         {{{25}, {25}, 25}, {{15}, {15}, 15}}},
        {"a short first build stays", {{{3}, 0}}, {{{3}, {3}, 3}}},
        // No build is below the average: the one-frame step alone covers the deficit, from the
        // shortest build and, on equal values, the later one.
        {"no build below the average", {{{10, 10}, 21}}, {{{10, 10}, {10, 11}, 21}}},
        {"one-frame steps after the target step", {{{30, 10, 10}, 53}}, {{{30, 10, 10}, {30, 11, 12}, 53}}},
        {"a short build merges into a build that was empty", {{{12, 0, 5}, 0}}, {{{17}, {17}, 17}}},
    };
    for (const auto& c : cases) {
        std::unique_ptr<TPowerPoint, PptDeleter> ppt(newPowerPoint(1, u"deck.pptx"));
        for (const auto& s : c.in) {
            TSlide* slide = newSlide(*ppt->lpSlideList);
            slide->nMinFrames = s.minFrames;
            for (size_t b = 0; b < s.frames.size(); ++b) {
                // A new slide already holds its first build, so only the later ones are added.
                // Calling newBuild for index 0 as well would leave an extra build at the front.
                TBuild* build = b == 0 ? slide->lpBuildList->ppItems[0] : newBuild(*slide->lpBuildList);
                build->nAnimation = s.frames[b];
            }
        }
        CheckSlides(*ppt->lpSlideList);
        // This must stop the test on a mismatch, since the loop below indexes the slide list by
        // the expected count.
        ASSERT_EQ(size_t(ppt->lpSlideList->nCount), c.out.size()) << c.name;
        for (size_t s = 0; s < c.out.size(); ++s) {
            const TSlide& slide = *ppt->lpSlideList->ppItems[s];
            std::vector<int32_t> animation, play;
            for (int32_t b = 0; b < slide.lpBuildList->nCount; ++b) {
                animation.push_back(slide.lpBuildList->ppItems[b]->nAnimation);
                play.push_back(slide.lpBuildList->ppItems[b]->nPlay);
            }
            EXPECT_EQ(animation, c.out[s].animation) << c.name;
            EXPECT_EQ(play, c.out[s].play) << c.name;
            EXPECT_EQ(slide.nMinFrames, c.out[s].minFrames) << c.name;
        }
    }
}

// A build that goes leaves its sound to the build before it, unless that build has its own.
TEST(SlideCheck, AMergedBuildsSoundStaysWithTheBuildBefore) {
    struct Case {
        const char* name;
        std::vector<int32_t> frames;
        // sounds needs one entry per entry of frames, because the setup loop indexes both with the
        // same b. kept has one entry per build that survives.
        std::vector<const char*> sounds, kept;
    } cases[] = {
        {"short build merged", {20, 5}, {"", "click.wav"}, {"click.wav"}},
        {"empty build dropped", {20, 0, 30}, {"", "click.wav", "bell.wav"}, {"click.wav", "bell.wav"}},
        {"the earlier sound wins", {20, 5}, {"first.wav", "click.wav"}, {"first.wav"}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TPowerPoint, PptDeleter> ppt(newPowerPoint(1, u"deck.pptx"));
        TSlide* slide = newSlide(*ppt->lpSlideList);
        for (size_t b = 0; b < c.frames.size(); ++b) {
            TBuild* build = b == 0 ? slide->lpBuildList->ppItems[0] : newBuild(*slide->lpBuildList);
            build->nAnimation = c.frames[b];
            copyText(build->szAudioFile, std::string(c.sounds[b]));
        }
        CheckSlides(*ppt->lpSlideList);
        std::vector<std::string> kept;
        // The slide pointer is still used after CheckSlides. That holds because each case starts
        // with a build of 20 frames, so the slide is never left empty and dropped.
        for (int32_t b = 0; b < slide->lpBuildList->nCount; ++b)
            kept.push_back(toUtf8(textOf(slide->lpBuildList->ppItems[b]->szAudioFile)));
        // The expected names are turned into std::string so that the text is compared, not the
        // pointers.
        EXPECT_EQ(kept, std::vector<std::string>(c.kept.begin(), c.kept.end())) << c.name;
    }
}

// A fake clock and a hook whose picture changes during given periods.
struct FakeShow {
    std::vector<std::pair<int64_t, int64_t>> changing; // [from, to) in ms
    // Each message has the time in ms at which it arrives. List them in time order: the search
    // takes the first one that is due, not the earliest.
    std::vector<std::pair<int64_t, ThreadMessage>> messages;
    int64_t now = 0;
    // Time of the last takeChanged call, where the next call's period begins.
    int64_t lastTake = 0;

    // One build from time 0, with the 1-second timer's first tick at 1000 ms.
    BuildEnd runBuild(int32_t countdown, StepLength length, std::atomic<int32_t>& cancel,
                      bool firstOfShow = false) {
        auto loop = io();
        int64_t nextTick = 1000;
        return waitForBuildEnd(loop, countdown, length, nextTick, cancel, firstOfShow);
    }

    // The callbacks capture this, so the FakeShow must outlive the returned object and must not be
    // moved while it is in use.
    BuildLoopIo io() {
        BuildLoopIo io;
        io.now = [this] { return now; };
        // No real waiting happens: the clock jumps to the message's time, or to until if none is
        // due. std::max keeps it from running backwards when a message is older than now. The
        // message is copied out before erase invalidates the iterator, and erasing it means it is
        // delivered once.
        io.waitMessage = [this](int64_t until) -> std::optional<ThreadMessage> {
            for (auto it = messages.begin(); it != messages.end(); ++it) {
                if (it->first <= until) {
                    now = std::max(now, it->first);
                    ThreadMessage m = it->second;
                    messages.erase(it);
                    return m;
                }
            }
            now = std::max(now, until);
            return std::nullopt;
        };
        // Reports whether a changing period overlaps the time since the last call, then starts a
        // new period. With changes in [0, 60) and calls at 40, 80 and 120, the answers are true,
        // true and false.
        io.takeChanged = [this] {
            bool changed = false;
            for (const auto& [from, to] : changing)
                if (from < now && to > lastTake)
                    changed = true;
            lastTake = now;
            return changed;
        };
        return io;
    }
};

// countdown is in ticks of one second, while endsAt is the fake clock in ms when the wait returns.
struct WatchdogCase {
    const char* name;
    int32_t countdown;
    std::vector<std::pair<int64_t, int64_t>> changing;
    std::vector<std::pair<int64_t, ThreadMessage>> messages;
    int64_t endsAt;
    BuildEnd end;
};

constexpr StepLength kEndless{StepLength::Kind::Endless, 0};

// Builds that loop or repeat until stopped: the countdown alone decides.
TEST(BuildWatchdog, EndsBuildsOnQuietOrCountdown) {
    // The times follow from one count lost per tick. From 13, the count is 8 at 5000 ms, the first
    // value below 9. From 10 it is 8 at 2000 ms, but the picture changed until 1500, so the quiet
    // second ends at 3000. The event at 1500 lifts 9 back to 10, which moves the end from 2000 to
    // 3000.
    const WatchdogCase cases[] = {
        {"a 1.5 s animation ends one quiet second after falling below 9",
         10,
         {{0, 1500}},
         {},
         3000,
         BuildEnd::Finished},
        {"a still first build waits until the countdown is below 9", 13, {}, {}, 5000, BuildEnd::Finished},
        {"a looping first build ends when its countdown runs out",
         2 + 12,
         {{0, 1000000}},
         {},
         14000,
         BuildEnd::Finished},
        {"a looping later build with click builds", 11, {{0, 1000000}}, {}, 11000, BuildEnd::Finished},
        {"a next-build event raises the countdown to 10",
         10,
         {},
         {{1500, {TM_NEXT_BUILD}}},
         3000,
         BuildEnd::Finished},
        {"a producer failure ends the capture",
         10,
         {{0, 1000000}},
         {{1500, {TM_CAPTURE_FAILED}}},
         1500,
         BuildEnd::Failed},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh show with copies of its lists, since waitMessage uses up the
        // messages.
        FakeShow show{c.changing, c.messages};
        std::atomic<int32_t> cancel{0};
        EXPECT_EQ(show.runBuild(c.countdown, kEndless, cancel), c.end) << c.name;
        EXPECT_EQ(show.now, c.endsAt) << c.name;
        // A failed capture must also leave 2 in the shared cancel value, and a normal end must
        // leave it untouched.
        EXPECT_EQ(cancel.load(), c.end == BuildEnd::Failed ? 2 : 0) << c.name;
    }
}

struct TimedCase {
    const char* name;
    StepLength length;
    std::vector<std::pair<int64_t, int64_t>> changing;
    std::vector<std::pair<int64_t, ThreadMessage>> messages;
    int64_t endsAt;
};

// Builds whose effects take a known time end after it, once the picture has been still for
// 280 ms; a build that has shown nothing yet, or whose length is unknown, needs a second.
TEST(BuildWatchdog, BuildsEndWhenTheirEffectsHaveEnded) {
    using K = StepLength::Kind;
    // The end is the last change plus the still time: 1000 + 280 = 1280, or 500 + 1000 = 1500 for
    // an unknown length. The event at 700 arrives before 500 + 280 = 780 and restarts the wait,
    // giving 700 + 280 = 980.
    const TimedCase cases[] = {
        {"a one-second fade", {K::Known, 1.0}, {{0, 1000}}, {}, 1280},
        {"a still slide that appears at once", {K::Known, 0}, {{0, 60}}, {}, 340},
        {"an effect after a delay in which nothing moves", {K::Known, 2.0}, {{1500, 2000}}, {}, 2280},
        {"the office slower than the effect tree", {K::Known, 1.0}, {{0, 1800}}, {}, 2080},
        {"a step that shows nothing waits a second", {K::Known, 0}, {}, {}, 1000},
        {"a step of unknown length", {K::Unknown, 0}, {{0, 500}}, {}, 1500},
        {"an effect that starts by itself raises the wait",
         {K::Known, 0.5},
         {{0, 500}},
         {{700, {TM_NEXT_BUILD}}},
         980},
        {"a picture that never settles ends by the watchdog", {K::Known, 1.0}, {{0, 1000000}}, {}, 11000},
    };
    for (const auto& c : cases) {
        FakeShow show{c.changing, c.messages};
        std::atomic<int32_t> cancel{0};
        // A countdown of 11 puts the watchdog's limit at 11000 ms, which only the picture that
        // never settles reaches.
        EXPECT_EQ(show.runBuild(11, c.length, cancel), BuildEnd::Finished) << c.name;
        EXPECT_EQ(show.now, c.endsAt) << c.name;
    }
    // The show's first build: its first changes may be the black screen it starts from.
    FakeShow first{{{0, 60}, {700, 760}}, {}};
    std::atomic<int32_t> going{0};
    // With firstOfShow set, the wait is a full second: 760 + 1000 = 1760. With 280 ms it would end
    // at 340, before the slide appears at 700.
    EXPECT_EQ(first.runBuild(11, {StepLength::Kind::Known, 0}, going, true), BuildEnd::Finished);
    EXPECT_EQ(first.now, 1760) << "the slide that comes 0.7 s after the black screen is in the build";
    FakeShow failing{{{0, 1000000}}, {{300, {TM_CAPTURE_FAILED}}}};
    std::atomic<int32_t> cancel{0};
    // The failure at 300 ms ends the build although its known length of one second has not passed.
    EXPECT_EQ(failing.runBuild(11, {StepLength::Kind::Known, 1.0}, cancel), BuildEnd::Failed);
    EXPECT_EQ(cancel.load(), 2);
}

TEST(BuildWatchdog, CountdownsFollowTheSlide) {
    TSlide slide{};
    slide.nAnimSeconds = 3;
    // Only the first build counts the slide's animation seconds, 3 + 12 = 15. The next one gets 10
    // although nAnimSeconds is still 3.
    EXPECT_EQ(buildCountdown(slide, 0), 15);
    EXPECT_EQ(buildCountdown(slide, 1), 10);
    slide.bClickBuilds = 1;
    EXPECT_EQ(buildCountdown(slide, 2), 11);
}

TEST(BuildWatchdog, ACancelEndsTheBuildAtOnce) {
    FakeShow show;
    std::atomic<int32_t> cancel{1};
    EXPECT_EQ(show.runBuild(10, {}, cancel), BuildEnd::Failed);
    // The clock has not moved, so a cancel that is already set is noticed before any time is spent
    // waiting.
    EXPECT_EQ(show.now, 0);
}

} // namespace
