/*
 * Checks the engine calls that edit the list of presentations and the builds of the current slide.
 * They work on the global parameters: the list, the selected index, and the pointers to the
 * selected presentation and its slides, which have to change together. Adding does not serve as
 * selecting here, so cases call SelectPowerPoint before removing or editing. Table cases reset the
 * engine for each row, which makes IDs start at 100 again.
 */
#include "base/PptObjects.h"
#include "support/TestSupport.h"

#include <vector>

using namespace rendorix;
using rendorix::test::EngineTest;

namespace {

class PresentationList : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        initAndSetUp(1, 0, 100); // PAL: 40 ms a frame
    }
    std::vector<int32_t> ids() const {
        std::vector<int32_t> out;
        const auto* list = g_para().lpPowerPointList;
        for (int32_t i = 0; i < list->nCount; ++i)
            out.push_back(list->ppItems[i]->nID);
        return out;
    }
};

struct RemoveCase {
    const char* name;
    int32_t count;
    int32_t selected;
    std::vector<int32_t> remaining;
    int32_t selectedAfter;
    int32_t currentIdAfter; // 0: none
};

// The record that slides into the freed place becomes the selected one: removing index 1 of 100,
// 101, 102 leaves index 1 on 102. When the last one goes, the selection moves back to the new
// last, and an emptied list has index -1 and no current presentation.
TEST_F(PresentationList, RemoveKeepsASensibleSelection) {
    const RemoveCase cases[] = {
        {"the only one", 1, 0, {}, -1, 0},
        {"the last of three", 3, 2, {100, 101}, 1, 101},
        {"the middle of three", 3, 1, {100, 102}, 1, 102},
        {"the first of three", 3, 0, {101, 102}, 0, 101},
    };
    for (const auto& c : cases) {
        // A fresh engine for each row, so the expected IDs always count from 100. The log folder
        // is set again after the reset and before InitEngine.
        resetEngineForTesting();
        EngineLog::setFolderOverride(rendorix::test::logFolder());
        ASSERT_EQ(InitEngine(), 1);
        for (int32_t i = 0; i < c.count; ++i)
            AddPowerPoint(u"deck.pptx");
        ASSERT_EQ(SelectPowerPoint(c.selected), 1);
        EXPECT_EQ(RemovePowerPoint(), 1) << c.name;
        EXPECT_EQ(ids(), c.remaining) << c.name;
        EXPECT_EQ(g_para().nCurPowerPoint, c.selectedAfter) << c.name;
        EXPECT_EQ(g_para().lpPowerPoint ? g_para().lpPowerPoint->nID : 0, c.currentIdAfter) << c.name;
        // lpSlideList is a second pointer into the selected presentation. If it were not moved
        // along, it would still point into the removed one.
        EXPECT_EQ(g_para().lpSlideList, g_para().lpPowerPoint ? g_para().lpPowerPoint->lpSlideList : nullptr);
    }
}

TEST_F(PresentationList, RemoveFromAnEmptyListFails) {
    EXPECT_EQ(RemovePowerPoint(), 0);
}

// An index equal to the count is refused and changes nothing, while -1 is a valid request that
// clears the selection and both pointers.
TEST_F(PresentationList, SelectOutOfRangeFailsAndKeepsTheSelection) {
    AddPowerPoint(u"deck.pptx");
    ASSERT_EQ(SelectPowerPoint(0), 1);
    EXPECT_EQ(SelectPowerPoint(1), 0);
    EXPECT_EQ(g_para().nCurPowerPoint, 0);
    ASSERT_EQ(SelectPowerPoint(-1), 1);
    EXPECT_EQ(g_para().lpPowerPoint, nullptr);
    EXPECT_EQ(g_para().lpSlideList, nullptr);
}

// A current slide with builds of the given frame counts.
TSlide* slideWithBuilds(std::initializer_list<int32_t> frames) {
    // The new presentation is the last of the list, so it is selected by count - 1.
    TPowerPoint* ppt = AddPowerPoint(u"deck.pptx");
    SelectPowerPoint(g_para().lpPowerPointList->nCount - 1);
    TSlide* slide = newSlide(*ppt->lpSlideList);
    bool first = true;
    for (int32_t f : frames) {
        // newSlide already brings one build, so the first frame count goes into that one. {20, 5,
        // 30} gives three builds, not four.
        TBuild* b = first ? slide->lpBuildList->ppItems[0] : newBuild(*slide->lpBuildList);
        first = false;
        b->nAnimation = f;
        b->nPlay = f;
    }
    return slide;
}

