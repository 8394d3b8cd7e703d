// The wizard's layout and menu dialogs as a person uses them, on a real window of a private X
// display: opened from their pages, driven by clicks, drags and keys, and checked in the settings,
// the presentation entries, a saved and reopened project, and the menu page the conversion
// composes.
//
// HALVORAN_WRITE_SCREENS=<folder> keeps a PNG of every dialog shown.
#include "WizardTestSupport.h"

#include "halvoran/HalvoranRWUnt.h"
#include "halvoran/ShippedFiles.h"
#include "halvoran/composition/Composition.h"
#include "halvoran/setup/ConversionSetup.h"
#include "halvoran/setup/EngineSession.h"
#include "halvoran/widgets/CommonHelpers.h"
#include "halvoran/widgets/ConfigLayoutFrm.h"
#include "halvoran/widgets/Dialogs.h"
#include "halvoran/widgets/RendorixDll.h"
#include "halvoran/widgets/ScreenWriter.h"
#include "halvoran/widgets/StringTable.h"
#include "sonavex/AudioJoin.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <cmath>

#include <functional>
#include <memory>

using namespace halvoran;
using namespace halvoran::widgets;
using namespace wizardtest;

namespace {

setup::EngineSession* g_engine = nullptr;

// Runs `act` on the modal dialog of type T once it is up; the caller then opens it.
// With a name, only the dialog of that name counts (not a progress shown before it).
template <class T> void whenShown(std::function<void(T*)> act, const char* name = nullptr) {
    auto* timer = new QTimer;
    timer->setInterval(30);
    QObject::connect(timer, &QTimer::timeout, [timer, act, name] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || (name && dialog->objectName() != QLatin1String(name)))
            return;
        timer->stop();
        timer->deleteLater();
        QTest::qWait(50); // drawn once, as a person sees it
        act(dialog);
    });
    timer->start();
}

QString shipped() {
    return QString::fromStdString(
        ShippedFilesFolder(QCoreApplication::applicationDirPath().toStdString()).string());
}

// A form with folders set and scripted answers; pickers answer from the fixture's fields.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<TReadWrite> settings =
        std::make_unique<TReadWrite>(QCoreApplication::applicationDirPath());
    ScriptedAsk script;
    std::unique_ptr<THalvoranMainForm> form;
    QStringList pickedDecks;
    QString pickedFile;
    QColor pickedColour;
    std::optional<QFont> pickedFont;
    QStringList opened; // help pages asked for

    explicit Fixture(TRendorix* engine = nullptr) {
        FormHooks hooks = script.hooks();
        hooks.freeSpace = [](const QString&) { return std::optional<uint64_t>(100ull << 30); };
        hooks.pickFolder = [this](const QString& title, const QString&) {
            return pickedFolder(dir.path(), title);
        };
        hooks.pickDecks = [this](const QString&, const QString&, const QString&) { return pickedDecks; };
        hooks.pickOpenFile = [this](const QString&, const QString&, const QString&) { return pickedFile; };
        hooks.pickColor = [this](const QColor&, const QString&) { return pickedColour; };
        hooks.pickFont = [this](const QFont&, const QString&) { return pickedFont; };
        hooks.openUrl = [this](const QUrl& url) {
            opened << url.fileName();
            return true;
        };
        form = std::make_unique<THalvoranMainForm>(*settings, engine, hooks);
        form->helpFolder = dir.path();
        form->show();
    }
    QWidget* w() { return form.get(); }
    template <class T> T* get(const char* name) { return form->findChild<T*>(name); }
    void toTvPage(bool wide) {
        form->buttonBar()->ShowPage(pgFiles);
        click(get<QRadioButton>("outputDvd"));
        click(button(w(), "browseOutput"));
        click(button(w(), "browseWork"));
        QVERIFY(pressNext(*form));
        click(get<QRadioButton>(wide ? "aspect169" : "aspect43"));
    }
    // On to the play-mode page with `decks` added: the conversion is set up, the decks captured
    // when their dialogs open.
    void toPlayModePage(const QStringList& decks) {
        toTvPage(false);
        PlaceStepButtons(settings->values(), false);
        QVERIFY(pressNext(*form));
        pickedDecks = decks;
        click(button(w(), "addDeck"));
        QVERIFY(pressNext(*form));
    }
};

QPoint spins(QDialog* d, bool next) {
    return {d->findChild<QSpinBox*>(next ? "nextLeft" : "previousLeft")->value(),
            d->findChild<QSpinBox*>(next ? "nextTop" : "previousTop")->value()};
}

// A drag with the mouse in the preview from one point to another (preview pixels).
void drag(QWidget* preview, QPoint from, QPoint to) {
    QTest::mousePress(preview, Qt::LeftButton, {}, from);
    const int steps = 6;
    for (int i = 1; i <= steps; ++i)
        QTest::mouseMove(preview, from + (to - from) * i / steps);
    QTest::mouseRelease(preview, Qt::LeftButton, {}, to);
}

// `seconds` of a 440 Hz tone as 16-bit stereo PCM at 44.1 kHz.
QString writeTone(const QString& path, int seconds = 1) {
    constexpr int rate = 44100, channels = 2;
    QByteArray data;
    for (int i = 0; i < rate * seconds; ++i) {
        const auto v = int16_t(8000 * std::sin(2 * M_PI * 440 * i / rate));
        for (int c = 0; c < channels; ++c)
            data.append(reinterpret_cast<const char*>(&v), 2);
    }
    QByteArray wav;
    auto u32 = [&](uint32_t v) { wav.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { wav.append(reinterpret_cast<const char*>(&v), 2); };
    wav.append("RIFF");
    u32(uint32_t(36 + data.size()));
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    u32(rate * channels * 2);
    u16(channels * 2);
    u16(16);
    wav.append("data");
    u32(uint32_t(data.size()));
    wav.append(data);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(wav) != wav.size())
        return {};
    return path;
}

QImage previewOf(QDialog* d) {
    return d->findChild<QLabel*>("menuPreview")->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
}

// Whether an engine window fills the screen (a full-screen show).
bool engineIsFullScreen() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isFullScreen())
            return true;
    return false;
}

// The full-screen show a build at a time with the play bar's button, each build on the screen
// `stayMs(step)` before it moves on, until the play-mode dialog `d` is back; the steps taken.
int stepThroughShow(QDialog* d, const std::function<int(int)>& stayMs) {
    int steps = 0;
    QElapsedTimer limit;
    limit.start();
    while (!d->isVisible() && limit.elapsed() < 60000) {
        QToolButton* next = nullptr;
        for (QWidget* w : QApplication::allWidgets())
            if (w->objectName() == "playBarNextBuild" && w->isVisible())
                next = static_cast<QToolButton*>(w);
        if (next) {
            QTest::qWait(stayMs(steps));
            if (next->isVisible()) {
                click(next);
                ++steps;
            }
        }
        QTest::qWait(20);
    }
    return steps;
}

// The names a dialog's button template list offers.
QStringList templateNames(QDialog* dialog) {
    QStringList names;
    auto* list = dialog->findChild<QComboBox*>("buttonTemplate");
    for (int i = 0; i < list->count(); ++i)
        names << list->itemText(i);
    return names;
}

// What keeps `dialog` from fitting its screen, its buttons below the scrolled body named in
// `fixed`; empty when it fits.
QStringList unfitDialog(QDialog* dialog, std::initializer_list<const char*> fixed) {
    QList<QWidget*> buttons;
    for (const char* name : fixed)
        if (QWidget* b = dialog->findChild<QWidget*>(name))
            buttons << b;
    return unfit(dialog, buttons);
}

// The desktop's recording tools of `dialog` pressed on a computer that has none of them: PATH is
// an empty folder meanwhile.
void clickRecordingTools(QWidget* dialog, const QString& emptyFolder) {
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(emptyFolder));
    click(button(dialog, "setRecordDevice"));
    click(button(dialog, "adjustRecordVolume"));
    qputenv("PATH", path);
}

