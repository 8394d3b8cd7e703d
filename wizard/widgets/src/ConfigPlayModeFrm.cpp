/*
 * Runs the dialog that sets up the automatic or manual play of one presentation, with the engine's
 * slide viewer and playback window inside it, and a smaller dialog that picks the kind of
 * full-screen show. Edits go both to the engine's records, from which the lists are filled, and to
 * the presentation's project entry. Automatic play has one music list, joined into a single file
 * on closing; manual play has one sound per build. The dialog's handlers replace three engine
 * events until the destructor restores them. m_player (1 playing, 3 paused, 4 idle) governs the
 * music buttons, so updateButtons must follow its changes.
 */
#include "halvoran/widgets/ConfigPlayModeFrm.h"

#include "halvoran/setup/RecordText.h"
#include "halvoran/widgets/CommonHelpers.h"
#include "halvoran/widgets/Dialogs.h"
#include "halvoran/widgets/RecordMusicFrm.h"
#include "halvoran/widgets/RendorixDll.h"
#include "halvoran/widgets/ScreenWriter.h"
#include "halvoran/widgets/StringTable.h"
#include "halvoran/widgets/WizardLog.h"
#include "rendorix/ViewerEvent.h"
#include "sonavex/AudioJoin.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace halvoran::widgets {

namespace {

constexpr char kModule[] = "PLAYMODE";
constexpr int kViewerWidth = 190;

// Hours are not padded and not limited to two digits; the other parts are padded with zeros.
// 3723045 ms gives 1 hour, 2 minutes, 3 seconds and 45 ms, shown as "1:02:03.045".
QString lengthText(int64_t ms) {
    return QString::asprintf("%d:%.2d:%.2d.%.3d", int(ms / 3600000), int(ms / 60000 % 60),
                             int(ms / 1000 % 60), int(ms % 1000));
}

// Builds a flat, read-only list. Column 0 holds the running number and takes the width of its
// contents; the other columns are left to the caller. The name is the Qt object name, not a
// visible text.
QTreeWidget* listOf(const QStringList& columns, const char* name) {
    auto* list = new QTreeWidget;
    list->setObjectName(name);
    list->setHeaderLabels(columns);
    list->setRootIsDecorated(false);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    return list;
}

} // namespace

// The three radio buttons share one parent, so Qt keeps them exclusive, and the first is checked
// from the start. The dialog only collects the choice: the caller reads it with mode() after
// exec() has returned Accepted.
TPlayOptionForm::TPlayOptionForm(QWidget* parent, const EngineBinding& engine,
                                 std::function<void(const QString&)> warn)
    : QDialog(parent) {
    setObjectName("playOption");
    setWindowTitle(QStringLiteral("Slide Show in Full Screen"));
    m_show = new QRadioButton(QStringLiteral("Slide Show in &Full Screen"));
    m_show->setObjectName("showFullScreen");
    m_show->setChecked(true);
    m_rehearse = new QRadioButton(QStringLiteral("Slide Show and Rehearse &Timings"));
    m_rehearse->setObjectName("rehearseTimings");
    m_narrate = new QRadioButton(QStringLiteral("Slide Show, &Record Narration and Rehearse Timings"));
    m_narrate->setObjectName("recordNarration");
    // The desktop's own tools choose the microphone and its level.
    const auto [device, volume] = MakeRecordingTools(this, engine, std::move(warn));
    // The device and volume buttons follow the narration choice. They start disabled because
    // toggled is not sent for a button that is unchecked from the beginning.
    for (QPushButton* b : {device, volume}) {
        b->setEnabled(false);
        connect(m_narrate, &QRadioButton::toggled, b, &QPushButton::setEnabled);
    }
    // The reason text is empty when at least one recording device exists; otherwise it is the
    // no-microphone text. playFullScreen counts the devices again, since one can be unplugged
    // while this dialog is open.
    SetChoiceAvailable(m_narrate, m_narrate->text(),
                       engine.GetRecordDeviceCount() > 0 ? QString() : Strings().noMicrophone);
    const auto [ok, cancel] = MakeOkCancel(this);
    auto* tools = new QHBoxLayout;
    tools->addSpacing(20);
    tools->addWidget(device);
    tools->addWidget(volume);
    tools->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* box = new QVBoxLayout;
    for (QRadioButton* r : {m_show, m_rehearse, m_narrate})
        box->addWidget(r);
    box->addLayout(tools);
    box->addSpacing(8);
    SetScrollingBody(this, box, buttons);
    // The zero timer runs from the event loop, after the constructor has returned. With the dialog
    // as context object, the call is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, this, [this] { WriteScreen(this, "play-option"); });
}

// Full-screen play without rehearsal is the fallback: it is returned when neither of the other two
// buttons is checked.
int TPlayOptionForm::mode() const {
    return m_narrate->isChecked()    ? RENDORIX_PLAY_NARRATE
           : m_rehearse->isChecked() ? RENDORIX_PLAY_REHEARSE
                                     : RENDORIX_PLAY_AUTOMATIC;
}

