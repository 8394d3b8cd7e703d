// The wizard as a person uses it, on a real window of a private X display: clicks and keys
// through the pages, the checks each page makes, projects, the one-wizard rule, and whole
// conversions of a short deck to a DVD folder and to an MPEG file, read back by a DVD player's
// walker and by FFmpeg.
//
// HALVORAN_WRITE_SCREENS=<folder> keeps a PNG of every page and dialog shown.
#include "WizardTestSupport.h"

#include "DvdWalk.h"
#include "TestSupport.h"
#include "discwright/DiscTasks.h"
#include "discwright/Discwright.h"
#include "halvoran/HalvoranRWUnt.h"
#include "halvoran/setup/EngineSession.h"
#include "halvoran/widgets/CommonHelpers.h"
#include "halvoran/widgets/Dialogs.h"
#include "halvoran/widgets/RendorixDll.h"
#include "halvoran/widgets/SingleInstance.h"
#include "halvoran/widgets/StringTable.h"
#include "halvoran/widgets/WizardLog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

using namespace halvoran;
using namespace halvoran::widgets;
using namespace wizardtest;

namespace {

setup::EngineSession* g_engine = nullptr;
constexpr uint64_t kGiB = 1073741824ull;

QStringList deckNames(THalvoranMainForm& form) {
    QStringList names;
    for (const auto& p : form.project().presentations)
        names << QFileInfo(p.fileName).fileName();
    return names;
}

// Where a new user's output and working folders are: in the private home enterFreshSession set.
struct DefaultFolders {
    QString output = QDir(qEnvironmentVariable("HOME")).filePath("Videos/Halvoran");
    QString working = QDir(qEnvironmentVariable("XDG_CACHE_HOME")).filePath("halvoran");
    // As before a first start, with the videos folder gone too; an earlier test may have made them.
    bool clear() const {
        return QDir(QFileInfo(output).path()).removeRecursively() && QDir(working).removeRecursively();
    }
};

// A form on a page of its own, with the folders set and nothing on disk asked about.
struct Fixture {
    QTemporaryDir dir;
    TReadWrite settings{QCoreApplication::applicationDirPath()};
    ScriptedAsk script;
    std::function<std::optional<uint64_t>(const QString&)> freeSpace = [](const QString&) {
        return std::optional<uint64_t>(100 * kGiB);
    };
    std::unique_ptr<THalvoranMainForm> form;
    QStringList pickedDecks;
    QString outputPick; // what the output folder's dialog answers; empty: the usual pick

    explicit Fixture(TRendorix* engine = nullptr, const std::function<void(FormHooks&)>& more = {}) {
        FormHooks hooks = script.hooks();
        hooks.freeSpace = [this](const QString& p) { return freeSpace(p); };
        hooks.pickFolder = [this](const QString& title, const QString&) {
            if (title == Strings().pickOutputFolder && !outputPick.isEmpty() && QDir().mkpath(outputPick))
                return outputPick;
            return pickedFolder(dir.path(), title);
        };
        hooks.pickDecks = [this](const QString&, const QString&, const QString&) { return pickedDecks; };
        if (more)
            more(hooks);
        form = std::make_unique<THalvoranMainForm>(settings, engine, hooks);
        form->show();
    }
    QWidget* w() { return form.get(); }
    template <class T> T* get(const char* name) { return form->findChild<T*>(name); }
    // Page 1 with both folders chosen through their browse buttons.
    void toFiles(const char* kind = "outputDvd") {
        form->buttonBar()->ShowPage(pgFiles);
        click(get<QRadioButton>(kind));
        click(button(w(), "browseOutput"));
        click(button(w(), "browseWork"));
    }
    void toDecks(int32_t output) {
        form->project().outputIndex = output;
        settings.values().outputIndex = output;
        form->buttonBar()->ShowPage(pgPptCfg);
    }
    void addDecks(const QStringList& files) {
        pickedDecks = files;
        click(button(w(), "addDeck"));
    }
};

} // namespace

class WizardTest : public QObject {
    Q_OBJECT
private slots:
    void buttonBar_data();
    void buttonBar();
    void helpers();
    void textsCarryNoOldMistakes_data();
    void textsCarryNoOldMistakes();
    void pageChecks_data();
    void pageChecks();
    void jumpsAndHelp();
    void countryChoosesTheStandard();
    void projectSavedAndReopened();
    void secondStartHandsItsFileOver();
    void closingAsksAboutUnsavedChanges();
    void deckToDvdFolder();
    void deckToMpegFile();
    void deckToMp4File();
    void cancelWhileConverting();
    void failedConversionSaysWhy();
    void deliverToDisc_data();
    void deliverToDisc();
    void cancelWhileBurning();
};

// ---- the button bar -----------------------------------------------------------------------

void WizardTest::buttonBar_data() {
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("nextStep"); // what the Next handler sets, 0 leaves it
    QTest::addColumn<QString>("press");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("finished");
    QTest::addColumn<bool>("backEnabled");
    QTest::addColumn<QString>("nextCaption");
    QTest::addColumn<int>("pageChanges");
    QTest::addColumn<QString>("error");
    QTest::newRow("one page: Next is the finish")
        << 1 << 0 << 0 << "next" << 0 << true << false << "&Exit" << 0 << "";
    QTest::newRow("a step of 2 from page 5 of 8")
        << 8 << 5 << 2 << "next" << 7 << false << false << "&Exit" << 1 << "";
    QTest::newRow("a step past the last page")
        << 8 << 5 << 5 << "next" << 5 << false << true << "&Next >" << 0 << "No Such NoteBook Page";
    QTest::newRow("Back goes back the step Next went")
        << 8 << 3 << 0 << "next,back" << 3 << false << true << "&Next >" << 2 << "";
    QTest::newRow("Back on the first page only informs")
        << 8 << 0 << 0 << "back" << 0 << false << false << "&Next >" << 0 << "";
    QTest::newRow("ShowPage of the current page")
        << 8 << 4 << 0 << "show" << 4 << false << true << "&Next >" << 0 << "";
    QTest::newRow("Next on the last page finishes")
        << 8 << 7 << 0 << "next" << 7 << true << false << "&Exit" << 0 << "";
}

