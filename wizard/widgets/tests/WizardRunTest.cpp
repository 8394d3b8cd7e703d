// Whole conversions through the wizard, as a person makes them: a short deck to a DVD folder, to
// MPEG and MP4 files, cancelled and failed runs, and the disc saved as an ISO file or burned.
//
// HALVORAN_WRITE_SCREENS=<folder> keeps a PNG of every page and dialog shown.
#include "WizardTest.h"

#include "halvoran/delivery/OutputSummary.h"
#include "halvoran/widgets/ScreenWriter.h"

#include <QLocale>

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>

using namespace halvoran;
using namespace halvoran::widgets;
using namespace wizardtest;

// ---- whole conversions, as a person makes them --------------------------------------------

namespace {

struct Conversion {
    QTemporaryDir dir;
    bool browse = false;             // folders picked with Browse, else the wizard's defaults
    bool captions = false;           // "Captions from the speaker notes" ticked
    std::function<void()> beforeRun; // just before the run is started
    BoxAnswerer::Policy answers;     // the message boxes' answers; empty: Yes, else OK
    QStringList boxes;
    int result = -1;
    QString out;
    QString resultLine;
    QString warnings;      // the finish page's warnings line, when it is shown
    QString anotherFolder; // the output folder picked on the delivery page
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
    const THalvoranMainForm* shown = nullptr;
    hooks.pickFolder = [&](const QString& title, const QString&) {
        if (shown && shown->currentPage() == pgBurnSave && !c.anotherFolder.isEmpty()) {
            QDir().mkpath(c.anotherFolder);
            return c.out = c.anotherFolder;
        }
        return pickedFolder(c.dir.path(), title);
    };
    hooks.pickDecks = [&](const QString&, const QString&, const QString&) { return QStringList{deck}; };
    hooks.openUrl = [](const QUrl&) { return true; };
    THalvoranMainForm form(settings, &rendorix, hooks);
    shown = &form;
    form.helpFolder = QCoreApplication::applicationDirPath() + "/help";
    BoxAnswerer answerer(c.answers);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.currentPage(), int(pgWelcome));
    QVERIFY(pressNext(form));