bool toldNoRecordingTools(const QStringList& texts) {
    for (const char* tool : {"sound settings", "recording volume"})
        if (!texts.contains(
                QStringLiteral("No %1 program was found on this computer. Install pavucontrol (or "
                               "the desktop's sound settings) to choose it.")
                    .arg(tool)))
            return false;
    return true;
}

// Saves the form's project to `path` and hands the project read back from it to `check`.
bool savedAndReopened(THalvoranMainForm& form, const QString& path,
                      const std::function<void(const TWizardProject&)>& check) {
    if (!form.SaveProject(path))
        return false;
    TReadWrite settings(QCoreApplication::applicationDirPath(), TReadWrite::ReadOnly);
    TWizardProject reopened(settings);
    if (!reopened.OpenProject(path))
        return false;
    check(reopened);
    return true;
}

// The samples of a 16-bit wave file past its header that are not silence.
int heardSamples(const QString& wave) {
    QFile f(wave);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray data = f.readAll().mid(44);
    const auto* samples = reinterpret_cast<const int16_t*>(data.constData());
    int heard = 0;
    for (qsizetype i = 0; i < data.size() / 2; ++i)
        heard += std::abs(samples[i]) > 1000;
    return heard;
}

} // namespace

class DialogsTest : public QObject {
    Q_OBJECT
private slots:
    void layoutFirstOpenedShowsActionPlacesAndCancelKeepsThem_data();
    void layoutFirstOpenedShowsActionPlacesAndCancelKeepsThem();
    void layoutDragsSizesAndBackground();
    void menuChangesReachEntriesProjectAndDisc();
    void menuRefusesMusicThatIsNoMedia();
    void playModeDurationsMusicAndTitles();
    void playModeRehearsalKeepsItsTimes();
    void playModeNarrationIsKept();
    void playModeRecordsBuildMusic();
    void everyDialogFitsTheScreen();
    void layoutPreviewsTheUsersFirstSlide();
    void playModeMusicIsConvertedWhenChosen();
};

// ---- Video Layout ---------------------------------------------------------------------------

void DialogsTest::layoutFirstOpenedShowsActionPlacesAndCancelKeepsThem_data() {
    QTest::addColumn<bool>("wide");
    QTest::addColumn<QPoint>("previous");
    QTest::addColumn<QPoint>("next");
    QTest::addColumn<QPoint>("safePrevious");
    QTest::addColumn<QPoint>("fullNext");
    QTest::newRow("4:3") << false << QPoint(46, 479) << QPoint(650, 479) << QPoint(82, 452)
                         << QPoint(686, 506);
    QTest::newRow("16:9") << true << QPoint(46, 351) << QPoint(650, 351) << QPoint(82, 330)
                          << QPoint(686, 371);
}

void DialogsTest::layoutFirstOpenedShowsActionPlacesAndCancelKeepsThem() {
    QFETCH(bool, wide);
    QFETCH(QPoint, previous);
    QFETCH(QPoint, next);
    QFETCH(QPoint, safePrevious);
    QFETCH(QPoint, fullNext);
    Fixture f;
    f.toTvPage(wide);
    // The settings of an earlier case are written back when they close; this is a first start.
    TSettingsValues& v = f.settings->values();
    v.chapterButtonPreLeft = v.chapterButtonPreTop = v.chapterButtonNextLeft = v.chapterButtonNextTop = 0;
    QPoint shownPrevious, shownNext, safe, full;
    QSize preview;
    whenShown<QDialog>([&](QDialog* d) {
        shownPrevious = spins(d, false);
        shownNext = spins(d, true);
        preview = d->findChild<QWidget*>("layoutPreview")->size();
        click(d->findChild<QPushButton*>("applySafe"));
        safe = spins(d, false);
        click(d->findChild<QPushButton*>("applyFull"));
        full = spins(d, true);
        click(d->findChild<QPushButton*>("applyAction"));
        QTest::keyClick(d, Qt::Key_Escape); // Cancel
    });
    // Next on the TV page asks for the layout; Yes opens the dialog, and the page stays.
    QVERIFY(!pressNext(*f.form));
    QVERIFY(f.script.texts.contains(Strings().layoutNotSet));
    QCOMPARE(preview, QSize(480, wide ? 270 : 360));
    QCOMPARE(shownPrevious, previous);
    QCOMPARE(shownNext, next);
    QCOMPARE(safe, safePrevious);
    QCOMPARE(full, fullNext);
    // Cancelled with no layout stored: the places shown count as chosen.
    QCOMPARE(QPoint(v.chapterButtonPreLeft, v.chapterButtonPreTop), previous);
    QCOMPARE(QPoint(v.chapterButtonNextLeft, v.chapterButtonNextTop), next);
    QCOMPARE(f.get<QLabel>("prevButtonPos")->text(),
             Strings().buttonPosFormat.arg(previous.x()).arg(previous.y()));
    QVERIFY(pressNext(*f.form));
}

void DialogsTest::layoutDragsSizesAndBackground() {
    const QString background = QDir(shipped()).filePath("MenuTemplate/Ocean.bmp");
    {
        Fixture f;
        f.toTvPage(false);
        PlaceStepButtons(f.settings->values(), false); // a layout is stored: Cancel keeps it
        const TSettingsValues before = f.settings->values();
        whenShown<QDialog>([&](QDialog* d) {
            click(d->findChild<QPushButton*>("applyFull"));
            QTest::keyClick(d, Qt::Key_Escape);
        });
        click(button(f.w(), "customizeLayout"));
        QCOMPARE(f.settings->values().chapterButtonPreLeft, before.chapterButtonPreLeft);

        struct Seen {
            QPoint previous, next;
        };
        std::vector<Seen> seen;
        QList<int> sizes;
        f.pickedColour = QColor(0, 0, 0);
        whenShown<QDialog>([&](QDialog* d) {
            auto* preview = d->findChild<QWidget*>("layoutPreview");
            auto centre = [&](bool next) { return (spins(d, next) * 2 / 3) + QPoint(8, 8); };
            click(d->findChild<QPushButton*>("applyAction"));
            // The previous button dragged up into the slide, then the next button onto it: the
            // previous one is pushed 44 pixels to the left of it.
            drag(preview, centre(false), QPoint(200, 200));
            drag(preview, centre(true), centre(false));
            seen.push_back({spins(d, false), spins(d, true)});
            // The previous button dragged onto the next one pushes that 44 pixels to the right.
            drag(preview, centre(false), centre(true));
            seen.push_back({spins(d, false), spins(d, true)});
            // The next button dragged into the middle of the slide, then off it into the corner,
            // where the frame's margin stops it.
            drag(preview, centre(true), QPoint(240, 180));
            seen.push_back({spins(d, false), spins(d, true)});
            drag(preview, centre(true), QPoint(470, 20));
            seen.push_back({spins(d, false), spins(d, true)});
            for (const char* mark : {"sizeSafe", "sizeAction", "sizeFull", "sizeSafe"}) {
                click(d->findChild<QPushButton*>(mark));
                sizes << d->findChild<QSlider*>("slidePercent")->value();
            }
            // Black is stored as 1; the image is picked and then replaced by the colour again.
            f.pickedFile = background;
            click(d->findChild<QRadioButton*>("useImage"));
            QCOMPARE(d->findChild<QLineEdit*>("imageName")->text(), background);
            WriteScreen(d, "video-layout-image");
            click(d->findChild<QRadioButton*>("useColour"));
            click(d->findChild<QPushButton*>("colourButton"));
            d->findChild<QComboBox*>("buttonTemplate")->setCurrentIndex(2);
            WriteScreen(d, "video-layout-changed");
            QTest::keyClick(d, Qt::Key_F1);
            click(d->findChild<QPushButton*>("ok"));
        });
        click(button(f.w(), "customizeLayout"));
        QCOMPARE(f.opened, QStringList{"set-1.html"});
        QCOMPARE(sizes, (QList<int>{80, 90, 100, 80}));
        QCOMPARE(int(seen.size()), 4);
        QCOMPARE(seen[0].previous, seen[0].next - QPoint(44, 0));
        QVERIFY2(std::abs(seen[0].next.x() - 288) <= 2 && std::abs(seen[0].next.y() - 288) <= 2,
                 qPrintable(QStringLiteral("%1,%2").arg(seen[0].next.x()).arg(seen[0].next.y())));
        QCOMPARE(seen[1].next, seen[1].previous + QPoint(44, 0));
        QCOMPARE(seen[2].next, QPoint(348, 258));
        QCOMPARE(seen[3].next, QPoint(686, 18));
        QCOMPARE(seen[3].previous, seen[2].previous);
        const TSettingsValues& v = f.settings->values();
        QCOMPARE(v.slidePercent, 80);
        QCOMPARE(v.borderBackground, QString());
        QCOMPARE(v.borderBackgroundColor, 1);
        QCOMPARE(v.buttonIndex, 2);
        QCOMPARE(QPoint(v.chapterButtonNextLeft, v.chapterButtonNextTop), seen.back().next);
        QVERIFY(f.settings->Write());
    }
    // The settings of the next start hold the layout.
    TReadWrite reread(QCoreApplication::applicationDirPath(), TReadWrite::ReadOnly);
    QCOMPARE(reread.values().slidePercent, 80);
    QCOMPARE(reread.values().borderBackgroundColor, 1);
    QCOMPARE(reread.values().buttonIndex, 2);
}