void WizardTest::buttonBar() {
    QFETCH(int, pages);
    QFETCH(int, start);
    QFETCH(int, nextStep);
    QFETCH(QString, press);
    QFETCH(int, page);
    QFETCH(bool, finished);
    QFETCH(bool, backEnabled);
    QFETCH(QString, nextCaption);
    QFETCH(int, pageChanges);
    QFETCH(QString, error);
    QWidget window;
    QStackedWidget stack;
    for (int i = 0; i < pages; ++i)
        stack.addWidget(new QWidget);
    WizardButtonBar bar(&window);
    bar.setNoteBook(&stack);
    bar.ShowPage(start);
    int changes = 0, finishes = 0;
    QString reported;
    bar.OnPageChange = [&] { ++changes; };
    bar.OnFinishClick = [&] { ++finishes; };
    bar.OnError = [&](const QString& text) { reported = text; };
    bar.OnNextClick = [&](bool&, int& step) {
        if (nextStep)
            step = nextStep;
    };
    window.show();
    for (const QString& what : press.split(',')) {
        if (what == "next")
            click(bar.nextButton());
        else if (what == "back")
            click(bar.backButton());
        else
            bar.ShowPage(start);
    }
    QCOMPARE(bar.CurrentPage(), page);
    QCOMPARE(finishes > 0, finished);
    QCOMPARE(bar.backButton()->isEnabled(), backEnabled);
    QCOMPARE(bar.nextButton()->text(), nextCaption);
    QCOMPARE(changes, pageChanges);
    QCOMPARE(reported, error);
}

// ---- texts --------------------------------------------------------------------------------

// Mistakes the user-visible texts once had, which a reworded message could bring back unseen; the
// engine's log lines are not among these files and keep their own words.
void WizardTest::textsCarryNoOldMistakes_data() {
    QTest::addColumn<QString>("mistake");
    for (const char* mistake : {"narrtion",
                                "powerpoing",
                                "does not exists",
                                "Your have made",
                                "You will be not allowed",
                                "You haven't specify",
                                "distented",
                                "Files(s)",
                                "User canceled While",
                                "Standard ,TV",
                                "Template(Select",
                                "Slide[",
                                "Press ESC to cancel .",
                                "transtion",
                                "inforamtion",
                                "instrctions",
                                "Output   Folder",
                                "Succfully",
                                "Venezuala",
                                "Korea,South",
                                "Error dll version"})
        QTest::newRow(mistake) << QString::fromUtf8(mistake);
}

void WizardTest::textsCarryNoOldMistakes() {
    QFETCH(QString, mistake);
    const QDir root(QStringLiteral(HALVORAN_SOURCE_DIR));
    const std::pair<const char*, const char*> places[] = {{"wizard/widgets/src", "*.cpp"},
                                                          {"app/help", "*.html"},
                                                          {"cli", "*.cpp"},
                                                          {"core/setup", "ConversionSetup.cpp"},
                                                          {"packaging/man", "*.1"}};
    int read = 0;
    for (const auto& [folder, pattern] : places)
        for (const QFileInfo& file : QDir(root.filePath(folder)).entryInfoList({pattern}, QDir::Files)) {
            QFile f(file.filePath());
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(file.filePath()));
            ++read;
            QVERIFY2(!QString::fromUtf8(f.readAll()).contains(mistake), qPrintable(file.filePath()));
        }
    // A moved folder would leave nothing to read and the check passing on nothing.
    QVERIFY(read >= 20);
}

// ---- helpers ------------------------------------------------------------------------------

