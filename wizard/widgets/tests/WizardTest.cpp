// The wizard as a person uses it, on a real window of a private X display: clicks and keys
// through the pages, the checks each page makes, projects and the one-wizard rule. Whole
// conversions, read back by a DVD player's walker and by FFmpeg, are in WizardRunTest.cpp.
//
// HALVORAN_WRITE_SCREENS=<folder> keeps a PNG of every page and dialog shown.
#include "WizardTest.h"

using namespace halvoran;
using namespace halvoran::widgets;
using namespace wizardtest;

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
    Protected,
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
    QTest::newRow("a deck protected by a password")
        << int(Setup::Protected) << lots << ""
        << QStringList{"Password_Protected-hello.ppt is protected by a password. Remove the password"} << 3
        << 0;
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
    case Setup::Protected:
        // The office cannot show it and would fail the run much later: refused as it is added.
        f.toDecks(oiDvd);
        f.addDecks({QString(HALVORAN_TESTDECKS) + "/Password_Protected-hello.ppt"});
        break;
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

// The folders typed into the boxes, as a person types them: used when they can hold the files,
// else refused on Next with the reason; after a refusal Browse opens where it can list the folder.
void WizardTest::typedFolders_data() {
    QTest::addColumn<QString>("output"); // typed; "@" is the test's folder, "~" the home folder
    QTest::addColumn<QString>("working");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("used"); // the output folder taken; empty: the page stays
    const StringTable& s = Strings();
    const QString system = QStringLiteral("it is one of the system's own folders, which hold no files");
    QTest::newRow("a typed folder, made on Yes")
        << "  @/My talks  "
        << "@/Work" << QStringList{s.createOutputFolder.arg("@/My talks")} << "@/My talks";
    QTest::newRow("a typed folder below the home folder")
        << "~/Talks/"
        << "@/Work" << QStringList{s.createOutputFolder.arg("~/Talks")} << "~/Talks";
    QTest::newRow("the kernel's folder for output")
        << "/proc"
        << "@/Work" << QStringList{s.outputNotWritable.arg("/proc", system)} << "";
    QTest::newRow("the kernel's folder for working files")
        << "@/Out"
        << "/sys/kernel" << QStringList{s.workingNotWritable.arg("/sys/kernel", system)} << "";
    QTest::newRow("a folder that is a file")
        << "@/notes.txt"
        << "@/Work"
        << QStringList{s.cannotCreateFolder.arg("@/notes.txt", "a file of that name is already there")} << "";
    QTest::newRow("a path that is not whole")
        << "Talks"
        << "@/Work" << QStringList{s.notFullPath.arg("Talks", QDir::home().filePath("Videos"))} << "";
}

void WizardTest::typedFolders() {
    QFETCH(QString, output);
    QFETCH(QString, working);
    QFETCH(QStringList, messages);
    QFETCH(QString, used);
    Fixture f;
    QStringList dialogStarts;
    f.form.reset();
    FormHooks hooks = f.script.hooks();
    hooks.freeSpace = [](const QString&) { return std::optional<uint64_t>(100 * kGiB); };
    hooks.pickFolder = [&](const QString&, const QString& start) {
        dialogStarts << start;
        return QString();
    };
    f.form = std::make_unique<THalvoranMainForm>(f.settings, nullptr, hooks);
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.w()));
    auto place = [&f](QString text) {
        return text.replace("@", f.dir.path()).replace("~", QDir::homePath());
    };
    QVERIFY(QDir().mkpath(f.dir.filePath("Work")) && QDir().mkpath(f.dir.filePath("Out")));
    QFile note(f.dir.filePath("notes.txt"));
    QVERIFY(note.open(QIODevice::WriteOnly));
    note.close();
    QDir(QDir::home().filePath("Talks")).removeRecursively();
    f.form->buttonBar()->ShowPage(pgFiles);
    for (auto [name, text] : {std::pair{"outputFolder", output}, std::pair{"workFolder", working}}) {
        auto* box = f.get<QLineEdit>(name);
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, QString(text).replace("@", f.dir.path()));
    }
    pressNext(*f.form);
    QCOMPARE(f.script.texts.size(), messages.size());
    for (int i = 0; i < messages.size(); ++i)
        QCOMPARE(f.script.texts[i], place(messages[i]));
    if (!used.isEmpty()) {
        QCOMPARE(f.form->currentPage(), int(pgTvSet));
        QCOMPARE(f.form->project().outputFolder, place(used));
        QCOMPARE(f.settings.values().dvdPath, place(used));
        QVERIFY(QFileInfo(place(used)).isDir());
        return;
    }
    QCOMPARE(f.form->currentPage(), int(pgFiles));
    // Browse after the refusal: never inside the kernel's folders (the dialog hung there), but in
    // the nearest folder that exists, else the home folder.
    click(button(f.w(), "browseOutput"));
    click(button(f.w(), "browseWork"));
    QCOMPARE(dialogStarts.size(), 2);
    for (const QString& start : dialogStarts) {
        QVERIFY2(!start.startsWith("/proc") && !start.startsWith("/sys"), qPrintable(start));
        QVERIFY2(QFileInfo(start).isDir(), qPrintable(start));
    }
}