// ---- Customize Menu -------------------------------------------------------------------------

void DialogsTest::menuChangesReachEntriesProjectAndDisc() {
    TRendorix rendorix(g_engine->engine());
    QVERIFY(rendorix.valid());
    Fixture f(&rendorix);
    const QString music = writeTone(f.dir.filePath("menu tone.wav"));
    QVERIFY(!music.isEmpty());
    const QString project = f.dir.filePath("menus.hv2");
    f.toTvPage(false);
    PlaceStepButtons(f.settings->values(), false);
    QVERIFY(pressNext(*f.form));
    f.pickedDecks = {testDeck("testPPT.ppsx"), sampleDeck()};
    click(button(f.w(), "addDeck"));
    auto* decks = f.get<QTreeWidget>("deckList");
    decks->setCurrentItem(decks->topLevelItem(0));

    // The first deck's menu: another template, button style, title, font and music, applied to all.
    QImage shownFirst;
    QString captionFirst, captionSecond;
    bool previousEnabledFirst = true, nextEnabledSecond = true;
    f.pickedFont = QFont("DejaVu Serif", 30);
    f.pickedFont->setItalic(true);
    whenShown<QDialog>([&](QDialog* d) {
        captionFirst = d->windowTitle();
        previousEnabledFirst = d->findChild<QPushButton*>("previousFile")->isEnabled();
        const QImage before = previewOf(d);
        click(d->findChild<QToolButton*>("template3"));
        QVERIFY(previewOf(d) != before); // the preview follows the template
        auto* style = d->findChild<QComboBox*>("buttonTemplate");
        click(style);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        auto* title = d->findChild<QLineEdit*>("title");
        title->setFocus();
        QTest::keyClick(title, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(title, "Quarterly Review");
        click(d->findChild<QPushButton*>("fontButton"));
        f.pickedFile = music;
        click(d->findChild<QPushButton*>("selectMusic"));
        QCOMPARE(d->findChild<QLineEdit*>("music")->text(), music);
        click(d->findChild<QPushButton*>("playMusic")); // played through the engine's preview
        click(d->findChild<QPushButton*>("playMusic")); // and stopped
        click(d->findChild<QCheckBox*>("applyAll"));
        WriteScreen(d, "customize-menu-changed");
        shownFirst = previewOf(d);
        // To the next deck's menu: the first one is saved on the way.
        click(d->findChild<QPushButton*>("nextFile"));
        captionSecond = d->windowTitle();
        nextEnabledSecond = d->findChild<QPushButton*>("nextFile")->isEnabled();
        QCOMPARE(d->findChild<QLineEdit*>("title")->text(), QStringLiteral("halvoran-tour"));
        QCOMPARE(d->findChild<QLineEdit*>("music")->text(), music);
        QTest::keyClick(d, Qt::Key_F1);
        click(d->findChild<QPushButton*>("cancel"));
    });
    click(button(f.w(), "fileMenu"));
    QCOMPARE(captionFirst, QStringLiteral("Customize Menu of \"testPPT\""));
    QCOMPARE(captionSecond, QStringLiteral("Customize Menu of \"halvoran-tour\""));
    QVERIFY(!previousEnabledFirst);
    QVERIFY(!nextEnabledSecond);
    QCOMPARE(f.opened, QStringList{"set-3.html"});
    for (const TPPTMenu& e : f.form->project().presentations) {
        QCOMPARE(e.menu.menuTemplate, 3);
        QCOMPARE(e.menu.selectType, int(stTemplate));
        QCOMPARE(e.menu.menuButtonTemplate, 2);
        QCOMPARE(e.menu.bgMusic, music);
        QCOMPARE(e.menu.font.name, QStringLiteral("DejaVu Serif"));
        QCOMPARE(e.menu.font.size, 20); // the largest a title takes
        QCOMPARE(e.menu.font.style, int(fsItalic));
    }
    QCOMPARE(f.form->project().presentations[0].menu.title, QStringLiteral("Quarterly Review"));
    QCOMPARE(f.form->project().presentations[1].menu.title, QStringLiteral("halvoran-tour"));

    // The main menu: a black background, kept as the default for new presentations.
    QImage shownMain;
    f.pickedColour = QColor(0, 0, 0);
    whenShown<QDialog>([&](QDialog* d) {
        QCOMPARE(d->windowTitle(), QStringLiteral("Customize DVD/MiniDVD Main Menu"));
        QVERIFY(!d->findChild<QCheckBox*>("applyAll")->isVisible());
        click(d->findChild<QRadioButton*>("useColour"));
        click(d->findChild<QPushButton*>("colourButton"));
        click(d->findChild<QCheckBox*>("saveDefault"));
        WriteScreen(d, "customize-main-menu");
        shownMain = previewOf(d);
        click(d->findChild<QPushButton*>("ok"));
    });
    click(button(f.w(), "mainMenu"));
    const TMenuValues& main = f.form->project().mainMenu.menu;
    QCOMPARE(main.selectType, int(stColor));
    QCOMPARE(main.bgColor, 1);
    QCOMPARE(main.menuTemplate, -1);
    QCOMPARE(f.settings->values().selectTypeIndex, int(stColor));
    QCOMPARE(f.settings->values().backgroundColor, 1);

    // Saved and reopened, the menus are the same.
    QVERIFY(f.form->SaveProject(project));
    {
        TReadWrite settings(QCoreApplication::applicationDirPath(), TReadWrite::ReadOnly);
        TWizardProject reopened(settings);
        QVERIFY(bool(reopened.OpenProject(project)));
        QCOMPARE(reopened.presentations.size(), size_t(2));
        for (size_t i = 0; i < 2; ++i)
            QCOMPARE(reopened.presentations[i].menu, f.form->project().presentations[i].menu);
        QCOMPARE(reopened.mainMenu.menu, main);
    }

    // Committing the page composes the disc's menus: the very pages the dialog showed.
    QVERIFY(pressNext(*f.form));
    const QDir work(f.form->project().workFolder);
    auto scaled = [&](const QString& name) {
        return QImage(work.filePath(name))
            .scaled(480, 360, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_RGB32);
    };
    QCOMPARE(scaled("Menu0.bmp"), shownFirst);
    QCOMPARE(scaled("DVDMenu.bmp"), shownMain);
    QVERIFY(QFileInfo(work.filePath("PPTMenu0.wav")).size() > 0);
    QVERIFY(QFileInfo(work.filePath("PPTMenu1.wav")).size() > 0);
    // Back out of the committed page for the next test.
    g_engine->engine().RemovePowerPoint();
    g_engine->engine().RemovePowerPoint();
}

void DialogsTest::menuRefusesMusicThatIsNoMedia() {
    Fixture f;
    f.form->project().outputIndex = oiDvd;
    f.form->buttonBar()->ShowPage(pgPptCfg);
    f.pickedDecks = {testDeck("testPPT.ppsx")};
    click(button(f.w(), "addDeck"));
    const QString text = f.dir.filePath("notes.mp3");
    QFile file(text);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("these are notes, not music\n");
    file.close();
    f.pickedFile = text;
    whenShown<QDialog>([&](QDialog* d) {
        click(d->findChild<QPushButton*>("selectMusic"));
        click(d->findChild<QPushButton*>("ok"));
    });
    click(button(f.w(), "fileMenu"));
    QVERIFY(f.script.texts.contains(QStringLiteral("%1 is not a supported media file.").arg(text)));
    QCOMPARE(f.form->project().presentations[0].menu.bgMusic, QString());
}

// ---- Play modes -----------------------------------------------------------------------------

void DialogsTest::playModeDurationsMusicAndTitles() {
    TRendorix rendorix(g_engine->engine());
    QVERIFY(rendorix.valid());
    Fixture f(&rendorix);
    const QString tone = writeTone(f.dir.filePath("tone.wav"));
    const QString notes = f.dir.filePath("notes.mp3");
    {
        QFile file(notes);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not music\n");
    }
    f.toTvPage(false);
    PlaceStepButtons(f.settings->values(), false);
    QVERIFY(pressNext(*f.form));
    f.pickedDecks = {testDeck("testPPT.ppsx"), sampleDeck()};
    click(button(f.w(), "addDeck"));
    QVERIFY(pressNext(*f.form)); // committed: the conversion is set up
    QCOMPARE(f.form->currentPage(), int(pgSlideCfg));
    QVERIFY(button(f.w(), "configureAuto")->isEnabled());
    QVERIFY(button(f.w(), "configureManual")->isEnabled());

    struct Seen {
        int slides = 0, thumbnails = 0;
        QString renamed, label;
        int32_t animation = 0, before = 0, played = 0;
        bool shorterAtLeast = true;
        int musicRows = 0;
    } seen;
    tagParameter* para = g_engine->engine().GetParameter();
    whenShown<QDialog>([&](QDialog* d) {
        QCOMPARE(d->objectName(), QStringLiteral("configPlayMode"));
        TPowerPoint* ppt = para->lpPowerPoint;
        seen.slides = ppt->lpSlideList->nCount;
        // The viewer's thumbnails come while the dialog is idle.
        auto* viewer = d->findChild<QListWidget*>("viewer class");
        QVERIFY(viewer);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (int i = 0; i < ppt->lpSlideList->nCount; ++i)
                    if (ppt->lpSlideList->ppItems[i]->nThumbState != 2)
                        return false;
                return true;
            }(),
            10000);
        seen.thumbnails = viewer->count();
        // The second slide renamed in place: the arrow key selects it, F2 edits its title.
        viewer->setFocus();
        QTest::keyClick(viewer, Qt::Key_Down);
        QTRY_COMPARE(ppt->nCurSlide, 1);
        seen.label = d->findChild<QLabel*>("slideLabel")->text();
        QTest::keyClick(viewer, Qt::Key_F2);
        QLineEdit* editor = nullptr;
        QTRY_VERIFY((editor = [&]() -> QLineEdit* {
            for (QLineEdit* e : viewer->findChildren<QLineEdit*>())
                if (e->isVisible())
                    return e;
            return nullptr;
        }()));
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, "Our numbers");
        QTest::keyClick(editor, Qt::Key_Return);
        const auto title = [&] {
            return QString::fromStdU16String(std::u16string(ppt->lpSlideList->ppItems[1]->szTitle));
        };
        QTRY_COMPARE(title(), QStringLiteral("Our numbers")); // committed once the key is handled
        seen.renamed = title();
        QTRY_COMPARE(d->findChild<QLabel*>("slideLabel")->text(), QStringLiteral("Slide 2: Our numbers"));
        // The first build of this slide two seconds longer, then one shorter; the shorter button
        // never goes below the captured length.
        auto* builds = d->findChild<QTreeWidget*>("buildList");
        QVERIFY(builds->topLevelItemCount() > 0);
        seen.before = ppt->lpSlideList->ppItems[1]->lpBuildList->ppItems[0]->nPlay;
        click(button(d, "increaseDuration"));
        click(button(d, "increaseDuration"));
        click(button(d, "decreaseDuration"));
        TBuild* build = ppt->lpSlideList->ppItems[1]->lpBuildList->ppItems[0];
        seen.animation = build->nAnimation;
        seen.played = build->nPlay;
        for (int i = 0; i < 60 && button(d, "decreaseDuration")->isEnabled(); ++i)
            click(button(d, "decreaseDuration"));
        seen.shorterAtLeast =
            build->nPlay == build->nAnimation && !button(d, "decreaseDuration")->isEnabled();
        click(button(d, "increaseDuration"));
        // Music: a file that is no media is refused, the ninth file is not added.
        f.pickedDecks = {tone, notes};
        click(button(d, "addMusic"));
        f.pickedDecks = QStringList(8, tone);
        click(button(d, "addMusic"));
        seen.musicRows = d->findChild<QTreeWidget*>("musicList")->topLevelItemCount();
        WriteScreen(d, "play-mode-auto-changed");
        // The last of the eight deleted, the first moved down, then applied to every presentation.
        auto* music = d->findChild<QTreeWidget*>("musicList");
        music->setCurrentItem(music->topLevelItem(7));
        click(button(d, "deleteMusic"));
        music->setCurrentItem(music->topLevelItem(0));
        click(button(d, "musicDown"));
        click(button(d, "playMusic"));
        click(button(d, "stopMusic"));
        click(button(d, "applyAll"));
        click(button(d, "exit"));
    });
    click(button(f.w(), "configureAuto"));
    if (seen.slides < 2) { // the capture failed: its log says why
        QFile log(QString::fromStdString(g_engine->engine().logFile()));
        if (log.open(QIODevice::ReadOnly))
            qWarning("%s", log.readAll().right(4000).constData());
    }
    QVERIFY2(seen.slides >= 2, qPrintable(f.script.texts.join(" | ")));
    QCOMPARE(seen.thumbnails, seen.slides);
    QVERIFY(seen.label.startsWith("Slide 2: "));
    QCOMPARE(seen.renamed, QStringLiteral("Our numbers"));
    const int32_t second = int32_t(std::lround(1000 / para->fDelay));
    QVERIFY2(std::abs(seen.played - (seen.before + second)) <= 1,
             qPrintable(QStringLiteral("%1 %2").arg(seen.played).arg(seen.before)));
    QVERIFY(seen.shorterAtLeast);
    QCOMPARE(seen.musicRows, 8);
    QVERIFY(f.script.texts.contains(QStringLiteral("%1 is not a supported media file.").arg(notes)));
    QVERIFY(f.script.texts.contains(
        QStringLiteral("You can add at most 8 audio files; the extra files are left out.")));
    QVERIFY(f.script.texts.contains(QStringLiteral("The settings now apply to all presentations.")));

    // The entries hold what the dialog set, the engine's records too, and so does a saved project.
    const TPPTMenu& first = f.form->project().presentations[0];
    QCOMPARE(first.music, QStringList(7, tone));
    QCOMPARE(f.form->project().presentations[1].music, first.music);
    QCOMPARE(int(first.buildTimes.size()), 1);
    QCOMPARE(first.buildTimes[0].slide, 1);
    QCOMPARE(first.buildTimes[0].build, 0);
    TPowerPoint* other = para->lpPowerPointList->ppItems[1];
    QCOMPARE(QString::fromStdU16String(std::u16string(other->szMusicFiles[6])), tone);
    QCOMPARE(other->szMusicFiles[7][0], char16_t(0));
    QVERIFY(savedAndReopened(*f.form, f.dir.filePath("play modes.hv2"), [&](const TWizardProject& reopened) {
        QCOMPARE(reopened.presentations[0].music, first.music);
        QCOMPARE(reopened.presentations[0].buildTimes, first.buildTimes);
        // Put back into a fresh capture's builds, the duration is the one set.
        TPowerPoint* ppt = para->lpPowerPointList->ppItems[0];
        TBuild* build = ppt->lpSlideList->ppItems[1]->lpBuildList->ppItems[0];
        const int32_t kept = build->nPlay;
        build->nPlay = build->nAnimation;
        setup::applyBuildTimes(*ppt, reopened.presentations[0].buildTimes, para->fDelay);
        QVERIFY(std::abs(build->nPlay - kept) <= 1);
    }));

    // Manual play: a build's own music, from a file, then taken away again.
    QString buildMusic;
    bool deleted = false, keptBuildMusic = false;
    int keptAfterDelete = -1;
    f.pickedFile = tone;
    whenShown<QDialog>([&](QDialog* d) {
        QVERIFY(d->findChild<QWidget*>("manualPanel"));
        auto* builds = d->findChild<QTreeWidget*>("buildList");
        QTRY_VERIFY(builds->topLevelItemCount() > 0);
        builds->setCurrentItem(builds->topLevelItem(0));
        click(button(d, "selectBuildMusic"));
        TPowerPoint* ppt = para->lpPowerPoint;
        buildMusic = QString::fromStdU16String(
            std::u16string(ppt->lpSlideList->ppItems[ppt->nCurSlide]->lpBuildList->ppItems[0]->szAudioFile));
        WriteScreen(d, "play-mode-manual-changed");
        const auto& kept = f.form->project().presentations[0].buildMusic;
        keptBuildMusic = kept.size() == 1 && kept[0].file == tone && kept[0].build == 0;
        click(button(d, "deleteBuildMusic"));
        keptAfterDelete = int(f.form->project().presentations[0].buildMusic.size());
        deleted = ppt->lpSlideList->ppItems[ppt->nCurSlide]->lpBuildList->ppItems[0]->szAudioFile[0] == 0;
        click(button(d, "exit"));
    });
    click(button(f.w(), "configureManual"));
    QCOMPARE(buildMusic, tone);
    QVERIFY(deleted);
    QVERIFY(keptBuildMusic);
    QCOMPARE(keptAfterDelete, 0);
    QVERIFY(f.form->isVisible());
}