// The presentation number is an index into project.presentations and must be valid, as it is used
// without a check. Project, engine and hooks must outlive the dialog: the button handlers and the
// destructor go on using them. Which widgets exist depends on the mode, so code that touches
// m_music or the build music buttons has to look at m_automatic first.
TConfigPlayModeForm::TConfigPlayModeForm(QWidget* parent, TWizardProject& project, int presentation,
                                         bool automatic, TRendorix& engine, const FormHooks& hooks,
                                         const QString& helpFolder)
    : QDialog(parent), m_project(project), m_index(presentation), m_automatic(automatic), m_engine(engine),
      m_hooks(hooks), m_helpFolder(helpFolder) {
    setObjectName("configPlayMode");
    Log(kLogInfo, kModule, QStringLiteral("BEGIN ConfigMe"));
    const QString name = QFileInfo(project.presentations[size_t(presentation)].fileName).fileName();
    setWindowTitle(automatic ? QStringLiteral("Configure Automatic Play of \"%1\"").arg(name)
                             : QStringLiteral("Configure Manual Play of \"%1\"").arg(name));
    // Without engine parameters the preview takes the 4:3 shape.
    const bool wide = engine.EngineParams && engine.EngineParams->nAspect == RENDORIX_ASPECT_16_9;

    m_viewerPanel = new QWidget;
    m_viewerPanel->setObjectName("viewerPanel");
    m_viewerPanel->setFixedWidth(kViewerWidth);
    // The panel's resize and the viewer's messages arrive in eventFilter, so the filter is
    // installed before the viewer is created in this panel.
    m_viewerPanel->installEventFilter(this);
    m_previewPanel = new QWidget;
    m_previewPanel->setObjectName("previewPanel");
    // The width is fixed at 480, so the height carries the aspect: 480 x 9 / 16 = 270 for wide
    // slides and 480 x 3 / 4 = 360 for the rest.
    m_previewPanel->setFixedSize(480, wide ? 270 : 360);
    m_slideLabel = new QLabel;
    m_slideLabel->setObjectName("slideLabel");
    auto navButton = [this](QStyle::StandardPixmap icon, const char* name, const QString& tip) {
        auto* b = new QPushButton(style()->standardIcon(icon), QString());
        b->setObjectName(name);
        b->setToolTip(tip);
        return b;
    };
    m_first = navButton(QStyle::SP_MediaSkipBackward, "firstSlide", QStringLiteral("First Slide"));
    m_previous = navButton(QStyle::SP_MediaSeekBackward, "previousSlide", QStringLiteral("Previous Slide"));
    m_playSlide = navButton(QStyle::SP_MediaPlay, "playSlide", QStringLiteral("Play/Stop the Current Slide"));
    m_next = navButton(QStyle::SP_MediaSeekForward, "nextSlide", QStringLiteral("Next Slide"));
    m_last = navButton(QStyle::SP_MediaSkipForward, "lastSlide", QStringLiteral("Last Slide"));
    const EngineBinding& e = m_engine.engine();
    connect(m_first, &QPushButton::clicked, this, [&e] { e.GotoSlide(0); });
    // The current slide is read at the time of the click, not when the handler is connected. There
    // is no range check here: slideChanged disables these buttons at the first and the last slide.
    connect(m_previous, &QPushButton::clicked, this, [this, &e] { e.GotoSlide(ppt()->nCurSlide - 1); });
    connect(m_next, &QPushButton::clicked, this, [this, &e] { e.GotoSlide(ppt()->nCurSlide + 1); });
    connect(m_last, &QPushButton::clicked, this, [this, &e] { e.GotoSlide(ppt()->lpSlideList->nCount - 1); });
    connect(m_playSlide, &QPushButton::clicked, this, [this, &e] {
        // The button's "playing" property is the only record of whether the slide plays. It is set
        // only when the engine reports a successful start. The stop branch leaves it alone; the
        // OnSlidePlayEnd handler and slideChanged put the property and the icon back.
        if (m_playSlide->property("playing").toBool()) {
            e.StopSlide();
        } else if (e.PlaySlide()) {
            m_playSlide->setProperty("playing", true);
            m_playSlide->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
        }
    });
    m_fullScreen = new QPushButton(QStringLiteral("Play in Full Screen"));
    m_fullScreen->setObjectName("fullScreen");
    m_fullScreen->setIcon(style()->standardIcon(QStyle::SP_TitleBarMaxButton));
    connect(m_fullScreen, &QPushButton::clicked, this, [this] { playFullScreen(); });
    auto* nav = new QHBoxLayout;
    for (QPushButton* b : {m_first, m_previous, m_playSlide, m_next, m_last})
        nav->addWidget(b);
    nav->addStretch(1);
    nav->addWidget(m_fullScreen);

    // The mode's panel.
    auto* panel = new QGroupBox(
        automatic
            ? QStringLiteral(
                  "Select background music, and change the duration of each build of the selected slide:")
            : QStringLiteral("Music for each build of the selected slide in manual play:"));
    panel->setObjectName(automatic ? "autoPanel" : "manualPanel");
    auto* grid = new QGridLayout(panel);
    // Columns differ by mode, but column 1 holds the file path in both the automatic music list
    // and the manual build list, and playMusic relies on that. In the automatic build list column
    // 1 is the duration.
    if (automatic) {
        m_music = listOf(
            {QStringLiteral("No."), QStringLiteral("Background Music File Name"), QStringLiteral("Length")},
            "musicList");
        m_music->setTextElideMode(Qt::ElideMiddle);
        // The path column takes the spare width instead of the last one, so that long paths get
        // the room and the length stays narrow.
        m_music->header()->setStretchLastSection(false);
        m_music->header()->setSectionResizeMode(1, QHeaderView::Stretch);
        m_music->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
        m_builds = listOf({QStringLiteral("Build No."), QStringLiteral("Duration")}, "buildList");
        m_builds->setMinimumWidth(200);
        m_addMusic = new QPushButton(QStringLiteral("&Add..."));
        m_addMusic->setObjectName("addMusic");
        m_deleteMusic = new QPushButton(QStringLiteral("&Delete"));
        m_deleteMusic->setObjectName("deleteMusic");
        m_up = new QPushButton(QStringLiteral("&Up"));
        m_up->setObjectName("musicUp");
        m_down = new QPushButton(QStringLiteral("Do&wn"));
        m_down->setObjectName("musicDown");
        m_longer = new QPushButton(QStringLiteral("+ 1 s"));
        m_longer->setObjectName("increaseDuration");
        m_longer->setToolTip(QStringLiteral("Increase the selected build's duration"));
        m_shorter = new QPushButton(QStringLiteral("- 1 s"));
        m_shorter->setObjectName("decreaseDuration");
        m_shorter->setToolTip(QStringLiteral("Decrease the selected build's duration"));
        m_applyAll = new QPushButton(QStringLiteral("Apply to All Presentations"));
        m_applyAll->setObjectName("applyAll");
        auto* musicButtons = new QVBoxLayout;
        for (QPushButton* b : {m_addMusic, m_deleteMusic, m_up, m_down})
            musicButtons->addWidget(b);
        musicButtons->addStretch(1);
        auto* durationButtons = new QVBoxLayout;
        durationButtons->addWidget(m_longer);
        durationButtons->addWidget(m_shorter);
        durationButtons->addStretch(1);
        grid->addWidget(m_music, 0, 0);
        grid->addLayout(musicButtons, 0, 1);
        grid->addWidget(m_builds, 0, 2);
        grid->addLayout(durationButtons, 0, 3);
        grid->addWidget(m_applyAll, 1, 0, 1, 2, Qt::AlignLeft);
        grid->setColumnStretch(0, 3);
        grid->setColumnStretch(2, 1);
        connect(m_addMusic, &QPushButton::clicked, this, [this] { addMusic(); });
        connect(m_deleteMusic, &QPushButton::clicked, this, [this] { deleteMusic(); });
        connect(m_up, &QPushButton::clicked, this, [this] { moveMusic(-1); });
        connect(m_down, &QPushButton::clicked, this, [this] { moveMusic(+1); });
        connect(m_longer, &QPushButton::clicked, this, [this] { changeDuration(true); });
        connect(m_shorter, &QPushButton::clicked, this, [this] { changeDuration(false); });
        connect(m_applyAll, &QPushButton::clicked, this, [this] { applyToAll(); });
        connect(m_music, &QTreeWidget::itemSelectionChanged, this, [this] { updateButtons(); });
        // playMusic does nothing unless the player is idle, so whatever is playing has to be
        // stopped first for the double-clicked file to start.
        connect(m_music, &QTreeWidget::itemDoubleClicked, this, [this] {
            stopMusic();
            playMusic();
        });
    } else {
        m_builds =
            listOf({QStringLiteral("Build No."), QStringLiteral("Background Music File Name")}, "buildList");
        m_builds->setTextElideMode(Qt::ElideMiddle);
        m_selectBuildMusic = new QPushButton(QStringLiteral("&Select Music..."));
        m_selectBuildMusic->setObjectName("selectBuildMusic");
        m_deleteBuildMusic = new QPushButton(QStringLiteral("&Delete Music"));
        m_deleteBuildMusic->setObjectName("deleteBuildMusic");
        m_recordBuildMusic = new QPushButton(QStringLiteral("&Record Music..."));
        m_recordBuildMusic->setObjectName("recordBuildMusic");
        auto* buttons = new QVBoxLayout;
        buttons->addWidget(m_selectBuildMusic);
        buttons->addWidget(m_deleteBuildMusic);
        buttons->addWidget(m_recordBuildMusic);
        buttons->addStretch(1);
        grid->addWidget(m_builds, 0, 0);
        grid->addLayout(buttons, 0, 1);
        connect(m_selectBuildMusic, &QPushButton::clicked, this, [this] { selectBuildMusic(); });
        connect(m_deleteBuildMusic, &QPushButton::clicked, this, [this] { deleteBuildMusic(); });
        connect(m_recordBuildMusic, &QPushButton::clicked, this, [this] { recordBuildMusic(); });
    }
    connect(m_builds, &QTreeWidget::itemSelectionChanged, this, [this] { updateButtons(); });
    m_play = new QPushButton(style()->standardIcon(QStyle::SP_MediaPlay), QString());
    m_play->setObjectName("playMusic");
    m_play->setToolTip(QStringLiteral("Play current background music"));
    m_pause = new QPushButton(style()->standardIcon(QStyle::SP_MediaPause), QString());
    m_pause->setObjectName("pauseMusic");
    m_stop = new QPushButton(style()->standardIcon(QStyle::SP_MediaStop), QString());
    m_stop->setObjectName("stopMusic");
    connect(m_play, &QPushButton::clicked, this, [this] { playMusic(); });
    connect(m_stop, &QPushButton::clicked, this, [this] { stopMusic(); });
    // One button both pauses and resumes. The state changes only if the engine call succeeds, so
    // after a refused pause m_player stays 1 and the next click tries to pause again.
    connect(m_pause, &QPushButton::clicked, this, [this] {
        if (m_player == 1 && m_engine.engine().PauseBgMusic())
            m_player = 3;
        else if (m_player == 3 && m_engine.engine().ResumeBgMusic())
            m_player = 1;
        updateButtons();
    });
    auto* musicControls = new QHBoxLayout;
    for (QPushButton* b : {m_play, m_pause, m_stop})
        musicControls->addWidget(b);
    musicControls->addStretch(1);
    // Row 2 is free in both modes: the automatic panel uses rows 0 and 1, the manual one only row
    // 0.
    grid->addLayout(musicControls, 2, 0, 1, 2);

    auto* help = new QPushButton(QStringLiteral("&Help"));
    help->setObjectName("help");
    connect(help, &QPushButton::clicked, this, [this] {
        m_hooks.openUrl(QUrl::fromLocalFile(
            QDir(m_helpFolder)
                .filePath(m_automatic ? QStringLiteral("set-4.html") : QStringLiteral("set-5.html"))));
    });
    auto* exit = new QPushButton(QStringLiteral("E&xit"));
    exit->setObjectName("exit");
    // accept() ends in done(), which is overridden here: in automatic mode the dialog can stay
    // open when a music file turns out to be unusable.
    connect(exit, &QPushButton::clicked, this, &QDialog::accept);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(help);
    bottom->addStretch(1);
    bottom->addWidget(exit);

    auto* centre = new QVBoxLayout;
    centre->addWidget(m_slideLabel);
    centre->addWidget(m_previewPanel);
    centre->addLayout(nav);
    auto* top = new QHBoxLayout;
    top->addWidget(m_viewerPanel);
    top->addLayout(centre);
    top->addStretch(1);
    auto* body = new QVBoxLayout;
    body->addLayout(top);
    body->addWidget(panel, 1);
    SetScrollingBody(this, body, bottom);

    // The engine's windows inside the dialog, and its events while it is open.
    m_oldSlideChanged = m_engine.OnCurrentSlideChanged;
    m_oldPlayEnd = m_engine.OnSlidePlayEnd;
    m_oldFullScreenEnd = m_engine.OnFullScreenPlayEnd;
    m_engine.OnFullScreenPlayEnd = [this](int kept) { fullScreenEnded(kept); };
    m_engine.OnCurrentSlideChanged = [this](int i) { slideChanged(i); };
    // A slide that ends by itself turns the button back to Play. The builds are filled again, so
    // the list shows the values the engine's records hold by then.
    m_engine.OnSlidePlayEnd = [this] {
        m_playSlide->setProperty("playing", false);
        m_playSlide->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
        fillBuilds();
    };
    void* ground = nullptr;
    e.CreateSlideViewer(&ground, m_viewerPanel, kViewerWidth, 400, this);
    // Thumbnails are made while nothing else happens.
    connect(&m_idle, &QTimer::timeout, this, [this, &e] {
        e.SlideViewerIdle();
        // A title renamed in the viewer shows in the label at once.
        if (TPowerPoint* p = ppt(); p && p->nCurSlide >= 0 && p->nCurSlide < p->lpSlideList->nCount)
            m_slideLabel->setText(slideLabel(p->nCurSlide));
    });
    m_idle.start(5);

    if (automatic)
        fillMusic();
    // Preview mode first (it puts the playback window away), then the window into the panel.
    e.SetPlayMode(RENDORIX_PLAY_PREVIEW);
    placePreview();
    // Full-screen play needs the engine's play file; the button stays off when that path is empty.
    m_fullScreen->setEnabled(ppt() && setup::hasRecordText(ppt()->szPlayFile));
    e.GotoSlide(0);
    Log(kLogInfo, kModule, QStringLiteral("END Configme"));
    QTimer::singleShot(0, this,
                       [this] { WriteScreen(this, m_automatic ? "play-mode-auto" : "play-mode-manual"); });
}