// Left-hand steps jump forward through each page's check, and back to any page before the run; F1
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
    const int messages = f.script.texts.size();
    click(button(f.w(), "nav2"));
    QCOMPARE(f.form->currentPage(), int(pgTvSet));
    QCOMPARE(f.script.texts.size(), messages);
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
        bool captions = false;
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
        p.captions = f.get<QCheckBox>("captions")->isChecked();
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
        click(f.get<QCheckBox>("captions"));
        QVERIFY(pressNext(*f.form));
        QVERIFY(f.settings.values().captions); // kept for the next start too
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
    QVERIFY(saved.captions);
    QCOMPARE(reopened.captions, saved.captions);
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

// A video file's choices replace the TV standard's on page 2, and its height and rate are kept
// in the settings (the next start offers them) and in a project saved and opened again; the
// later pages speak of video files.
void WizardTest::videoFileKeptInSettingsAndProject() {
    const StringTable& s = Strings();
    QTemporaryDir dir;
    const QString file = dir.filePath("talk.hv2");
    auto choose = [](QComboBox* box, int index) {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Home);
        for (int i = 0; i < index; ++i)
            QTest::keyClick(box, Qt::Key_Down);
    };
    {
        Fixture f;
        f.toFiles("outputMp4");
        QVERIFY(pressNext(*f.form));
        QCOMPARE(f.form->currentPage(), int(pgTvSet));
        QCOMPARE(f.get<QLabel>("pageTitle")->text(), s.videoTvTitle);
        for (const char* dvdOnly : {"pal", "ntsc", "country", "sound"})
            QVERIFY2(!f.get<QWidget>(dvdOnly)->isVisible(), dvdOnly);
        QVERIFY(f.get<QWidget>("videoFile")->isVisible());
        QCOMPARE(f.get<QComboBox>("videoHeight")->currentText(), s.videoHeights[1]); // 1080p at first
        QCOMPARE(f.get<QComboBox>("videoFps")->currentText(), s.videoRates[0]);
        choose(f.get<QComboBox>("videoHeight"), 0);
        choose(f.get<QComboBox>("videoFps"), 1);
        f.settings.values().chapterButtonNextLeft = 600; // a layout is set
        QVERIFY(pressNext(*f.form));
        QCOMPARE(f.form->project().videoHeight, 720);
        QCOMPARE(f.form->project().videoFps, 30);
        QCOMPARE(f.settings.values().videoHeight, 720);
        QCOMPARE(f.settings.values().videoFps, 30);
        f.addDecks({testDeck("testPPT.ppsx")});
        QVERIFY(f.form->SaveProject(file));
        QVERIFY(f.settings.Write());
    }
    auto pagesShow = [&](Fixture& g, const char* when) {
        g.form->buttonBar()->ShowPage(pgFiles);
        QVERIFY2(g.get<QRadioButton>("outputMp4")->isChecked(), when);
        g.form->buttonBar()->ShowPage(pgTvSet);
        QCOMPARE(g.get<QComboBox>("videoHeight")->currentText(), s.videoHeights[0]);
        QCOMPARE(g.get<QComboBox>("videoFps")->currentText(), s.videoRates[1]);
        QVERIFY2(!g.get<QWidget>("pal")->isVisible(), when);
        g.form->buttonBar()->ShowPage(pgBurnSave);
        QCOMPARE(g.get<QRadioButton>("saveMpeg")->text(), s.saveVideo);
        QCOMPARE(g.get<QPushButton>("renameMpeg")->text(), s.renameVideo);
        QCOMPARE(g.get<QTreeWidget>("mpegList")->headerItem()->text(2), s.outputVideoFile);
    };
    {
        Fixture g; // the next start, with the settings the first left
        pagesShow(g, "settings");
    }
    Fixture h;
    h.settings.values().outputIndex = oiDvd; // another kind chosen since: the project's counts
    h.settings.values().videoHeight = 0;
    h.form.reset();
    FormHooks hooks = h.script.hooks();
    hooks.pickOpenFile = [&](const QString&, const QString&, const QString&) { return file; };
    h.form = std::make_unique<THalvoranMainForm>(h.settings, nullptr, hooks);
    h.form->show();
    click(h.get<QRadioButton>("welcomeOpen"));
    QVERIFY(pressNext(*h.form));
    QCOMPARE(h.form->project().videoHeight, 720);
    QCOMPARE(h.form->project().videoFps, 30);
    pagesShow(h, "project");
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

