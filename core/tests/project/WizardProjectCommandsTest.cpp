/*
 * Follows a wizard project from the settings through adding decks, saving and reopening, and
 * checks the rules for new entries, button places, background kinds and output names. The fixture
 * gives each of its tests a temporary folder and a TReadWrite whose work and output folders lie in
 * it. Tests that look at saving read the file back through TPrjRW, so they see what was stored and
 * not only what TWizardProject makes of it. Others write a file through TPrjRW first and see what
 * OpenProject accepts. The last tests call the free functions directly and need no project.
 */
#include "WizardTestSupport.h"
#include "halvoran/ProjectCommands.h"

#include <halvoran/TvSafe.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace halvoran {
namespace {

class WizardProjectCommands : public testing::Test {
protected:
    // The settings are cleared before TReadWrite is built on the folder. A fatal failure here
    // keeps the test body from running, so no test meets a null m_settings.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        test::clearSettings();
        QDir(m_dir.path()).mkpath("work");
        QDir(m_dir.path()).mkpath("out");
        m_settings = std::make_unique<TReadWrite>(m_dir.path());
        m_settings->values().tempPath = path("work");
        m_settings->values().dvdPath = path("out");
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Gives the full path of a deck, writing the file on first use only. Asking twice for one name
    // gives the same path, and the few bytes inside are enough because these tests never convert a
    // deck.
    QString deck(const QString& name) const {
        const QString p = path(name);
        if (!QFileInfo::exists(p))
            test::writeFile(p, "deck");
        return p;
    }
    TReadWrite& settings() { return *m_settings; }

private:
    // Declared before m_settings and so destroyed after it: the folder still exists while the
    // settings object goes away.
    QTemporaryDir m_dir;
    std::unique_ptr<TReadWrite> m_settings;
};

TEST_F(WizardProjectCommands, NewEntriesStartFromTheSettings) {
    TSettingsValues& s = settings().values();
    // Picture, template and colour are all filled in, so selectTypeIndex alone decides which of
    // them the new entry takes as its background.
    s.selectTypeIndex = stImage;
    s.buttonTemplateIndex = 3;
    s.menuButtonTemplateIndex = 2;
    s.backgroundColor = 0x00404040;
    s.background = "/pictures/menu.png";
    s.audioFile = "/music/menu.ogg";
    s.font = {"DejaVu Serif", 20, 0x00FFFFFF, fsItalic};

    TPPTMenu dvd = NewPresentationEntry("/decks/Quarter 1.final.odp", s, oiDvd);
    EXPECT_EQ(dvd.fileName, "/decks/Quarter 1.final.odp");
    // Only the last suffix is dropped, so a dot within the name survives.
    EXPECT_EQ(dvd.menu.title, "Quarter 1.final");
    EXPECT_EQ(dvd.menu.selectType, stImage);
    // Only the chosen kind's background comes over: a template index would win over the picture.
    EXPECT_EQ(dvd.menu.menuTemplate, -1);
    EXPECT_EQ(SelectTypeFor(dvd.menu), stImage);
    EXPECT_EQ(dvd.menu.menuButtonTemplate, 2);
    EXPECT_EQ(dvd.menu.bgColor, 0x00404040);
    EXPECT_EQ(dvd.menu.bgImage, "/pictures/menu.png");
    EXPECT_EQ(dvd.menu.bgMusic, "/music/menu.ogg");
    EXPECT_EQ(dvd.menu.font, s.font);
    // These starting values differ from what a project file without the keys reads as: there the
    // duration is 5 and the fifth flag, LoopVideo, is on.
    EXPECT_EQ(dvd.autoDuration, 6);
    EXPECT_EQ(dvd.flags, (TPlayFlags{true, true, true, true, false}));
    EXPECT_EQ(dvd.index, 0);
    EXPECT_EQ(dvd.buttonCount, 0);
    EXPECT_EQ(dvd.convertedLength, 0);
    EXPECT_TRUE(dvd.convertedMusic.isEmpty());

    // The same settings give an entry with manual play off when the output is MPEG.
    EXPECT_FALSE(NewPresentationEntry("/decks/a.odp", s, oiMpeg).flags.manual);
    // The settings still hold the picture and template 3. Switching the kind shows that a colour
    // entry drops the picture and that a template entry gets its index back.
    s.selectTypeIndex = stColor;
    const TPPTMenu coloured = NewPresentationEntry("/decks/a.odp", s, oiDvd);
    EXPECT_EQ(SelectTypeFor(coloured.menu), stColor);
    EXPECT_TRUE(coloured.menu.bgImage.isEmpty());
    s.selectTypeIndex = stTemplate;
    EXPECT_EQ(NewPresentationEntry("/decks/a.odp", s, oiDvd).menu.menuTemplate, 3);
    EXPECT_EQ(NewMainMenuEntry(s).menu.title, "Main Menu");
}

TEST_F(WizardProjectCommands, SaveAndReopenThreeDecks) {
    settings().values().outputIndex = oiDvd;
    TWizardProject project(settings());
    project.outputIndex = oiDvd;
    project.endingPage = false;
    project.effect = false;
    project.pal = true;
    project.wide = true;
    project.outputFolder = path("out");
    for (const char* name : {"alpha.odp", "beta.pptx", "gamma.ppt"})
        ASSERT_TRUE(project.AddPresentation(deck(name)));

    // The order is automatic, manual, thumbnail, list view, loop. Every flag is on in one deck and
    // off in another, so a lost or swapped flag shows.
    const TPlayFlags flags[] = {{true, false, false, true, true},
                                {false, true, true, false, false},
                                {true, true, false, false, true}};
    for (int d = 0; d < 3; ++d) {
        TPPTMenu& e = project.presentations[size_t(d)];
        e.flags = flags[d];
        e.autoDuration = 10 + d;
        // Only the fields behind the background are set here, not selectType. Saving has to work
        // the kind out: deck 0 has a template, deck 1 a picture, deck 2 neither.
        e.menu.menuTemplate = d == 0 ? 2 : -1; // template; image; colour
        e.menu.bgImage = d == 1 ? path("back.png") : QString();
        e.menu.bgColor = 0x00102030 + d;
        e.menu.menuButtonTemplate = d + 1;
        e.menu.bgMusic = path(QStringLiteral("music%1.mp3").arg(d));
        e.menu.title = QStringLiteral("Deck number %1").arg(d + 1);
        e.menu.font = {QStringLiteral("Font %1").arg(d), 14 + d, 0x00FF0000 + d, d};
    }
    // This menu contradicts itself on purpose: the kind says colour while template 5 and a picture
    // are set, and the colour is 0. The expected values further down show how saving settles both.
    project.mainMenu.menu = {stColor,     5,
                             1,           path("main.png"),
                             0,           path("main.wav"),
                             "All decks", {"DejaVu Sans", 28, 0x0000FF00, fsBold | fsUnderline}};
    ASSERT_TRUE(project.SaveProject(path("three.hv2")));
    EXPECT_EQ(project.projectFileName, path("three.hv2"));
    // A successful save takes over the file name, clears the modified mark and makes the project
    // active.
    EXPECT_FALSE(project.projectModified);
    EXPECT_TRUE(project.projectActive);

    // Every stored value, as the file holds it.
    TPrjRW stored;
    ASSERT_TRUE(stored.Read(path("three.hv2")));
    EXPECT_EQ(stored.outputIndex, oiDvd);
    EXPECT_FALSE(stored.endingPage);
    EXPECT_FALSE(stored.effect);
    // The two booleans become numbers in the file: pal is TV format 1, wide is TV scale 1.
    EXPECT_EQ(stored.tvFormat, 1);
    EXPECT_EQ(stored.tvScale, 1);
    EXPECT_EQ(stored.outputFolder, path("out"));
    ASSERT_EQ(stored.count(), 3);
    const int32_t selectTypes[] = {stTemplate, stImage, stColor};
    for (int d = 0; d < 3; ++d) {
        SCOPED_TRACE(d);
        const TPPTFILE& f = stored.files[size_t(d)];
        const TPPTMenu& e = project.presentations[size_t(d)];
        EXPECT_EQ(f.fileName, e.fileName);
        EXPECT_EQ(f.flags, flags[d]);
        EXPECT_EQ(f.autoDuration, 10 + d);
        EXPECT_EQ(f.menu.selectType, selectTypes[d]);
        // The entry is copied and only its kind replaced, so the comparison covers every other
        // menu field as it stands in the project.
        TMenuValues expected = e.menu;
        expected.selectType = selectTypes[d];
        EXPECT_EQ(f.menu, expected);
    }
    TMenuValues mainExpected = project.mainMenu.menu;
    mainExpected.selectType = stTemplate; // a template is set
    mainExpected.bgColor = 1;             // black is stored as 1
    EXPECT_EQ(stored.mainMenu, mainExpected);

    // Reopened by a fresh wizard whose settings say otherwise.
    settings().values().outputIndex = oiMiniDvd;
    settings().values().tvFormat = 0;
    TWizardProject reopened(settings());
    ASSERT_TRUE(reopened.OpenProject(path("three.hv2")));
    EXPECT_EQ(reopened.projectFileName, path("three.hv2"));
    EXPECT_FALSE(reopened.projectModified);
    EXPECT_TRUE(reopened.projectActive);
    EXPECT_EQ(reopened.outputIndex, oiDvd);
    EXPECT_FALSE(reopened.endingPage);
    EXPECT_FALSE(reopened.effect);
    EXPECT_TRUE(reopened.pal);
    EXPECT_TRUE(reopened.wide);
    ASSERT_EQ(reopened.presentations.size(), 3u);
    for (int d = 0; d < 3; ++d) {
        SCOPED_TRACE(d);
        const TPPTMenu& e = reopened.presentations[size_t(d)];
        EXPECT_EQ(e.fileName, stored.files[size_t(d)].fileName);
        EXPECT_EQ(e.flags, flags[d]);
        EXPECT_EQ(e.autoDuration, 10 + d);
        EXPECT_EQ(e.menu, stored.files[size_t(d)].menu);
    }
    // The main menu comes back as it was stored, with the kind and colour settled by saving, not
    // as it was first typed in above.
    EXPECT_EQ(reopened.mainMenu.menu, mainExpected);

    // Saved again, the file is the same byte for byte.
    ASSERT_TRUE(reopened.SaveProject(path("again.hv2")));
    // This holds because scrambling gives the same bytes for the same text, and because the
    // reopened values were already settled by the first save, which leaves the second nothing to
    // change.
    EXPECT_EQ(test::readFile(path("again.hv2")), test::readFile(path("three.hv2")));
}

TEST_F(WizardProjectCommands, OpeningKeepsTheFoldersOfTheSettings) {
    TWizardProject project(settings());
    // The folder is written into the file, yet opening must not send output to a place that came
    // with somebody's project. The settings win for both folders.
    project.outputFolder = "/somebody/elses/folder";
    ASSERT_TRUE(project.AddPresentation(deck("a.odp")));
    ASSERT_TRUE(project.SaveProject(path("p.hv2")));

    TWizardProject reopened(settings());
    ASSERT_TRUE(reopened.OpenProject(path("p.hv2")));
    EXPECT_EQ(reopened.outputFolder, path("out"));
    EXPECT_EQ(reopened.workFolder, path("work"));
}

TEST_F(WizardProjectCommands, OneDeckLeavesTheMainMenuAlone) {
    TWizardProject project(settings());
    ASSERT_TRUE(project.AddPresentation(deck("a.odp")));
    // With a single deck the main menu is left out when saving and left untouched when opening.
    // The file therefore reads as a default menu, and the title "Mine" set before opening
    // survives.
    project.mainMenu.menu.title = "Not saved with one deck";
    ASSERT_TRUE(project.SaveProject(path("one.hv2")));
    TPrjRW stored;
    ASSERT_TRUE(stored.Read(path("one.hv2")));
    EXPECT_EQ(stored.mainMenu, TMenuValues{});

    TWizardProject reopened(settings());
    reopened.mainMenu.menu.title = "Mine";
    ASSERT_TRUE(reopened.OpenProject(path("one.hv2")));
    EXPECT_EQ(reopened.mainMenu.menu.title, "Mine");
}

TEST_F(WizardProjectCommands, PathsFromAProjectAreOnlyTakenAsFiles) {
    ASSERT_TRUE(QDir(path("")).mkdir("folder.odp"));
    // A named pipe has a deck's suffix, but opening it for reading would wait for a writer, so it
    // has to be told from a file before it is opened.
    ASSERT_EQ(mkfifo(path("pipe.odp").toLocal8Bit().constData(), 0600), 0);
    TPrjRW crafted;
    // Only the first and last names are full paths of existing regular files. The bare "real.odp"
    // is refused although such a file lies in the test folder, because it is a relative path.
    const QString names[] = {deck("real.odp"),    path("folder.odp"), path("pipe.odp"),
                             "/dev/zero",         "real.odp",         "../real.odp",
                             path("missing.odp"), QString(),          deck("second.odp")};
    // MPEG takes ten decks, so none of the nine names is dropped for number alone. A DVD would
    // stop at eight and blur the result.
    crafted.outputIndex = oiMpeg;
    crafted.setCount(int(std::size(names)));
    for (size_t d = 0; d < std::size(names); ++d)
        crafted.files[d].fileName = names[d];
    // TPrjRW stores the names unchecked; the filtering happens in OpenProject.
    ASSERT_TRUE(crafted.Write(path("crafted.hv2")));

    TWizardProject project(settings());
    ASSERT_TRUE(project.OpenProject(path("crafted.hv2")));
    ASSERT_EQ(project.presentations.size(), 2u);
    // What remains moves up without gaps and keeps its order: entries 0 and 8 become 0 and 1.
    EXPECT_EQ(project.presentations[0].fileName, path("real.odp"));
    EXPECT_EQ(project.presentations[1].fileName, path("second.odp"));
}

TEST_F(WizardProjectCommands, OutputKindLimitsThePresentations) {
    // The file always holds ten decks. Opening one with too many succeeds and keeps as many as the
    // output kind allows, so a DVD project loses two.
    const struct {
        int32_t outputIndex;
        size_t kept;
    } cases[] = {{oiMiniDvd, 4}, {oiDvd, 8}, {oiMpeg, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outputIndex);
        TPrjRW stored;
        stored.outputIndex = c.outputIndex;
        stored.setCount(10);
        // Every deck is a real file, so a smaller count can only come from the limit.
        for (int d = 0; d < 10; ++d)
            stored.files[size_t(d)].fileName = deck(QStringLiteral("d%1.odp").arg(d));
        ASSERT_TRUE(stored.Write(path("many.hv2")));
        TWizardProject project(settings());
        ASSERT_TRUE(project.OpenProject(path("many.hv2")));
        EXPECT_EQ(project.presentations.size(), c.kept);
    }
}

TEST_F(WizardProjectCommands, DuplicatesForMpegAskFirst) {
    settings().values().outputIndex = oiMpeg;
    TWizardProject project(settings());
    project.outputIndex = oiMpeg;
    const QString a = deck("a.odp");
    ASSERT_TRUE(project.AddPresentation(a));
    QStringList asked;
    // The callback is asked when the deck is already in the list. Its answer decides: false leaves
    // the list as it was, true adds the same file again.
    EXPECT_FALSE(project.AddPresentation(a, [&](const QString& p) {
        asked << p;
        return false;
    }));
    EXPECT_TRUE(project.AddPresentation(a, [&](const QString& p) {
        asked << p;
        return true;
    }));
    // Both attempts asked, so the earlier refusal is not remembered. The first addition and the
    // accepted one make two entries.
    EXPECT_EQ(asked, (QStringList{a, a}));
    EXPECT_EQ(project.presentations.size(), 2u);
}

TEST_F(WizardProjectCommands, FailuresChangeNothing) {
    TWizardProject project(settings());
    ASSERT_TRUE(project.AddPresentation(deck("a.odp")));
    // Set by hand so that a failed save or open that wrongly cleared the mark would show.
    project.projectModified = true;

    // Without an argument the project's own file name is used, and this project has none yet.
    TProjectResult noName = project.SaveProject();
    EXPECT_EQ(noName.status, TProjectResult::Failed);
    TProjectResult noFolder = project.SaveProject(path("missing/p.hv2"));
    EXPECT_EQ(noFolder.status, TProjectResult::Failed);
    // The name of a failed save must not stick, or the next plain save would go to a file that was
    // never written.
    EXPECT_TRUE(project.projectFileName.isEmpty());
    EXPECT_TRUE(project.projectModified);

    // A missing file has a status of its own, apart from one that exists but cannot be read as a
    // project.
    EXPECT_EQ(project.OpenProject(path("missing.hv2")).status, TProjectResult::NotFound);
    ASSERT_TRUE(test::writeFile(path("junk.hv2"), "not a project at all"));
    TProjectResult junk = project.OpenProject(path("junk.hv2"));
    EXPECT_EQ(junk.status, TProjectResult::Failed);
    EXPECT_TRUE(junk.message.contains("junk.hv2"));
    // The deck added before both failed opens is still there: a project is replaced only once the
    // new one has been read.
    EXPECT_EQ(project.presentations.size(), 1u);
    EXPECT_TRUE(project.projectModified);
}

// The step buttons start at the bottom right, inside the area a television shows whole, with
// their badges; on both aspects.
TEST(WizardProjectEntries, StepButtonsStartWhereATelevisionShowsThem) {
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "16:9" : "4:3");
        TSettingsValues v;
        // Fresh settings count as not placed; PlaceStepButtons is what changes that.
        ASSERT_FALSE(StepButtonsPlaced(v));
        PlaceStepButtons(v, wide);
        EXPECT_TRUE(StepButtonsPlaced(v));
        // The page is 720 wide on both aspects: 720 * 9 / 16 = 405 and 720 * 3 / 4 = 540.
        const int height = wide ? 405 : 540;
        const QRectF safe = tv::safeAreas(720, height).action;
        // A button is 24 pixels square. Starting one pixel up and left and measuring 26 adds a
        // one-pixel margin on every side.
        for (const QPoint at : {QPoint(v.chapterButtonPreLeft, v.chapterButtonPreTop),
                                QPoint(v.chapterButtonNextLeft, v.chapterButtonNextTop)})
            EXPECT_TRUE(safe.contains(QRectF(at.x() - 1, at.y() - 1, 26, 26))) << at.x() << "," << at.y();
        EXPECT_EQ(v.chapterButtonPreTop, v.chapterButtonNextTop);
        // Two buttons side by side: 24 pixels of button and a gap of 10.
        EXPECT_EQ(v.chapterButtonNextLeft - v.chapterButtonPreLeft, 34);
        EXPECT_GT(v.chapterButtonNextLeft, 600);
        EXPECT_GT(v.chapterButtonNextTop, height - 80);
    }
}