// The order matters. The idle timer goes first, so that it cannot call into a slide viewer that
// has been destroyed, and the handlers are given back because the ones set here hold a pointer to
// this dialog.
TConfigPlayModeForm::~TConfigPlayModeForm() {
    m_idle.stop();
    const EngineBinding& e = m_engine.engine();
    if (m_player != 4)
        e.StopBgMusic();
    e.StopSlide();
    // The playback window belongs to the engine but sits in the preview panel at this point. Qt
    // deletes a widget's children with it, so the window is taken out before the panel goes.
    if (auto* play =
            static_cast<QWidget*>(m_engine.EngineParams ? m_engine.EngineParams->hwndPlay : nullptr)) {
        play->hide();
        play->setParent(nullptr);
    }
    e.DestroySlideViewer();
    m_engine.OnCurrentSlideChanged = m_oldSlideChanged;
    m_engine.OnSlidePlayEnd = m_oldPlayEnd;
    m_engine.OnFullScreenPlayEnd = m_oldFullScreenEnd;
}

// Puts the engine's playback window into the preview panel and fits it. It is called after each
// switch to preview mode, because that switch puts the window away. Without engine parameters or a
// window it does nothing.
void TConfigPlayModeForm::placePreview() {
    if (auto* play =
            static_cast<QWidget*>(m_engine.EngineParams ? m_engine.EngineParams->hwndPlay : nullptr)) {
        play->setParent(m_previewPanel);
        play->setGeometry(m_previewPanel->rect());
        // setParent hides a widget, so it has to be shown again explicitly.
        play->show();
    }
}