// On a 1366 x 768 screen, at the scale the test runs at (1.0, and 1.5 in a second run), the main
// window's frame lies within the screen, and on every page (its widest kind of output shown)
// the window is no smaller than its layout needs, so nothing is cut.
void WizardTest::mainWindowFitsTheScreen() {
    Fixture f;
    QVERIFY(QTest::qWaitForWindowExposed(f.w()));
    const QRect screen = f.form->screen()->availableGeometry();
    QVERIFY2(screen.width() * f.form->devicePixelRatioF() <= 1366.5, "the test display is 1366 x 768");
    for (const char* kind : {"outputDvd", "outputMp4"}) {
        f.form->buttonBar()->ShowPage(pgFiles);
        click(f.get<QRadioButton>(kind));
        f.form->project().outputIndex = QByteArray(kind) == "outputDvd" ? oiDvd : oiMpeg;
        f.form->project().videoHeight = QByteArray(kind) == "outputDvd" ? 0 : 1080;
        for (int page = 0; page < kPageCount; ++page) {
            f.form->buttonBar()->ShowPage(page);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
            const QString where =
                QStringLiteral("%1, page %2 at scale %3: frame %4x%5+%6+%7, needs %8x%9, screen %10x%11")
                    .arg(kind)
                    .arg(page)
                    .arg(f.form->devicePixelRatioF())
                    .arg(f.form->frameGeometry().width())
                    .arg(f.form->frameGeometry().height())
                    .arg(f.form->frameGeometry().x())
                    .arg(f.form->frameGeometry().y())
                    .arg(f.form->minimumSizeHint().width())
                    .arg(f.form->minimumSizeHint().height())
                    .arg(screen.width())
                    .arg(screen.height());
            QVERIFY2(screen.contains(f.form->frameGeometry()), qPrintable(where));
            QVERIFY2(f.form->width() >= f.form->minimumSizeHint().width() &&
                         f.form->height() >= f.form->minimumSizeHint().height(),
                     qPrintable(where));
            // A page may scroll down on a small screen, never sideways.
            auto* scroller = f.get<QScrollArea>("pageScroller");
            QVERIFY2(scroller->viewport()->width() >=
                         f.form->findChild<QStackedWidget*>("pages")->minimumSizeHint().width(),
                     qPrintable(where));
        }
    }
}

// ---- the presentations page ------------------------------------------------------------------

namespace {

// A file manager's drag of `files` onto `target`, let go in its middle; whether it was taken.
bool dropFiles(QWidget* target, const QStringList& files) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& f : files)
        urls << QUrl::fromLocalFile(f);
    data.setUrls(urls);
    const QPointF at = QPointF(target->rect().center());
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

} // namespace

// With no deck the line under the list says what Next waits for. A deck dropped from a file
// manager is added; a file that is no presentation is refused with Add's own message. Add opens
// where the last deck came from.
void WizardTest::decksDroppedOrAdded() {
    const StringTable& s = Strings();
    QStringList starts; // where the file dialog opened
    Fixture f(nullptr, [&](FormHooks& h) {
        h.pickDecks = [&](const QString&, const QString& start, const QString&) {
            starts << start;
            return f.pickedDecks;
        };
    });
    f.toDecks(oiDvd);
    auto* missing = f.get<QLabel>("decksMissing");
    QVERIFY(missing->isVisible());
    QCOMPARE(missing->text(), s.decksMissing);
    QVERIFY(!f.form->buttonBar()->nextButton()->isEnabled());

    auto* list = f.get<QTreeWidget>("deckList");
    const QString deck = testDeck("testPPT.ppsx");
    QVERIFY(dropFiles(list->viewport(), {deck}));
    QTRY_COMPARE(deckNames(*f.form), QStringList{"testPPT.ppsx"});
    QVERIFY(!missing->isVisible());
    QVERIFY(f.form->buttonBar()->nextButton()->isEnabled());

    const QString note = f.dir.filePath("notes.pptx");
    QFile file(note);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("This is a note, not a presentation.\n");
    file.close();
    f.script.texts.clear();
    QVERIFY(dropFiles(list->viewport(), {note}));
    QTRY_COMPARE(f.script.texts, QStringList{s.cannotOpenDeck.arg("notes.pptx")});
    QCOMPARE(deckNames(*f.form), QStringList{"testPPT.ppsx"});

    // Add: first beside the dropped deck, then where the deck added through it came from.
    const QString other = f.dir.filePath("elsewhere/sample.pptx");
    QVERIFY(QDir().mkpath(QFileInfo(other).path()) && QFile::copy(sampleDeck(), other));
    f.addDecks({other});
    f.addDecks({});
    QCOMPARE(starts, (QStringList{QFileInfo(deck).path(), QFileInfo(other).path()}));
    QCOMPARE(deckNames(*f.form), (QStringList{"testPPT.ppsx", "sample.pptx"}));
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
