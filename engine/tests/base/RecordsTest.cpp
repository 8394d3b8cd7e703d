/*
 * Checks the engine's record types: how their lists grow, refuse bad indexes and give up records,
 * how text is copied into fixed fields, and who deletes what. Records form a tree from
 * presentation through slides to builds and buttons, and destroying the root takes the tree with
 * it. Cases that call newPowerPoint directly hold a presentation outside the global list and must
 * destroy it themselves. The version case checks the struct sizes a host passes in before it uses
 * the engine.
 */
#include "base/EngineError.h"
#include "base/PptObjects.h"
#include "support/TestSupport.h"

#include <fstream>
#include <functional>
#include <vector>

using namespace rendorix;
using rendorix::test::EngineTest;
using rendorix::test::readLog;

namespace {

class Records : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_EQ(InitEngine(), 1);
    }
};

TEST_F(Records, ListGrowsBySixteenUpToSixtyFourThenByAQuarter) {
    // From 56 the step is still 16, giving 72. At 64 both rules give 80, and above it the quarter
    // takes over: 72 + 18 = 90, 100 + 25 = 125.
    const std::pair<int32_t, int32_t> steps[] = {{8, 24},  {56, 72},  {64, 80},
                                                 {72, 90}, {80, 100}, {100, 125}};
    for (const auto& [from, to] : steps)
        EXPECT_EQ(grownCapacity(from), to) << from;

    // A real list: 8, then 24, 40, 56, 72 by sixteens, then 90 by a quarter.
    TPowerPoint* owner = newPowerPoint(1, u"x");
    TSlideList* list = owner->lpSlideList;
    std::vector<int32_t> capacities{list->nCapacity};
    // The 73rd slide is the first that does not fit into 72 places, so it forces the step to 90.
    for (int32_t i = 0; i < 73; ++i) {
        newSlide(*list);
        if (list->nCapacity != capacities.back())
            capacities.push_back(list->nCapacity);
    }
    EXPECT_EQ(capacities, (std::vector<int32_t>{8, 24, 40, 56, 72, 90}));
    // Growing must keep the order and leave each slide's index equal to its place.
    for (int32_t i = 0; i < list->nCount; ++i)
        EXPECT_EQ(list->ppItems[i]->nIndex, i);
    destroy(owner);
}

TEST_F(Records, OutOfBoundsLogsTheClassAndThrows) {
    TPowerPoint* ppt = newPowerPoint(1, u"x");
    TSlide* slide = newSlide(*ppt->lpSlideList);
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* logged;
    };
    // Index -1 and an index equal to the count are both out of bounds. The class in the message
    // comes from the list's record type, so each kind of list has its own line.
    const Case cases[] = {
        {"slide -1", [&] { listGet(*ppt->lpSlideList, -1); }, "TList error : out of bounds [class TSlide]."},
        {"slide count", [&] { listGet(*ppt->lpSlideList, 1); },
         "TList error : out of bounds [class TSlide]."},
        {"build count", [&] { listGet(*slide->lpBuildList, 1); },
         "TList error : out of bounds [class TBuild]."},
        {"button remove", [&] { listRemove(*slide->lpButtonList, 0); },
         "TList error : out of bounds [class TButton]."},
        {"presentation", [&] { listGet(*g_para().lpPowerPointList, 0); },
         "TList error : out of bounds [class TPowerPoint]."},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.name << " did not throw";
        } catch (const TextException& e) {
            // The exception text is the same for listRemove as for listGet; only the log line
            // tells which class was involved.
            EXPECT_STREQ(e.what(), "TList: Faild to Get.") << c.name;
        }
        EXPECT_NE(readLog().find(c.logged), std::string::npos) << c.name;
    }
    destroy(ppt);
}

TEST_F(Records, RemoveClosesTheGapAndKeepsTheRecord) {
    TPowerPoint* ppt = newPowerPoint(1, u"x");
    TButtonList& buttons = *newSlide(*ppt->lpSlideList)->lpButtonList;
    TButton* b[3] = {newButton(buttons), newButton(buttons), newButton(buttons)};
    // Taking the last record moves nothing, while taking the first one below shifts b[1] down to
    // place 0. Either way the record is handed back alive and belongs to the caller.
    TButton* last = listRemove(buttons, 2);
    EXPECT_EQ(last, b[2]);
    ASSERT_EQ(buttons.nCount, 2);
    EXPECT_EQ(buttons.ppItems[0], b[0]);
    EXPECT_EQ(buttons.ppItems[1], b[1]);
    EXPECT_EQ(listRemove(buttons, 0), b[0]);
    EXPECT_EQ(buttons.ppItems[0], b[1]);
    // Both records have left the list, so destroying the presentation no longer reaches them. b[1]
    // is still in the list and goes with it.
    destroy(last);
    destroy(b[0]);
    destroy(ppt);
}