void WizardTest::helpers() {
    QCOMPARE(LengthText(3723004), QStringLiteral("1:02:03.004"));
    QCOMPARE(TRendorix::FramesToTimeText(0, 40.0), QStringLiteral("0:00.0"));
    QCOMPARE(TRendorix::FramesToTimeText(1500, 40.0), QStringLiteral("1:00.0"));
    QCOMPARE(TRendorix::FramesToTimeText(1234, 40.0), QStringLiteral("0:49.4"));
    QCOMPARE(TRendorix::FramesToMilliseconds(3, 33.36666666666667), int64_t(100));
    // A path that is not absolute names no file system: never enough space.
    QVERIFY(!FreeSpace("relative/folder"));
    QVERIFY(!FreeSpaceAbove({}, 0));
    QTemporaryDir dir;
    QVERIFY(FreeSpace(dir.filePath("not/yet/made")).has_value());
    QVERIFY(SameFileSystem(dir.path(), dir.filePath("later")));
    QFile f(dir.filePath("a/b.bin"));
    QVERIFY(QDir().mkpath(dir.filePath("a")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(1000, 'x'));
    f.close();
    QCOMPARE(FolderSize(dir.path()), uint64_t(1000));
    // The support mail: the wizard's logs, then the engine's, attached.
    QVERIFY(QDir().mkpath(dir.filePath("Log")));
    QFile log(dir.filePath("Log/hv-1.hvl"));
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.close();
    const SupportMail mail = ComposeSupportMail(dir.path(), dir.filePath("a/b.bin"), "2.0.0");
    QCOMPARE(mail.attachments, (QStringList{dir.filePath("Log/hv-1.hvl"), dir.filePath("a/b.bin")}));
    QVERIFY(mail.arguments.contains("--attach"));
    QCOMPARE(mail.arguments.last(), QString::fromLatin1(kSupportAddress));
    QCOMPARE(ComposeSupportMail(dir.filePath("none"), {}, "2.0.0").attachments, QStringList());
    // Help pages exist for every page.
    for (int page = 0; page < kPageCount; ++page)
        QVERIFY2(QFileInfo(HelpPage(QCoreApplication::applicationDirPath() + "/help", page)).isFile(),
                 qPrintable(QString::number(page)));
    QCOMPARE(Strings().engineHints.size(), RENDORIX_HINT_COUNT);
    // The wizard's log: a "*.hvl" file in Log/ below the log folder, Qt's messages included.
    {
        WizardLog wizardLog(dir.filePath("logs"));
        wizardLog.captureQtMessages();
        wizardLog.write(kLogInfo, "MAIN", "Application START");
        qWarning("a warning of Qt's");
    }
    const QStringList logs = LogFiles(dir.filePath("logs/Log"));
    QCOMPARE(logs.size(), 1);
    QFile written(logs[0]);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray lines = written.readAll();
    QVERIFY2(lines.contains("[105] MAIN: Application START") &&
                 lines.contains("[33] default: a warning of Qt's"),
             lines.constData());
    // The import dialog's Cancel works while the main window waits, and stops the next report.
    {
        QWidget mainWindow;
        mainWindow.show();
        ImportMediaDialog import(&mainWindow, ImportMediaDialog::File, "/music/a.mp3");
        QVERIFY(import.progress(10));
        QVERIFY(import.cancelButton()->isEnabled());
        click(import.cancelButton());
        QVERIFY(!import.progress(20));
    }
    // The rename dialog takes no character a file name cannot hold, and no empty name.
    RenameMpegDialog rename(nullptr, "deck.mpeg");
    rename.show();
    rename.editor()->clear();
    QTest::keyClicks(rename.editor(), "a:b");
    QCOMPARE(rename.editor()->text(), QStringLiteral("ab"));
    rename.editor()->setText("   ");
    QVERIFY(!rename.okButton()->isEnabled());
}

// ---- page checks --------------------------------------------------------------------------

enum class Setup {
    NoOutput,
    Space,
    MissingFolder,
    OutputInWorking,
    NinthDeck,
    FifthOnMiniDvd,
    SameTwiceMpeg,
    NoPlayMode,
    Unopenable,
    NoDeck
};

void WizardTest::pageChecks_data() {
    QTest::addColumn<int>("setup");
    QTest::addColumn<qulonglong>("free");  // bytes the free-space function reports
    QTest::addColumn<QString>("answerTo"); // the message answered No or Cancel ("" answers Yes/OK)
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("decks");
    const StringTable& s = Strings();
    const quint64 lots = 100 * kGiB;
    QTest::newRow("no output folder")
        << int(Setup::NoOutput) << lots << "" << QStringList{s.noOutputFolder} << 1 << 0;
    QTest::newRow("1 GiB free is not enough")
        << int(Setup::Space) << quint64(kGiB) << "" << QStringList{s.noSpaceOutput} << 1 << 0;
    QTest::newRow("2 GiB free asks, No stays") << int(Setup::Space) << quint64(2 * kGiB) << s.lowSpaceOutput
                                               << QStringList{s.lowSpaceOutput} << 1 << 0;
    QTest::newRow("3 GiB on one file system asks about both")
        << int(Setup::Space) << quint64(3 * kGiB) << s.lowSpaceBoth << QStringList{s.lowSpaceBoth} << 1 << 0;
    QTest::newRow("the missing default folders are created on Yes")
        << int(Setup::MissingFolder) << lots << ""
        << QStringList{"The output folder \"", "The working folder \""} << 2 << 0;
    QTest::newRow("an output folder inside the working folder")
        << int(Setup::OutputInWorking) << lots << "" << QStringList{s.outputInWorking} << 1 << 0;
    QTest::newRow("a ninth deck on a DVD")
        << int(Setup::NinthDeck) << lots << "" << QStringList{s.countLimit} << 3 << 8;
    QTest::newRow("a fifth deck on a MiniDVD")
        << int(Setup::FifthOnMiniDvd) << lots << "" << QStringList{s.countLimit} << 3 << 4;
    QTest::newRow("the same deck twice for MPEG, Cancel")
        << int(Setup::SameTwiceMpeg) << lots << "is already in your list"
        << QStringList{"is already in your list"} << 3 << 1;
    QTest::newRow("no playback mode") << int(Setup::NoPlayMode) << lots << ""
                                      << QStringList{"No play mode is chosen for \"testPPT.ppsx\""} << 3 << 1;
    QTest::newRow("a deck that cannot be opened")
        << int(Setup::Unopenable) << lots << "" << QStringList{"\"broken.pptx\" cannot be opened"} << 3 << 0;
    QTest::newRow("no deck") << int(Setup::NoDeck) << lots << "" << QStringList{s.noDeck} << 3 << 0;
}

void WizardTest::pageChecks() {
    QFETCH(int, setup);
    QFETCH(qulonglong, free);
    QFETCH(QString, answerTo);
    QFETCH(QStringList, messages);
    QFETCH(int, page);
    QFETCH(int, decks);
    Fixture f;
    f.freeSpace = [free](const QString&) { return std::optional<uint64_t>(free); };
    f.script.answer = [answerTo](const QString& text, QMessageBox::StandardButtons buttons) {
        if (answerTo.isEmpty() || !text.contains(answerTo))
            return QMessageBox::NoButton;
        return (buttons & QMessageBox::No) ? QMessageBox::No : QMessageBox::Cancel;
    };
    const QString deck = testDeck("testPPT.ppsx");
    switch (Setup(setup)) {
    case Setup::NoOutput:
        f.form->buttonBar()->ShowPage(pgFiles);
        f.get<QLineEdit>("outputFolder")->clear();
        pressNext(*f.form);
        break;
    case Setup::Space:
        f.toFiles();
        QVERIFY(QDir().mkpath(f.get<QLineEdit>("outputFolder")->text()));
        QVERIFY(QDir().mkpath(f.get<QLineEdit>("workFolder")->text()));
        pressNext(*f.form);
        break;
    case Setup::MissingFolder: {
        // A new user's: the videos folder is not there either.
        const DefaultFolders folders;
        QVERIFY(folders.clear());
        f.form->buttonBar()->ShowPage(pgFiles);
        QCOMPARE(f.get<QLineEdit>("outputFolder")->text(), folders.output);
        QCOMPARE(f.get<QLineEdit>("workFolder")->text(), folders.working);
        pressNext(*f.form);
        QVERIFY(QFileInfo(folders.output).isDir());
        QVERIFY(QFileInfo(folders.working).isDir());
        break;
    }
    case Setup::OutputInWorking:
        f.outputPick = f.dir.filePath("Working/Output");
        f.toFiles();
        QCOMPARE(f.get<QLineEdit>("outputFolder")->text(), f.outputPick);
        pressNext(*f.form);
        break;
    case Setup::NinthDeck:
        f.toDecks(oiDvd);
        f.addDecks(QStringList(9, deck));
        break;
    case Setup::FifthOnMiniDvd:
        f.toDecks(oiMiniDvd);
        f.addDecks(QStringList(5, deck));
        break;
    case Setup::SameTwiceMpeg:
        f.toDecks(oiMpeg);
        f.addDecks({deck});
        f.addDecks({deck});
        break;
    case Setup::NoPlayMode:
        f.toDecks(oiDvd);
        f.addDecks({deck});
        click(f.get<QCheckBox>("automatic"));
        click(f.get<QCheckBox>("manual"));
        pressNext(*f.form);
        break;
    case Setup::Unopenable: {
        const QString broken = f.dir.filePath("broken.pptx");
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("This is a note, not a presentation.\n");
        file.close();
        f.toDecks(oiDvd);
        f.addDecks({broken});
        break;
    }
    case Setup::NoDeck:
        // Next stays disabled without a deck; a jump ahead still runs the page's check.
        f.toDecks(oiDvd);
        QVERIFY(!f.form->buttonBar()->nextButton()->isEnabled());
        click(button(f.w(), "nav4"));
        break;
    }
    QVERIFY2(f.script.texts.size() == messages.size(), qPrintable(f.script.texts.join(" | ")));
    for (int i = 0; i < messages.size(); ++i)
        QVERIFY2(f.script.texts[i].contains(messages[i]), qPrintable(f.script.texts[i]));
    QCOMPARE(f.form->currentPage(), page);
    QCOMPARE(int(f.form->project().presentations.size()), decks);
}

// Left-hand steps jump forward through each page's check, and never back past the commit; F1
// opens the page's help.
void WizardTest::jumpsAndHelp() {
    Fixture f;
    QList<QUrl> opened;
    f.form.reset();
    FormHooks hooks = f.script.hooks();
    hooks.freeSpace = [](const QString&) { return std::optional<uint64_t>(100 * kGiB); };
    hooks.openUrl = [&](const QUrl& url) {
        opened << url;
        return true;
    };
    f.form = std::make_unique<THalvoranMainForm>(f.settings, nullptr, hooks);
    f.form->helpFolder = QCoreApplication::applicationDirPath() + "/help";
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.w()));
    // From the welcome page to the presentations: the output folder's check stops the jump.
    f.form->project().outputFolder.clear();
    click(button(f.w(), "nav3"));
    QCOMPARE(f.form->currentPage(), int(pgFiles));
    QCOMPARE(f.script.texts, QStringList{Strings().noOutputFolder});
    QTest::keyClick(f.w(), Qt::Key_F1);
    QCOMPARE(opened.value(0).fileName(), QStringLiteral("q-s-step1.html"));
    f.form->buttonBar()->ShowPage(pgBurnSave);
    click(button(f.w(), "nav2"));
    QCOMPARE(f.form->currentPage(), int(pgBurnSave));
    QCOMPARE(f.script.texts.last(), Strings().noResetHere);
}

