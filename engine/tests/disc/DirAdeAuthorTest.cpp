// Disc navigation: the computed titles and jumps, the control tree, and a real VIDEO_TS that a
// DVD player (libdvdnav, through the walker) navigates as the tree says.
#include "disc/DirAdeAuthor.h"
#include "DvdWalk.h"
#include "base/EngineError.h"
#include "disc/PaintBtn.h"
#include "disc/SlideIndex.h"
#include "disc/SpuMux.h"
#include "encode/PptEncode.h"
#include "encode/SoundFormat.h"
#include "encode/WaveFile.h"
#include "host/JobStart.h"
#include "host/Stages.h"
#include "support/MediaCheck.h"
#include "support/MenuClipTest.h"

#include <dvdread/ifo_read.h>

#include <fstream>
#include <map>
#include <memory>
#include <tuple>

using namespace rendorix;
using namespace rendorix::test;

namespace {

// The constructor lets the tables below use nested braces: {{1}, {3, {}, 0, true}} is a one-build
// slide followed by a three-build video slide without buttons. The defaults also make
// std::vector<SlideSpec>(10) ten plain one-build slides.
struct SlideSpec {
    SlideSpec(int builds = 1, std::vector<int> actions = {}, int linkTo = 0, bool video = false)
        : builds(builds), actions(std::move(actions)), linkTo(linkTo), video(video) {}
    int builds;
    std::vector<int> actions; // one button per entry; 7 links to the slide whose ID is 256 + linkTo
    // A 0-based slide index shared by all of the slide's action 7 buttons; other actions ignore
    // it.
    int linkTo;
    bool video;
};

// Fixture that builds presentations in the engine's own lists and reads the resulting XML tree
// back as plain strings. Since the decks live in the global job parameters, a test that makes
// several in turn has to remove each one, or index 0 would still name the earlier deck.
class Authoring : public MenuClips {
protected:
    // Adds a presentation to the job and returns it; the list keeps it until RemovePowerPoint.
    // Titles and jumps are not computed here, so a caller can still change flags that affect them.
    TPowerPoint* deck(const std::vector<SlideSpec>& spec) {
        TPowerPoint* ppt = AddPowerPoint(u"deck.pptx");
        for (size_t s = 0; s < spec.size(); ++s) {
            TSlide* slide = newSlide(*ppt->lpSlideList);
            // IDs start at 256, so they differ from the list index. A link with linkTo 2 gets
            // LinkID 258 and has to be resolved by searching for the ID, not by using it as an
            // index.
            slide->SlideID = 256 + int32_t(s);
            copyText(slide->szTitle, u"Slide " + toUtf16(std::to_string(s + 1)));
            // Starts at 1 because a new slide already has its first build; builds = 3 adds two
            // more.
            for (int b = 1; b < spec[s].builds; ++b)
                newBuild(*slide->lpBuildList);
            for (size_t k = 0; k < spec[s].actions.size(); ++k) {
                TButton* button = newButton(*slide->lpButtonList);
                button->Action = spec[s].actions[k];
                button->LinkID = button->Action == 7 ? 256 + spec[s].linkTo : 0;
                // A step of 130 with a width of 110 leaves a gap of 20: button 0 covers 100 to
                // 210, button 1 covers 230 to 340.
                button->rcNormal = button->rcMask = {float(100 + 130 * k), 100.f, 110.f, 50.f};
                // rcNormal keeps the unscaled coordinates and the mask alone takes the vertical
                // factor, the same factor encode() uses for its Next and Previous rectangles.
                button->rcMask.Y *= verticalScale();
                button->rcMask.Height *= verticalScale();
            }
            // A non-empty name is enough to mark a video slide for the title calculation; the
            // tests create no such file.
            if (spec[s].video)
                copyText(slide->szVideoFile, std::string("movie.avi"));
        }
        // Manual play is the default here because the title and index tests need it; tests of
        // automatic play set the flags again afterwards.
        ppt->bManualPlay = 1;
        return ppt;
    }
    // Counts builds per title in title order. An ending page and a slide's video clip add nothing
    // to these sizes, although each adds a pgc or a vob to the tree.
    static std::vector<size_t> titleSizes(const TPowerPoint& ppt) {
        std::vector<size_t> sizes;
        for (const TTitle& t : titleSetOf(ppt)->titles)
            sizes.push_back(t.builds.size());
        return sizes;
    }
    // Looks at direct children in document order. An element without text still yields an empty
    // string, so the number of entries stays the number of elements.
    static std::vector<std::string> texts(const TXmlNode& pgc, const char16_t* name) {
        std::vector<std::string> out;
        for (const auto& child : pgc.children())
            if (child->name() == name)
                out.push_back(toUtf8(child->text().value_or(u"")));
        return out;
    }
    // Returns the same empty string for a missing pre element and for one without text.
    static std::string pre(const TXmlNode& pgc) {
        const TXmlNode* node = pgc.child(u"pre");
        return node ? toUtf8(node->text().value_or(u"")) : "";
    }
    // The pointers belong to the tree under `parent`, which has to outlive the result. Entry 0 is
    // title or menu 1, so the numbers in the commands are one higher than the indexes used here.
    static std::vector<const TXmlNode*> pgcs(const TXmlNode& parent) {
        std::vector<const TXmlNode*> out;
        for (const auto& child : parent.children())
            if (child->name() == u"pgc")
                out.push_back(child.get());
        return out;
    }
    // Tree pieces without clip making: the filler clips are named as if made.
    void fakeFillerClips() {
        copyText(authoringClips().blankMenu, std::string("/w/BlankMenu.m1v"));
        copyText(authoringClips().endingPage, std::string("/w/Endingpage.m2v"));
    }
};

// `titles` holds the expected number of builds of each title, so its sum equals the builds of all
// slides.
struct TitleCase {
    const char* name;
    std::vector<SlideSpec> slides;
    bool ending;
    std::vector<size_t> titles;
};

TEST_F(Authoring, TitlesFollowTheFiveRules) {
    prepare(1, 0);
    // In the 64-build case there are 1 + 1 + 130 = 132 builds. Title 1 takes the first; title 2
    // takes slide 1 and 63 builds of slide 2; title 3 takes 64 more; the last 3 open title 4. The
    // video case with three builds splits inside the slide: its first build stays in title 2, the
    // other two open title 3 and slide 3 joins them.
    const std::vector<TitleCase> cases = {
        {"the first two builds open titles, the third continues title 2", {{3}}, true, {1, 2}},
        {"without an ending page the last build has a title of its own", {{3}}, false, {1, 1, 1}},
        {"a slide whose buttons differ opens a title", {{1}, {1}, {2, {1}}, {1}}, true, {1, 1, 2, 1}},
        {"equal buttons continue the title", {{1, {1}}, {1, {1}}, {2, {1}}, {1, {1}}}, true, {1, 4}},
        {"a video slide's second build opens a title", {{1}, {1}, {3, {}, 0, true}, {1}}, true, {1, 2, 3}},
        {"the build after a one-build video slide opens a title",
         {{1}, {1}, {1, {}, 0, true}, {1}, {1}},
         true,
         {1, 2, 2}},
        {"a title holds at most 64 builds", {{1}, {1}, {130}}, true, {1, 64, 64, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the calculation, because the flag decides whether the last build gets a title
        // of its own.
        g_para().bEndingpage = c.ending;
        TPowerPoint* ppt = deck(c.slides);
        CalculateTitleChapter(currentJobSettings(), *ppt, 0);
        EXPECT_EQ(titleSizes(*ppt), c.titles);
        // Checks the numbers stored in the builds against the title list: titles rise by one and
        // positions restart at 1. Sizes {1, 2} must read as (1,1), (2,1), (2,2). Starting from 0
        // also forces the first build into title 1.
        int32_t title = 0, pos = 0;
        for (int32_t s = 0; s < ppt->lpSlideList->nCount; ++s)
            for (int32_t b = 0; b < ppt->lpSlideList->ppItems[s]->lpBuildList->nCount; ++b) {
                const TBuild* build = ppt->lpSlideList->ppItems[s]->lpBuildList->ppItems[b];
                if (build->nTitle != title) {
                    EXPECT_EQ(build->nTitle, title + 1);
                    // Takes over the number found even when it was not the expected one, so one
                    // skipped title gives one failure instead of one for each build after it.
                    title = build->nTitle;
                    pos = 0;
                }
                EXPECT_EQ(build->nTitlePos, ++pos);
            }
        EXPECT_TRUE(CheckShowPosition(*ppt));
        // RemovePowerPoint takes no index, so the presentation is selected first. With the list
        // empty again, the next case's deck is index 0.
        selectPowerPoint(0);
        ASSERT_EQ(RemovePowerPoint(), 1);
    }
}

TEST_F(Authoring, JumpsAndButtonCommands) {
    prepare(1, 0);
    fakeFillerClips();
    // Jump titles and positions count from 1. The pair 0, 0 goes with commands that stay in the
    // button's own title, and -1, -1 with the ending page, whose title number is filled in when
    // the command is written.
    struct Case {
        int action;
        int32_t title, pos;  // jump target of a button on slide 1 (0-based)
        const char* command; // its command in title 2, which holds slide 1's build
    };
    // Builds of slides 0..3: titles 1, 2, 3 (slide 2, two builds), 4; the ending page is title 5.
    const std::vector<Case> cases = {
        {1, 3, 1, "g2=1;jump title 3;"},      {2, 1, 1, "g2=1;jump title 1;"},
        {3, 0, 0, "jump title 2;"},           {4, 4, 1, "g2=1;jump title 4;"},
        {6, -1, -1, "jump title 5;"},         {7, 3, 1, "g2=1;jump title 3;"},
        {-102, 0, 0, "g2+=1; jump title 2;"}, {-103, 0, 0, "g2-=1; jump title 2;"},
    };
    g_para().bEndingpage = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        // Each slide's button set differs from its neighbour's, which keeps the slides in separate
        // titles. linkTo 2 gives LinkID 258, slide 2, whose first build is title 3 position 1;
        // that is why actions 1 and 7 expect the same target.
        TPowerPoint* ppt = deck({{1}, {1, {c.action}, 2}, {2, {1, 1}}, {1}});
        CalculateTitleChapter(currentJobSettings(), *ppt, 0);
        // Needs the title and position of every build, so it runs after CalculateTitleChapter.
        CalculateJump(*ppt);
        const TButton* button = ppt->lpSlideList->ppItems[1]->lpButtonList->ppItems[0];
        EXPECT_EQ(button->nJumpTitle, c.title);
        EXPECT_EQ(button->nJumpTitlePos, c.pos);
        selectPowerPoint(0);
        TXmlNode titleset(u"titleset");
        ASSERT_TRUE(CreateDvdAuthorXml_Titles(currentJobSettings(), titleset, 0));
        const auto list = pgcs(*titleset.child(u"titles"));
        // Four titles and the ending page.
        ASSERT_EQ(list.size(), 5u);
        // Next, Previous, then the slide's own button.
        EXPECT_EQ(texts(*list[1], u"button"),
                  (std::vector<std::string>{"g2+=1; jump title 2;", "g2-=1; jump title 2;", c.command}));
        ASSERT_EQ(RemovePowerPoint(), 1);
    }

    // Action 5 has no jump. The calculation has to end with an exception, because a button without
    // a command would shift the commands of the buttons after it.
    TPowerPoint* ppt = deck({{1}, {1, {5}}});
    CalculateTitleChapter(currentJobSettings(), *ppt, 0);
    try {
        CalculateJump(*ppt);
        ADD_FAILURE() << "an unknown action must end the job";
    } catch (const TextException& e) {
        EXPECT_STREQ(e.what(), "INTERNAL ERROR !!!");
    }
    // The exception's text does not say which action it was, so the log is searched for the
    // number. The string must match the logged text letter for letter.
    EXPECT_NE(readLog().find("No support actoion:5"), std::string::npos);
}

// Follows the g2 protocol. A button sets g2 to a position and jumps to a title; the title's pre
// commands turn it into a chapter. Below 1 they go back to the previous title's last build, beyond
// the last build to position 1 of the next title. So Next and Previous can simply add or subtract
// 1 and jump to their own title.
TEST_F(Authoring, TitlePreCommandsChaptersAndTheEndingPage) {
    prepare(1, 0);
    fakeFillerClips();
    g_para().bEndingpage = 1;
    TPowerPoint* ppt = deck({{1}, {3, {}, 0, true}, {1}});
    CalculateTitleChapter(currentJobSettings(), *ppt, 0);
    CalculateJump(*ppt);
    // The encoder has made the video clip of slide 1 and hung it after its first build.
    TSlide* videoSlide = ppt->lpSlideList->ppItems[1];
    // The slide already had a video name when the titles were calculated, which gave its second
    // build a new title. The name now points to the finished clip, and lpVideoSlide tells the tree
    // writer after which build it belongs.
    copyText(videoSlide->szVideoFile, std::string("/w/p0-001-sub.m2v"));
    videoSlide->lpBuildList->ppItems[0]->lpVideoSlide = videoSlide;
    selectPowerPoint(0);
    TXmlNode titleset(u"titleset");
    ASSERT_TRUE(CreateDvdAuthorXml_Titles(currentJobSettings(), titleset, 0));
    const auto list = pgcs(*titleset.child(u"titles"));
    // Title 1 is slide 0, title 2 the video slide's first build, title 3 its other two builds and
    // slide 2. The fourth pgc is the ending page.
    ASSERT_EQ(titleSizes(*ppt), (std::vector<size_t>{1, 1, 3}));
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(pre(*list[0]),
              "if (g2 < 1) call menu; if (g2 == 1)jump chapter 1; if (g2 > 1){g2=1; jump title 2;}");
    // The video is the last chapter of the title its slide's first build opens.
    EXPECT_EQ(pre(*list[1]), "if (g2 < 1){g2=1; jump title 1;} if (g2 == 1)jump chapter 1; if (g2 == 2)jump "
                             "chapter 2; if (g2 > 1){g2=1; jump title 3;}");
    // One build but two vobs, so title 2 has a chapter more than it has builds. Its pre commands
    // test g2 == 2 before g2 > 1: position 2 plays the video, and a larger value goes on to title
    // 3.
    ASSERT_EQ(texts(*list[1], u"vob").size(), 2u);
    EXPECT_EQ(toUtf8(*list[1]->children()[2]->attribute(u"file")), "/w/p0-001-sub.m2v");
    // An infinite pause holds the clip's end on screen until the viewer presses a button.
    EXPECT_EQ(toUtf8(*list[1]->children()[2]->attribute(u"pause")), "inf");
    EXPECT_EQ(pre(*list[2]), "if (g2 < 1){g2=1; jump title 2;} if (g2 == 1)jump chapter 1; if (g2 == 2)jump "
                             "chapter 2; if (g2 == 3)jump chapter 3; if (g2 > 3){g2=1; jump title 4;}");
    EXPECT_EQ(texts(*list[3], u"button"),
              (std::vector<std::string>{"g0=1;g1=0;g2=0;g3=0;call vmgm menu;", "g2=3; jump title 3;",
                                        "g2=1; jump title 1;"}));

    // Without the ending page the last title goes back to the menu, and the last build has no Next.
    g_para().bEndingpage = 0;
    // The last build now moves into a title of its own, giving sizes 1, 1, 2 and 1. There are four
    // pgcs again, but the fourth is a real title, and going back from it sets g2=2 because title 3
    // has shrunk to two builds.
    CalculateTitleChapter(currentJobSettings(), *ppt, 0);
    TXmlNode plain(u"titleset");
    ASSERT_TRUE(CreateDvdAuthorXml_Titles(currentJobSettings(), plain, 0));
    const auto last = pgcs(*plain.child(u"titles"));
    ASSERT_EQ(last.size(), 4u);
    EXPECT_EQ(pre(*last[3]),
              "if (g2 < 1){g2=2; jump title 3;} if (g2 == 1)jump chapter 1; if (g2 > 1)call menu;");
    // Previous sets g2 to 0 and re-enters title 4, whose pre commands then choose title 3 at
    // position 2.
    EXPECT_EQ(texts(*last[3], u"button"), (std::vector<std::string>{"g2-=1; jump title 4;"}));
}

TEST_F(Authoring, TenSlidesGiveIndexPagesOfNineAndOne) {
    prepare(1, 0);
    fakeFillerClips();
    g_para().bEndingpage = 1;
    // Ten one-build slides give title 1 one build and title 2 the other nine.
    TPowerPoint* ppt = deck(std::vector<SlideSpec>(10));
    ppt->bThumbIndex = ppt->bListIndex = 1;
    CalculateTitleChapter(currentJobSettings(), *ppt, 0);
    selectPowerPoint(0);
    TXmlNode titleset(u"titleset");
    ASSERT_TRUE(CreateDvdAuthorXml_Index_m(currentJobSettings(), titleset, 0));
    const auto list = pgcs(*titleset.child(u"menus"));
    // Two kinds of index with two pages each: menus 1 and 2 are the thumbnails, menus 3 and 4 the
    // lists.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(toUtf8(*list[0]->attribute(u"entry")), "root");
    // g3 == 1 starts the show at once without displaying the index, and clears g3 so that a later
    // return to the menu does display it. g1 == 1 picks the list index instead of the thumbnails.
    EXPECT_EQ(pre(*list[0]), "if (g3 == 1){g2=1;g3=0;jump title 1;}if (g1 == 1) {jump menu 3;}");
    // Each page turns to the other page of its own kind, never from thumbnails to lists.
    const std::vector<std::pair<size_t, std::string>> pages = {
        {0, "jump menu 2;"}, {1, "jump menu 1;"}, {2, "jump menu 4;"}, {3, "jump menu 3;"}};
    for (const auto& [page, navigation] : pages) {
        const auto buttons = texts(*list[page], u"button");
        // A first page holds nine slides and the page button, 10 in all; a second page holds the
        // tenth slide and the page button. The tenth build is title 2 position 9, hence g2=9.
        ASSERT_EQ(buttons.size(), page % 2 == 0 ? 10u : 2u) << page;
        EXPECT_EQ(buttons.back(), navigation) << page;
        EXPECT_EQ(buttons.front(), page % 2 == 0 ? "g2=1; jump title 1;" : "g2=9; jump title 2;") << page;
        // The root entry belongs to the first page alone; the others are reached by jumps.
        EXPECT_EQ(list[page]->attribute(u"entry") != nullptr, page == 0);
    }
    // Slide 2 (0-based) is the first build of title 2, at position 2.
    EXPECT_EQ(texts(*list[0], u"button")[2], "g2=2; jump title 2;");
}

struct MenuCase {
    const char* name;
    int n; // presentations
    bool ownMenu, autoPlay, manual, thumb, list;
    std::string forwardOrFirst; // pre of the forwarding menu, or the first button of the own menu
    // Serves both as the number of rectangles given to the menu and as the number of commands
    // expected, since every rectangle needs one.
    size_t buttons;
};

TEST_F(Authoring, PresentationMenus) {
    prepare(1, 0);
    fakeFillerClips();
    // Each presentation owns two titlesets, automatic play first and manual play second, so
    // presentation 1 uses 1 and 2 even when automatic play is off. The button counts follow from
    // the flags: four play and index choices make 4; manual play and the list, plus next, main
    // menu and previous, make 5.
    const std::vector<MenuCase> cases = {
        {"no own menu, automatic play", 1, false, true, true, true, false,
         "g1=0;g2=1;g3=0;jump titleset 1 menu;", 0},
        {"no own menu, manual play with an index", 1, false, false, true, true, false,
         "g1=0;g2=0;g3=0;jump titleset 2 menu;", 0},
        {"no own menu, manual play without an index", 1, false, false, true, false, false,
         "g1=0;g2=0;g3=1;jump titleset 2 menu;", 0},
        {"one presentation: no next, previous or main-menu buttons", 1, true, true, true, true, true,
         "g1=0;g2=1;g3=0;jump titleset 1 menu;", 4},
        {"two presentations: next, main menu, previous", 2, true, false, true, false, true,
         "g1=0;g2=0;g3=1;jump titleset 2 menu;", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int k = 0; k < c.n; ++k) {
            TPowerPoint* ppt = deck({{1}});
            ppt->DvdMenu.bEnable = c.ownMenu;
            ppt->DvdMenu.nButtons = int32_t(c.buttons);
            for (size_t b = 0; b < c.buttons; ++b)
                ppt->DvdMenu.Buttons[b] = {float(40 + 90 * b), 400.f, 80.f, 40.f};
            ppt->bAutoPlay = c.autoPlay;
            ppt->bManualPlay = c.manual;
            ppt->bThumbIndex = c.thumb;
            ppt->bListIndex = c.list;
        }
        selectPowerPoint(0);
        TXmlNode menus(u"menus");
        ASSERT_TRUE(CreateDvdAuthorXml_MainMenu(currentJobSettings(), menus));
        // Both calls append to the same node, and the order fixes the menu numbers: menu 1 is the
        // main menu and presentation k (from 1) has menu k + 1.
        ASSERT_TRUE(CreateDvdAuthorXml_SlelectMode(currentJobSettings(), menus, 0));
        const auto list = pgcs(menus);
        ASSERT_EQ(list.size(), 2u);
        // Without a main menu, menu 1 forwards by g0 and defaults to the first presentation.
        EXPECT_EQ(toUtf8(*list[0]->attribute(u"entry")), "title");
        EXPECT_EQ(pre(*list[0]), c.n == 1
                                     ? "if (g0 == 1){jump menu 2;}jump menu 2;"
                                     : "if (g0 == 1){jump menu 2;}if (g0 == 2){jump menu 3;}jump menu 2;");
        const auto buttons = texts(*list[1], u"button");
        ASSERT_EQ(buttons.size(), c.buttons);
        if (!c.ownMenu) {
            EXPECT_EQ(pre(*list[1]), c.forwardOrFirst);
        } else {
            EXPECT_EQ(buttons.front(), c.forwardOrFirst);
            if (c.n == 2) {
                // The last three are next, main menu and previous. With two presentations the
                // order wraps round, so next and previous both lead to menu 3, the second one.
                EXPECT_EQ(std::vector<std::string>(buttons.end() - 3, buttons.end()),
                          (std::vector<std::string>{"g0=2;g1=0;g2=0;g3=0;jump menu 3;",
                                                    "g0=0;g1=0;g2=0;g3=0;jump menu 1;",
                                                    "g0=2;g1=0;g2=0;g3=0;jump menu 3;"}));
            }
        }
        // A case may have added two decks; each removal shortens the list, so index 0 is selected
        // again until it is empty.
        while (g_para().lpPowerPointList->nCount > 0) {
            selectPowerPoint(0);
            ASSERT_EQ(RemovePowerPoint(), 1);
        }
    }
}

// ---- A real disc, walked as a player walks it ------------------------------------------------

struct DiscCase {
    // Format 0 is NTSC and 1 PAL; aspect 0 is standard and 1 wide, as discCaseName spells them.
    int32_t format, aspect;
    int32_t audio = RENDORIX_AUDIO_STANDARD; // as the host asks for it
    // What the disc must carry: the IFO's audio coding (0 AC-3, 2 MPEG-1, 4 linear PCM), and
    // FFmpeg's decoder and lowest stream id for the VOBs' sound.
    uint8_t ifoCoding = 2;
    const char* codec = "mp2";
    // MPEG audio has stream ids of its own, starting at 0x1c0. AC-3 travels inside a private
    // stream, and FFmpeg reports its substream number, starting at 0x80.
    int streamId = 0x1c0;
};

// Makes real clips for the decks, has the whole disc authored and compares what a player reaches
// with what the calculated titles promise.
class AuthoredDisc : public Authoring, public ::testing::WithParamInterface<DiscCase> {
protected:
    // The clips the encoder makes: each build a still with its buttons in DVD order (Next,
    // Previous, the slide's own), each automatic play a short clip.
    void encode(TPowerPoint& ppt, int32_t index) {
        auto& p = g_para();
        // The encoder calls below take no presentation argument, so the deck being encoded has to
        // be the selected one.
        selectPowerPoint(index);
        const auto work = std::filesystem::path(toUtf8(textOf(p.szTempPath)));
        const float y = float(g_org_height() - 70) * verticalScale();
        const RectF next{600.f, y, 24.f, 24.f * verticalScale()};
        const RectF prev{560.f, y, 24.f, 24.f * verticalScale()};
        const TSlideList& slides = *ppt.lpSlideList;
        int colour = 0;
        for (int32_t s = 0; s < slides.nCount; ++s) {
            TSlide* slide = slides.ppItems[s];
            copyText(slide->BmpFile, picture("s" + std::to_string(index) + std::to_string(s) + ".png",
                                             QColor::fromHsv(s * 50 % 360, 200, 200))
                                         .string());
            for (int32_t b = 0; b < slide->lpBuildList->nCount; ++b) {
                TBuild* build = slide->lpBuildList->ppItems[b];
                // These two conditions must agree with the commands the title tree writes: the
                // very first page has no Previous, and the last has Next when an ending page
                // follows. One rectangle too many would pair every later button with the wrong
                // command.
                const bool previous = !(s == 0 && b == 0);
                const bool nextButton =
                    !(s == slides.nCount - 1 && b == slide->lpBuildList->nCount - 1) || p.bEndingpage;
                EncoderBmpEx().Fill(QColor::fromHsv(colour++ * 29 % 360, 255, 160).rgba());
                // Removes the previous build's button masks, which would otherwise show up in this
                // clip too.
                clearOverlays();
                auto& rects = g_ButtonRects();
                rects.clear();
                // The list is filled from the back: the slide's own buttons, then Previous in
                // front of them, then Next in front of that. This gives the command order Next,
                // Previous, own buttons.
                rects.appendMasks(*slide->lpButtonList);
                if (previous)
                    rects.insertFront(prev);
                if (nextButton)
                    rects.insertFront(next);
                for (int32_t k = 0; k < rects.count(); ++k)
                    ASSERT_TRUE(DrawDvdButtonMask(rects[k]));
                char name[32];
                std::snprintf(name, sizeof name, "p%d-%03d-%02d.m0v", index, s, b);
                ASSERT_TRUE(EncodeStillClip(currentJobSettings(), work / name, SharedSilenceText(),
                                            build->szMxvFile));
                // Works on the file name the encoder has just stored in the build, and runs while
                // this build's rectangles and masks are still set; they are cleared after it.
                ASSERT_TRUE(SpuMux(currentJobSettings(), build->szMxvFile, DEF_MIN_FRAME));
                rects.clear();
            }
        }
        if (ppt.bAutoPlay) {
            EncoderBmpEx().Fill(0xFF2040A0u);
            ASSERT_TRUE(EncodeStillClip(currentJobSettings(), work / ("p" + std::to_string(index) + "m.m0v"),
                                        SharedSilenceText(), ppt.szMxvFile));
        }
        ASSERT_TRUE(CreateSlideIndex(currentJobSettings()));
    }
    // Buttons are 80 wide with a step of 90, so seven of them reach from 40 to 660.
    static void menuButtons(TDvdMenu& menu, int count) {
        menu.bEnable = 1;
        menu.nButtons = count;
        for (int b = 0; b < count; ++b)
            menu.Buttons[b] = {float(40 + 90 * b), float(g_org_height() - 100), 80.f, 40.f};
    }
    // "title G chapter C" of a build, G counted over the whole disc.
    static std::string placeOf(const TBuild& build, int32_t firstTitle) {
        // nTitle counts from 1 within its titleset, hence the - 1: with firstTitle 2, the deck's
        // title 3 is title 4 of the disc.
        return "title " + std::to_string(firstTitle + build.nTitle - 1) + " chapter " +
               std::to_string(build.nTitlePos);
    }
};

TEST_P(AuthoredDisc, APlayerReachesEveryPageAndMenuAsTheTreeSays) {
    prepare(GetParam().format, GetParam().aspect);
    // The sound is chosen and prepared before any clip is made, because each clip gets its silence
    // in the format of the disc.
    ASSERT_EQ(SetAudioFormat(GetParam().audio), 1);
    ASSERT_TRUE(PrepareJobSound(currentJobSettings()));
    auto& p = g_para();
    p.bEndingpage = 1;
    menuButtons(p.DvdMenu, 2);
    // Deck 0: automatic and manual play, both indexes; slide 0 links to slide 3 and has a
    // first-slide button (no command on the disc); slide 3 ends the show.
    TPowerPoint* a = deck({{1, {7, 3}, 3}, {2}, {1}, {1, {6}}});
    a->bAutoPlay = 1;
    a->bThumbIndex = a->bListIndex = 1;
    a->bLoopAuto = GetParam().format == 0; // once each way
    // Seven commands: automatic play, manual play, thumbnails, list, next, main menu and previous.
    menuButtons(a->DvdMenu, 7);
    // Deck 1: manual play only, thumbnails only, no menu of its own.
    TPowerPoint* b = deck({{1}, {1}});
    b->bThumbIndex = 1;
    encode(*a, 0);
    encode(*b, 1);

    // Also calculates the titles and jumps of both decks. titleSetOf and placeOf read those
    // results below, so the expected places can be built only after this call.
    ASSERT_TRUE(DirAdeauthor(currentJobSettings()));
    const auto disc = std::filesystem::path(toUtf8(textOf(p.szDvdPath)));
    EXPECT_TRUE(std::filesystem::is_directory(disc / "AUDIO_TS"));
    {
        dvd_reader_t* reader = DVDOpen(disc.c_str());
        ASSERT_TRUE(reader);
        ifo_handle_t* vmg = ifoOpen(reader, 0);
        ASSERT_TRUE(vmg);
        // The identifier is a fixed-width field, not a terminated string, so only its first seven
        // characters are compared.
        EXPECT_EQ(std::string(vmg->vmgi_mat->provider_identifier, 7), "QUORVEX");
        // Every menu and title declares one stereo 48 kHz stream of the disc's sound.
        std::vector<std::pair<std::string, audio_attr_t>> declared{{"vmgm", vmg->vmgi_mat->vmgm_audio_attr}};
        for (int vts = 1; vts <= vmg->vmgi_mat->vmg_nr_of_title_sets; ++vts) {
            ifo_handle_t* ifo = ifoOpen(reader, vts);
            ASSERT_TRUE(ifo) << vts;
            EXPECT_EQ(ifo->vtsi_mat->nr_of_vts_audio_streams, 1) << vts;
            // The attributes are copied out, because ifoClose frees the structure they come from.
            declared.emplace_back("vtsm " + std::to_string(vts), ifo->vtsi_mat->vtsm_audio_attr);
            declared.emplace_back("vts " + std::to_string(vts), ifo->vtsi_mat->vts_audio_attr[0]);
            ifoClose(ifo);
        }
        for (const auto& [where, attr] : declared) {
            EXPECT_EQ(attr.audio_format, GetParam().ifoCoding) << where;
            // The field stores the number of channels minus one, so stereo is 1.
            EXPECT_EQ(attr.channels + 1, 2) << where;
            EXPECT_EQ(attr.sample_frequency, 0) << where << ": 48 kHz";
        }
        ifoClose(vmg);
        DVDClose(reader);
    }
    // FFmpeg finds that sound in every VOB, and it decodes; nothing in this disc has music.
    for (const auto& entry : std::filesystem::directory_iterator(disc / "VIDEO_TS")) {
        if (entry.path().extension() != ".VOB")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        const DecodedAudio sound = decodeAudio(entry.path());
        ASSERT_EQ(sound.error, "");
        EXPECT_EQ(sound.codec, GetParam().codec);
        EXPECT_EQ(sound.streamId, GetParam().streamId);
        EXPECT_EQ(sound.sampleRate, 48000);
        EXPECT_EQ(sound.channels, 2);
        EXPECT_GT(sound.samples.size(), 0u);
        // A limit instead of exact zero, because lossy coding may leave a little noise; 1e-3 of
        // full scale is 20 * log10(0.001) = -60 dB.
        EXPECT_LT(peakLevel(sound), 1e-3f) << "silent: below -60 dB";
    }

    const dvdwalk::Walk w = dvdwalk::walk(disc.string());
    ASSERT_EQ(w.error, "");
    // Places are looked up by readable name; the pointers refer into `w`, which lives to the end
    // of the test.
    std::map<std::string, const dvdwalk::Place*> byName;
    for (const auto& [key, place] : w.places)
        byName[place.name] = &place;
    // Names the places a page or menu leads to, in the order of its buttons. A place never reached
    // fails the test with the walker's report and gives an empty list; a target without a place of
    // its own appears under its raw key.
    auto leads = [&](const std::string& from) {
        std::vector<std::string> names;
        const auto it = byName.find(from);
        if (it == byName.end()) {
            ADD_FAILURE() << "never reached: " << from << "\n" << w.report();
            return names;
        }
        for (const auto& key : it->second->leadsTo)
            names.push_back(w.places.count(key) ? w.places.at(key).name : key);
        return names;
    };
    const std::string report = w.report();
    SCOPED_TRACE(report);
    EXPECT_EQ(w.places.at(w.start).name, "menu vmgm 1");

    // Titles of the disc: titleset 1 (deck 0 automatic) 1 title, titleset 2 (deck 0 manual)
    // T + ending page, titleset 3 (deck 1 automatic) 1, titleset 4 (deck 1 manual).
    const int32_t tA = int32_t(titleSetOf(*a)->titles.size());
    // Deck 0 has titles of 1, 3 and 1 builds, so tA is 3. Title 1 is its automatic play, 2 to 4
    // its slides, 5 its ending page and 6 deck 1's automatic titleset. So firstB = 2 + 3 + 1 + 1 =
    // 7.
    const int32_t firstA = 2, firstB = firstA + tA + 1 + 1;
    std::vector<const TBuild*> buildsA, buildsB;
    // Flattens each deck into show order, so that neighbours in the vector are what Next and
    // Previous must reach.
    for (auto [ppt, into] : {std::pair{a, &buildsA}, std::pair{b, &buildsB}})
        for (int32_t s = 0; s < ppt->lpSlideList->nCount; ++s)
            for (int32_t k = 0; k < ppt->lpSlideList->ppItems[s]->lpBuildList->nCount; ++k)
                into->push_back(ppt->lpSlideList->ppItems[s]->lpBuildList->ppItems[k]);
    const std::string endingA = "title " + std::to_string(firstA + tA) + " chapter 1";
    const std::string endingB =
        "title " + std::to_string(firstB + int32_t(titleSetOf(*b)->titles.size())) + " chapter 1";

    const std::string A0 = placeOf(*buildsA[0], firstA), A3 = placeOf(*buildsA.back(), firstA);
    const std::string B0 = placeOf(*buildsB[0], firstB), B1 = placeOf(*buildsB.back(), firstB);
    // A looping automatic play never leaves its title; otherwise the clip's end returns to the
    // deck's own menu.
    const std::string automatic = a->bLoopAuto ? "looping title 1" : "menu vmgm 2";
    // Deck 1 has no menu of its own: its entries lead straight to its thumbnail index.
    EXPECT_EQ(leads("menu vmgm 1"), (std::vector<std::string>{"menu vmgm 2", "menu vts 4 1"}));
    // The order is that of the menu's seven buttons. Next and previous both lead to deck 1, which
    // has no menu of its own, so the walk ends up in its thumbnail index.
    EXPECT_EQ(leads("menu vmgm 2"),
              (std::vector<std::string>{automatic, A0, "menu vts 2 1", "menu vts 2 2", "menu vts 4 1",
                                        "menu vmgm 1", "menu vts 4 1"}));
    // An index leads to the first build of each slide. Slide 1 has two builds, so slide 2 is
    // chapter 3 of its title, not chapter 2. Four slides fit on one page, so the one extra button
    // is the way back to the deck's menu.
    std::vector<std::string> indexA;
    for (int32_t s = 0; s < a->lpSlideList->nCount; ++s)
        indexA.push_back(placeOf(*a->lpSlideList->ppItems[s]->lpBuildList->ppItems[0], firstA));
    indexA.push_back("menu vmgm 2");
    EXPECT_EQ(leads("menu vts 2 1"), indexA);
    EXPECT_EQ(leads("menu vts 2 2"), indexA);
    // No third entry: without a menu of its own, the deck has nothing for a back button to return
    // to.
    EXPECT_EQ(leads("menu vts 4 1"), (std::vector<std::string>{B0, B1}));

    // Next and Previous step through every build, across titles, to the ending page.
    for (const auto& [builds, first, ending] :
         {std::tuple{&buildsA, firstA, endingA}, std::tuple{&buildsB, firstB, endingB}}) {
        for (size_t k = 0; k < builds->size(); ++k) {
            const auto to = leads(placeOf(*(*builds)[k], first));
            // Guards the indexing below; the first build has no Previous, so one entry is enough
            // there.
            ASSERT_GE(to.size(), k == 0 ? 1u : 2u) << k;
            EXPECT_EQ(to[0], k + 1 < builds->size() ? placeOf(*(*builds)[k + 1], first) : ending) << k;
            if (k > 0) {
                EXPECT_EQ(to[1], placeOf(*(*builds)[k - 1], first)) << k;
            }
        }
    }
    // Slide 0: Next, the hyperlink to slide 3, the first-slide button that keeps the page.
    EXPECT_EQ(leads(A0), (std::vector<std::string>{placeOf(*buildsA[1], firstA), A3, A0}));
    // Slide 3: Next, Previous, End Show to the ending page.
    EXPECT_EQ(leads(A3),
              (std::vector<std::string>{endingA, placeOf(*buildsA[buildsA.size() - 2], firstA), endingA}));
    // The ending pages: this presentation's menu, previous page, start again, main menu.
    EXPECT_EQ(leads(endingA), (std::vector<std::string>{"menu vmgm 2", A3, A0, "menu vmgm 1"}));
    // Deck 1's first button leads to its thumbnail index, which takes the place of the missing
    // menu.
    EXPECT_EQ(leads(endingB), (std::vector<std::string>{"menu vts 4 1", B1, B0, "menu vmgm 1"}));
}

// googletest accepts only letters, digits and underscores in these names, and they must be unique,
// so the sound is added just where it is not the standard one.
std::string discCaseName(const DiscCase& c) {
    static const char* const sound[] = {"Mp2", "Ac3", "Pcm"};
    return std::string(c.format ? "Pal" : "Ntsc") + (c.aspect ? "Wide" : "Standard") +
           (c.audio == RENDORIX_AUDIO_STANDARD ? "" : sound[c.audio]);
}

// Both cases ask for the standard sound, and it depends on the format: MPEG audio on the PAL disc,
// AC-3 on the NTSC disc.
INSTANTIATE_TEST_SUITE_P(Formats, AuthoredDisc,
                         ::testing::Values(DiscCase{1, 0},
                                           DiscCase{0, 1, RENDORIX_AUDIO_STANDARD, 0, "ac3", 0x80}),
                         [](const auto& info) { return discCaseName(info.param); });

} // namespace

namespace {

TEST_F(Authoring, AFailedRunKeepsTheDiagnosticCopyAndTheControlFileCanBeRunAgain) {
    prepare(1, 0);
    auto& p = g_para();
    const auto disc = std::filesystem::path(toUtf8(textOf(p.szDvdPath)));
    std::filesystem::create_directories(disc / "VIDEO_TS");
    // Stands for a leftover of an earlier disc. It must be gone even after a failed run, or old
    // and new files could mix in one folder.
    std::ofstream(disc / "VIDEO_TS" / "VTS_09_0.VOB") << "an earlier disc";
    TPowerPoint* ppt = deck({{1}});
    ppt->bManualPlay = 0;
    ppt->bAutoPlay = 1;
    // The presentation names a clip that does not exist, which makes the authoring run itself fail
    // after the control file has been written.
    const auto late = work() / "late.m1v";
    copyText(ppt->szMxvFile, late.string()); // not made yet

    EXPECT_FALSE(DirAdeauthor(currentJobSettings()));
    EXPECT_FALSE(std::filesystem::exists(disc / "VIDEO_TS" / "VTS_09_0.VOB"));
    std::ifstream copy(work() / "dvdauthor.xml", std::ios::binary);
    char bom[2] = {};
    ASSERT_TRUE(copy.read(bom, 2));
    // The bytes FF FE mark little-endian UTF-16. The cast matters where char is signed, since the
    // byte would otherwise compare as -1.
    EXPECT_EQ(uint8_t(bom[0]), 0xFF);
    EXPECT_EQ(uint8_t(bom[1]), 0xFE);
    EXPECT_NE(readLog().find("error code = "), std::string::npos);

    // The diagnostic entry runs the control file as written, once the clip is there.
    const auto control = work() / "dvdauthor-control.xml";
    ASSERT_TRUE(std::filesystem::exists(control));
    RText name{};
    EncoderBmpEx().Fill(0xFF000000u);
    // The control file names late.m1v, while the encoder is given late.m0v and leaves its finished
    // clip under the .m1v name. That supplies the one missing input, so the unchanged control file
    // can now succeed.
    ASSERT_TRUE(EncodeStillClip(currentJobSettings(), work() / "late.m0v", SharedSilenceText(), name));
    EXPECT_EQ(TestDvdAuthor(toUtf16(control.string()).c_str()), 1);
    EXPECT_TRUE(std::filesystem::exists(work() / "dvdauthor-control-utf16.xml"));
    EXPECT_TRUE(std::filesystem::exists(disc / "VIDEO_TS" / "VIDEO_TS.IFO"));
    // A control file that does not exist is reported as 0, not by an exception.
    EXPECT_EQ(TestDvdAuthor(toUtf16((work() / "missing.xml").string()).c_str()), 0);
}

} // namespace