TEST_F(Records, TextCopyIsBoundedAndTerminated) {
    RText field;
    // Filled with a visible character first, so a missing terminator would show instead of being
    // hidden by a zero already there.
    std::fill(std::begin(field), std::end(field), u'?');
    std::u16string text(300, u'a');
    // The letters run through the alphabet, so text copied from a wrong offset would not compare
    // equal.
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = char16_t(u'a' + i % 26);
    copyText(field, text);
    // The field has 260 places: 259 characters of the 300 fit, and the last place holds the
    // terminator.
    EXPECT_EQ(std::u16string_view(field), std::u16string_view(text).substr(0, 259));
    EXPECT_EQ(field[259], 0);
}

TEST_F(Records, NewSlideHasOneBuildOwnedByIt) {
    TPowerPoint* ppt = newPowerPoint(1, u"x");
    newSlide(*ppt->lpSlideList);
    TSlide* second = newSlide(*ppt->lpSlideList);
    // nIndex counts from 0 and nNumber from 1.
    EXPECT_EQ(second->nIndex, 1);
    EXPECT_EQ(second->nNumber, 2);
    ASSERT_EQ(second->lpBuildList->nCount, 1);
    EXPECT_EQ(second->lpBuildList->ppItems[0]->lpSlide, second);
    EXPECT_EQ(second->lpBuildList->lpOwner, second);
    EXPECT_EQ(second->lpButtonList->nCount, 0);
    destroy(ppt);
}

// The ID comes from a counter, not from the list's length or its highest ID: after 101 is removed
// the next one is 102, though the list is back to two entries.
TEST_F(Records, PresentationIdsStartAtHundredAndAreNeverReused) {
    TPowerPoint* a = AddPowerPoint(u"/decks/a.pptx");
    TPowerPoint* b = AddPowerPoint(u"/decks/b.pptx");
    EXPECT_EQ(a->nID, 100);
    EXPECT_EQ(b->nID, 101);
    EXPECT_EQ(std::u16string_view(b->szFile), u"/decks/b.pptx");
    ASSERT_EQ(SelectPowerPoint(1), 1);
    ASSERT_EQ(RemovePowerPoint(), 1);
    EXPECT_EQ(AddPowerPoint(u"/decks/c.pptx")->nID, 102);
    EXPECT_EQ(g_para().lpPowerPointList->nCount, 2);
}

TEST_F(Records, DestroyingAPresentationDeletesItsFrameFile) {
    const auto frames = tempDir() / "frames.bin";
    { std::ofstream(frames) << "x"; }
    // The record owns the file named in szPlayFile, so destroying it removes that file from disk.
    TPowerPoint* ppt = newPowerPoint(1, u"x");
    copyText(ppt->szPlayFile, frames.string());
    destroy(ppt);
    EXPECT_FALSE(std::filesystem::exists(frames));
}

struct VersionCase {
    const char* name;
    int32_t values[11];
    int32_t expected;
    const char* logged;
};

TEST_F(Records, VersionCheckStopsAtTheFirstMismatch) {
    // The order is that of CheckVersion's parameters: the interface version first, then the struct
    // sizes, where index 6 is TSlide and 10 is tagParameter.
    const int32_t good[11] = {RENDORIX_VERSION,
                              int32_t(sizeof(TDvdMenu)),
                              int32_t(sizeof(TButton)),
                              int32_t(sizeof(TButtonList)),
                              int32_t(sizeof(TBuild)),
                              int32_t(sizeof(TBuildList)),
                              int32_t(sizeof(TSlide)),
                              int32_t(sizeof(TSlideList)),
                              int32_t(sizeof(TPowerPoint)),
                              int32_t(sizeof(TPowerPointList)),
                              int32_t(sizeof(tagParameter))};
    auto check = [](const int32_t* v) {
        return CheckVersion(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10]);
    };
    const size_t before = readLog().size();
    EXPECT_EQ(check(good), 1);
    EXPECT_EQ(readLog().size(), before) << "a passing check logs nothing";

    int32_t slide[11];
    std::copy(std::begin(good), std::end(good), slide);
    // Two values are wrong, but only the earlier one may be logged, with the value passed in first
    // and the engine's own 1640 second.
    slide[6] = 1620;
    slide[10] = 1; // a later mismatch is never looked at
    EXPECT_EQ(check(slide), 0);
    // Looks only at what was added since the case began.
    const std::string log = readLog().substr(before);
    EXPECT_NE(log.find("ERROR VERSION sizeof(TSlide) (1620, 1640), FILE:Interface, LINE:"),
              std::string::npos);
    EXPECT_EQ(log.find("tagParameter"), std::string::npos);

    int32_t version[11];
    std::copy(std::begin(good), std::end(good), version);
    version[0] = 1002;
    EXPECT_EQ(check(version), 0);
    EXPECT_NE(readLog().find("ERROR VERSION RENDORIX_VERSION (1002, 1003)"), std::string::npos);
}

} // namespace