// Choosing a country in the box sets its TV standard; the prompt entry means PAL.
void WizardTest::countryChoosesTheStandard() {
    Fixture f;
    f.form->buttonBar()->ShowPage(pgTvSet);
    auto* country = f.get<QComboBox>("country");
    click(f.get<QRadioButton>("pal"));
    country->setFocus();
    for (int i = 0; i < country->findText("Japan"); ++i)
        QTest::keyClick(country, Qt::Key_Down);
    QCOMPARE(country->currentText(), QStringLiteral("Japan"));
    QVERIFY(f.get<QRadioButton>("ntsc")->isChecked());
    QTest::keyClick(country, Qt::Key_Down); // Kenya
    QVERIFY(f.get<QRadioButton>("pal")->isChecked());
    QTest::keyClick(country, Qt::Key_Down); // South Korea
    QVERIFY(f.get<QRadioButton>("ntsc")->isChecked());
    QTest::keyClick(country, Qt::Key_Home);
    QCOMPARE(country->currentIndex(), 0);
    QVERIFY(f.get<QRadioButton>("pal")->isChecked());
}

// A project saved from the wizard and opened again gives the same pages.
void WizardTest::projectSavedAndReopened() {
    QTemporaryDir dir;
    const QString file = dir.filePath("two decks.hv2");
    struct Pages {
        QString output, standard, aspect;
        int sound = -1;
        QStringList decks;
        QList<bool> flags;
        bool operator==(const Pages&) const = default;
    };
    auto read = [](Fixture& f) {
        Pages p;
        f.form->buttonBar()->ShowPage(pgFiles);
        for (const char* name : {"outputMiniDvd", "outputDvd", "outputMpeg"})
            if (f.get<QRadioButton>(name)->isChecked())
                p.output = name;
        f.form->buttonBar()->ShowPage(pgTvSet);
        p.standard = f.get<QRadioButton>("pal")->isChecked() ? "PAL" : "NTSC";
        p.aspect = f.get<QRadioButton>("aspect169")->isChecked() ? "16:9" : "4:3";
        p.sound = f.get<QComboBox>("sound")->currentIndex();
        f.form->buttonBar()->ShowPage(pgPptCfg);
        auto* list = f.get<QTreeWidget>("deckList");
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            p.decks << list->topLevelItem(i)->text(0) + " " + list->topLevelItem(i)->text(1);
            list->setCurrentItem(list->topLevelItem(i));
            for (const char* box : {"automatic", "loop", "manual", "thumbnail", "listView"})
                p.flags << f.get<QCheckBox>(box)->isChecked();
        }
        return p;
    };
    Pages saved;
    {
        Fixture f;
        f.form->show();
        f.toFiles("outputDvd");
        QVERIFY(pressNext(*f.form));
        click(f.get<QRadioButton>("ntsc"));
        click(f.get<QRadioButton>("aspect169"));
        QCOMPARE(f.get<QComboBox>("sound")->currentIndex(), 0); // the TV standard's own sound
        f.get<QComboBox>("sound")->setCurrentIndex(3);          // linear PCM
        f.settings.values().chapterButtonNextLeft = 600;        // a layout is set
        QVERIFY(pressNext(*f.form));
        f.addDecks({testDeck("testPPT.ppsx"), sampleDeck()});
        click(f.get<QCheckBox>("thumbnail")); // the sample: no thumbnails
        f.get<QTreeWidget>("deckList")->setCurrentItem(f.get<QTreeWidget>("deckList")->topLevelItem(0));
        click(f.get<QCheckBox>("manual")); // testPPT: automatic only
        click(f.get<QCheckBox>("loop"));
        saved = read(f);
        QVERIFY(f.form->SaveProject(file));
    }
    QVERIFY(QFileInfo(file).isFile());
    Fixture g;
    g.form.reset();
    FormHooks hooks = g.script.hooks();
    hooks.pickOpenFile = [&](const QString&, const QString&, const QString&) { return file; };
    g.form = std::make_unique<THalvoranMainForm>(g.settings, nullptr, hooks);
    g.form->show();
    click(g.get<QRadioButton>("welcomeOpen"));
    QVERIFY(pressNext(*g.form));
    QVERIFY2(g.form->project().presentations.size() == 2, qPrintable(g.script.texts.join(" | ")));
    const Pages reopened = read(g);
    QCOMPARE(reopened.output, saved.output);
    QCOMPARE(reopened.standard, saved.standard);
    QCOMPARE(reopened.aspect, saved.aspect);
    QCOMPARE(reopened.sound, saved.sound);
    QCOMPARE(saved.sound, 3);
    QCOMPARE(reopened.decks, saved.decks);
    QCOMPARE(reopened.flags, saved.flags);
    QCOMPARE(saved.decks, (QStringList{"1 testPPT.ppsx", "2 halvoran-tour.odp"}));
    // The same project given on the command line, its extension in any case, opens on page 1.
    const QString upper = dir.filePath("TWO.HV2");
    QVERIFY(QFile::copy(file, upper));
    Fixture h;
    h.form->OpenCommandLineFile(upper);
    QCOMPARE(h.form->currentPage(), int(pgFiles));
    QCOMPARE(deckNames(*h.form), (QStringList{"testPPT.ppsx", "halvoran-tour.odp"}));
    QCOMPARE(saved.flags, (QList<bool>{true, true, false, false, false, true, false, true, false, true}));
}