// The show rehearsed full screen, a build at a time with the play bar's button; the times kept
// become the builds' durations, in the engine and in the project.
void DialogsTest::playModeRehearsalKeepsItsTimes() {
    TRendorix rendorix(g_engine->engine());
    QVERIFY(rendorix.valid());
    Fixture f(&rendorix);
    BoxAnswerer answerer; // the engine's own question: keep the new timings? Yes
    f.toPlayModePage({testDeck("testPPT.ppsx")});
    if (QTest::currentTestFailed())
        return;
    tagParameter* para = g_engine->engine().GetParameter();
    int steps = 0;
    bool cancelledStaysInPreview = false, shownAgain = false, narrationGreyed = false;
    whenShown<QDialog>([&](QDialog* d) {
        QVERIFY(button(d, "fullScreen")->isEnabled());
        // Cancelled options: nothing is played.
        whenShown<QDialog>([&](QDialog* o) { click(button(o, "cancel")); });
        click(button(d, "fullScreen"));
        cancelledStaysInPreview = d->isVisible() && !engineIsFullScreen();
        whenShown<QDialog>([&](QDialog* o) {
            // This process has no sound server, hence no microphone: narration is greyed.
            narrationGreyed = !o->findChild<QRadioButton*>("recordNarration")->isEnabled();
            click(o->findChild<QRadioButton*>("rehearseTimings"));
            click(button(o, "ok"));
        });
        click(button(d, "fullScreen"));
        // Each build stays a little while, then the play bar's button moves on.
        steps = stepThroughShow(d, [](int) { return 400; });
        shownAgain = d->isVisible();
        WriteScreen(d, "play-mode-after-rehearsal");
        click(button(d, "exit"));
    });
    click(button(f.w(), "configureAuto"));
    QVERIFY(cancelledStaysInPreview);
    QVERIFY(narrationGreyed);
    QVERIFY(shownAgain);
    TPowerPoint* ppt = para->lpPowerPointList->ppItems[0];
    QCOMPARE(steps, ppt->lpSlideList->nCount); // one build a slide in this deck
    QVERIFY2(answerer.texts.size() == 1, qPrintable(answerer.texts.join(" | ")));
    const auto& times = f.form->project().presentations[0].buildTimes;
    QCOMPARE(int(times.size()), steps);
    for (int s = 0; s < ppt->lpSlideList->nCount; ++s) {
        const TBuild& build = *ppt->lpSlideList->ppItems[s]->lpBuildList->ppItems[0];
        QVERIFY2(build.nRehearsed >= 10, qPrintable(QString::number(build.nRehearsed))); // 400 ms at least
        QCOMPARE(build.nPlay, build.nRehearsed);
        QCOMPARE(times[size_t(s)].milliseconds,
                 int32_t(TRendorix::FramesToMilliseconds(build.nPlay, para->fDelay)));
    }
}

