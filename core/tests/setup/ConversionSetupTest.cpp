/*
 * Drives the conversion setup and compares what lands in the engine's parameter record, in its
 * list of presentations and in the project with expected values. A test fills the fixture's
 * project, settings and options, calls runSetup(), and then reads the outcome through para(),
 * ppt(i) and engineCount(). The tests that loop over a table call TearDown() and SetUp() at the
 * start of a case, so that one case's state does not reach the next. Two tests go beyond the
 * setup: one lets a real job run under the progress model, the other calls the handler that
 * supplies a presentation's music by index.
 */
#include "SetupTestSupport.h"

#include <QEventLoop>
#include <QImage>
#include <QTimer>

#include <array>
#include <vector>

namespace halvoran::setup::test {
namespace {

using ConversionSetup = SetupFixture;

// The first value is automatic play, the second manual play and the fifth the loop box; the
// thumbnail and list indexes lie between them. The two indexes alone do not count as a play mode,
// as the refusal table below shows.
constexpr TPlayFlags kAutoOnly{true, false, false, false, false};
constexpr TPlayFlags kAutoManual{true, true, false, false, false};
constexpr TPlayFlags kAllModes{true, true, true, true, false};
constexpr TPlayFlags kAllModesLooping{true, true, true, true, true};

// In pixels of the menu page, which is 720 wide and either 540 or 405 high.
struct Rect {
    float x, y, width, height;
};

// The fields up to wide go into the project, and those after them are expected back. The flags
// serve twice: addDecks() receives them, and the records are compared with them.
struct ProjectCase {
    const char* name;
    int32_t outputIndex;
    int decks;
    TPlayFlags flags;
    bool pal, wide;
    // What the engine is given.
    bool mainMenu;
    bool presentationMenu;
    // One button per play mode, plus three for navigation once there are several decks: four decks
    // with four modes give 4 + 3 = 7, one deck with two modes gives 2. The MPEG case expects 1 + 3
    // = 4 as well, although its menu is off, because this number is compared with the project's
    // buttonCount.
    int32_t presentationButtons; // of each presentation menu
    bool loop;
    std::vector<Rect> presentationRects; // the first rectangles of presentation 0, and its navigation
    std::vector<Rect> mainRects;
};

// The two columns of the six-deck menu are 270 wide and start at 80 and 370. That leaves 20
// between them and ends the second at 640, as far from the right edge of the 720 page as the first
// is from the left. Four rows on a 405 high page start at 93 and follow at steps of 66, whether
// they hold play modes or decks.
const ProjectCase kProjects[] = {
    // One deck played automatically: nothing to choose, so no menu, and the video loops.
    {"auto only", oiDvd, 1, kAutoOnly, true, false, false, false, 1, true, {}, {}},
    // Two play modes: a menu of two buttons without navigation buttons; the loop box decides.
    {"auto and manual",
     oiDvd,
     1,
     kAutoManual,
     true,
     false,
     false,
     true,
     2,
     false,
     {{80, 132, 300, 40}, {80, 276, 300, 40}},
     {}},
    {"all four modes, 16:9 NTSC",
     oiDvd,
     1,
     kAllModesLooping,
     false,
     true,
     false,
     true,
     4,
     true,
     {{80, 93, 300, 40}, {80, 159, 300, 40}, {80, 225, 300, 40}, {80, 291, 300, 40}},
     {}},
    // Several decks: n + 3 buttons, the navigation ones at x 420, 348 and 276; one column of
    // four in the main menu.
    {"four decks",
     oiDvd,
     4,
     kAllModes,
     true,
     false,
     true,
     true,
     7,
     false,
     {{80, 100, 300, 40},
      {80, 180, 300, 40},
      {80, 260, 300, 40},
      {80, 340, 300, 40},
      {420, 460, 24, 24},
      {348, 460, 24, 24},
      {276, 460, 24, 24}},
     {{80, 100, 300, 40}, {80, 180, 300, 40}, {80, 260, 300, 40}, {80, 340, 300, 40}}},
    // Six decks in two columns, narrower to fit the title-safe width, tops from min(6, 4).
    {"six decks, 16:9",
     oiDvd,
     6,
     kAutoManual,
     true,
     true,
     true,
     true,
     5,
     false,
     {{80, 120, 300, 40}, {80, 240, 300, 40}, {420, 356, 24, 24}, {348, 356, 24, 24}, {276, 356, 24, 24}},
     {{80, 93, 270, 40},
      {80, 159, 270, 40},
      {80, 225, 270, 40},
      {80, 291, 270, 40},
      {370, 93, 270, 40},
      {370, 159, 270, 40}}},
    // MPEG files have no menus at all.
    {"MPEG files", oiMpeg, 3, kAutoOnly, true, false, false, false, 4, true, {}, {}},
};

// The engine's true is -1 and the comparison is exact, so a record holding 1 fails here even
// though C++ would treat it as true.
void expectBool(BOOL32 field, bool expected, const char* what) {
    EXPECT_EQ(field, expected ? -1 : 0) << what;
}

// Compares just the leading buttons, as many as are expected; an empty list checks nothing. The
// callers therefore compare nButtons separately, which catches surplus buttons.
void expectRects(const TDvdMenu& menu, const std::vector<Rect>& expected) {
    for (size_t k = 0; k < expected.size(); ++k) {
        const RectF& r = menu.Buttons[k];
        const std::array<float, 4> got{r.X, r.Y, r.Width, r.Height};
        const std::array<float, 4> want{expected[k].x, expected[k].y, expected[k].width, expected[k].height};
        EXPECT_EQ(got, want) << "button " << k;
    }
}

// A file that is absent or unreadable gives a null image of size 0 x 0, so this also proves that
// the page was written. The heights follow from the width of 720: 720 x 9 / 16 = 405 and 720 x 3 /
// 4 = 540.
void expectPage(const QString& file, bool wide) {
    const QImage page(file);
    EXPECT_EQ(page.size(), QSize(720, wide ? 405 : 540)) << file.toStdString();
}

TEST_F(ConversionSetup, FillsTheRecordsOfRepresentativeProjects) {
    for (const ProjectCase& c : kProjects) {
        SCOPED_TRACE(c.name);
        // The framework has already called SetUp() before the first case and calls TearDown()
        // after the last, so this order keeps the calls paired.
        TearDown();
        SetUp();
        project->outputIndex = c.outputIndex;
        project->pal = c.pal;
        project->wide = c.wide;
        // Opposite values, so that a setup which swapped the two fields would fail the checks
        // below.
        project->effect = false;
        project->endingPage = true;
        addDecks(c.decks, c.flags);
        const SetupReport report = runSetup();
        // Ends the whole test and not just this case, since the records read below mean nothing
        // after a failed setup.
        ASSERT_TRUE(report) << report.message.toStdString();
        EXPECT_EQ(report.hasMainMenu, c.mainMenu);

        const tagParameter& p = para();
        const QString work = path("work");
        EXPECT_EQ(recordText(p.szTempPath), work);
        EXPECT_EQ(recordText(p.szDvdPath), path("out"));
        // This path is expected with a closing slash, unlike the two above. The slash joins the
        // macro at compile time, so the macro has to be a string literal.
        EXPECT_EQ(recordText(p.szAppPath), QStringLiteral(HALVORAN_APP_DIR "/"));
        EXPECT_EQ(recordText(p.szBgFile), work + "/Videolayout.bmp");
        expectPage(recordText(p.szBgFile), c.wide);
        EXPECT_TRUE(QFileInfo(recordText(p.szButtonPrev)).fileName() == "2.bmp" &&
                    QFileInfo(recordText(p.szButtonNext)).fileName() == "0.bmp" &&
                    QFileInfo(recordText(p.szButtonMenu)).fileName() == "1.bmp");
        EXPECT_TRUE(QFileInfo(recordText(p.szButtonMenu)).isFile());
        EXPECT_TRUE(QFileInfo(work + "/Prebutton.bmp").isFile() &&
                    QFileInfo(work + "/Nextbutton.bmp").isFile());
        expectBool(p.bEffect, false, "bEffect");
        expectBool(p.bEndingpage, true, "bEndingpage");
        expectBool(p.bOutMpegFile, c.outputIndex == oiMpeg, "bOutMpegFile");
        EXPECT_EQ(p.nVideoFormat, c.pal ? 1 : 0);
        EXPECT_EQ(p.nHeightMpeg, c.pal ? 576 : 480);
        EXPECT_EQ(p.nAspect, c.wide ? 1 : 0);
        // 720 x 0.9 = 648, the same for both video formats and both aspects.
        EXPECT_EQ(p.nWidthSlide, 648); // the settings' 90 %

        expectBool(p.DvdMenu.bEnable, c.mainMenu, "main menu");
        if (c.mainMenu) {
            EXPECT_EQ(recordText(p.DvdMenu.szMenuBmp), work + "/DVDMenu.bmp");
            expectPage(recordText(p.DvdMenu.szMenuBmp), c.wide);
            EXPECT_EQ(p.DvdMenu.nButtons, c.decks);
            expectRects(p.DvdMenu, c.mainRects);
        }

        // Has to be fatal: with a shorter list, ppt(i) in the loop would reach past its end.
        ASSERT_EQ(engineCount(), c.decks);
        for (int i = 0; i < c.decks; ++i) {
            SCOPED_TRACE(i);
            // The new reference hides the fixture's method of the same name already within its own
            // initializer, so this-> is needed to reach the method.
            const TPowerPoint& ppt = this->ppt(i);
            EXPECT_EQ(recordText(ppt.szFile), deck(i));
            EXPECT_EQ(project->presentations[size_t(i)].index, i);
            expectBool(ppt.bAutoPlay, c.flags.automatic, "bAutoPlay");
            expectBool(ppt.bManualPlay, c.flags.manual, "bManualPlay");
            expectBool(ppt.bThumbIndex, c.flags.thumbnail, "bThumbIndex");
            expectBool(ppt.bListIndex, c.flags.listView, "bListIndex");
            // Compared with the case's own loop value and not with the loop box, because the two
            // differ for automatic play without a menu: there the box is off and the video still
            // loops.
            expectBool(ppt.bLoopAuto, c.loop, "bLoopAuto");
            EXPECT_EQ(ppt.fSlideDuration, 6.0);
            expectBool(ppt.DvdMenu.bEnable, c.presentationMenu, "presentation menu");
            EXPECT_EQ(project->presentations[size_t(i)].buttonCount, c.presentationButtons);
            if (c.presentationMenu) {
                EXPECT_EQ(recordText(ppt.DvdMenu.szMenuBmp), work + QStringLiteral("/Menu%1.bmp").arg(i));
                expectPage(recordText(ppt.DvdMenu.szMenuBmp), c.wide);
                EXPECT_EQ(ppt.DvdMenu.nButtons, c.presentationButtons);
                expectRects(ppt.DvdMenu, c.presentationRects);
            } else {
                // The record holds no buttons here even where buttonCount above is not zero, as
                // with the MPEG files.
                EXPECT_EQ(ppt.DvdMenu.nButtons, 0);
            }
        }
        // The index of the last presentation, not a count: 3 after four decks.
        EXPECT_EQ(p.nCurPowerPoint, c.decks - 1);
    }
}

TEST_F(ConversionSetup, ChapterButtonsArePlacedAgainstTheSlideItWasGiven) {
    // At 50 % the slide covers x 180..540 and y 135..405; both buttons lie inside it. The engine
    // classifies them while it sizes the slide, so their positions must already be there.
    TSettingsValues& s = settings->values();
    s.slidePercent = 50;
    s.chapterButtonPreLeft = 400;
    s.chapterButtonPreTop = 300;
    s.chapterButtonNextLeft = 500;
    s.chapterButtonNextTop = 300;
    addDecks(1, kAutoManual);
    ASSERT_TRUE(runSetup());
    // Exact comparison of floats is fine here, since whole numbers of this size have exact float
    // values and the positions are expected unscaled.
    EXPECT_EQ(para().PtPrev.X, 400.0f);
    EXPECT_EQ(para().PtNext.X, 500.0f);
    EXPECT_EQ(para().nWidthSlide, 360);
    // 0 is the placement expected when both buttons lie inside the slide.
    EXPECT_EQ(rendorix::engine().navButtonPlacement, 0);
}

TEST_F(ConversionSetup, RunsAgainAfterARefusalWithoutDuplicates) {
    addDecks(3, kAllModes);
    // A copy of the binding in which only the prepare call is replaced, so the refusal comes after
    // the setup has had the chance to add presentations. The fixture's own binding stays intact
    // for the second run.
    EngineBinding refusing = engine;
    refusing.PrepareConversion = [] { return int32_t(0); };
    const SetupReport refused = RunConversionSetup(refusing, *project, settings->values(), options);
    EXPECT_EQ(refused.status, SetupStatus::Failed);
    EXPECT_FALSE(refused.message.isEmpty());
    EXPECT_EQ(engineCount(), 0);
    ASSERT_TRUE(runSetup());
    // Entries left over from the refused run would push this above 3.
    EXPECT_EQ(engineCount(), 3);
}

// One input that the setup has to turn down, with a piece of the message that tells which rule
// stopped it. Comparing the message keeps a case from passing because some other rule refused it.
struct Refusal {
    const char* name;
    int decks;
    TPlayFlags flags;
    int32_t outputIndex; // after the decks were added
    bool longWorkFolder;
    const char* outputFolder; // below the test folder; null: the usual one
    const char* message;      // part of it
};

TEST_F(ConversionSetup, RefusesWhatTheEngineCannotTake) {
    const Refusal cases[] = {
        {"no decks", 0, kAllModes, oiDvd, false, nullptr, "choose at least one"},
        {"no play mode",
         2,
         {false, false, true, true, false},
         oiDvd,
         false,
         nullptr,
         "No play mode is chosen"},
        {"five decks on a MiniDVD", 5, kAutoOnly, oiMiniDvd, false, nullptr, "at most 4"},
        {"working folder too long for the record", 2, kAutoManual, oiDvd, true, nullptr, "too long"},
        // The working folder is emptied after a successful job.
        {"output into the working folder", 1, kAutoOnly, oiDvd, false, "work", "lies in the working folder"},
        {"output below the working folder", 1, kAutoOnly, oiDvd, false, "work/./dvd/", "lies in the working"},
        {"output through a link to the working folder", 1, kAutoOnly, oiDvd, false, "link-to-work/dvd",
         "lies in the working"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        addDecks(c.decks, c.flags);
        project->outputIndex = c.outputIndex;
        if (c.longWorkFolder)
            project->workFolder = path(QString(250, QLatin1Char('w')));
        // The folder and the link must exist before the setup runs, or the link case would have
        // nothing to resolve. The test does not create the dvd folder behind the link, so the
        // refusal has to work for an output folder whose last part may not exist yet.
        QDir().mkpath(path("work"));
        QFile::link(path("work"), path("link-to-work"));
        if (c.outputFolder)
            project->outputFolder = path(QLatin1String(c.outputFolder));
        const SetupReport report = runSetup();
        EXPECT_EQ(report.status, SetupStatus::Failed);
        EXPECT_TRUE(report.message.contains(QLatin1String(c.message))) << report.message.toStdString();
        // A refused project must leave no presentations behind in the engine, whichever rule
        // refused it.
        EXPECT_EQ(engineCount(), 0);
    }
}

// Menu music: converted once per distinct file, reused by copy for the others, and a menu whose
// music cannot be had stays silent.
struct MusicCase {
    const char* name;
    int decks;
    // Holds decks + 1 entries, as does silent, because the loops below run up to and including the
    // index of the main menu. In {0, 1, 0, 1}, three decks use files 0, 1 and 0 and the main menu
    // uses file 1, which makes two conversions.
    std::vector<int> musicOf; // per deck, then the main menu: index into the files below, -1 none
    int conversions;          // how many times the joiner ran
    std::vector<bool> silent; // per deck, then the main menu: has menu music but stays silent
};

TEST_F(ConversionSetup, MenuMusicIsConvertedOnceAndReused) {
    // Made once and used by all the cases, so these files have to outlive the TearDown() between
    // them. The third path stands for music that cannot be found.
    const QString files[] = {tone(1200), tone(700, 660), QStringLiteral("/no/such/music.mp3")};
    const MusicCase cases[] = {
        {"one deck, two modes", 1, {0, -1}, 1, {false, false}},
        {"two decks and the main menu share one file", 2, {0, 0, 0}, 1, {false, false, false}},
        {"three decks, two files", 3, {0, 1, 0, 1}, 2, {false, false, false, false}},
        {"missing music leaves its menu silent", 2, {2, 0, -1}, 1, {true, false, false}},
    };
    for (const MusicCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        addDecks(c.decks, kAutoManual);
        for (int i = 0; i <= c.decks; ++i) {
            TPPTMenu& entry = i < c.decks ? project->presentations[size_t(i)] : project->mainMenu;
            entry.menu.bgMusic = c.musicOf[size_t(i)] >= 0 ? files[c.musicOf[size_t(i)]] : QString();
        }
        QStringList converted;
        // Set anew for each case because it holds a reference to that case's list. Counting the
        // calls at 0 percent gives the number of conversions only as long as a conversion reports
        // 0 exactly once. Returning true lets the conversion go on.
        options.musicProgress = [&](const MusicTask& task, int percent) {
            if (percent == 0)
                converted << task.target;
            return true;
        };
        const SetupReport report = runSetup();
        ASSERT_TRUE(report) << report.message.toStdString();
        EXPECT_EQ(converted.size(), c.conversions) << converted.join(", ").toStdString();

        for (int i = 0; i <= c.decks; ++i) {
            SCOPED_TRACE(i);
            const bool isMain = i == c.decks;
            // A single deck gets no main menu, so its last entry in the table has nothing to be
            // compared with.
            if (isMain && c.decks < 2)
                continue;
            const TDvdMenu& menu = isMain ? para().DvdMenu : ppt(i).DvdMenu;
            const TPPTMenu& entry = isMain ? project->mainMenu : project->presentations[size_t(i)];
            const int music = c.musicOf[size_t(i)];
            // The chosen file stays in the record even when it cannot be found; a silent menu
            // shows in the empty szAudioTempFile and the zero length.
            EXPECT_EQ(recordText(menu.szMusicFile), music >= 0 ? files[music] : QString());
            if (music < 0 || c.silent[size_t(i)]) {
                EXPECT_FALSE(hasRecordText(menu.szAudioTempFile));
                EXPECT_EQ(menu.nAudioLength, 0);
                continue;
            }
            // Menus that share their music still get a file of their own. With two decks and the
            // main menu on one source there is one conversion, yet PPTMenu0.wav, PPTMenu1.wav and
            // DVDMenu.wav must all be there to be decoded below.
            const QString expected = path("work/") + (isMain ? QStringLiteral("DVDMenu.wav")
                                                             : QStringLiteral("PPTMenu%1.wav").arg(i));
            EXPECT_EQ(recordText(menu.szAudioTempFile), expected);
            // Lengths are in milliseconds; index 0 is the tone of 1200 and index 1 the one of 700.
            EXPECT_NEAR(menu.nAudioLength, music == 0 ? 1200 : 700, 5);
            // The result is also written back to the project, not just to the engine's record.
            EXPECT_EQ(entry.convertedMusic, expected);
            EXPECT_EQ(entry.convertedLength, menu.nAudioLength);
            const auto audio = sonavex::testing::decodeAudio(expected.toStdString());
            EXPECT_EQ(audio.sampleRate, 48000);
            EXPECT_NEAR(audio.seconds(), menu.nAudioLength / 1000.0, 0.03);
        }
        // One warning is expected per silent menu, so a menu without any music must not raise one.
        EXPECT_EQ(report.warnings.filter(QStringLiteral("stays silent")).size(),
                  std::count(c.silent.begin(), c.silent.end(), true));
    }
}

TEST_F(ConversionSetup, CancelledMenuMusicEmptiesTheEngineList) {
    addDecks(3, kAutoManual);
    project->presentations[2].menu.bgMusic = tone(1200);
    // Returning false from the progress callback is what cancels the setup.
    options.musicProgress = [](const MusicTask&, int) { return false; };
    const SetupReport report = runSetup();
    EXPECT_EQ(report.status, SetupStatus::Canceled);
    EXPECT_EQ(engineCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(path("work/PPTMenu2.wav")));
    // The project must not remember a file that was never finished, or a later run could take it
    // for converted music.
    EXPECT_TRUE(project->presentations[2].convertedMusic.isEmpty());

    // A second commit converts it.
    options.musicProgress = {};
    // Runs on the same project and working folder, without a reset, and with an empty callback,
    // which the setup has to accept.
    ASSERT_TRUE(runSetup());
    EXPECT_EQ(engineCount(), 3);
    EXPECT_NEAR(ppt(2).DvdMenu.nAudioLength, 1200, 5);
}

TEST_F(ConversionSetup, AConvertedMenuMusicWhoseFileIsGoneIsConvertedAgain) {
    addDecks(1, kAutoManual);
    TPPTMenu& entry = project->presentations[0];
    entry.menu.bgMusic = tone(700, 660);
    // Neither the remembered path nor its length may be trusted once the file is gone: the length
    // has to come out as 700 and not as 5000.
    entry.convertedMusic = path("work/gone.wav");
    entry.convertedLength = 5000;
    ASSERT_TRUE(runSetup());
    EXPECT_EQ(recordText(ppt(0).DvdMenu.szAudioTempFile), path("work/PPTMenu0.wav"));
    EXPECT_NEAR(ppt(0).DvdMenu.nAudioLength, 700, 5);
}

} // namespace
} // namespace halvoran::setup::test

namespace halvoran::setup::test {
namespace {

// The model connected to a real job. With no presentations the job has nothing to capture or
// encode, so it runs through its steps and ends at once.
TEST_F(ConversionSetup, TheProgressModelFollowsARealJob) {
    // The engine is set up by hand because runSetup() refuses a project without decks. The formats
    // and folders have to be in place before PrepareConversion().
    ASSERT_EQ(engine.SetVideoFormat(1), 1);
    ASSERT_EQ(engine.SetAspect(0), 1);
    ASSERT_EQ(engine.SetSlidePercent(100), 1);
    ASSERT_TRUE(setRecordText(para().szTempPath, path("work")) &&
                setRecordText(para().szDvdPath, path("out")));
    ASSERT_EQ(engine.PrepareConversion(), 1);

    ConversionProgress model;
    std::vector<ProgressSnapshot> seen;
    QEventLoop loop;
    model.onChanged = [&](const ProgressSnapshot& s) { seen.push_back(s); };
    model.onCompleted = [&](int) { loop.quit(); };
    // Connected before the start, so that the first status text is among the snapshots checked
    // below.
    connectEngine(engine, &model);
    ASSERT_EQ(engine.StartCreateDvdImage(), 1);
    // Keeps a job that never completes from hanging the test: the loop ends after 30 seconds and
    // the check of the phase fails. With the loop as receiver, the timer does nothing once the
    // loop is destroyed.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    // The model is a local object, so the engine must let go of it before the function returns.
    connectEngine(engine, nullptr);

    const ProgressSnapshot& end = model.snapshot();
    EXPECT_EQ(end.phase, RunPhase::Succeeded);
    EXPECT_EQ(end.result, 0);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().status, "Creating DVD Files...");
    // Nothing to do is no step, and the bar is full when the job ends.
    EXPECT_EQ(end.totalMaximum, 1);
    // Position over maximum would give 0 / 1 = 0, so the full bar has to come from the job having
    // ended and not from this quotient.
    EXPECT_EQ(end.totalPosition, 0);
    EXPECT_EQ(model.fraction(), 1.0);
}

} // namespace
} // namespace halvoran::setup::test

namespace halvoran::setup::test {
namespace {

TEST_F(ConversionSetup, TheEngineAsksForEachPresentationsMusicByIndex) {
    addDecks(2, kAutoOnly);
    ASSERT_TRUE(runSetup());
    // Written straight into the engine's record, which exists only after the setup has filled the
    // list. Presentation 0 is left without music on purpose of comparison: its szAudioFile must
    // stay empty.
    ASSERT_TRUE(setAutomaticMusic(ppt(1), {tone(600), tone(900, 660)}));
    const auto handler = encoderMusicHandler(engine, path("work"), {});
    handler(0);
    handler(1);
    handler(7); // not in the list: nothing happens
    EXPECT_FALSE(hasRecordText(ppt(0).szAudioFile));
    EXPECT_EQ(recordText(ppt(1).szAudioFile), linkedMusicName(path("work"), 1));
    // Both files joined: 600 + 900 = 1500 milliseconds.
    EXPECT_NEAR(ppt(1).nAudioLength, 1500, 5);
}

} // namespace
} // namespace halvoran::setup::test