// A second start hands its file to the first and ends; the first adds it to its list.
void WizardTest::secondStartHandsItsFileOver() {
    QTemporaryDir runtime;
    const QByteArray sessionRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    SingleInstance first;
    QVERIFY(first.claim({}));
    Fixture f;
    f.toDecks(oiDvd);
    connect(&first, &SingleInstance::activated, f.form.get(),
            [&f](const QString& file) { f.form->OpenCommandLineFile(file); });
    QSignalSpy handed(&first, &SingleInstance::activated);
    QProcess second;
    second.start(QCoreApplication::applicationDirPath() + "/halvoran", {testDeck("testPPT.ppsx")});
    QVERIFY(handed.wait(20000));
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(handed.value(0).value(0).toString(), testDeck("testPPT.ppsx"));
    QCOMPARE(deckNames(*f.form), QStringList{"testPPT.ppsx"});
    qputenv("XDG_RUNTIME_DIR", sessionRuntime);
}

// Closing with unsaved changes asks to save (Cancel keeps the window); on the finish page it
// never asks.
void WizardTest::closingAsksAboutUnsavedChanges() {
    Fixture f;
    f.script.answer = [](const QString&, QMessageBox::StandardButtons) { return QMessageBox::Cancel; };
    f.toDecks(oiDvd);
    f.addDecks({testDeck("testPPT.ppsx")});
    f.form->project().projectActive = true;
    QVERIFY(!f.form->close());
    QCOMPARE(f.script.texts, QStringList{Strings().unsavedChanges});
    QVERIFY(f.form->isVisible());
    f.form->buttonBar()->ShowPage(pgFinish);
    QVERIFY(f.form->close());
    QCOMPARE(f.script.texts.size(), 1);
}

// ---- whole conversions, as a person makes them --------------------------------------------

namespace {

struct Conversion {
    QTemporaryDir dir;
    bool browse = false;             // folders picked with Browse, else the wizard's defaults
    std::function<void()> beforeRun; // just before the run is started
    QStringList boxes;
    int result = -1;
    QString out;
    QString resultLine;
};

// Empty settings, real message boxes answered as they come, the folder dialogs answered with
// folders in the test's folder, the file dialog with the deck; everything else by clicks and keys.
void convertAsAPerson(Conversion& c, const char* output, const QString& deck, const QString& renameTo = {},
                      bool cancel = false, const QString& menuMusic = {}) {
    QVERIFY(g_engine);
    TReadWrite settings(QCoreApplication::applicationDirPath());
    settings.values().audioFile = menuMusic;
    TRendorix rendorix(g_engine->engine());
    QVERIFY(rendorix.valid());
    FormHooks hooks;
    hooks.pickFolder = [&](const QString& title, const QString&) {
        return pickedFolder(c.dir.path(), title);
    };
    hooks.pickDecks = [&](const QString&, const QString&, const QString&) { return QStringList{deck}; };
    hooks.openUrl = [](const QUrl&) { return true; };
    THalvoranMainForm form(settings, &rendorix, hooks);
    form.helpFolder = QCoreApplication::applicationDirPath() + "/help";
    BoxAnswerer answerer;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.currentPage(), int(pgWelcome));
    QVERIFY(pressNext(form));

    // Output kind and folders: the ones picked, or the defaults, made when the wizard offers to.
    click(form.findChild<QRadioButton*>(output));
    const DefaultFolders defaults;
    if (c.browse) {
        click(button(&form, "browseOutput"));
        click(button(&form, "browseWork"));
        c.out = c.dir.filePath("Output");
    } else {
        QVERIFY(defaults.clear());
        c.out = defaults.output;
        QCOMPARE(form.findChild<QLineEdit*>("workFolder")->text(), defaults.working);
    }
    QCOMPARE(form.findChild<QLineEdit*>("outputFolder")->text(), c.out);
    QVERIFY(pressNext(form));
    QVERIFY(QFileInfo(c.out).isDir());