// Starts the full-screen show: manual play goes straight ahead, automatic play first asks for the
// kind of show. Music and slide playback are stopped before the question, so they stay stopped
// even if the user cancels. The result of the show comes back later through fullScreenEnded.
void TConfigPlayModeForm::playFullScreen() {
    stopMusic();
    const EngineBinding& e = m_engine.engine();
    e.StopSlide();
    int mode = RENDORIX_PLAY_MANUAL;
    if (m_automatic) {
        TPlayOptionForm options(this, e, [this](const QString& text) { warn(text); });
        if (options.exec() != QDialog::Accepted)
            return;
        mode = options.mode();
        writeBackMusic();
    }
    // Without a microphone the session would not start; the user hears why and what to do.
    if (mode == RENDORIX_PLAY_NARRATE && e.GetRecordDeviceCount() == 0) {
        Log(kLogError, kModule, QStringLiteral("Full screen play, mode 4: no recording device"));
        warn(QStringLiteral("No recording device was found, so no narration can be recorded. Connect a "
                            "microphone or turn it on in the sound settings, then try again."));
        return;
    }
    // A snapshot of each build's sound before the show. keepNarration compares it with the sounds
    // afterwards to find the builds that were narrated, so it must be taken before the play mode
    // changes.
    m_soundsBefore = buildSounds();
    Log(kLogInfo, kModule, QStringLiteral("Full screen play, mode %1").arg(mode));
    hide();
    if (!e.SetPlayMode(mode)) {
        show();
        // After a failed start the preview is set up again in the same order as in the
        // constructor: preview mode first, then the window into the panel.
        e.SetPlayMode(RENDORIX_PLAY_PREVIEW);
        placePreview();
        warn(QStringLiteral("The slide show could not be played in full screen; the log %1 says why.")
                 .arg(QString::fromStdString(e.logFile())));
    }
}

// The argument tells what the user kept: 0 nothing, any other value the rehearsed times, and 2 the
// narration as well. The preview is restored in each case, before the results are taken over.
void TConfigPlayModeForm::fullScreenEnded(int kept) {
    const EngineBinding& e = m_engine.engine();
    show();
    e.SetPlayMode(RENDORIX_PLAY_PREVIEW);
    placePreview();
    TPowerPoint* p = ppt();
    if (kept && p) {
        // Rehearsed times are the builds' durations now, and the project keeps them.
        auto& times = m_project.presentations[size_t(m_index)].buildTimes;
        times.clear();
        const double delay = m_engine.EngineParams->fDelay;
        for (int s = 0; s < p->lpSlideList->nCount; ++s) {
            const TBuildList& builds = *p->lpSlideList->ppItems[s]->lpBuildList;
            for (int b = 0; b < builds.nCount; ++b)
                times.push_back(
                    {s, b, int32_t(TRendorix::FramesToMilliseconds(builds.ppItems[b]->nPlay, delay))});
        }
        m_project.projectModified = true;
    }
    if (kept == 2 && p)
        keepNarration();
    // A negative current slide, which means none is selected, becomes 0, so the preview always
    // gets a slide number that is not negative.
    e.GotoSlide(p ? std::max(0, p->nCurSlide) : 0);
}

// Returns one entry per build, slide after slide, with an empty text for a build without sound.
// The empty entries must stay: keepNarration finds a build by its position in this flat list. With
// 2 builds on the first slide, the second slide's first build is entry 2. Without a presentation
// the list is empty.
std::vector<QString> TConfigPlayModeForm::buildSounds() const {
    std::vector<QString> sounds;
    const TPowerPoint* p = ppt();
    for (int s = 0; p && s < p->lpSlideList->nCount; ++s) {
        const TBuildList& builds = *p->lpSlideList->ppItems[s]->lpBuildList;
        for (int b = 0; b < builds.nCount; ++b)
            sounds.push_back(setup::recordText(builds.ppItems[b]->szAudioFile));
    }
    return sounds;
}

// The engine names its narration files after the presentation's place in this run, so another
// project's session in the same working folder would write over them: they get names of their
// own before the project refers to them.
QString TConfigPlayModeForm::ownNarrationFile(const QString& engineFile, const QString& stamp,
                                              const QString& suffix) const {
    const QFileInfo info(engineFile);
    // The first try has no counter, and later ones put it between the time and the suffix: for
    // suffix "-2-3" the names end in "-2-3.wav", then "-1-2-3.wav", then "-2-2-3.wav". A failed
    // rename also moves on to the next number. After 100 tries the take keeps the engine's name,
    // so the narration itself is not lost.
    for (int n = 0; n < 100; ++n) {
        const QString name = QStringLiteral("narration-%1%2%3.wav")
                                 .arg(stamp, n ? QStringLiteral("-%1").arg(n) : QString(), suffix);
        const QString target = info.dir().filePath(name);
        if (!QFileInfo::exists(target) && QFile::rename(engineFile, target))
            return target;
    }
    Log(kLogError, kModule, QStringLiteral("The narration %1 keeps the engine's name").arg(engineFile));
    return engineFile;
}

// A kept narration: each narrated build's take is its sound in both play modes, in the engine and
// in the project, and the presentation's music is gone.
void TConfigPlayModeForm::keepNarration() {
    TPowerPoint* p = ppt();
    const std::vector<QString> after = buildSounds();
    TPPTMenu& entry = m_project.presentations[size_t(m_index)];
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    size_t k = 0;
    int narrated = 0;
    for (int s = 0; s < p->lpSlideList->nCount; ++s) {
        const TBuildList& builds = *p->lpSlideList->ppItems[s]->lpBuildList;
        // k runs through the flat list of buildSounds in step with s and b. It is advanced in the
        // loop header, so that "continue" cannot put it out of step.
        for (int b = 0; b < builds.nCount; ++b, ++k) {
            // A build counts as narrated only if it has a sound now and that sound differs from
            // the one before the show. A build whose old music is still in place is skipped, and
            // its file is not renamed.
            if (after[k].isEmpty() || (k < m_soundsBefore.size() && m_soundsBefore[k] == after[k]))
                continue;
            // The suffix counts from 1, as the user sees slides and builds: s = 1 and b = 2 give
            // "-2-3". It also keeps the takes of one session apart, as they share the same time
            // stamp.
            const QString file =
                ownNarrationFile(after[k], stamp, QStringLiteral("-%1-%2").arg(s + 1).arg(b + 1));
            TBuild& build = *builds.ppItems[b];
            setup::setRecordText(build.szAudioFile, file);
            setup::setRecordText(build.szAudioTempFile, file);
            keepBuildMusic(s, b, file);
            ++narrated;
        }
    }
    // The narration replaces the presentation's music: automatic play hears each build's take
    // from the build's start.
    entry.music.clear();
    // With the flag down, a later writeBackMusic leaves the engine's szAudioFile and nAudioLength
    // as they are. Adding, deleting or moving music raises it again.
    m_musicChanged = false;
    m_project.projectModified = true;
    Log(kLogInfo, kModule,
        QStringLiteral("Narration kept: %1 builds, music %2").arg(narrated).arg(entry.music.join(',')));
    if (m_automatic)
        fillMusic();
    fillBuilds();
}