// Narration while the show is rehearsed: first without a microphone (the user is told, nothing
// plays), then with one that hears a tone; kept, each build's take is its sound and the whole
// narration the presentation's music, in the engine, the entry and a saved project.
void DialogsTest::playModeNarrationIsKept() {
    PrivateSoundServer sound; // before anything in this process uses sound
    QVERIFY2(sound.start(), "the private sound server (pulseaudio) did not start");
    TRendorix rendorix(g_engine->engine());
    QVERIFY(rendorix.valid());
    Fixture f(&rendorix);
    BoxAnswerer answerer; // the engine's own question: keep the narration? Yes
    const QString tone = writeTone(f.dir.filePath("voice.wav"), 120); // outlasts the capture and the session
    f.toPlayModePage({testDeck("testPPT.ppsx")});
    if (QTest::currentTestFailed())
        return;
    const EngineBinding& e = g_engine->engine();
    tagParameter* para = e.GetParameter();
    const QString noDevice = QStringLiteral(
        "No recording device was found, so no narration can be recorded. Connect a microphone or turn "
        "it on in the sound settings, then try again.");
    int steps = 0;
    bool toolsOffWithoutNarration = false, toolsTried = false, greyedWithoutDevice = false;
    bool toldWithoutDevice = false, stayedWithoutDevice = false, deviceSeen = false, shownAgain = false;
    QStringList musicShown;
    whenShown<QDialog>([&](QDialog* d) {
        // Without a microphone the narration is greyed and says why.
        whenShown<QDialog>([&](QDialog* o) {
            auto* choice = o->findChild<QRadioButton*>("recordNarration");
            greyedWithoutDevice = !choice->isEnabled() && choice->text().contains(Strings().noMicrophone);
            WriteScreen(o, "play-option-no-microphone");
            click(button(o, "cancel"));
        });
        click(button(d, "fullScreen"));
        stayedWithoutDevice = d->isVisible() && !engineIsFullScreen();
        auto narrate = [&] {
            whenShown<QDialog>([&](QDialog* o) {
                auto* choice = o->findChild<QRadioButton*>("recordNarration");
                QVERIFY(choice->isEnabled());
                toolsOffWithoutNarration = !button(o, "setRecordDevice")->isEnabled() &&
                                           !button(o, "adjustRecordVolume")->isEnabled();
                click(choice);
                WriteScreen(o, "play-option-narration");
                if (!toolsTried) {
                    // The desktop's tools, on a computer that has none of them.
                    toolsTried = true;
                    clickRecordingTools(o, f.dir.filePath("no-programs"));
                }
                click(button(o, "ok"));
            });
            click(button(d, "fullScreen"));
        };
        QVERIFY(sound.addMicrophone());
        QTRY_VERIFY_WITH_TIMEOUT(e.GetRecordDeviceCount() > 0, 10000);
        deviceSeen = true;
        // The microphone gone again between the choice and the show: the user is told, nothing plays.
        whenShown<QDialog>([&](QDialog* o) {
            click(o->findChild<QRadioButton*>("recordNarration"));
            QVERIFY(PrivateSoundServer::pactl({"unload-module", "module-remap-source"}));
            QTRY_VERIFY_WITH_TIMEOUT(e.GetRecordDeviceCount() == 0, 10000);
            click(button(o, "ok"));
        });
        click(button(d, "fullScreen"));
        toldWithoutDevice = f.script.texts.contains(noDevice);
        stayedWithoutDevice = stayedWithoutDevice && d->isVisible() && !engineIsFullScreen();
        QVERIFY(sound.addMicrophone());
        QTRY_VERIFY_WITH_TIMEOUT(e.GetRecordDeviceCount() > 0, 10000);
        QVERIFY(sound.play(tone));
        QTest::qWait(500); // the tone reaches the sink
        narrate();
        // The sink's monitor is slow to deliver a new stream's first sound: the first build stays
        // longer, so that every build is heard.
        steps = stepThroughShow(d, [](int step) { return step == 0 ? 2500 : 1200; });
        shownAgain = d->isVisible();
        auto* music = d->findChild<QTreeWidget*>("musicList");
        for (int i = 0; i < music->topLevelItemCount(); ++i)
            musicShown << music->topLevelItem(i)->text(1);
        WriteScreen(d, "play-mode-after-narration");
        click(button(d, "exit"));
    });
    click(button(f.w(), "configureAuto"));
    QVERIFY(greyedWithoutDevice);
    QVERIFY(toolsOffWithoutNarration);
    QVERIFY2(toldNoRecordingTools(f.script.texts), qPrintable(f.script.texts.join(" | ")));
    QVERIFY(toldWithoutDevice);
    QVERIFY(stayedWithoutDevice);
    QVERIFY(deviceSeen);
    QVERIFY(shownAgain);
    QVERIFY2(answerer.texts.size() == 1, qPrintable(answerer.texts.join(" | "))); // the question alone

    TPowerPoint* ppt = para->lpPowerPointList->ppItems[0];
    QCOMPARE(steps, ppt->lpSlideList->nCount); // one build a slide in this deck
    const TPPTMenu& entry = f.form->project().presentations[0];
    // The narration replaces the automatic play's music, which hears each build's take instead.
    QVERIFY(entry.music.isEmpty());
    QVERIFY(musicShown.isEmpty());
    QCOMPARE(QString::fromStdU16String(std::u16string(ppt->szMusicFiles[0])), QString());
    // Each build's take is its sound, as long as the build and with the voice in it, under a
    // name of its own.
    QCOMPARE(int(entry.buildMusic.size()), steps);
    QCOMPARE(int(entry.buildTimes.size()), steps);
    for (const TBuildMusic& m : entry.buildMusic) {
        const TBuild& build = *ppt->lpSlideList->ppItems[m.slide]->lpBuildList->ppItems[m.build];
        QCOMPARE(QString::fromStdU16String(std::u16string(build.szAudioFile)), m.file);
        QVERIFY2(QFileInfo(m.file).fileName().startsWith("narration-"), qPrintable(m.file));
        const auto ms = sonavex::audioFileLengthMs(QFile::encodeName(m.file).toStdString());
        QVERIFY2(ms, qPrintable(m.file));
        QVERIFY(std::abs(int64_t(*ms) - TRendorix::FramesToMilliseconds(build.nPlay, para->fDelay)) <= 50);
        QVERIFY2(heardSamples(m.file) > 1000, qPrintable(m.file));
    }
    // No file keeps the engine's own names, which another session may write over.
    QCOMPARE(QDir(f.form->project().workFolder).entryList({"record*.wav"}), QStringList());

    // A saved and reopened project has the narration, and a conversion puts it back.
    QVERIFY(savedAndReopened(*f.form, f.dir.filePath("narrated.hv2"), [&](const TWizardProject& reopened) {
        const TPPTMenu& again = reopened.presentations[0];
        QCOMPARE(again.music, entry.music);
        QCOMPARE(again.buildMusic, entry.buildMusic);
        QCOMPARE(again.buildTimes, entry.buildTimes);
        TBuild& build = *ppt->lpSlideList->ppItems[0]->lpBuildList->ppItems[0];
        build.szAudioFile[0] = 0;
        setup::applyBuildMusic(*ppt, again.buildMusic);
        QCOMPARE(QString::fromStdU16String(std::u16string(build.szAudioFile)), again.buildMusic[0].file);
    }));
}