    // PAL; the layout is set when asked (OK in "Video Layout" keeps the places it shows), then
    // Next goes on.
    click(form.findChild<QRadioButton*>("pal"));
    QTimer layoutWatch;
    QObject::connect(&layoutWatch, &QTimer::timeout, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog && dialog->objectName() == "configLayout" && dialog->isVisible()) {
            layoutWatch.stop();
            click(button(dialog, "ok"));
        }
    });
    layoutWatch.start(50);
    if (!pressNext(form)) { // first start: no layout yet
        QVERIFY(answerer.texts.contains(Strings().layoutNotSet));
        QVERIFY(form.findChild<QLabel*>("nextButtonPos")->text() != Strings().buttonPosFormat.arg(0).arg(0));
        QVERIFY(pressNext(form));
    }

    // The deck, shown for one second a slide.
    QCOMPARE(form.currentPage(), int(pgPptCfg));
    click(button(&form, "addDeck"));
    QCOMPARE(deckNames(form), QStringList{QFileInfo(deck).fileName()});
    auto* duration = form.findChild<QSpinBox*>("duration");
    duration->setFocus();
    QTest::keyClick(duration, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(duration, "1");
    QCOMPARE(form.project().presentations[0].autoDuration, 1);
    QVERIFY(pressNext(form)); // asks to confirm, then sets the conversion up
    QVERIFY(answerer.texts.contains(Strings().confirmCommit));
    QCOMPARE(form.currentPage(), int(pgSlideCfg));
    QVERIFY(!form.buttonBar()->backButton()->isEnabled());
    if (!menuMusic.isEmpty()) { // converted for the menu while "Importing Media File..." showed
        QVERIFY(!form.project().presentations[0].convertedMusic.isEmpty());
        QVERIFY(form.project().presentations[0].convertedLength > 1500);
    }
    QVERIFY(pressNext(form));
    QCOMPARE(form.currentPage(), int(pgBurnSave));
    // The DVD files stay in the output folder, whatever burners the machine has.
    if (auto* folder = form.findChild<QRadioButton*>("saveInFolder"); folder->isEnabled())
        click(folder);
    if (!renameTo.isEmpty()) {
        QTimer::singleShot(300, [renameTo] {
            auto* dialog = qobject_cast<RenameMpegDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->editor()->selectAll();
            QTest::keyClicks(dialog->editor(), renameTo);
            click(dialog->okButton());
        });
        click(button(&form, "renameMpeg"));
    }

    // The run: the progress page until the finish page.
    if (c.beforeRun)
        c.beforeRun();
    QSignalSpy finished(&form, &THalvoranMainForm::conversionFinished);
    QVERIFY(pressNext(form));
    QCOMPARE(form.currentPage(), int(pgProgress));
    QVERIFY(!form.buttonBar()->nextButton()->isEnabled());
    if (cancel) {
        // Once the run is under way: Cancel, and Yes to the question.
        QTRY_VERIFY_WITH_TIMEOUT(form.progress().totalPosition > 0, 120000);
        click(form.buttonBar()->cancelButton());
        QVERIFY(answerer.texts.contains(Strings().confirmExitEncoding));
        QVERIFY(form.isVisible());
    }
    QVERIFY(finished.count() > 0 || finished.wait(600000));
    c.result = finished.value(0).value(0).toInt();
    QTRY_COMPARE(form.currentPage(), int(pgFinish));
    c.resultLine = form.findChild<QLabel*>("result")->text();
    QCOMPARE(form.findChild<QPushButton*>("location")->text(), c.out);
    QVERIFY(!form.buttonBar()->cancelButton()->isEnabled());
    c.boxes = answerer.texts;
    // Exit closes without asking anything more.
    const int boxesBefore = answerer.texts.size();
    click(form.buttonBar()->nextButton());
    QTRY_VERIFY(!form.isVisible());
    QCOMPARE(answerer.texts.size(), boxesBefore);
}

QString probe(const QString& file) {
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-count_frames", "-show_entries",
                        "stream=codec_name,width,height,nb_read_frames", "-of", "csv=p=0", file});
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace

void WizardTest::deckToDvdFolder() {
    Conversion c;
    c.browse = true;
    const QString music = c.dir.filePath("menu.wav");
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-ar",
                            "44100", music});
    QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
    convertAsAPerson(c, "outputDvd", testDeck("testPPT.ppsx"), {}, false, music);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(c.result, 0);
    QCOMPARE(c.resultLine, Strings().resultDone);
    const dvdwalk::Walk w = dvdwalk::walk((c.out + "/VIDEO_TS").toStdString());
    QVERIFY2(w.error.empty(), w.error.c_str());
    // One deck with both play modes and both indexes: its menu offers four choices, the
    // manual pages step through the three slides to the ending page.
    const dvdwalk::Place& menu = w.places.at(w.start);
    QVERIFY2(menu.name.rfind("menu ", 0) == 0, w.report().c_str());
    QCOMPARE(int(menu.leadsTo.size()), 4);
    int pages = 0;
    for (const auto& [key, place] : w.places)
        if (place.name.rfind("title ", 0) == 0 && place.buttons > 0)
            ++pages;
    QVERIFY2(pages >= 4, w.report().c_str());
}

void WizardTest::deckToMpegFile() {
    Conversion c;
    convertAsAPerson(c, "outputMpeg", sampleDeck(), "tour");
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(c.result, 0);
    const QString file = c.out + "/tour.mpeg";
    QVERIFY2(QFileInfo(file).isFile(), qPrintable(QDir(c.out).entryList().join(", ")));
    // A DVD-style program stream: MPEG-2 video, MPEG-1 layer II sound (and its navigation packs).
    const QStringList streams = probe(file).split('\n', Qt::SkipEmptyParts);
    const QStringList video = streams.filter(QRegularExpression("^mpeg2video,")).value(0).split(',');
    QCOMPARE(video.value(1) + "x" + video.value(2), QStringLiteral("720x576"));
    QVERIFY2(video.value(3).toInt() > 2 * 25, qPrintable(streams.join(" | "))); // the show, not a still
    QCOMPARE(streams.filter(QRegularExpression("^mp2,")).size(), 1);
}

// The fourth output kind: a 1080p MP4 file per deck, renamed on the way, with its chapters.
void WizardTest::deckToMp4File() {
    Conversion c;
    convertAsAPerson(c, "outputMp4", testDeck("testPPT.ppsx"), "slides");
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(c.result, 0);
    const QString file = c.out + "/slides.mp4";
    QVERIFY2(QFileInfo(file).isFile(), qPrintable(QDir(c.out).entryList().join(", ")));
    const QStringList streams = probe(file).split('\n', Qt::SkipEmptyParts);
    QVERIFY2(streams.value(0).startsWith("h264,1920,1080,"), qPrintable(streams.join(" | ")));
    QVERIFY2(streams.value(1).startsWith("aac,"), qPrintable(streams.join(" | ")));
    QProcess chapters;
    chapters.start("ffprobe", {"-v", "error", "-show_entries", "chapter_tags=title", "-of", "csv=p=0", file});
    QVERIFY(chapters.waitForFinished(60000));
    QCOMPARE(QString::fromUtf8(chapters.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).size(), 3);
}

