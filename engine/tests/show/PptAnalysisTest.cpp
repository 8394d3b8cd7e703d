/*
 * Checks the functions that turn a presentation's raw properties into slide sizes, times, titles,
 * links and buttons, without starting an office. Many tests hold a table of inputs with the
 * expected results and walk it in one loop, passing a label to the assertion so that a failure
 * names its case. Tests that look for a log line read the log after the calls that should have
 * written it. The small builders for effect trees serve the step length test, which turns such a
 * tree into a list of times per click.
 */
#include "show/PptAnalysis.h"
#include "base/PptObjects.h"
#include "support/TestSupport.h"

#include <map>

using namespace rendorix;
using rendorix::test::EngineTest;
using rendorix::test::readLog;

namespace {

using Analysis = EngineTest;

// One page and the size it should come out with; an aspect of 0 stands for a 4:3 job and 1 for a
// 16:9 job.
struct PageCase {
    const char* name;
    PageSize page;
    int32_t aspect;
    PageSize expected;
};

// In these cases a page that is too far from the job's aspect grows in one direction and never
// shrinks: 720 x 540 on 16:9 keeps its height and gets 540 * 16 / 9 = 960 as width, while 960 x
// 540 on 4:3 keeps its width and gets 960 * 3 / 4 = 720 as height.
TEST_F(Analysis, PagesAreNormalisedToTheJobsAspect) {
    ASSERT_EQ(InitEngine(), 1);
    // The 7 x 4.75 page pins the limit itself: 7 * 3 = 21 and 4.75 * 4 = 19 differ by 2, which is
    // 5 % of their sum 40, and the page must still stay as it is. For 780 x 540 the same sum gives
    // 180 / 4500, or 4 %.
    const PageCase cases[] = {
        {"4:3 page on a 16:9 job", {720, 540}, 1, {960, 540}},
        {"16:9 page on a 4:3 job", {960, 540}, 0, {960, 720}},
        {"4:3 page on a 4:3 job", {720, 540}, 0, {720, 540}},
        {"exactly 5 % apart", {7, 4.75}, 0, {7, 4.75}},
        {"A4 landscape on 4:3, within 5 %", {780, 540}, 0, {780, 540}},
        {"a tall page gets wider", {540, 720}, 0, {960, 720}},
    };
    for (const auto& c : cases) {
        PageSize out = normalisedPage(c.page, c.aspect);
        EXPECT_DOUBLE_EQ(out.width, c.expected.width) << c.name;
        EXPECT_DOUBLE_EQ(out.height, c.expected.height) << c.name;
    }
    // The log gives the old length before the new one; these two lines belong to the first and the
    // second case.
    EXPECT_NE(readLog().find("Change Width = 720.000000 / 960.000000"), std::string::npos);
    EXPECT_NE(readLog().find("Change Height = 540.000000 / 720.000000"), std::string::npos);
}

// An advance time counts from 0.5 to 900 seconds with both ends included. Outside that range, or
// when the slide does not advance on time at all, the default passed as the last argument is used,
// here 5 seconds.
TEST_F(Analysis, OnlySensibleAdvanceTimesAreUsed) {
    struct Case {
        bool onTime;
        double advance;
        double expected;
    };
    // 0.4 and 1000 lie just outside the range, 0.5 and 900 on its ends. The pair with false has a
    // usable 3 seconds and must still give the default.
    const Case cases[] = {{true, 0.4, 5},   {true, 1000, 5}, {true, 0.5, 0.5},
                          {true, 900, 900}, {false, 3, 5},   {true, 3, 3}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(slideSeconds(c.onTime, c.advance, 5.0), c.expected) << c.advance;
    // The second argument is the length of a frame in milliseconds: 3000 / 40 = 75.
    EXPECT_EQ(framesFor(3.0, 40.0), 75);
    // 1000 / 33.37 is about 29.97, so this case fails if the count is rounded to the nearest frame
    // and not down.
    EXPECT_EQ(framesFor(1.0, 1001.0 / 30.0), 29);
}

// The times must come out in the order of the slide list, which is reached in three hops: the list
// gives relation ids, the relations give the slide parts, and a part's transition gives advTm in
// milliseconds.
TEST(PackageTimings, EachSlideKeepsItsOwnAdvanceTimeInShowOrder) {
    // The slide list names slide 3 first; relations are written both ways PowerPoint and other
    // writers do. Rehearsed slides also advance on a click (no advClick="0").
    const std::map<std::string, std::string> parts = {
        {"ppt/presentation.xml",
         R"(<p:presentation xmlns:p="p" xmlns:r="r"><p:sldIdLst><p:sldId id="258" r:id="rId4"/>)"
         R"(<p:sldId id="256" r:id="rId2"/><p:sldId id="257" r:id="rId3"/><p:sldId id="259" r:id="rId5"/>)"
         R"(</p:sldIdLst></p:presentation>)"},
        {"ppt/_rels/presentation.xml.rels",
         R"(<Relationships><Relationship Id="rId1" Target="slideMasters/slideMaster1.xml"/>)"
         R"(<Relationship Id="rId2" Target="slides/slide1.xml"/><Relationship Id="rId3" Target="/ppt/slides/slide2.xml"/>)"
         R"(<Relationship Id="rId4" Target="slides/slide3.xml"/><Relationship Id="rId5" Target="slides/slide4.xml"/>)"
         R"(</Relationships>)"},
        {"ppt/slides/slide1.xml",
         R"(<p:sld><mc:AlternateContent><mc:Choice Requires="p14"><p:transition spd="slow" )"
         R"(advTm="1500" p14:dur="2000"/></mc:Choice></mc:AlternateContent></p:sld>)"},
        {"ppt/slides/slide2.xml",
         R"(<p:sld><p:transition advClick="0" advTm="2500"><p:fade/></p:transition></p:sld>)"},
        {"ppt/slides/slide3.xml", R"(<p:sld><p:cSld/><p:transition spd="fast"/></p:sld>)"},
        {"ppt/slides/slide4.xml", R"(<p:sld><p:cSld/></p:sld>)"},
    };
    // Stands in for reading from the package: a part that is not in the map reads as an empty
    // string, and no error is raised.
    auto read = [&](const std::string& name) {
        auto it = parts.find(name);
        return it == parts.end() ? std::string() : it->second;
    };
    // The ids rId4, rId2, rId3 and rId5 lead to slides 3, 1, 2 and 4, so the indices below follow
    // that order and not the file names.
    const auto timings = packageSlideTimings(read);
    ASSERT_EQ(timings.size(), 4u);
    EXPECT_FALSE(timings[0]) << "slide3: a transition without a time";
    // This transition sits inside an mc:AlternateContent block and also carries p14:dur="2000";
    // the time must come from advTm="1500".
    EXPECT_EQ(timings[1], 1.5);
    // Its relation target starts with "/ppt/", while the reader knows the part without the leading
    // slash, so a value here also shows that the target was resolved.
    EXPECT_EQ(timings[2], 2.5);
    EXPECT_FALSE(timings[3]) << "slide4: no transition";
    EXPECT_TRUE(packageSlideTimings([](const std::string&) { return std::string(); }).empty())
        << "not a package";
}

// Builders for effect trees as the office's show holds them: a timing root around the main
// sequence, click groups that wait for their event, and effects inside them.
EffectTiming effect(double begin, std::optional<double> duration, double repeat = 1, bool reverse = false) {
    // A duration without a value means an effect with no length of its own, and a repeat count of
    // 0 means it runs until the next click.
    EffectTiming e;
    e.begin = begin;
    e.duration = duration;
    e.repeatCount = repeat;
    e.autoReverse = reverse;
    return e;
}
// A begin without a value makes the group wait for a click; a number makes it start by itself that
// many seconds into its parent.
EffectTiming par(std::optional<double> begin, std::vector<EffectTiming> children) {
    EffectTiming p;
    p.kind = EffectTiming::Kind::Parallel;
    p.begin = begin;
    p.children = std::move(children);
    return p;
}
// The click groups go below a sequence marked as the main one, and that sequence goes inside an
// outer parallel node, so the code under test has to find the main sequence one level down.
EffectTiming root(std::vector<EffectTiming> groups) {
    EffectTiming main;
    main.kind = EffectTiming::Kind::Sequence;
    main.begin = 0.0;
    main.mainSequence = true;
    main.children = std::move(groups);
    return par(0.0, {main});
}
// A node of unknown kind, as text animated letter by letter appears; its running time cannot be
// worked out.
EffectTiming iterate() {
    EffectTiming i;
    i.kind = EffectTiming::Kind::Unknown;
    i.begin = 0.0;
    return i;
}

struct StepCase {
    const char* name;
    EffectTiming tree;
    double transition;
    // The steps in order, the first being what runs before any click. The seconds are compared for
    // Known steps only.
    std::vector<std::pair<StepLength::Kind, double>> expected;
};

// Step 0 is the transition plus the effects that start by themselves, and each group waiting for a
// click adds one step. A step lasts until its latest effect ends: in the third case the first
// group ends at 0.2 + 1.0 = 1.2 and the second at 1.2 + 0.5 + 2.0 = 3.7. A reversal doubles a run,
// so 0.5 s reversed and played three times takes 3.0 s.
TEST(StepLengths, EachClickStepRunsAsLongAsItsEffects) {
    using K = StepLength::Kind;
    constexpr auto click = std::nullopt;
    const StepCase cases[] = {
        {"no effects: the transition alone", root({}), 0.7, {{K::Known, 0.7}}},
        {"two clicks, each a one-second fade",
         root({par(click, {effect(0, 1.0)}), par(click, {effect(0, 1.0)})}),
         0,
         {{K::Known, 0}, {K::Known, 1.0}, {K::Known, 1.0}}},
        {"with and after the previous effect inside one click",
         root({par(click, {par(0.0, {effect(0, 0.5), effect(0.2, 1.0)}), par(1.2, {effect(0.5, 2.0)})})}),
         0,
         {{K::Known, 0}, {K::Known, 3.7}}},
        {"effects that start by themselves join the transition",
         root({par(0.0, {effect(1.0, 0.5)}), par(click, {effect(0, 0.25)})}),
         1.0,
         {{K::Known, 2.5}, {K::Known, 0.25}}},
        {"repeats and reversals",
         root({par(click, {effect(0, 0.5, 3, true)})}),
         0,
         {{K::Known, 0}, {K::Known, 3.0}}},
        {"repeated until the next click",
         root({par(click, {effect(0, 1.0, 0)})}),
         0,
         {{K::Known, 0}, {K::Endless, 0}}},
        {"text by letter is of unknown length",
         root({par(click, {iterate()})}),
         0,
         {{K::Known, 0}, {K::Unknown, 0}}},
        {"an effect without a length of its own",
         root({par(click, {effect(0, std::nullopt)})}),
         0,
         {{K::Known, 0}, {K::Unknown, 0}}},
        {"an endless effect outweighs an unknown one",
         root({par(click, {iterate(), effect(0, 1.0, 0)})}),
         0,
         {{K::Known, 0}, {K::Endless, 0}}},
    };
    for (const auto& c : cases) {
        const auto steps = stepLengths(&c.tree, c.transition);
        // The loop below indexes the expected list by the steps found, so the two sizes have to
        // agree first.
        ASSERT_EQ(steps.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(steps[i].kind, c.expected[i].first) << c.name << ", step " << i;
            if (steps[i].kind == K::Known) {
                EXPECT_DOUBLE_EQ(steps[i].seconds, c.expected[i].second) << c.name << ", step " << i;
            }
        }
    }
    // Without a tree there is still one step, which lasts as long as the transition.
    const auto none = stepLengths(nullptr, 0.5);
    ASSERT_EQ(none.size(), 1u) << "a slide without an effect tree";
    EXPECT_DOUBLE_EQ(none[0].seconds, 0.5);
}

struct LinkCase {
    const char16_t* address;
    // Empty when the address should give no link at all.
    std::optional<LinkTarget> expected;
};

// The words are matched in any case. When the address starts with a real slide id, the action is 7
// and that first number becomes the link id; the second number and the title, which may hold
// commas itself, do not change the result.
TEST_F(Analysis, SubAddressesGiveActionsAndSlides) {
    const LinkCase cases[] = {
        {u"-1,-1,next", LinkTarget{1, 0}},
        {u"-1,-1,PREV", LinkTarget{2, 0}},
        {u"-1,-1,First", LinkTarget{3, 0}},
        {u"-1,-1,LAST", LinkTarget{4, 0}},
        {u"-1,-1,ENDSHOW", LinkTarget{6, 0}},
        {u"-1,-1,LASTVIEWED", std::nullopt},
        {u"256,3,Title of the slide", LinkTarget{7, 256}},
        {u"260,7,a,b,c,d", LinkTarget{7, 260}},
        {u"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = parseSubAddress(c.address);
        // Stops here on a mismatch, because the expected value is read below whenever a link was
        // found.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << toUtf8(c.address);
        if (got) {
            EXPECT_EQ(got->action, c.expected->action) << toUtf8(c.address);
            EXPECT_EQ(got->linkId, c.expected->linkId) << toUtf8(c.address);
        }
    }
}

TEST_F(Analysis, TitlesAreCleanedOrNamedAfterTheSlide) {
    // Blanks at the front are dropped and the line break inside becomes a single blank.
    EXPECT_EQ(slideTitle(u"  \tAgenda\nfor today", 1), u"Agenda for today");
    // A title of nothing but white space counts as empty and is replaced by the slide's number.
    EXPECT_EQ(slideTitle(u" \r\n ", 4), u"Slide 4");
    EXPECT_EQ(slideTitle(u"", 12), u"Slide 12");
    // Titles are cut at 255 UTF-16 units.
    EXPECT_EQ(slideTitle(std::u16string(300, u'x'), 1).size(), 255u);
    EXPECT_EQ(slideTitle(u"\u6F14\u793A\u6587\u7A3F", 1), u"\u6F14\u793A\u6587\u7A3F");
}

// A button survives when at least 3 pixels remain to each edge. The second case sits exactly on
// that limit: 3 + 714 = 717 leaves 3 of 720, and 3 + 534 = 537 leaves 3 of 540.
TEST_F(Analysis, ButtonsMustKeepThreePixelsFromTheEdges) {
    initAndSetUp(1, 0, 100);
    const SlideGeometry g = currentGeometry(720, 540); // one point, one pixel
    struct Case {
        const char* name;
        float left, top, width, height;
        bool kept;
    };
    const Case cases[] = {
        {"2 px from the left", 2, 100, 50, 50, false},
        {"3 px from every edge", 3, 3, 714, 534, true},
        {"touching the bottom", 100, 500, 50, 40, false},
        {"well inside", 100, 100, 200, 50, true},
    };
    for (const auto& c : cases) {
        auto button = buttonFor(g, c.left, c.top, c.width, c.height);
        EXPECT_EQ(button.has_value(), c.kept) << c.name;
        if (button) {
            // The mask rectangle is the normal one stretched from 540 to 576 rows: a Y of 90
            // becomes 96, while X is left alone.
            EXPECT_FLOAT_EQ(button->rcMask.Y, button->rcNormal.Y * 576.0f / 540.0f) << c.name;
            EXPECT_FLOAT_EQ(button->rcMask.Height, button->rcNormal.Height * 576.0f / 540.0f) << c.name;
            EXPECT_FLOAT_EQ(button->rcMask.X, button->rcNormal.X) << c.name;
        }
    }
    EXPECT_NE(readLog().find("Remove a button: Out of bord !!!"), std::string::npos);
}

// Of the actions tried, 1 to 4 and 6 stand without a target, 5 and 8 are removed, and 7 stays only
// when its link id is the SlideID of a slide in the same presentation.
TEST_F(Analysis, ButtonCheckKeepsOnlyWorkingTargets) {
    ASSERT_EQ(InitEngine(), 1);
    TPowerPoint* ppt = newPowerPoint(1, u"x");
    TSlide* a = newSlide(*ppt->lpSlideList);
    TSlide* b = newSlide(*ppt->lpSlideList);
    a->SlideID = 256;
    b->SlideID = 257;
    auto add = [](TSlide* s, int32_t action, int32_t link) {
        TButton* button = newButton(*s->lpButtonList);
        button->Action = action;
        button->LinkID = link;
    };
    for (int32_t action : {1, 2, 3, 4, 5, 6, 8})
        add(a, action, 0);
    add(a, 7, 257);
    // No slide has the id 999, so this button must go and the next one, which points back to the
    // first slide, must move up to index 0.
    add(b, 7, 999);
    add(b, 7, 256);
    checkButtons(*ppt);
    std::vector<int32_t> kept;
    for (int32_t i = 0; i < a->lpButtonList->nCount; ++i)
        kept.push_back(a->lpButtonList->ppItems[i]->Action);
    // The order of the remaining buttons must not change either.
    EXPECT_EQ(kept, (std::vector<int32_t>{1, 2, 3, 4, 6, 7}));
    ASSERT_EQ(b->lpButtonList->nCount, 1);
    EXPECT_EQ(b->lpButtonList->ppItems[0]->LinkID, 256);
    EXPECT_NE(readLog().find("No found SlideID:999"), std::string::npos);
    EXPECT_NE(readLog().find("Remove a button:Action[5], LinkID[0] !!"), std::string::npos);
    destroy(ppt);
}

} // namespace