// The given build is merged into the one before it: frames add up, 20 + 5 = 25 and then 25 + 30 =
// 55, and later builds move down one place. The earlier build had no audio here, so it takes over
// both audio names.
TEST_F(PresentationList, UniteMergesIntoThePreviousBuild) {
    TSlide* slide = slideWithBuilds({20, 5, 30});
    copyText(slide->lpBuildList->ppItems[1]->szAudioFile, std::u16string_view(u"voice.wav"));
    copyText(slide->lpBuildList->ppItems[1]->szAudioTempFile, std::u16string_view(u"voice-temp.wav"));
    EXPECT_EQ(UniteBuildWithPrevious(0), 1); // 0 is read as 1
    ASSERT_EQ(slide->lpBuildList->nCount, 2);
    const TBuild* merged = slide->lpBuildList->ppItems[0];
    EXPECT_EQ(merged->nAnimation, 25);
    EXPECT_EQ(merged->nPlay, 25);
    EXPECT_EQ(std::u16string_view(merged->szAudioFile), u"voice.wav");
    EXPECT_EQ(std::u16string_view(merged->szAudioTempFile), u"voice-temp.wav");
    EXPECT_EQ(slide->lpBuildList->ppItems[1]->nAnimation, 30);

    EXPECT_EQ(UniteBuildWithPrevious(1), 1);
    EXPECT_EQ(slide->lpBuildList->ppItems[0]->nAnimation, 55);
    EXPECT_EQ(UniteBuildWithPrevious(1), 0) << "a slide with one build has nothing to unite";
}

// A merged build has room for one audio file, and the earlier build's own file wins over the later
// one's.
TEST_F(PresentationList, UniteKeepsTheEarlierBuildsAudio) {
    TSlide* slide = slideWithBuilds({20, 5});
    copyText(slide->lpBuildList->ppItems[0]->szAudioFile, std::u16string_view(u"first.wav"));
    copyText(slide->lpBuildList->ppItems[1]->szAudioFile, std::u16string_view(u"second.wav"));
    EXPECT_EQ(UniteBuildWithPrevious(1), 1);
    EXPECT_EQ(std::u16string_view(slide->lpBuildList->ppItems[0]->szAudioFile), u"first.wav");
}

struct DurationCase {
    int32_t build;
    uint32_t ms;
    int32_t result;
    int32_t play;      // nPlay of that build afterwards
    int32_t minFrames; // the slide's nMinFrames afterwards
};

TEST_F(PresentationList, BuildDurationNeverCutsCapturedFrames) {
    // Builds of 20 and 30 captured frames at 40 ms a frame.
    const DurationCase cases[] = {
        {0, 770, 0, 20, 0},  // 19.25 frames rounds to 19: too short
        {0, 780, 1, 20, 50}, // 19.5 rounds to 20: exactly the captured frames
        {0, 800, 1, 20, 50},
        {1, 4000, 1, 100, 120},                    // longer than captured
        {1, 1000, 0, 30, 0},                       // shorter than captured
        {1, 4294967295u, 1, 107374182, 107374202}, // the milliseconds are unsigned
    };
    for (const auto& c : cases) {
        resetEngineForTesting();
        EngineLog::setFolderOverride(rendorix::test::logFolder());
        initAndSetUp(1, 0, 100);
        TSlide* slide = slideWithBuilds({20, 30});
        EXPECT_EQ(SetBuildDuration(c.build, c.ms), c.result) << c.ms;
        EXPECT_EQ(slide->lpBuildList->ppItems[c.build]->nPlay, c.play) << c.ms;
        EXPECT_EQ(slide->nMinFrames, c.minFrames) << c.ms;
    }
}

// The slide has a single build, so index 1 is the first one past the end.
TEST_F(PresentationList, BuildDurationOutOfRangeFails) {
    slideWithBuilds({20});
    EXPECT_EQ(SetBuildDuration(1, 1000), 0);
    EXPECT_EQ(SetBuildDuration(-1, 1000), 0);
}

} // namespace