// Cancel on the progress page asks first; Yes stops the engine, the finish page says so, and no
// MPEG file is left half-written.
void WizardTest::cancelWhileConverting() {
    Conversion c;
    convertAsAPerson(c, "outputMpeg", testDeck("testPPT.ppsx"), {}, true);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(c.result, 1);
    QCOMPARE(c.resultLine, QString(Strings().resultCanceled));
    // Nothing half-written: a cancel before the file was done leaves none; one that came after
    // leaves the whole file, which plays.
    const QStringList left = QDir(c.out).entryList(QDir::Files);
    QVERIFY2(left.isEmpty() || left == QStringList{"testPPT.mpeg"}, qPrintable(left.join(", ")));
    if (!left.isEmpty())
        QVERIFY(probe(c.out + "/testPPT.mpeg").contains("mpeg2video,720,576"));
}

// A deck spoilt after the conversion was set up: the run fails, and the finish page says in one
// sentence which presentation could not be opened and what to do, without the engine's FAILED
// lines, and where the log is.
void WizardTest::failedConversionSaysWhy() {
    Conversion c;
    const QString deck = c.dir.filePath("spoilt deck.ppsx");
    QVERIFY(QFile::copy(testDeck("testPPT.ppsx"), deck));
    c.beforeRun = [deck] {
        QFile file(deck);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("This is a note, not a presentation.\n");
    };
    convertAsAPerson(c, "outputMpeg", deck);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(c.result, 2);
    const QStringList lines = c.resultLine.split('\n');
    QCOMPARE(lines.first(), Strings().resultFailed);
    QVERIFY2(lines.size() == 3 && lines[1].startsWith(deck + " cannot be opened as a presentation"),
             qPrintable(c.resultLine));
    QVERIFY2(lines.filter(QRegularExpression("^FAILED")).isEmpty(), qPrintable(c.resultLine));
    const QString log = QString::fromStdString(g_engine->engine().logFile());
    QVERIFY(QFileInfo(log).isFile());
    QVERIFY2(lines.last().contains(log) && lines.last().contains(Strings().contactSupportLink),
             qPrintable(lines.last()));
}

// ---- burning and ISO files, after a conversion ---------------------------------------------

// The engine's part is a small authored disc handed over at once; from page BurnSave on, the
// wizard is used as a person uses it, with pseudo-drives (files) standing in for the burners.
void WizardTest::deliverToDisc_data() {
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("disc");     // blank, written, tooSmall
    QTest::addColumn<bool>("anotherDisc"); // "use another disc" answered OK once, with a larger disc in
    QTest::addColumn<qulonglong>("free");  // bytes free for the ISO file
    QTest::addColumn<bool>("delivered");
    QTest::addColumn<QStringList>("messages"); // after the page's own question, in order
    const StringTable& s = Strings();
    const quint64 lots = 100 * kGiB;
    QTest::newRow("burn: a written disc is erased")
        << "burnToDisc"
        << "written" << false << lots << true << QStringList{s.insertBlankDisc, s.eraseQuestion};
    QTest::newRow("burn: too small, then another disc")
        << "burnToDisc"
        << "tooSmall" << true << lots << true << QStringList{s.insertBlankDisc, s.noSpaceRetry};
    QTest::newRow("burn: too small, Cancel")
        << "burnToDisc"
        << "tooSmall" << false << lots << false << QStringList{s.insertBlankDisc, s.noSpaceRetry};
    QTest::newRow("ISO file") << "saveIso"
                              << "blank" << false << lots << true << QStringList{};
    QTest::newRow("ISO file: no room for it")
        << "saveIso"
        << "blank" << false << quint64(1048576) << false << QStringList{s.noSpaceIso.left(40)};
}

namespace {

// A form whose conversion hands over the small authored disc at once, on page BurnSave with the
// pseudo-drive `driveFile` (in the test's folder) chosen as a person chooses it: the last burner.
struct DiscDelivery {
    QTemporaryDir dir;
    QString out = dir.filePath("Out"), iso = dir.filePath("film.iso"), drive;
    std::string address;
    std::unique_ptr<Fixture> f;

    explicit DiscDelivery(const QString& driveFile) : drive(dir.filePath(driveFile)) {
        address = "stdio:" + drive.toStdString();
        QDir().mkpath(out);
        discwright::SetExtraDriveAddresses(std::vector<std::string>{address});
        f = std::make_unique<Fixture>(nullptr, [this](FormHooks& h) {
            h.runConversion = [this](std::function<void(int)> finished) {
                std::error_code ec;
                std::filesystem::copy(discwright::test::AuthoredVideoTs(), (out + "/VIDEO_TS").toStdString(),
                                      std::filesystem::copy_options::recursive, ec);
                QTimer::singleShot(50, [finished, ec] { finished(ec ? 2 : 0); });
                return true;
            };
            h.pickSaveFile = [this](const QString& title, const QString&, const QString&) {
                return title == Strings().saveIsoTitle ? iso : QString();
            };
        });
    }
    ~DiscDelivery() {
        discwright::SetExtraDriveAddresses({});
        discwright::SetPseudoDriveCapacity(address, 0);
    }
    void toBurnSave() {
        f->form->project().outputIndex = oiDvd;
        f->form->project().outputFolder = out;
        f->form->buttonBar()->ShowPage(pgBurnSave);
        auto* burner = f->get<QComboBox>("burner");
        QVERIFY(burner->count() > 0);
        QVERIFY(f->get<QRadioButton>("burnToDisc")->isChecked());
        burner->setFocus();
        QTest::keyClick(burner, Qt::Key_End);
        QVERIFY2(burner->currentText().startsWith(QString::fromStdString(address) + " "),
                 qPrintable(burner->currentText()));
        QVERIFY(f->get<QComboBox>("writeSpeed")->currentText().endsWith(" X"));
    }
};

} // namespace