// Null when the engine has no parameters or no open presentation. It is asked for anew at each use
// instead of being stored, so no method holds on to an old pointer.
TPowerPoint* TConfigPlayModeForm::ppt() const {
    return m_engine.EngineParams ? m_engine.EngineParams->lpPowerPoint : nullptr;
}

// Reads the frame delay without a null check, so call it only after ppt() has returned a
// presentation, which implies that the parameters exist.
QString TConfigPlayModeForm::frameText(int64_t frames) const {
    return TRendorix::FramesToTimeText(frames, m_engine.EngineParams->fDelay);
}

namespace {
QString cannotUseMusic(const QString& file) {
    return QStringLiteral("%1 cannot be used as music: it could not be converted. The file may be damaged, "
                          "or of a kind that cannot be read. Please choose another file.")
        .arg(file);
}
} // namespace

// Converts one file, or joins several in list order, into the target. The number of files alone
// decides which of the two texts and dialogs the user sees. On Done the length in milliseconds is
// in *length; callers do not use it for the other results.
setup::MusicResult TConfigPlayModeForm::importMusic(const QStringList& files, const QString& target,
                                                    int32_t* length) {
    const bool join = files.size() > 1;
    std::unique_ptr<ImportMediaDialog> shown; // made with the first report, as the set-up does
    const setup::MusicTask task{join ? Strings().linking : Strings().importing, files, target};
    const auto result = setup::convertMusic(
        task,
        [&](const setup::MusicTask&, int percent) {
            // The progress dialog belongs to this call and disappears when it returns. The value
            // of progress() is handed back to the conversion with each report, which is how the
            // dialog takes part in it.
            if (!shown)
                shown = std::make_unique<ImportMediaDialog>(
                    this, join ? ImportMediaDialog::Link : ImportMediaDialog::File, files.value(0));
            return shown->progress(percent);
        },
        length);
    Log(result == setup::MusicResult::Done ? kLogInfo : kLogError, kModule,
        QStringLiteral("Music %1 into %2: %3")
            .arg(files.join(", "), target,
                 result == setup::MusicResult::Done       ? QStringLiteral("converted")
                 : result == setup::MusicResult::Canceled ? QStringLiteral("cancelled")
                                                          : QStringLiteral("failed")));
    return result;
}

// Returns whether the dialog may close, not whether the music was joined. False comes only when a
// particular file has been named to the user as unusable; a cancelled conversion gives true.
bool TConfigPlayModeForm::joinMusic() {
    TPowerPoint* p = ppt();
    // The music slots are filled from the front without gaps, so an empty first slot means an
    // empty list. A path in szAudioFile means the joined file still matches the list, because
    // writeBackMusic clears it after a change.
    if (!p || !p->szMusicFiles[0][0] || p->szAudioFile[0])
        return true; // no music, or joined since the list last changed
    QStringList files;
    for (int k = 0; k < kMaxMusicFiles && p->szMusicFiles[k][0]; ++k)
        files << setup::recordText(p->szMusicFiles[k]);
    const QString target = setup::linkedMusicName(m_project.workFolder, m_index);
    int32_t length = 0;
    const auto result = importMusic(files, target, &length);
    if (result == setup::MusicResult::Canceled)
        return true; // joined when the conversion begins this presentation
    if (result == setup::MusicResult::Done) {
        // File and length are stored together and only on success, so szAudioFile does not name a
        // join that failed or was cancelled.
        setup::setRecordText(p->szAudioFile, target);
        p->nAudioLength = length;
        return true;
    }
    // Which file spoils the join: each alone, as the import would take it.
    const QString probe = QDir(m_project.workFolder).filePath(QStringLiteral("P%1_Check.wav").arg(m_index));
    // Files are tried in list order, and the first that fails alone is named. Each result goes to
    // the same check file, which is removed after every try, whatever the outcome. If all convert
    // alone, no single file can be blamed and the dialog may close.
    for (const QString& file : files) {
        int32_t ignored = 0;
        const auto alone = importMusic({file}, probe, &ignored);
        QFile::remove(probe);
        if (alone == setup::MusicResult::Failed) {
            warn(cannotUseMusic(file));
            return false;
        }
        if (alone == setup::MusicResult::Canceled)
            return true;
    }
    return true;
}

// Shows one message with only an OK button through the hook, so there is no answer to return.
void TConfigPlayModeForm::warn(const QString& text, QMessageBox::Icon icon) {
    m_hooks.ask(icon, QStringLiteral("Halvoran 2.0"), text, QMessageBox::Ok, QMessageBox::Ok);
}