// A build's music recorded in manual play: the microphone chosen from the list, two seconds
// recorded, a second paused, another second recorded; the recording is the build's music, in the
// engine, the entry and the project. Leaving while recording asks, and No records on.
void DialogsTest::playModeRecordsBuildMusic() {
    PrivateSoundServer sound; // before anything in this process uses sound
    QVERIFY2(sound.start(), "the private sound server (pulseaudio) did not start");
    QVERIFY(sound.addMicrophone());
    TRendorix rendorix(g_engine->engine());
    QVERIFY(rendorix.valid());
    Fixture f(&rendorix);
    const QString stopQuestion =
        QStringLiteral("Do you really want to stop recording the background music of the current build?");
    int asked = 0;
    f.script.answer = [&](const QString& text, QMessageBox::StandardButtons) {
        // The first time the speaker goes on recording, the second time the recording ends.
        if (text == stopQuestion)
            return ++asked == 1 ? QMessageBox::No : QMessageBox::Yes;
        return QMessageBox::NoButton;
    };
    // Long enough to outlast the deck's capture and both recordings on a busy machine.
    QVERIFY(sound.play(writeTone(f.dir.filePath("voice.wav"), 120)));
    f.toPlayModePage({testDeck("testPPT.ppsx")});
    if (QTest::currentTestFailed())
        return;
    tagParameter* para = g_engine->engine().GetParameter();
    QStringList devices;
    QString title, recorded, total, rowText, secondTotal;
    bool movesOff = false, stillRecording = false, okOffBeforeRecording = false;
    std::optional<int64_t> firstMs;
    whenShown<QDialog>([&](QDialog* d) {
        auto* builds = d->findChild<QTreeWidget*>("buildList");
        QTRY_VERIFY(builds->topLevelItemCount() > 0);
        builds->setCurrentItem(builds->topLevelItem(0));
        whenShown<QDialog>([&](QDialog* r) {
            title = r->findChild<QLabel*>("recordTitle")->text();
            movesOff = !button(r, "previousBuild")->isEnabled() && !button(r, "nextBuild")->isEnabled();
            okOffBeforeRecording = !button(r, "ok")->isEnabled();
            auto* list = r->findChild<QComboBox*>("recordDevices");
            for (int i = 0; i < list->count(); ++i)
                devices << list->itemText(i);
            // The microphone by name, chosen with the keyboard.
            list->setFocus();
            while (list->currentText() != "Microphone" && list->currentIndex() < list->count() - 1)
                QTest::keyClick(list, Qt::Key_Down);
            clickRecordingTools(r, f.dir.filePath("no-programs"));
            click(button(r, "record"));
            QTest::qWait(2000);
            click(button(r, "pauseRecord"));
            QTest::qWait(1000);
            click(button(r, "pauseRecord"));
            QTest::qWait(1000);
            WriteScreen(r, "record-music-recording");
            click(button(r, "ok")); // asked: No, the recording goes on
            stillRecording = r->isVisible() && button(r, "stopRecord")->isEnabled();
            click(button(r, "stopRecord"));
            recorded = r->findChild<QLabel*>("recordFile")->text();
            total = r->findChild<QLabel*>("recordTotal")->text();
            firstMs = sonavex::audioFileLengthMs(QFile::encodeName(recorded).toStdString());
            // Recorded again, then OK: asked, Yes; the recording ends and is kept.
            click(button(r, "record"));
            QTest::qWait(2500);
            click(button(r, "ok"));
        });
        click(button(d, "recordBuildMusic"));
        rowText = builds->topLevelItem(0)->text(1);
        WriteScreen(d, "play-mode-manual-recorded");
        click(button(d, "exit"));
    });
    click(button(f.w(), "configureManual"));
    QCOMPARE(title, QStringLiteral("Record Background Music of Build 1:"));
    QVERIFY(movesOff); // one build a slide in this deck
    QVERIFY(okOffBeforeRecording);
    QVERIFY2(devices.contains("Microphone"), qPrintable(devices.join(" | ")));
    QVERIFY2(toldNoRecordingTools(f.script.texts), qPrintable(f.script.texts.join(" | ")));
    QCOMPARE(asked, 2);
    QVERIFY(stillRecording);
    QVERIFY2(QFileInfo(recorded).fileName().startsWith("P0-S000-B000-"), qPrintable(recorded));
    // About three seconds: the second paused is not in it (the sink's monitor may be late to start).
    QVERIFY(firstMs);
    QVERIFY2(*firstMs >= 2000 && *firstMs <= 4300, qPrintable(QString::number(*firstMs)));
    QVERIFY(total == "00:00:02" || total == "00:00:03" || total == "00:00:04");
    // The second recording of the same build is what the build keeps.
    TPowerPoint* ppt = para->lpPowerPointList->ppItems[0];
    const TBuild& build = *ppt->lpSlideList->ppItems[0]->lpBuildList->ppItems[0];
    const QString kept = QString::fromStdU16String(std::u16string(build.szAudioFile));
    QCOMPARE(rowText, kept);
    QVERIFY(QFileInfo(kept).isFile());
    QVERIFY(heardSamples(kept) > 1000);
    QVERIFY(build.nAudioLength > 0);
    const auto& music = f.form->project().presentations[0].buildMusic;
    QCOMPARE(int(music.size()), 1);
    QCOMPARE(music[0].file, kept);
    QVERIFY(savedAndReopened(*f.form, f.dir.filePath("recorded.hv2"), [&](const TWizardProject& reopened) {
        QCOMPARE(reopened.presentations[0].buildMusic, music);
    }));
}