TEST(WizardProjectEntries, SelectTypeFollowsWhatIsSet) {
    // A template index of 0 or more wins, even over a picture; then a picture; and with neither it
    // is a colour.
    const struct {
        int32_t menuTemplate;
        const char* image;
        int32_t selectType;
    } cases[] = {{0, "", stTemplate}, {3, "/p.png", stTemplate}, {-1, "/p.png", stImage}, {-1, "", stColor}};
    for (const auto& c : cases) {
        TMenuValues m;
        m.menuTemplate = c.menuTemplate;
        m.bgImage = c.image;
        // A value that is no known kind proves that the old selectType plays no part in the
        // answer.
        m.selectType = 99;
        EXPECT_EQ(SelectTypeFor(m), c.selectType) << c.menuTemplate << " " << c.image;
    }
}

TEST(WizardProjectEntries, OutputBaseNameStaysInItsFolder) {
    // Slashes, backslashes and tabs become underscores, and outer spaces and leading dots go.
    // "../../.bashrc" thus ends as "_.._.bashrc", with no separator left to climb by. A title with
    // nothing left, such as "..", becomes "Presentation".
    const struct {
        const char* title;
        const char* name;
    } cases[] = {
        {"Quarterly results", "Quarterly results"},
        {"Q1/Q2 results", "Q1_Q2 results"},
        {"../../.bashrc", "_.._.bashrc"},
        {"..", "Presentation"},
        {"", "Presentation"},
        {"  .hidden  ", "hidden"},
        {"tab\there", "tab_here"},
        {"C:\\x", "C:_x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OutputBaseName(c.title), c.name) << c.title;

    // Cut on a character, never inside one.
    const QString longTitle = QString(100, u'a') + QString::fromUtf8("😀").repeated(100);
    const QString cut = OutputBaseName(longTitle);
    EXPECT_LE(cut.toUtf8().size(), kMaxOutputBaseNameBytes);
    EXPECT_TRUE(longTitle.startsWith(cut));
    // Half a surrogate pair does not survive the trip through UTF-8, so a cut inside an emoji
    // makes the two differ.
    EXPECT_EQ(QString::fromUtf8(cut.toUtf8()), cut);
    EXPECT_FALSE(cut.back().isHighSurrogate());
}

} // namespace
} // namespace halvoran