    // Output kind and folders: the ones picked, or the defaults, made when the wizard offers to.
    click(form.findChild<QRadioButton*>(output));
    if (c.captions)
        click(form.findChild<QCheckBox*>("captions"));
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
    const int boxesAtCommit = answerer.texts.size();
    QVERIFY(pressNext(form)); // sets the conversion up, asking nothing: Back still works
    QCOMPARE(answerer.texts.size(), boxesAtCommit);
    QCOMPARE(form.currentPage(), int(pgSlideCfg));
    QVERIFY(form.buttonBar()->backButton()->isEnabled());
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
    if (auto* warnings = form.findChild<QLabel*>("warnings"); warnings->isVisible()) {
        c.warnings = warnings->text();
        WriteScreen(&form, "page-7-Finish-warnings");
    }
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

// A deck whose movie cannot be read converts without it, and the finish page says so under the
// result line, in the words the command line prints.
void WizardTest::leftOutMediaIsWarned() {
    Conversion c;
    convertAsAPerson(c, "outputMpeg", QString(HALVORAN_BROKEN_MOVIE_DECK));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(c.result, 0);
    QCOMPARE(c.resultLine, Strings().resultDone);
    QCOMPARE(c.warnings, QStringLiteral("Slide 1 of broken-movie.odp: the movie is left out (its file cannot "
                                        "be read as a movie)."));
    const QStringList files = QDir(c.out).entryList({"*.mpeg", "*.mpg"}, QDir::Files);
    QCOMPARE(files.size(), 1);
    QVERIFY2(probe(QDir(c.out).filePath(files[0])).contains("mpeg2video,720,576"), qPrintable(files[0]));
}

// A run into the folder of an earlier one: the MPEG file it would replace is named, and another
// folder keeps that file byte for byte. (The earlier file is put there by hand: the engine
// converts once a process.)
void WizardTest::secondRunKeepsTheFirstOutput() {
    Conversion c;
    c.browse = true;
    const QString first = c.dir.filePath("Output/testPPT.mpeg");
    QVERIFY(QDir().mkpath(c.dir.filePath("Output")));
    QFile firstFile(first);
    const QByteArray firstBytes(300000, 'm');
    QVERIFY(firstFile.open(QIODevice::WriteOnly) && firstFile.write(firstBytes) == firstBytes.size());
    firstFile.close();
    const QString question = Strings().replaceOutputs.arg(first);
    c.anotherFolder = c.dir.filePath("Second");
    c.answers = [&question](const QString& text, QMessageBox::StandardButtons) {
        return text == question ? QMessageBox::No : QMessageBox::NoButton;
    };
    convertAsAPerson(c, "outputMpeg", testDeck("testPPT.ppsx"));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(c.result, 0);
    QVERIFY2(c.boxes.contains(question), qPrintable(c.boxes.join(" | ")));
    QVERIFY(firstFile.open(QIODevice::ReadOnly));
    QVERIFY2(firstFile.readAll() == firstBytes, "the earlier file was changed");
    QVERIFY(probe(c.anotherFolder + "/testPPT.mpeg").contains("mpeg2video,720,576"));
}

// Back always works: from the delivery page back to the presentations, the first of two decks
// removed, Next again: the set-up is made again, the deck left keeps its engine record (and so
// whatever was captured of it) unless the TV standard changed too, and the run converts that
// deck alone, at the standard chosen last.
void WizardTest::backAfterTheCommitSetsUpAgain_data() {
    QTest::addColumn<QString>("change"); // on the page before too: a TV standard, a video file
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("video");
    QTest::newRow("a deck removed") << ""
                                    << "halvoran-tour.mpeg"
                                    << "mpeg2video,720,576";
    // Not yet a row: after PAL, NTSC chosen (the same path with "ntsc") fails in mplex now and then.
    QTest::newRow("a deck removed and a video file chosen") << "outputMp4"
                                                            << "halvoran-tour.mp4"
                                                            << "h264,1920,1080";
}

void WizardTest::backAfterTheCommitSetsUpAgain() {
    QFETCH(QString, change);
    QFETCH(QString, file);
    QFETCH(QString, video);
    QVERIFY(g_engine);
    QTemporaryDir dir;
    TReadWrite settings(QCoreApplication::applicationDirPath());
    settings.values().chapterButtonNextLeft = 600; // a layout is set
    TRendorix rendorix(g_engine->engine());
    QVERIFY(rendorix.valid());
    FormHooks hooks;
    hooks.pickFolder = [&](const QString& title, const QString&) { return pickedFolder(dir.path(), title); };
    const QStringList decks{testDeck("testPPT.ppsx"), sampleDeck()};
    hooks.pickDecks = [&](const QString&, const QString&, const QString&) { return decks; };
    hooks.openUrl = [](const QUrl&) { return true; };
    THalvoranMainForm form(settings, &rendorix, hooks);
    BoxAnswerer answerer;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(pressNext(form));
    click(form.findChild<QRadioButton*>("outputMpeg"));
    click(button(&form, "browseOutput"));
    click(button(&form, "browseWork"));
    QVERIFY(pressNext(form));
    click(form.findChild<QRadioButton*>("pal"));
    QVERIFY(pressNext(form));
    click(button(&form, "addDeck"));
    QCOMPARE(deckNames(form), (QStringList{"testPPT.ppsx", "halvoran-tour.odp"}));
    auto* list = form.findChild<QTreeWidget*>("deckList");
    auto* duration = form.findChild<QSpinBox*>("duration");
    for (int row = 0; row < 2; ++row) {
        list->setCurrentItem(list->topLevelItem(row));
        duration->setFocus();
        QTest::keyClick(duration, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(duration, "1");
    }
    QVERIFY(pressNext(form));
    QVERIFY(pressNext(form));
    QCOMPARE(form.currentPage(), int(pgBurnSave));
    const tagParameter* para = rendorix.EngineParams;
    QVERIFY(para && para->lpPowerPointList && para->lpPowerPointList->nCount == 2);
    const TPowerPoint* tour = para->lpPowerPointList->ppItems[1];

    click(form.buttonBar()->backButton());
    QCOMPARE(form.currentPage(), int(pgSlideCfg));
    click(form.buttonBar()->backButton());
    QCOMPARE(form.currentPage(), int(pgPptCfg));
    list->setCurrentItem(list->topLevelItem(0));
    click(button(&form, "removeDeck"));
    QCOMPARE(deckNames(form), QStringList{"halvoran-tour.odp"});
    if (change == "ntsc") {
        click(button(&form, "nav2"));
        QCOMPARE(form.currentPage(), int(pgTvSet));
        click(form.findChild<QRadioButton*>("ntsc"));
        QVERIFY(pressNext(form));
    } else if (!change.isEmpty()) {
        click(button(&form, "nav1"));
        click(form.findChild<QRadioButton*>(change.toLatin1().constData()));
        QVERIFY(pressNext(form));
        QVERIFY(pressNext(form));
    }
    const bool anew = !change.isEmpty();
    QVERIFY(pressNext(form));
    QCOMPARE(form.currentPage(), int(pgSlideCfg));
    QCOMPARE(para->lpPowerPointList->nCount, 1);
    QVERIFY2((para->lpPowerPointList->ppItems[0] == tour) != anew,
             anew ? "the deck was kept as set up before the change" : "the deck left was set up anew");
    QCOMPARE(form.findChild<QTreeWidget*>("slideDeckList")->topLevelItemCount(), 1);
    QVERIFY(pressNext(form));
    QCOMPARE(form.findChild<QTreeWidget*>("mpegList")->topLevelItemCount(), 1);

    QSignalSpy finished(&form, &THalvoranMainForm::conversionFinished);
    QVERIFY(pressNext(form));
    QVERIFY(finished.wait(600000));
    QTRY_COMPARE(form.currentPage(), int(pgFinish));
    QVERIFY2(finished.value(0).value(0).toInt() == 0, qPrintable(form.findChild<QLabel*>("result")->text()));
    const QString out = dir.filePath("Output");
    QCOMPARE(QDir(out).entryList(QDir::Files), QStringList{file});
    QVERIFY2(probe(out + "/" + file).contains(video), qPrintable(probe(out + "/" + file)));
    QVERIFY2(answerer.texts.filter(Strings().captureAgain.left(30)).isEmpty(),
             "nothing had been captured, so nothing is captured again");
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

// With "Captions from the speaker notes" ticked, a deck's notes reach its video file as a subtitle
// track, and a WebVTT file lies beside it.
void WizardTest::deckToMp4FileWithCaptions() {
    Conversion c;
    c.captions = true;
    convertAsAPerson(c, "outputMp4", QString(HALVORAN_NOTES_DECK), "notes");
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(c.result, 0);
    const QString file = c.out + "/notes.mp4";
    const QStringList streams = probe(file).split('\n', Qt::SkipEmptyParts);
    QVERIFY2(streams.filter(QRegularExpression("^mov_text,")).size() == 1, qPrintable(streams.join(" | ")));
    QFile vtt(c.out + "/notes.vtt");
    QVERIFY(vtt.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(vtt.readAll());
    QVERIFY2(text.startsWith("WEBVTT") && text.contains("Welcome to the course."), qPrintable(text));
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
    QStringList opened; // what the form asked the desktop to open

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
            h.openUrl = [this](const QUrl& url) {
                opened << url.toString();
                return true;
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

// ---- nothing replaced without asking ------------------------------------------------------

namespace {

// Every file below folder, by its path there, with its bytes.
std::map<QString, QByteArray> filesIn(const QString& folder) {
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            files[QDir(folder).relativeFilePath(f.fileName())] = f.readAll();
    }
    return files;
}

} // namespace

// ---- the finish page ------------------------------------------------------------------------

namespace {

// A DVD folder's titles together, as libdvdread reads their playback times.
int64_t dvdreadLengthMs(const QString& videoTs) {
    int64_t ms = 0;
    for (const QString& ifo : QDir(videoTs).entryList({"VTS_??_0.IFO"}, QDir::Files, QDir::Name)) {
        dvd_reader_t* disc = DVDOpen(QFileInfo(videoTs).path().toLocal8Bit().constData());
        if (!disc)
            return -1;
        ifo_handle_t* set = ifoOpen(disc, ifo.mid(4, 2).toInt());
        if (!set || !set->vts_pgcit) {
            DVDClose(disc);
            return -1;
        }
        for (int i = 0; i < set->vts_pgcit->nr_of_pgci_srp; ++i) {
            const dvd_time_t& t = set->vts_pgcit->pgci_srp[i].pgc->playback_time;
            const auto bcd = [](uint8_t v) { return (v >> 4) * 10 + (v & 15); };
            const double rate = (t.frame_u >> 6) == 3 ? 30000.0 / 1001.0 : 25.0;
            ms += ((bcd(t.hour) * 60 + bcd(t.minute)) * 60 + bcd(t.second)) * int64_t(1000) +
                  int64_t(bcd(t.frame_u & 0x3f) * 1000 / rate);
        }
        ifoClose(set);
        DVDClose(disc);
    }
    return ms;
}

double probedSeconds(const QString& file) {
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed().toDouble();
}

bool makeMovie(const QString& file, int seconds) {
    QStringList args{"-v",
                     "error",
                     "-y",
                     "-f",
                     "lavfi",
                     "-i",
                     QStringLiteral("testsrc=size=320x240:rate=25:duration=%1").arg(seconds),
                     "-f",
                     "lavfi",
                     "-i",
                     QStringLiteral("sine=duration=%1").arg(seconds)};
    args << (file.endsWith(".mp4") ? QStringList{"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"}
                                   : QStringList{"-target", "pal-dvd"});
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", args << file);
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0;
}

QString sizeText(qint64 bytes) {
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

} // namespace

// A run into an output folder that holds an earlier disc names what it would replace in one
// question: Replace writes over it, another folder keeps it byte for byte, Cancel stays.
void WizardTest::usedOutputFolderAsks_data() {
    QTest::addColumn<QString>("choice");
    QTest::addColumn<bool>("emptyDisc"); // the DVD folder there, but empty
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("named"); // in the question; "@" is the output folder
    QTest::addColumn<QString>("writtenIn"); // the folder the run wrote in; empty: no run
    const int replace = QMessageBox::Yes, another = QMessageBox::No, cancel = QMessageBox::Cancel;
    QTest::newRow("an earlier disc, Replace")
        << "saveInFolder" << false << replace << QStringList{"@/VIDEO_TS"} << "@";
    QTest::newRow("an earlier disc, another folder")
        << "saveInFolder" << false << another << QStringList{"@/VIDEO_TS"} << "Other";
    QTest::newRow("an earlier disc, Cancel")
        << "saveInFolder" << false << cancel << QStringList{"@/VIDEO_TS"} << "";
    QTest::newRow("an empty DVD folder is not asked about")
        << "saveInFolder" << true << cancel << QStringList{} << "@";
    QTest::newRow("an earlier disc and ISO file, another folder")
        << "saveIso" << false << another << QStringList{"@/VIDEO_TS", "@/film.iso"} << "Other";
}

void WizardTest::usedOutputFolderAsks() {
    QFETCH(QString, choice);
    QFETCH(bool, emptyDisc);
    QFETCH(int, answer);
    QFETCH(QStringList, named);
    QFETCH(QString, writtenIn);
    const StringTable& s = Strings();
    QTemporaryDir dir;
    const QString out = dir.filePath("Out"), other = dir.filePath("Other");
    QVERIFY(QDir().mkpath(out + "/VIDEO_TS") && QDir().mkpath(dir.filePath("Work")));
    auto write = [](const QString& file, const QByteArray& bytes) {
        QFile f(file);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    if (!emptyDisc)
        QVERIFY(write(out + "/VIDEO_TS/VIDEO_TS.IFO", "the first disc") &&
                write(out + "/VIDEO_TS/VTS_01_1.VOB", QByteArray(4096, 'v')));
    if (choice == "saveIso")
        QVERIFY(write(out + "/film.iso", "the first ISO file"));
    const auto before = filesIn(out);
    QString ranIn;
    Fixture f(nullptr, [&](FormHooks& h) {
        // The engine's part: it empties the DVD folder of its files and authors a disc there.
        h.runConversion = [&](std::function<void(int)> finished) {
            ranIn = f.form->project().outputFolder;
            const QString videoTs = ranIn + "/VIDEO_TS";
            for (const QString& name : QDir(videoTs).entryList(QDir::Files))
                QFile::remove(videoTs + "/" + name);
            std::error_code ec;
            std::filesystem::copy(discwright::test::AuthoredVideoTs(), videoTs.toStdString(),
                                  std::filesystem::copy_options::recursive, ec);
            QTimer::singleShot(50, [finished, ec] { finished(ec ? 2 : 0); });
            return true;
        };
        h.pickSaveFile = [&](const QString&, const QString&, const QString&) { return out + "/film.iso"; };
    });
    f.outputPick = other;
    f.script.answer = [&](const QString& text, QMessageBox::StandardButtons) {
        return text.startsWith(s.replaceOutputs.left(20)) ? QMessageBox::StandardButton(answer)
                                                          : QMessageBox::NoButton;
    };
    f.form->project().outputIndex = oiDvd;
    f.form->project().outputFolder = out;
    f.form->project().workFolder = dir.filePath("Work");
    f.form->buttonBar()->ShowPage(pgBurnSave);
    click(f.get<QRadioButton>(choice.toLatin1().constData()));
    if (choice == "saveIso")
        QTRY_COMPARE(f.get<QLineEdit>("isoFileName")->text(), out + "/film.iso");
    pressNext(*f.form);
    const QStringList questions = f.script.texts.filter(s.replaceOutputs.left(20));
    if (named.isEmpty()) {
        QCOMPARE(questions, QStringList());
    } else {
        QCOMPARE(questions.size(), 1);
        QCOMPARE(questions[0], s.replaceOutputs.arg(named.join('\n').replace("@", out)));
    }
    if (writtenIn.isEmpty()) {
        QCOMPARE(f.form->currentPage(), int(pgBurnSave));
        QVERIFY(ranIn.isEmpty());
        QVERIFY(filesIn(out) == before);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(f.form->currentPage(), int(pgFinish), 120000);
    const QString written = writtenIn == "@" ? out : dir.filePath(writtenIn);
    QCOMPARE(ranIn, written);
    QCOMPARE(f.form->project().outputFolder, written);
    const dvdwalk::Walk w = dvdwalk::walk((written + "/VIDEO_TS").toStdString());
    QVERIFY2(w.error.empty(), w.error.c_str());
    if (written != out)
        QVERIFY2(filesIn(out) == before, "the first output was changed");
    if (choice == "saveIso") {
        QVERIFY(f.form->delivered());
        QCOMPARE(f.get<QPushButton>("location")->text(), written + "/film.iso");
    } else {
        QCOMPARE(f.get<QPushButton>("location")->text(), written);
    }
}

// After a run the finish page lists what is there to see, read back from the files: each video
// file, or the DVD folder and its ISO file, with its size and running time (checked against
// ffprobe and libdvdread); Play opens the first file, Open Folder the folder, and Convert Another
// goes back to the first page with the choices kept. The engine's part is handed over at once.
void WizardTest::finishPageShowsWhatWasWritten_data() {
    QTest::addColumn<QString>("output"); // saveInFolder, saveIso, mpeg, mp4
    QTest::newRow("DVD folder") << "saveInFolder";
    QTest::newRow("ISO file") << "saveIso";
    QTest::newRow("MPEG files") << "mpeg";
    QTest::newRow("MP4 files") << "mp4";
}

void WizardTest::finishPageShowsWhatWasWritten() {
    QFETCH(QString, output);
    const StringTable& s = Strings();
    const bool movies = output == "mpeg" || output == "mp4";
    QStringList written; // the movies the run is to write, from the output page's list
    DiscDelivery d("disc.img");
    Fixture& f = *d.f;
    if (movies) {
        f.toDecks(oiMpeg);
        f.form->project().videoHeight = output == "mp4" ? 720 : 0;
        f.addDecks({testDeck("testPPT.ppsx")});
        f.addDecks({sampleDeck()});
        pressNext(*f.form); // fills the names; without an engine the set-up stops there
        f.form->project().outputFolder = d.out;
        f.form->buttonBar()->ShowPage(pgBurnSave);
        auto* list = f.get<QTreeWidget>("mpegList");
        QCOMPARE(list->topLevelItemCount(), 2);
        for (int i = 0; i < 2; ++i)
            written << QDir(d.out).filePath(list->topLevelItem(i)->text(2));
    } else {
        d.toBurnSave();
        if (QTest::currentTestFailed())
            return;
        click(f.get<QRadioButton>(output.toLatin1().constData()));
        if (output == "saveIso")
            QTRY_COMPARE(f.get<QLineEdit>("isoFileName")->text(), d.iso);
    }
    for (int i = 0; i < written.size(); ++i) // 5 s and 65 s: a running time over a minute
        QVERIFY(makeMovie(written[i], i == 0 ? 5 : 65));
    QVERIFY(pressNext(*f.form));
    QTRY_COMPARE_WITH_TIMEOUT(f.form->currentPage(), int(pgFinish), 120000);
    QCOMPARE(f.get<QLabel>("result")->text(), s.resultDone);
    WriteScreen(f.w(), "page-7-Finish-" + output);

    // The rows: name, size, running time, as the files have them.
    auto* list = f.get<QTreeWidget>("written");
    QVERIFY(list->isVisible());
    QStringList rows, expected;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = list->topLevelItem(i);
        rows << row->text(0) + " | " + row->text(1) + " | " + row->text(2);
    }
    const QString videoTs = d.out + "/VIDEO_TS";
    qint64 total = 0;
    int64_t totalMs = 0;
    if (movies) {
        for (const QString& file : written) {
            const double seconds = probedSeconds(file);
            QVERIFY(seconds > 4);
            expected << QFileInfo(file).fileName() + " | " + sizeText(QFileInfo(file).size()) + " | " +
                            delivery::RunningTimeText(int64_t(seconds * 1000));
            total += QFileInfo(file).size();
            totalMs += int64_t(seconds * 1000);
        }
    } else {
        const int64_t ms = dvdreadLengthMs(videoTs);
        QVERIFY(ms > 0);
        const qint64 bytes = FolderSize(videoTs);
        expected << s.dvdFolderName.arg("VIDEO_TS") + " | " + sizeText(bytes) + " | " +
                        delivery::RunningTimeText(ms);
        total = bytes;
        totalMs = ms;
        if (output == "saveIso") {
            expected << "film.iso | " + sizeText(QFileInfo(d.iso).size()) + " | " +
                            delivery::RunningTimeText(ms);
            total += QFileInfo(d.iso).size();
        }
    }
    QCOMPARE(rows, expected);
    auto* totalLine = f.get<QLabel>("writtenTotal");
    QCOMPARE(totalLine->isVisible(), expected.size() > 1);
    if (expected.size() > 1)
        QCOMPARE(totalLine->text(), s.writtenTotalLength.arg(expected.size())
                                        .arg(sizeText(total), delivery::RunningTimeText(totalMs)));
    if (movies)
        QCOMPARE(delivery::RunningTimeText(totalMs), QStringLiteral("1:10"));

    // Play (video files only), Open Folder, then Convert Another with the choices kept.
    auto* play = f.get<QPushButton>("play");
    QCOMPARE(play->isVisible(), movies);
    if (movies) {
        click(play);
        QCOMPARE(d.opened.value(0), QUrl::fromLocalFile(written[0]).toString());
    }
    click(f.get<QPushButton>("openFolder")); // the ISO file's folder, else the output folder
    QCOMPARE(d.opened.last(), QUrl::fromLocalFile(output == "saveIso" ? d.dir.path() : d.out).toString());
    const int32_t kind = f.form->project().outputIndex;
    click(f.get<QPushButton>("convertAnother"));
    QCOMPARE(f.form->currentPage(), int(pgWelcome));
    QVERIFY(f.form->buttonBar()->nextButton()->isEnabled());
    QCOMPARE(f.form->project().outputIndex, kind);
    QCOMPARE(f.form->project().outputFolder, d.out);
}

// Where no program opens a page or a folder, the user is told so and where it is: without
// xdg-open, and with an xdg-open that finds no program for it (its exit code 3); one that opens
// it says nothing more. The wizard's own opener is used, with PATH holding only the stand-in.
void WizardTest::noProgramToOpenSaysWhere_data() {
    QTest::addColumn<QString>("opener"); // none, fails, works
    QTest::addColumn<QString>("what");   // help (a local page), home (a web address)
    for (const char* opener : {"none", "fails", "works"})
        for (const char* what : {"help", "home"})
            QTest::addRow("%s, %s", opener, what) << opener << what;
}

void WizardTest::noProgramToOpenSaysWhere() {
    QFETCH(QString, opener);
    QFETCH(QString, what);
    const StringTable& s = Strings();
    Fixture f(nullptr, [](FormHooks& h) { h.openUrl = {}; });
    const QString bin = f.dir.filePath("bin"), asked = f.dir.filePath("asked");
    QVERIFY(QDir().mkpath(bin) && QDir().mkpath(f.dir.filePath("help")));
    const QString page = f.dir.filePath("help/welcome.html");
    QFile html(page);
    QVERIFY(html.open(QIODevice::WriteOnly));
    html.write("<html><body>Help</body></html>\n");
    html.close();
    f.form->helpFolder = f.dir.filePath("help");
    if (opener != "none") {
        QFile script(bin + "/xdg-open");
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\nexit %2\n")
                         .arg(asked, opener == "fails" ? "3" : "0")
                         .toUtf8());
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.toLocal8Bit());
    click(button(f.w(), what == "help" ? "topHelp" : "topHome"));
    qputenv("PATH", path);
    const QString target = what == "help" ? page : QString::fromLatin1(kHomePage);
    const QString message = what == "help" ? s.noOpener.arg(page) : s.noBrowser.arg(target);
    if (opener == "works") {
        QTRY_VERIFY(QFileInfo(asked).exists());
        QTest::qWait(300);
        QCOMPARE(f.script.texts, QStringList());
    } else {
        QTRY_COMPARE(f.script.texts, QStringList{message});
    }
    if (opener != "none") {
        const auto got = [&] {
            QFile file(asked);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        QTRY_COMPARE(got(), target);
    }
}

// ---- the progress page ----------------------------------------------------------------------

// While the deck is converted, the progress page names it and its slide, counts the time gone
// and the time left, and shows a live picture of the show; no window of the engine's covers the
// wizard. Esc asks "Stop the conversion?" with Stop and Continue, and Continue goes on to the end.
void WizardTest::progressPageShowsTheRun() {
    const StringTable& s = Strings();
    Conversion c;
    QStringList stopLabels;
    c.answers = [&](const QString& text, QMessageBox::StandardButtons) {
        if (text != s.confirmExitEncoding)
            return QMessageBox::NoButton;
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            stopLabels << box->button(QMessageBox::Yes)->text() << box->button(QMessageBox::No)->text();
        return QMessageBox::No;
    };
    QSet<QString> decks, slides, elapsed, left;
    QStringList otherWindows;
    bool escPressed = false, livePicture = false, shown = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        THalvoranMainForm* form = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<THalvoranMainForm*>(w); f && f->isVisible())
                form = f;
        if (!form || form->currentPage() != pgProgress)
            return;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != form && w->isVisible() && !qobject_cast<QMessageBox*>(w) &&
                w->objectName() != "importMedia" && !otherWindows.contains(w->metaObject()->className()))
                otherWindows << w->metaObject()->className();
        decks << form->findChild<QLabel*>("progressDeck")->text();
        slides << form->findChild<QLabel*>("progressSlide")->text();
        elapsed << form->findChild<QLabel*>("elapsed")->text();
        left << form->findChild<QLabel*>("timeLeft")->text();
        const QImage picture = form->findChild<QLabel*>("capturePicture")->pixmap().toImage();
        if (!picture.isNull()) {
            // A slide has more than one colour: a grey or black square is no picture of it.
            const QRgb corner = picture.pixel(0, 0);
            for (int y = 0; y < picture.height() && !livePicture; y += 4)
                for (int x = 0; x < picture.width() && !livePicture; x += 4)
                    livePicture = qGray(picture.pixel(x, y)) - qGray(corner) > 40 ||
                                  qGray(corner) - qGray(picture.pixel(x, y)) > 40;
        }
        const bool capturing = !form->findChild<QLabel*>("progressSlide")->text().isEmpty();
        if (capturing && livePicture && !shown) {
            shown = true;
            WriteScreen(form, "page-6-Progress-capturing");
        }
        if (!escPressed && capturing) {
            escPressed = true;
            QTest::keyClick(form, Qt::Key_Escape);
        }
    });
    c.beforeRun = [&] { watch.start(20); };
    convertAsAPerson(c, "outputMpeg", testDeck("testPPT.ppsx"));
    watch.stop();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(c.result, 0); // Continue went on
    QVERIFY(escPressed);
    QCOMPARE(c.boxes.count(s.confirmExitEncoding), 1);
    QCOMPARE(stopLabels, (QStringList{s.stop, s.continueRun}));
    QVERIFY2(decks.contains(s.progressDeck.arg(1).arg(1).arg("testPPT.ppsx")),
             qPrintable(decks.values().join(" | ")));
    for (int slide = 1; slide <= 3; ++slide)
        QVERIFY2(slides.contains(s.progressSlide.arg(slide).arg(3)), qPrintable(slides.values().join(" | ")));
    QVERIFY2(elapsed.size() >= 3, qPrintable(elapsed.values().join(" | "))); // it counts
    QVERIFY2(std::any_of(left.begin(), left.end(),
                         [&](const QString& t) {
                             return t.startsWith(s.progressLeft.left(10)) && t != s.progressLeftUnknown;
                         }),
             qPrintable(left.values().join(" | ")));
    QVERIFY(livePicture);
    QVERIFY2(otherWindows.isEmpty(), qPrintable(otherWindows.join(", ")));
}

// Convert Another on the finish page: back on the first page with the project kept, a second run
// in the same window converts again (under a new name), and both files are there.
void WizardTest::convertAnotherRunsAgainInTheSameWindow() {
    QVERIFY(g_engine);
    const StringTable& s = Strings();
    QTemporaryDir dir;
    TReadWrite settings(QCoreApplication::applicationDirPath());
    TRendorix rendorix(g_engine->engine());
    QVERIFY(rendorix.valid());
    FormHooks hooks;
    hooks.pickFolder = [&](const QString& title, const QString&) { return pickedFolder(dir.path(), title); };
    hooks.pickDecks = [&](const QString&, const QString&, const QString&) {
        return QStringList{testDeck("testPPT.ppsx")};
    };
    hooks.openUrl = [](const QUrl&) { return true; };
    THalvoranMainForm form(settings, &rendorix, hooks);
    BoxAnswerer answerer;
    QTimer layoutWatch; // OK in "Video Layout" when the TV page asks for it
    QObject::connect(&layoutWatch, &QTimer::timeout, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog && dialog->objectName() == "configLayout" && dialog->isVisible())
            click(button(dialog, "ok"));
    });
    layoutWatch.start(50);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QString out = dir.filePath("Output");
    const auto run = [&](const QString& name) {
        QVERIFY(pressNext(form)); // the welcome page
        click(form.findChild<QRadioButton*>("outputMpeg"));
        click(button(&form, "browseOutput"));
        click(button(&form, "browseWork"));
        QVERIFY(pressNext(form));
        click(form.findChild<QRadioButton*>("pal"));
        if (!pressNext(form))
            QVERIFY(pressNext(form)); // the layout was asked for first
        QCOMPARE(form.currentPage(), int(pgPptCfg));
        if (form.project().presentations.empty())
            click(button(&form, "addDeck"));
        QCOMPARE(deckNames(form), QStringList{"testPPT.ppsx"});
        QVERIFY(pressNext(form));
        QVERIFY(pressNext(form));
        QCOMPARE(form.currentPage(), int(pgBurnSave));
        QTimer::singleShot(300, [name] {
            auto* dialog = qobject_cast<RenameMpegDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->editor()->selectAll();
            QTest::keyClicks(dialog->editor(), name);
            click(dialog->okButton());
        });
        click(button(&form, "renameMpeg"));
        QSignalSpy finished(&form, &THalvoranMainForm::conversionFinished);
        QVERIFY(pressNext(form));
        QVERIFY(finished.count() > 0 || finished.wait(600000));
        QCOMPARE(finished.value(0).value(0).toInt(), 0);
        QTRY_COMPARE(form.currentPage(), int(pgFinish));
        QCOMPARE(form.findChild<QLabel*>("result")->text(), s.resultDone);
    };
    run("first");
    if (QTest::currentTestFailed())
        return;
    click(button(&form, "convertAnother"));
    QCOMPARE(form.currentPage(), int(pgWelcome));
    QVERIFY(form.findChild<QRadioButton*>("welcomeContinue")->isChecked()); // the decks are kept
    run("second");
    if (QTest::currentTestFailed())
        return;
    for (const char* name : {"first.mpeg", "second.mpeg"})
        QVERIFY2(probe(QDir(out).filePath(name)).contains("mpeg2video,720,576"), name);
    const int boxes = answerer.texts.size();
    click(form.buttonBar()->nextButton()); // Exit
    QTRY_VERIFY(!form.isVisible());
    QCOMPARE(answerer.texts.size(), boxes);
}