// Every dialog, opened as a person opens it, on the 1366x768 screen: its frame lies on the screen,
// its buttons below its body are in it, and no button is narrower than its text. CTest runs it at
// 1.0 and at 1.5 scale (QT_SCALE_FACTOR); with HALVORAN_WRITE_SCREENS each dialog is kept as a PNG.
void DialogsTest::everyDialogFitsTheScreen() {
    TRendorix rendorix(g_engine->engine());
    QVERIFY(rendorix.valid());
    Fixture f(&rendorix);
    QStringList faults;
    QStringList opened;
    auto look = [&](QDialog* d, std::initializer_list<const char*> fixed) {
        opened << d->objectName();
        faults << unfitDialog(d, fixed);
    };
    auto onShown = [](const char* name, std::function<void(QDialog*)> act) { whenShown<QDialog>(act, name); };
    f.toTvPage(false);
    PlaceStepButtons(f.settings->values(), false);
    onShown("configLayout", [&](QDialog* d) {
        look(d, {"ok", "cancel", "help"});
        click(button(d, "cancel"));
    });
    click(button(f.w(), "customizeLayout"));
    QVERIFY(pressNext(*f.form));
    f.pickedDecks = {testDeck("testPPT.ppsx"), sampleDeck()}; // two: a main menu
    click(button(f.w(), "addDeck"));
    auto* decks = f.get<QTreeWidget>("deckList");
    decks->setCurrentItem(decks->topLevelItem(0));
    for (const char* menu : {"fileMenu", "mainMenu"}) {
        onShown("configMenu", [&](QDialog* d) {
            look(d, {"ok", "cancel", "previousFile", "nextFile"});
            click(button(d, "cancel"));
        });
        click(button(f.w(), menu));
    }
    QVERIFY(pressNext(*f.form));
    onShown("configPlayMode", [&](QDialog* d) {
        look(d, {"help", "exit"});
        onShown("playOption", [&](QDialog* o) {
            look(o, {"ok", "cancel"});
            click(button(o, "cancel"));
        });
        click(button(d, "fullScreen"));
        click(button(d, "exit"));
    });
    click(button(f.w(), "configureAuto"));
    onShown("configPlayMode", [&](QDialog* d) {
        look(d, {"help", "exit"});
        auto* builds = d->findChild<QTreeWidget*>("buildList");
        QTRY_VERIFY(builds->topLevelItemCount() > 0);
        builds->setCurrentItem(builds->topLevelItem(0));
        onShown("recordMusic", [&](QDialog* r) {
            look(r, {"ok", "cancel", "previousBuild", "nextBuild"});
            click(button(r, "cancel"));
        });
        click(button(d, "recordBuildMusic"));
        click(button(d, "exit"));
    });
    click(button(f.w(), "configureManual"));

    // The small dialogs, as the pages open them.
    {
        RenameMpegDialog rename(f.w(), QStringLiteral("Quarterly review of the northern sales region.mpeg"));
        rename.show();
        QTest::qWait(100);
        look(&rename, {});
    }
    {
        ImportMediaDialog import(f.w(), ImportMediaDialog::File, f.dir.filePath("a long piece of music.mp3"));
        QTest::qWait(100);
        look(&import, {});
    }
    {
        BusyDialog busy(f.w(), Strings().getBurnersCaption, Strings().gettingBurners, "getBurners", 1, 10);
        QTest::qWait(100);
        look(&busy, {});
    }
    QTimer::singleShot(300, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            look(box, {});
            box->accept();
        }
    });
    ShowMessage(f.w(), QMessageBox::Question, QStringLiteral("Halvoran 2.0"), Strings().unsavedChanges,
                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);

    QCOMPARE(opened, (QStringList{"configLayout", "configMenu", "configMenu", "configPlayMode", "playOption",
                                  "configPlayMode", "recordMusic", "renameMpeg", "importMedia", "getBurners",
                                  "message"}));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
}