bool TConfigPlayModeForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_viewerPanel) {
        // The resize is passed on to the engine but not consumed, so the panel still handles it
        // itself.
        if (event->type() == QEvent::Resize)
            m_engine.engine().SlideViewerResize();
        // A double click on a slide plays it.
        if (rendorix::viewerMessage(event) == rendorix::CM_VIEWER_DBLCLK) {
            // The double click goes through the button, so it follows the same path: it starts the
            // slide, or stops it if it is playing. The message is consumed here.
            m_playSlide->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Needs an open presentation and a valid index; both callers check them. The index counts from 0
// and the label from 1.
QString TConfigPlayModeForm::slideLabel(int index) const {
    const TSlide* slide = ppt()->lpSlideList->ppItems[index];
    return QStringLiteral("Slide %1: %2")
        .arg(index + 1)
        .arg(QString::fromStdU16String(std::u16string(slide->szTitle)));
}

// Brings the label, the navigation buttons and the build list in line with the engine's current
// slide. Numbers outside the slide list are ignored.
void TConfigPlayModeForm::slideChanged(int index) {
    TPowerPoint* p = ppt();
    if (!p || index < 0 || index >= p->lpSlideList->nCount)
        return;
    m_slideLabel->setText(slideLabel(index));
    const bool last = index == p->lpSlideList->nCount - 1;
    // On the first slide the two backward buttons are off, on the last the two forward ones; with
    // a single slide all four are off. This is what keeps the plain +1 and -1 in their handlers
    // within range.
    m_first->setEnabled(index > 0);
    m_previous->setEnabled(index > 0);
    m_next->setEnabled(!last);
    m_last->setEnabled(!last);
    // A different slide is shown now, so the button offers Play again, whether or not the engine
    // reported an end for the slide before.
    m_playSlide->setProperty("playing", false);
    m_playSlide->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    fillBuilds();
}

// Rows are added in build order, so the row number is the build's index in the engine's list. -1
// means that no row is current, and callers must check for it before indexing.
int TConfigPlayModeForm::currentBuild() const {
    QTreeWidgetItem* item = m_builds->currentItem();
    return item ? m_builds->indexOfTopLevelItem(item) : -1;
}

void TConfigPlayModeForm::fillBuilds() {
    TPowerPoint* p = ppt();
    if (!p || p->nCurSlide < 0 || p->nCurSlide >= p->lpSlideList->nCount)
        return;
    // The selected row is noted before the list is cleared, so that refilling does not lose the
    // user's place. It is limited to the new list below: with row 4 selected and only 3 builds on
    // the new slide, min(4, 2) selects row 2, the last one.
    const int kept = std::max(0, currentBuild());
    TSlide* slide = p->lpSlideList->ppItems[p->nCurSlide];
    m_builds->clear();
    for (int b = 0; b < slide->lpBuildList->nCount; ++b) {
        TBuild* build = slide->lpBuildList->ppItems[b];
        QString second;
        if (m_automatic) {
            second = frameText(build->nPlay);
        } else {
            // Music whose file has gone is forgotten rather than failing the conversion later.
            second = setup::recordText(build->szAudioFile);
            // Both paths and the length go together, so that the build is plainly without music.
            // Only the engine's record is changed here.
            if (!second.isEmpty() && !QFileInfo(second).isFile()) {
                setup::clearRecordText(build->szAudioFile);
                setup::clearRecordText(build->szAudioTempFile);
                build->nAudioLength = 0;
                second.clear();
            }
        }
        m_builds->addTopLevelItem(new QTreeWidgetItem({QString::number(b + 1), second}));
    }
    if (m_builds->topLevelItemCount() > 0)
        m_builds->setCurrentItem(m_builds->topLevelItem(std::min(kept, m_builds->topLevelItemCount() - 1)));
    updateButtons();
}

// Rebuilds the rows from the engine's slots, up to the first empty one, so that row k always shows
// slot k. It selects the first row; deleteMusic and moveMusic therefore set their own selection
// afterwards.
void TConfigPlayModeForm::fillMusic() {
    TPowerPoint* p = ppt();
    m_music->clear();
    for (int k = 0; p && k < kMaxMusicFiles && p->szMusicFiles[k][0]; ++k) {
        // A list that came from a saved project has its lengths measured once here.
        if (p->nMusicLengths[k] == 0)
            if (const auto length = sonavex::audioFileLengthMs(
                    QFile::encodeName(setup::recordText(p->szMusicFiles[k])).toStdString()))
                p->nMusicLengths[k] = int32_t(*length);
        m_music->addTopLevelItem(
            new QTreeWidgetItem({QString::number(k + 1), setup::recordText(p->szMusicFiles[k]),
                                 lengthText(p->nMusicLengths[k])}));
    }
    if (m_music->topLevelItemCount() > 0)
        m_music->setCurrentItem(m_music->topLevelItem(0));
    updateButtons();
}

// Each file is tested and added on its own, so a bad one costs a message but not the files after
// it. A cancelled or empty choice changes nothing.
void TConfigPlayModeForm::addMusic() {
    TPowerPoint* p = ppt();
    const QStringList files =
        m_hooks.pickDecks(QStringLiteral("Select Background Music"), QDir::homePath(), MediaFileFilter());
    bool added = false;
    for (const QString& file : files) {
        // The number of rows is also the index of the next free slot. It is read again for every
        // file because skipped files take no slot: if the first of two files is refused, the
        // second goes into the slot meant for the first.
        const int row = m_music->topLevelItemCount();
        if (row >= kMaxMusicFiles) {
            warn(QStringLiteral("You can add at most 8 audio files; the extra files are left out."));
            break;
        }
        const auto length = sonavex::audioFileLengthMs(QFile::encodeName(file).toStdString());
        if (!length) {
            Log(kLogError, kModule, QStringLiteral("AddAutoBGMusic--GetAudioLength Failed!"));
            warn(QStringLiteral("%1 is not a supported media file.").arg(file));
            continue;
        }
        if (*length == 0) {
            warn(QStringLiteral(
                     "The length of the background music is zero, it will not be added to the audio "
                     "list."),
                 QMessageBox::Information);
            continue;
        }
        // The slot is written before the row is added. If the path cannot be stored, the file gets
        // neither a length nor a row, and rows and slots stay aligned.
        if (!setup::setRecordText(p->szMusicFiles[row], file)) {
            warn(QStringLiteral("%1 is not a supported media file.").arg(file));
            continue;
        }
        p->nMusicLengths[row] = int32_t(*length);
        m_music->addTopLevelItem(new QTreeWidgetItem({QString::number(row + 1), file, lengthText(*length)}));
        Log(kLogInfo, kModule,
            QStringLiteral("AddAutoBGMusic--GetAudioLength: %1 's MillsSecond = %2").arg(file).arg(*length));
        added = true;
    }
    if (added) {
        m_musicChanged = true;
        m_music->setCurrentItem(m_music->topLevelItem(m_music->topLevelItemCount() - 1));
        // Written back once after the loop, when the change flag is up, so that the old joined
        // file is dropped as well.
        writeBackMusic();
    }
    updateButtons();
}

void TConfigPlayModeForm::deleteMusic() {
    TPowerPoint* p = ppt();
    QTreeWidgetItem* item = m_music->currentItem();
    if (!item)
        return;
    stopMusic();
    const int row = m_music->indexOfTopLevelItem(item);
    // Moves the later files one slot forward, each with its length, because the first empty slot
    // ends the list everywhere. Deleting row 1 of A, B, C leaves A, C and an empty third slot.
    for (int k = row; k + 1 < kMaxMusicFiles; ++k) {
        std::copy(std::begin(p->szMusicFiles[k + 1]), std::end(p->szMusicFiles[k + 1]),
                  std::begin(p->szMusicFiles[k]));
        p->nMusicLengths[k] = p->nMusicLengths[k + 1];
    }
    // The loop does not write the last slot. If the list was full, that slot would keep a second
    // copy of the last file.
    setup::clearRecordText(p->szMusicFiles[kMaxMusicFiles - 1]);
    p->nMusicLengths[kMaxMusicFiles - 1] = 0;
    m_musicChanged = true;
    fillMusic();
    // The selection stays at the same position, now the next file, or goes to the new last row if
    // the last one was deleted. Repeated deletes therefore work down the list.
    if (m_music->topLevelItemCount() > 0)
        m_music->setCurrentItem(m_music->topLevelItem(std::min(row, m_music->topLevelItemCount() - 1)));
    writeBackMusic();
}

// Swaps the selected file with its neighbour: -1 is up, +1 is down. A move past either end is
// ignored.
void TConfigPlayModeForm::moveMusic(int by) {
    TPowerPoint* p = ppt();
    QTreeWidgetItem* item = m_music->currentItem();
    if (!item)
        return;
    const int row = m_music->indexOfTopLevelItem(item), other = row + by;
    if (other < 0 || other >= m_music->topLevelItemCount())
        return;
    // Path and length are swapped together, as fillMusic shows a stored length without measuring
    // it again unless it is 0.
    std::swap(p->szMusicFiles[row], p->szMusicFiles[other]);
    std::swap(p->nMusicLengths[row], p->nMusicLengths[other]);
    m_musicChanged = true;
    fillMusic();
    // fillMusic has selected the first row; the moved file is selected again so that it can be
    // moved further with repeated clicks.
    m_music->setCurrentItem(m_music->topLevelItem(other));
    writeBackMusic();
}

// The list as the presentation's entry keeps it; a changed list is joined again by the run.
void TConfigPlayModeForm::writeBackMusic() {
    TPowerPoint* p = ppt();
    QStringList files;
    for (int k = 0; k < kMaxMusicFiles && p->szMusicFiles[k][0]; ++k)
        files << setup::recordText(p->szMusicFiles[k]);
    m_project.presentations[size_t(m_index)].music = files;
    // Clearing the joined path is what makes joinMusic work again, since it returns at once while
    // the path is set. An unchanged list keeps its joined file, and the project is not marked as
    // modified.
    if (m_musicChanged) {
        setup::clearRecordText(p->szAudioFile);
        p->nAudioLength = 0;
        m_project.projectModified = true;
    }
}

// Changes the selected build of the current slide by one second. It is not refused while music
// plays, unlike the edits of the music list.
void TConfigPlayModeForm::changeDuration(bool longer) {
    TPowerPoint* p = ppt();
    const int b = currentBuild();
    if (!p || b < 0)
        return;
    TSlide* slide = p->lpSlideList->ppItems[p->nCurSlide];
    TBuild* build = slide->lpBuildList->ppItems[b];
    const double delay = m_engine.EngineParams->fDelay;
    const int64_t now = TRendorix::FramesToMilliseconds(build->nPlay, delay);
    const int64_t least = TRendorix::FramesToMilliseconds(build->nAnimation, delay);
    // A build cannot become shorter than its animation. With 2500 ms now and an animation of 1800
    // ms, one step down gives max(1500, 1800) = 1800 ms, and one step up gives 3500 ms. There is
    // no upper limit here.
    const int64_t wanted = longer ? now + 1000 : std::max(now - 1000, least);
    if (!m_engine.engine().SetBuildDuration(b, uint32_t(wanted)))
        return;
    // The text and the project entry are taken from nPlay after the engine call, not from the
    // wanted time. They show what the engine's frame count amounts to, which can differ a little
    // from whole seconds.
    m_builds->currentItem()->setText(1, frameText(build->nPlay));
    TPPTMenu& entry = m_project.presentations[size_t(m_index)];
    auto& times = entry.buildTimes;
    const auto same = [&](const TBuildTime& t) { return t.slide == p->nCurSlide && t.build == b; };
    // The older entry for this build is removed first, so that there is at most one time per build
    // however often the button is pressed.
    times.erase(std::remove_if(times.begin(), times.end(), same), times.end());
    times.push_back({p->nCurSlide, b, int32_t(TRendorix::FramesToMilliseconds(build->nPlay, delay))});
    m_project.projectModified = true;
    updateButtons();
}

void TConfigPlayModeForm::applyToAll() {
    TPowerPoint* p = ppt();
    const TPowerPointList* list = m_engine.EngineParams->lpPowerPointList;
    for (int i = 0; list && i < list->nCount; ++i) {
        TPowerPoint* other = list->ppItems[i];
        if (other == p)
            continue;
        // All slots are copied, including the empty ones, so that a longer list in the other
        // presentation leaves nothing behind. An empty slot gets length 0, whatever the source
        // slot holds.
        for (int k = 0; k < kMaxMusicFiles; ++k) {
            std::copy(std::begin(p->szMusicFiles[k]), std::end(p->szMusicFiles[k]),
                      std::begin(other->szMusicFiles[k]));
            other->nMusicLengths[k] = p->szMusicFiles[k][0] ? p->nMusicLengths[k] : 0;
        }
        // Their joined music no longer matches the list: joined again when they are converted.
        setup::clearRecordText(other->szAudioFile);
        other->nAudioLength = 0;
    }
    // The project's own entry is already up to date, because adding, deleting and moving each end
    // in writeBackMusic. All entries get this list, including the one it came from.
    const QStringList files = m_project.presentations[size_t(m_index)].music;
    for (TPPTMenu& entry : m_project.presentations)
        entry.music = files;
    m_project.projectModified = true;
    warn(QStringLiteral("The settings now apply to all presentations."), QMessageBox::Information);
}

// The build's records are written only after the file has been measured and converted. If the user
// cancels either dialog or the conversion fails, the build keeps the music it had.
void TConfigPlayModeForm::selectBuildMusic() {
    TPowerPoint* p = ppt();
    const int b = currentBuild();
    if (!p || b < 0)
        return;
    stopMusic();
    const QString file =
        m_hooks.pickOpenFile(QStringLiteral("Select Background Music"), QDir::homePath(), MediaFileFilter());
    if (file.isEmpty())
        return;
    const auto length = sonavex::audioFileLengthMs(QFile::encodeName(file).toStdString());
    // Two different refusals: no length means that the file cannot be read as audio, while a
    // length of 0 means a readable file with nothing to play.
    if (!length || *length == 0) {
        if (length)
            warn(QStringLiteral(
                     "The length of the background music is zero, it will not be added to the audio "
                     "list."),
                 QMessageBox::Information);
        else
            warn(QStringLiteral("%1 is not a supported media file.").arg(file));
        return;
    }
    TBuild* build = p->lpSlideList->ppItems[p->nCurSlide]->lpBuildList->ppItems[b];
    // Converted to its wave now, as the run would: a file that cannot be is refused here.
    const QString target = setup::manualMusicName(m_project.workFolder, m_index, p->nCurSlide, b);
    int32_t converted = 0;
    const auto result = importMusic({file}, target, &converted);
    if (result == setup::MusicResult::Canceled)
        return;
    if (result == setup::MusicResult::Failed) {
        warn(cannotUseMusic(file));
        return;
    }
    // szAudioFile keeps the file the user chose, which the list and the project show;
    // szAudioTempFile keeps the converted copy made from it. Their names differ here, unlike with
    // recordings and narrations.
    if (!setup::setRecordText(build->szAudioFile, file) ||
        !setup::setRecordText(build->szAudioTempFile, target)) {
        setup::clearRecordText(build->szAudioFile);
        setup::clearRecordText(build->szAudioTempFile);
        return;
    }
    build->nAudioLength = converted;
    Log(kLogInfo, kModule,
        QStringLiteral("AddManualBGMusic--GetAudioLength: %1 's Seconds = %2").arg(file).arg(*length / 1000));
    m_builds->currentItem()->setText(1, file);
    keepBuildMusic(p->nCurSlide, b, file);
    updateButtons();
}

// The entry keeps each build's music, so that a saved project has it.
void TConfigPlayModeForm::keepBuildMusic(int slide, int build, const QString& file) {
    auto& music = m_project.presentations[size_t(m_index)].buildMusic;
    const auto same = [&](const TBuildMusic& m) { return m.slide == slide && m.build == build; };
    music.erase(std::remove_if(music.begin(), music.end(), same), music.end());
    if (!file.isEmpty())
        music.push_back({slide, build, file});
    m_project.projectModified = true;
}

// Hands the recording dialog the build to start with and three callbacks: what a build has now,
// which file to record into, and what to do with the result. They take a build number, so the
// dialog can go on to other builds of this slide. The slide is fixed at the start.
void TConfigPlayModeForm::recordBuildMusic() {
    TPowerPoint* p = ppt();
    const int b = currentBuild();
    if (!p || b < 0)
        return;
    stopMusic();
    const int slide = p->nCurSlide;
    TBuildList& builds = *p->lpSlideList->ppItems[slide]->lpBuildList;
    const QDir work(setup::recordText(m_engine.EngineParams->szTempPath));
    // The time in the name keeps another project's recordings in the same working folder apart.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    auto fileFor = [this, work, slide, stamp](int build) {
        // The numbers count from 0 and have at least three digits: presentation 0, third slide,
        // second build gives "P0-S002-B001-" followed by the time. The stamp is made once, so
        // recording the same build again in one session gives the same name.
        return work.filePath(QString::asprintf("P%d-S%.3d-B%.3d-", m_index, slide, build) + stamp + ".wav");
    };
    auto current = [this](int build) {
        QTreeWidgetItem* item = m_builds->topLevelItem(build);
        return item ? item->text(1) : QString();
    };
    // An empty file name means that the recording was removed. A path that cannot be stored is
    // treated the same way, so engine, project and list then agree that the build has no music.
    auto keep = [this, &builds, slide](int build, const QString& file, int32_t milliseconds) {
        TBuild& record = *builds.ppItems[build];
        // Both paths name the recording itself; no converted copy is made as in selectBuildMusic.
        if (file.isEmpty() || !setup::setRecordText(record.szAudioFile, file) ||
            !setup::setRecordText(record.szAudioTempFile, file)) {
            setup::clearRecordText(record.szAudioFile);
            setup::clearRecordText(record.szAudioTempFile);
            record.nAudioLength = 0;
            keepBuildMusic(slide, build, {});
        } else {
            record.nAudioLength = milliseconds;
            keepBuildMusic(slide, build, file);
        }
        if (QTreeWidgetItem* item = m_builds->topLevelItem(build))
            item->setText(1, setup::recordText(record.szAudioFile));
    };
    TRecordMusicForm recorder(this, m_engine.engine(), m_hooks, b, builds.nCount, current, fileFor, keep);
    // The recorder may have moved to another build, so the selection follows it. After any other
    // result the selection stays, but what "keep" has already stored remains.
    if (recorder.exec() == QDialog::Accepted)
        m_builds->setCurrentItem(m_builds->topLevelItem(recorder.build()));
    updateButtons();
}

// Takes the music away from the build in the engine, the list and the project. The method deletes
// no file itself.
void TConfigPlayModeForm::deleteBuildMusic() {
    TPowerPoint* p = ppt();
    const int b = currentBuild();
    if (!p || b < 0)
        return;
    stopMusic();
    TBuild* build = p->lpSlideList->ppItems[p->nCurSlide]->lpBuildList->ppItems[b];
    setup::clearRecordText(build->szAudioFile);
    setup::clearRecordText(build->szAudioTempFile);
    build->nAudioLength = 0;
    m_builds->currentItem()->setText(1, QString());
    keepBuildMusic(p->nCurSlide, b, {});
    updateButtons();
}

// Plays the file of the selected row, which in automatic mode is that one file and not the joined
// music. It does nothing while music plays or is paused.
void TConfigPlayModeForm::playMusic() {
    if (m_player != 4)
        return;
    QString file;
    if (m_automatic) {
        if (QTreeWidgetItem* item = m_music->currentItem())
            file = item->text(1);
    } else if (QTreeWidgetItem* item = m_builds->currentItem()) {
        file = item->text(1);
    }
    if (file.isEmpty())
        return;
    const std::u16string path = file.toStdU16String();
    // The state becomes "playing" only if the engine accepts the file; otherwise it stays idle and
    // the Play button can be used again.
    if (m_engine.engine().PlayBgMusic(path.c_str()))
        m_player = 1;
    updateButtons();
}

// May be called in any state: the engine is only asked to stop when something plays or is paused,
// and the state is idle afterwards. Methods that change a file or leave the dialog call it first.
void TConfigPlayModeForm::stopMusic() {
    if (m_player != 4)
        m_engine.engine().StopBgMusic();
    m_player = 4;
    updateButtons();
}

// Sets each mode's buttons from the selection and m_player, and nothing else should enable them.
// It also runs while a list is empty or being refilled, so a missing current row is normal here.
void TConfigPlayModeForm::updateButtons() {
    const bool idle = m_player == 4;
    if (m_automatic) {
        const int rows = m_music->topLevelItemCount();
        const int row = m_music->currentItem() ? m_music->indexOfTopLevelItem(m_music->currentItem()) : -1;
        // The list is locked while music plays or is paused, so that the selected row goes on
        // naming the file being heard.
        m_music->setEnabled(idle);
        m_addMusic->setEnabled(idle && rows < kMaxMusicFiles);
        m_deleteMusic->setEnabled(idle && row >= 0);
        // Up needs a row above and Down a row below. With 3 rows and row 0 selected only Down is
        // on; at row 2 only Up is on.
        m_up->setEnabled(idle && row > 0);
        m_down->setEnabled(idle && row >= 0 && row < rows - 1);
        m_play->setEnabled(idle && row >= 0);
        TPowerPoint* p = ppt();
        const int b = currentBuild();
        const TBuild* build =
            p && b >= 0 ? p->lpSlideList->ppItems[p->nCurSlide]->lpBuildList->ppItems[b] : nullptr;
        // The duration buttons do not depend on the player. "Shorter" goes off once the play time
        // is down to the animation time, the same limit that changeDuration applies.
        m_longer->setEnabled(build);
        m_shorter->setEnabled(build && build->nPlay > build->nAnimation);
    } else {
        const QTreeWidgetItem* item = m_builds->currentItem();
        m_selectBuildMusic->setEnabled(idle && item);
        m_deleteBuildMusic->setEnabled(idle && item && !item->text(1).isEmpty());
        m_recordBuildMusic->setEnabled(idle && item);
        m_play->setEnabled(idle && item && !item->text(1).isEmpty());
    }
    // Pause stays on while paused, because the same button resumes.
    m_pause->setEnabled(!idle);
    m_stop->setEnabled(!idle);
}

// Exit, Escape and the window's close button all end here through QDialog. Manual mode has nothing
// left to store, since each change was written when it was made.
void TConfigPlayModeForm::done(int result) {
    stopMusic();
    if (m_automatic) {
        // The list must be written back before the join: only then is the path of an outdated
        // joined file cleared, without which joinMusic would see nothing to do. If joinMusic
        // returns false, the dialog stays open so that the named file can be replaced.
        writeBackMusic();
        if (!joinMusic())
            return;
    }
    QDialog::done(result);
}

// F1 opens the same page as the Help button, chosen by mode. Other keys must reach QDialog, which
// among other things closes the dialog on Escape.
void TConfigPlayModeForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        m_hooks.openUrl(QUrl::fromLocalFile(
            QDir(m_helpFolder)
                .filePath(m_automatic ? QStringLiteral("set-4.html") : QStringLiteral("set-5.html"))));
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace halvoran::widgets