void WizardTest::deliverToDisc() {
    QFETCH(QString, choice);
    QFETCH(QString, disc);
    QFETCH(bool, anotherDisc);
    QFETCH(qulonglong, free);
    QFETCH(bool, delivered);
    QFETCH(QStringList, messages);
    const StringTable& s = Strings();
    DiscDelivery d("disc.img");
    if (disc == "written") {
        QFile f(d.drive);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(64 * 2048, 'w'));
    }
    if (disc == "tooSmall")
        discwright::SetPseudoDriveCapacity(d.address, 32 * 2048);
    Fixture& f = *d.f;
    f.freeSpace = [free](const QString&) { return std::optional<uint64_t>(free); };
    f.script.answer = [&](const QString& text, QMessageBox::StandardButtons) {
        if (text != s.noSpaceRetry)
            return QMessageBox::NoButton;
        if (!anotherDisc)
            return QMessageBox::Cancel;
        anotherDisc = false;
        discwright::SetPseudoDriveCapacity(d.address, 0); // a larger disc goes in
        return QMessageBox::Ok;
    };
    d.toBurnSave();
    if (QTest::currentTestFailed())
        return;
    auto* volume = f.get<QLineEdit>("volumeLabel");
    QCOMPARE(volume->text(), s.defaultVolume);
    volume->setFocus();
    volume->selectAll();
    QTest::keyClicks(volume, "WIZARD");
    if (choice == "saveIso") {
        click(f.get<QRadioButton>("saveIso")); // asks for the file's name at once
        QTRY_COMPARE(f.get<QLineEdit>("isoFileName")->text(), d.iso);
        QVERIFY(!f.get<QComboBox>("burner")->isEnabled());
    }
    f.script.texts.clear();
    QVERIFY(pressNext(*f.form));
    QCOMPARE(f.form->currentPage(), int(pgProgress));
    QTRY_COMPARE_WITH_TIMEOUT(f.form->currentPage(), int(pgFinish), 120000);
    QStringList asked = f.script.texts;
    if (!messages.isEmpty() && !asked.isEmpty() && messages.last().size() == 40)
        asked.last() = asked.last().left(40);
    QCOMPARE(asked, messages);
    QCOMPARE(f.form->delivered(), delivered);

    const QString target = choice == "saveIso" ? d.iso : d.drive;
    auto* location = f.get<QPushButton>("location");
    const QString result = f.get<QLabel>("result")->text();
    if (delivered) {
        QCOMPARE(result, s.resultDone);
        QCOMPARE(location->isVisible(), choice == "saveIso");
        if (choice == "saveIso")
            QCOMPARE(location->text(), d.iso);
        std::string output;
        QCOMPARE(discwright::test::RunProgram({"udfinfo", target.toStdString()}, &output), 0);
        QVERIFY2(output.find("label=WIZARD") != std::string::npos, output.c_str());
        const dvdwalk::Walk w = dvdwalk::walk(target.toStdString());
        QVERIFY2(w.error.empty(), w.error.c_str());
        // A player sees on the disc what it sees in the folder.
        QCOMPARE(w.report(), dvdwalk::walk(discwright::test::AuthoredVideoTs().string()).report());
    } else {
        QCOMPARE(result, s.resultDone + "\n" + (choice == "saveIso" ? s.isoFailed : s.burnFailed));
        QVERIFY(location->isVisible());
        QCOMPARE(location->text(), d.out);
        // Nothing half-written: no ISO file, no partial one, and the disc kept as it was.
        QCOMPARE(QDir(d.dir.path()).entryList({"*.iso", ".*partial*"}, QDir::Files | QDir::Hidden),
                 QStringList());
        QVERIFY(!QFileInfo(d.drive).exists() || QFileInfo(d.drive).size() == 0);
    }
}

// Cancel while the disc is written: asked first, then the burn stops, nothing is reported as
// burned, and the drive is free for the next burn. The drive is a pipe read slowly, so the burn
// is still going when the person presses Cancel.
void WizardTest::cancelWhileBurning() {
    const StringTable& s = Strings();
    DiscDelivery d("pipe");
    QVERIFY(::mkfifo(d.drive.toLocal8Bit().constData(), 0600) == 0);
    std::signal(SIGPIPE, SIG_IGN);
    std::atomic<qint64> received{0};
    std::atomic<bool> done{false};
    std::thread reader([&] {
        // Opened anew after each writer, as the drive list may look at the drive first.
        while (!done) {
            const int fd = ::open(d.drive.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return;
            char buffer[4096];
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
                received += n;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            ::close(fd);
        }
    });
    struct Join {
        std::thread& t;
        std::atomic<bool>& done;
        QByteArray pipe;
        ~Join() {
            done = true;
            // A reader waiting for a writer is let go by one that comes and goes.
            const int fd = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
            t.join();
        }
    } join{reader, done, d.drive.toLocal8Bit()};
    Fixture& f = *d.f;
    d.toBurnSave();
    if (QTest::currentTestFailed())
        return;
    // The wizard waits for the burn in an event loop of its own: Cancel is pressed from there,
    // once the disc is being written.
    QTimer watch;
    bool pressed = false;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!pressed && f.get<QLabel>("status")->text() == s.burningDisc && received > 0) {
            pressed = true;
            click(f.form->buttonBar()->cancelButton());
        }
    });
    watch.start(50);
    QVERIFY(pressNext(*f.form));
    QTRY_COMPARE_WITH_TIMEOUT(f.form->currentPage(), int(pgFinish), 60000);
    QVERIFY(pressed);
    QVERIFY(f.script.texts.contains(s.confirmExitBurning));
    QVERIFY(f.form->isVisible());
    QVERIFY(!f.form->delivered());
    QCOMPARE(f.get<QLabel>("result")->text(), s.resultDone + "\n" + s.burnFailed);
    // Stopped part of the way: less than the disc's files had reached the drive.
    QVERIFY(received <
            qint64(FolderSize(QString::fromStdString(discwright::test::AuthoredVideoTs().string()))));
    // The drive was let go: it can be listed and opened again.
    std::vector<discwright::Burner> burners;
    std::string error;
    QCOMPARE(discwright::FindBurners(false, &burners, &error), discwright::HRESULT(0));
    QVERIFY(
        std::any_of(burners.begin(), burners.end(), [&](const auto& b) { return b.address == d.address; }));
}

int main(int argc, char** argv) {
    wizardtest::PrivateDisplay display;
    QTemporaryDir home;
    if (!wizardtest::enterFreshSession(display, home.path()))
        return 1;
    QApplication app(argc, argv);
    setup::EngineSession engine;
    if (engine.start(Strings().engineHints) != setup::EngineStart::Ready) {
        std::fprintf(stderr, "the engine did not start\n");
        return 1;
    }
    g_engine = &engine;
    WizardTest test;
    const int status = QTest::qExec(&test, argc, argv);
    g_engine = nullptr;
    return status;
}

#include "WizardTest.moc"