// The video layout with the user's own first slide, the picture the engine exported when it
// captured the deck: the preview shows it rather than the stock slide, a legend names the three
// frames, the colour shows as a swatch, and the button templates, in the menu dialog too, are
// named as their pictures are.
void DialogsTest::layoutPreviewsTheUsersFirstSlide() {
    TRendorix rendorix(g_engine->engine());
    QVERIFY(rendorix.valid());
    Fixture f(&rendorix);
    QCOMPARE(FirstSlidePicture(&rendorix, 0), QString()); // nothing captured yet
    f.toTvPage(false);
    PlaceStepButtons(f.settings->values(), false);
    QVERIFY(pressNext(*f.form));
    f.pickedDecks = {testDeck("testPPT.ppsx")};
    click(button(f.w(), "addDeck"));
    auto* decks = f.get<QTreeWidget>("deckList");
    decks->setCurrentItem(decks->topLevelItem(0));
    QStringList menuButtonNames;
    whenShown<QDialog>(
        [&](QDialog* d) {
            menuButtonNames = templateNames(d);
            click(button(d, "cancel"));
        },
        "configMenu");
    click(button(f.w(), "fileMenu"));
    auto shippedNames = [](const char* folder) {
        QStringList names;
        for (const QFileInfo& file :
             QDir(QDir(shipped()).filePath(folder)).entryInfoList({"*.bmp"}, QDir::Files, QDir::Name))
            names << file.completeBaseName();
        return names;
    };
    QVERIFY(!shippedNames("MenuButtonTemplate").isEmpty());
    QCOMPARE(menuButtonNames, shippedNames("MenuButtonTemplate"));

    QVERIFY(pressNext(*f.form));
    whenShown<QDialog>([&](QDialog* d) { click(button(d, "exit")); }, "configPlayMode");
    click(button(f.w(), "configureAuto")); // the deck is captured first
    const QString slide = FirstSlidePicture(&rendorix, 0);
    QVERIFY2(QFileInfo(slide).isFile(), qPrintable(slide));

    // Back on the TV page, as a reopened project shows it, the layout dialog opened from there.
    TSettingsValues& v = f.settings->values();
    v.slidePercent = 100; // the slide fills the frame
    v.borderBackground.clear();
    const QColor colour(0x20, 0x60, 0xA0);
    v.borderBackgroundColor = ColorRefOf(colour);
    f.form->buttonBar()->ShowPage(pgTvSet);
    double toSlide = -1, toStock = -1;
    bool ownTitle = false, swatchShown = false;
    QStringList legend, stepButtonNames;
    whenShown<QDialog>(
        [&](QDialog* d) {
            WriteScreen(d, "video-layout-own-slide");
            // The preview against the slide and against the stock picture, both small, where the
            // frames' thin outlines count for little.
            const QSize small(48, 36);
            const QImage shown = d->findChild<QWidget*>("layoutPreview")
                                     ->grab()
                                     .toImage()
                                     .scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            auto distance = [&](const QImage& picture) {
                const QImage a = picture.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                double sum = 0;
                for (int y = 0; y < small.height(); ++y)
                    for (int x = 0; x < small.width(); ++x) {
                        const QColor p = a.pixelColor(x, y), q = shown.pixelColor(x, y);
                        sum += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) +
                               std::abs(p.blue() - q.blue());
                    }
                return sum / (3.0 * small.width() * small.height());
            };
            toSlide = distance(QImage(slide));
            toStock = distance(QImage(QDir(shipped()).filePath("frameFront.bmp")));
            ownTitle = d->findChild<QWidget*>("previewOwnSlide") != nullptr;
            for (const char* name : {"legendFull", "legendAction", "legendSafe"})
                if (auto* label = d->findChild<QLabel*>(name); label && label->isVisible())
                    legend << label->text().section(':', 0, 0);
            auto* colourButton = d->findChild<QPushButton*>("colourButton");
            const QImage swatch = colourButton->icon().pixmap(colourButton->iconSize()).toImage();
            swatchShown = colourButton->text().isEmpty() &&
                          swatch.pixelColor(swatch.width() / 2, swatch.height() / 2) == colour;
            stepButtonNames = templateNames(d);
            click(button(d, "cancel"));
        },
        "configLayout");
    click(button(f.w(), "customizeLayout"));
    QVERIFY2(
        toSlide >= 0 && toSlide < 12 && toStock > 3 * toSlide,
        qPrintable(QStringLiteral("%1 from the slide, %2 from the stock picture").arg(toSlide).arg(toStock)));
    QVERIFY(ownTitle);
    QCOMPARE(legend, (QStringList{"Full", "Action", "Safe"}));
    QVERIFY(swatchShown);
    QVERIFY(!shippedNames("ButtonTemplate").isEmpty());
    QCOMPARE(stepButtonNames, shippedNames("ButtonTemplate"));
}

// Music is converted when it is chosen, as the run would convert it: a build's music into its own
// wave file as it is picked, the automatic-play list joined as the dialog closes; each file is
// 48 kHz and as long as its music (read by ffprobe).
void DialogsTest::playModeMusicIsConvertedWhenChosen() {
    TRendorix rendorix(g_engine->engine());
    QVERIFY(rendorix.valid());
    Fixture f(&rendorix);
    const QString one = writeTone(f.dir.filePath("one.wav"), 1),
                  two = writeTone(f.dir.filePath("two.wav"), 2);
    f.toTvPage(false);
    PlaceStepButtons(f.settings->values(), false);
    QVERIFY(pressNext(*f.form));
    f.pickedDecks = {testDeck("testPPT.ppsx")};
    click(button(f.w(), "addDeck"));
    QVERIFY(pressNext(*f.form));
    QCOMPARE(f.form->currentPage(), int(pgSlideCfg));
    tagParameter* para = g_engine->engine().GetParameter();
    const QString work = f.form->project().workFolder;
    const auto probe = [](const QString& file) {
        QProcess p;
        p.start("ffprobe", {"-v", "error", "-show_entries", "stream=sample_rate:format=duration", "-of",
                            "csv=p=0", file});
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput()).simplified();
    };

    QString buildWave;
    f.pickedFile = one;
    whenShown<QDialog>([&](QDialog* d) {
        auto* builds = d->findChild<QTreeWidget*>("buildList");
        QTRY_VERIFY(builds->topLevelItemCount() > 0);
        builds->setCurrentItem(builds->topLevelItem(0));
        click(button(d, "selectBuildMusic"));
        TPowerPoint* ppt = para->lpPowerPoint;
        const TBuild* build = ppt->lpSlideList->ppItems[ppt->nCurSlide]->lpBuildList->ppItems[0];
        buildWave = QString::fromStdU16String(std::u16string(build->szAudioTempFile));
        QCOMPARE(buildWave, setup::manualMusicName(work, 0, ppt->nCurSlide, 0));
        QVERIFY(std::abs(build->nAudioLength - 1000) < 50);
        click(button(d, "exit"));
    });
    click(button(f.w(), "configureManual"));
    QVERIFY(QFileInfo(buildWave).isFile());
    QVERIFY2(probe(buildWave).startsWith("48000 1.0"), qPrintable(probe(buildWave)));

    whenShown<QDialog>([&](QDialog* d) {
        f.pickedDecks = {one, two};
        click(button(d, "addMusic"));
        click(button(d, "exit"));
    });
    click(button(f.w(), "configureAuto"));
    TPowerPoint* ppt = para->lpPowerPointList->ppItems[0];
    const QString joined = QString::fromStdU16String(std::u16string(ppt->szAudioFile));
    QCOMPARE(joined, setup::linkedMusicName(work, 0));
    QVERIFY(QFileInfo(joined).isFile());
    QVERIFY2(probe(joined).startsWith("48000 3.0"), qPrintable(probe(joined)));
    QVERIFY(std::abs(ppt->nAudioLength - 3000) < 50);
}

int main(int argc, char** argv) {
    PrivateDisplay display;
    QTemporaryDir home;
    // The smallest screen the wizard is made for.
    if (!enterFreshSession(display, home.path(), QStringLiteral("1366x768")))
        return 1;
    QApplication app(argc, argv);
    setup::EngineSession engine;
    if (engine.start(Strings().engineHints) != setup::EngineStart::Ready) {
        std::fprintf(stderr, "the engine did not start\n");
        return 1;
    }
    g_engine = &engine;
    DialogsTest test;
    const int status = QTest::qExec(&test, argc, argv);
    g_engine = nullptr;
    return status;
}

#include "DialogsTest.moc"
