/*
 * Builds the engine's windows, shows stills and captured frames in them, and runs the full-screen
 * sessions build by build. One static Windows record holds the main window, the session state and
 * the last time text. The playback timer's thread hands its events to the playback window, which
 * posts most of them to its own thread and runs only the real-time tick where it is called. A
 * session goes from enterSession through startBuild and nextBuild to closeSession, and the
 * playback window returns to the host's panel only when preview mode is set afterwards.
 * InitEngineWindows must come first: without a main window most calls here do nothing or return
 * false.
 */
#include "preview/PlayWindow.h"

#include "base/Engine.h"
#include "base/EngineLog.h"
#include "base/Hints.h"
#include "base/HostEvents.h"
#include "base/PptObjects.h"
#include "narration/NarrationTakes.h"
#include "preview/MusicPreview.h"
#include "rendorix/Rendorix.h"
#include "show/FrameToAvi.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QToolButton>
#include <QWidget>

#include <atomic>
#include <memory>

namespace rendorix {

namespace {

constexpr int kStripHeight = 40;
// The bar itself takes the lowest 50 pixels; the other 10 are a gap that placePlayWindow counts
// when it centres the picture.
constexpr int kBarHeight = 60;

// The length is passed along, so the conversion does not depend on a terminating zero.
QString qtext(const std::u16string& text) {
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

// "%02d:%02d.%d / %02d:%02d:%02d.%d": the time in the build and the time since the start.
std::u16string timeText(int64_t buildMs, int64_t showMs) {
    // Negative times are shown as zero. Example: 83450 ms and 3725600 ms give "01:23.4 /
    // 01:02:05.6"; tenths are cut, not rounded, and the build's minutes start again at 00 after
    // 99.
    buildMs = std::max<int64_t>(0, buildMs);
    showMs = std::max<int64_t>(0, showMs);
    char text[64];
    std::snprintf(text, sizeof text, "%02d:%02d.%d / %02d:%02d:%02d.%d", int(buildMs / 60000 % 100),
                  int(buildMs / 1000 % 60), int(buildMs / 100 % 10), int(showMs / 3600000 % 100),
                  int(showMs / 60000 % 60), int(showMs / 1000 % 60), int(showMs / 100 % 10));
    return toUtf16(text);
}

// May be null while no presentation is selected, so callers test it first.
TPowerPoint* currentPresentation() {
    return g_para().lpPowerPoint;
}

// The playback window: the slide picture in preview, the captured frames while playing.
class PlayView final : public QWidget, public PlaybackView {
public:
    using QWidget::QWidget;

    // Also leaves frame mode, so a late repaint from the player draws the still again and not an
    // old frame. A null picture leaves the window black.
    void showStill(QImage picture) {
        m_still = std::move(picture);
        m_showFrames = false;
        update();
    }
    // Only switches the source; the picture changes with the next repaint.
    void showFrames() { m_showFrames = true; }

    // onSlidePlayEnded, onShowPlayBar and onShowTime run on this window's thread; onRealTimeTick
    // runs on the caller's and must not touch widgets.
    std::function<void()> onSlidePlayEnded, onShowPlayBar, onRealTimeTick;
    std::function<void(int64_t, int64_t)> onShowTime;

    // The playback timer's thread calls these; they only post to this window.
    void repaint(int32_t, int32_t) override {
        post([this] { update(); });
    }
    void slidePlayEnded() override {
        post([this] {
            if (onSlidePlayEnded)
                onSlidePlayEnded();
        });
    }
    void showPlayBar() override {
        post([this] {
            if (onShowPlayBar)
                onShowPlayBar();
        });
    }
    void showTime(int64_t buildMs, int64_t showMs) override {
        // The times are captured by value, since the call runs after this function has returned.
        post([this, buildMs, showMs] {
            if (onShowTime)
                onShowTime(buildMs, showMs);
        });
    }
    // Called directly and not posted, so frame loading does not wait for the window's event loop.
    void realTimeTick() override {
        if (onRealTimeTick)
            onRealTimeTick();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The window is marked as opaque, so Qt does not clear it before painting; this fill
        // covers whatever no picture reaches.
        painter.fillRect(rect(), Qt::black);
        FramePlayer* player = currentFramePlayer();
        if (m_showFrames && player) {
            const auto& p = g_para();
            QImage frame;
            {
                // The player's pixels are shared with other threads. The QImage made over them
                // owns nothing, so the deep copy has to happen under the lock; the scaled drawing
                // below then works on the copy without holding it.
                std::lock_guard lock(frameMutex());
                const auto& pixels = player->picture();
                // The slide size in the parameters may not match the player's buffer; a buffer
                // that is too small gives no frame, and nothing is read past its end.
                if (p.nWidthSlide > 0 && size_t(p.nWidthSlide) * size_t(p.nHeightSlide) <= pixels.size())
                    frame = QImage(reinterpret_cast<const uchar*>(pixels.data()), p.nWidthSlide,
                                   p.nHeightSlide, QImage::Format_RGB32)
                                .copy();
            }
            // The player is told about the repaint even when no frame could be taken.
            player->repainted();
            if (!frame.isNull())
                painter.drawImage(rect(), frame);
        } else if (!m_still.isNull()) {
            painter.drawImage(rect(), m_still);
        }
    }

private:
    template <class F> void post(F&& call) {
        // With this window as the context, Qt runs the call on the window's thread and drops it if
        // the window is destroyed first.
        QMetaObject::invokeMethod(this, std::forward<F>(call), Qt::QueuedConnection);
    }

    QImage m_still;
    bool m_showFrames = false;
};

class MainWindow;

// What a full-screen session (modes 1 to 4) stands on.
struct Session {
    // Cleared at the very start of closeSession; nextBuild and closeSession return at once while
    // it is false.
    bool active = false;
    int32_t mode = RENDORIX_PLAY_PREVIEW; // narration runs as a rehearsal
    bool narrating = false;               // each build's speech is recorded
    NarrationTakes takes;
    int64_t startMs = 0;
    // Mode 2 follows real time on the playback timer's thread.
    std::atomic<int64_t> buildStartMs{0};
    // Time of the latest tick; during a pause it measures how far the build's start has to move.
    std::atomic<int64_t> lastTickMs{0};
    // Frames of the current build loaded so far, counting the first, which startBuild takes as
    // present.
    std::atomic<int32_t> loaded{0};
    std::atomic<int32_t> animation{0};
    // Frames the build stays on screen, never fewer than its animation has.
    std::atomic<int32_t> play{0};
    std::atomic<bool> paused{false};
    // Set when the step to the next build has been queued, so later ticks do not queue it again;
    // startBuild clears it.
    std::atomic<bool> advancePosted{false};
};

class MainWindow final : public QWidget {
public:
    MainWindow() {
        setWindowTitle(QStringLiteral("Halvoran"));
        m_strip = new QWidget(this);
        m_status = new QLabel(QStringLiteral("Please waiting ..."), m_strip);
        m_progress = new QProgressBar(m_strip);
        m_progress->setTextVisible(false);
        auto* stripLayout = new QHBoxLayout(m_strip);
        stripLayout->setContentsMargins(8, 4, 8, 4);
        stripLayout->addWidget(m_status, 1);
        stripLayout->addWidget(m_progress, 1);

        m_bar = new QWidget(this);
        auto* barLayout = new QHBoxLayout(m_bar);
        barLayout->setContentsMargins(8, 4, 8, 4);
        // Every button goes through PlayBarPress, so a click and a call of that function by the
        // host do the same.
        const auto button = [this, barLayout](int32_t command, QStyle::StandardPixmap icon) {
            auto* b = new QToolButton(m_bar);
            b->setFixedSize(25, 25);
            b->setIcon(style()->standardIcon(icon));
            connect(b, &QToolButton::clicked, this, [command] { PlayBarPress(command); });
            barLayout->addWidget(b);
            return b;
        };
        m_pause = button(cmd_pause, QStyle::SP_MediaPause);
        m_next = button(cmd_next_build, QStyle::SP_MediaSkipForward);
        m_close = button(cmd_close, QStyle::SP_DialogCloseButton);
        // Named for hosts and their tests, which press them as a person does.
        m_pause->setObjectName("playBarPause");
        m_next->setObjectName("playBarNextBuild");
        m_close->setObjectName("playBarClose");
        m_time = new QLabel(QStringLiteral("00:00.0 / 00:00:00.0"), m_bar);
        m_time->setFixedSize(180, 25);
        barLayout->addWidget(m_time);
        barLayout->addStretch(1);
        m_bar->hide();

        // Made without a parent, because it moves between the host's panel and this window; the
        // destructor deletes it wherever it is.
        m_play = new PlayView(nullptr);
        m_play->setAttribute(Qt::WA_OpaquePaintEvent);
        resize(720, 540 + kStripHeight);
    }
    ~MainWindow() override {
        // The playback window may live in the host's panel; it goes with the engine.
        delete m_play.data();
    }

    PlayView& play() { return *m_play; }
    QLabel& status() { return *m_status; }
    QProgressBar& progress() { return *m_progress; }
    // Null for an unknown command, which PlayBarButtonVisible reports as not visible.
    QToolButton* buttonOf(int32_t command) {
        switch (command) {
        case cmd_pause:
            return m_pause;
        case cmd_next_build:
            return m_next;
        case cmd_close:
            return m_close;
        default:
            return nullptr;
        }
    }
    QLabel& time() { return *m_time; }

    void setWaitPicture(QImage picture) {
        m_wait = std::move(picture);
        update();
    }

    // Capture: the wait picture and the progress strip. A session: the playback window and bar.
    void showSession(bool session) {
        m_strip->setVisible(!session);
        m_bar->setVisible(session);
        layoutChildren();
    }
    void setPauseIcon(bool paused) {
        m_pause->setIcon(style()->standardIcon(paused ? QStyle::SP_MediaPlay : QStyle::SP_MediaPause));
    }

    // The playback window's place during a session: centred above the bar.
    void placePlayWindow() {
        const auto& p = g_para();
        // Example: on a 1920 x 1080 screen a 1280 x 720 slide goes to x = 320, y = (1080 - 720 -
        // 60) / 2 = 150. The picture is placed at its own size, not stretched to the screen.
        m_play->setGeometry((width() - p.nWidthSlide) / 2, (height() - p.nHeightSlide - kBarHeight) / 2,
                            p.nWidthSlide, p.nHeightSlide);
    }

protected:
    void resizeEvent(QResizeEvent*) override { layoutChildren(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect above(0, 0, width(), height() - kStripHeight);
        painter.fillRect(rect(), Qt::black);
        if (m_strip->isVisible() && !m_wait.isNull())
            painter.drawImage(above, m_wait);
    }
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void layoutChildren() {
        m_strip->setGeometry(0, height() - kStripHeight, width(), kStripHeight);
        m_bar->setGeometry(0, height() - kBarHeight + 10, width(), kBarHeight - 10);
        // Outside a session the playback window may sit in the host's panel, where its place is
        // not decided here.
        if (m_play->parentWidget() == this)
            placePlayWindow();
    }

    QWidget* m_strip;
    QLabel* m_status;
    QProgressBar* m_progress;
    QWidget* m_bar;
    QToolButton *m_pause, *m_next, *m_close;
    QLabel* m_time;
    // Becomes null by itself if the host's panel is destroyed and takes the playback window with
    // it, so the destructor does not delete it twice.
    QPointer<PlayView> m_play;
    QImage m_wait;
};

struct Windows {
    std::unique_ptr<MainWindow> main;
    // A guarded pointer, since the host may destroy the panel during a session; returnToPreview
    // then gets null and the view becomes a window without a parent.
    QPointer<QWidget> hostParent; // the host's panel that held the playback window
    Session session;
    std::function<bool(int32_t)> question;
    // Kept apart from the label so that PlayBarTimeText has an answer even without a main window.
    std::u16string timeText = u"00:00.0 / 00:00:00.0";
};

Windows& windows() {
    static Windows w;
    return w;
}

MainWindow* mainWindow() {
    return windows().main.get();
}

// Blocks until there is an answer. A function set through setQuestionBox replaces the message box;
// closing the box without Yes counts as No.
bool askQuestion(int32_t hint) {
    auto& w = windows();
    if (w.question)
        return w.question(hint);
    return QMessageBox::question(mainWindow(), QStringLiteral("Halvoran 2.0"), qtext(hintText(hint)),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void setTime(int64_t buildMs, int64_t showMs) {
    auto& w = windows();
    w.timeText = timeText(buildMs, showMs);
    if (MainWindow* m = mainWindow())
        m->time().setText(qtext(w.timeText));
}

void showNextButton(bool visible) {
    if (MainWindow* m = mainWindow())
        m->buttonOf(cmd_next_build)->setVisible(visible);
}

// The wait picture: wait.jpg of the program folder stretched over the area above the strip, or
// a plain fill, with "Press ESC to cancel ." on it.
QImage makeWaitPicture(int width, int height) {
    // At least one pixel each way, because a QImage without size cannot be painted on.
    QImage picture(std::max(1, width), std::max(1, height), QImage::Format_ARGB32);
    picture.fill(QColor(0x1d, 0x35, 0x57));
    QPainter painter(&picture);
    // The file name is appended to the folder text as it stands, with no separator added. A
    // missing or unreadable picture leaves the plain fill.
    const QImage art(QString::fromStdString(toUtf8(textOf(g_para().szAppPath)) + "wait.jpg"));
    if (!art.isNull())
        painter.drawImage(picture.rect(), art);
    QFont font(qtext(hintText(ht_font)));
    font.setPointSize(24);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(picture.rect(), Qt::AlignCenter | Qt::TextWordWrap, qtext(hintText(ht_press_esc)));
    return picture;
}

// ---------------------------------------------------------------------------------------------
// Sessions

// Manual play gives each build its music or narration from the build's start, as the disc
// does; a build without one is silent, and what the build before it played stops.
void playBuildSound(const TBuild& build) {
    const std::u16string file(textOf(build.szAudioFile));
    if (file.empty()) {
        runMusicCommand(intptr_t(MusicCommand::Stop), 0);
        return;
    }
    RX_LOG("Build sound: %s", toUtf8(file).c_str());
    // If the new file cannot be played, the music of the build before is stopped, so it does not
    // run on under this build.
    if (!runMusicCommand(intptr_t(MusicCommand::Play), reinterpret_cast<intptr_t>(file.c_str())))
        runMusicCommand(intptr_t(MusicCommand::Stop), 0);
}

// Makes the given build current, resets the session's counters and clock, and starts its frames.
// The counters are set before PlayBuildFrames because the timer's ticks read them.
bool startBuild(int32_t slideIndex, int32_t buildIndex) {
    auto& w = windows();
    TPowerPoint* ppt = currentPresentation();
    if (!ppt || !mainWindow())
        return false;
    TSlide* slide = listGet(*ppt->lpSlideList, slideIndex);
    TBuild* build = listGet(*slide->lpBuildList, buildIndex);
    ppt->nCurSlide = slideIndex;
    ppt->nCurBuild = buildIndex;
    auto& s = w.session;
    s.animation = build->nAnimation;
    // A play length shorter than the animation does not cut it: nPlay 20 with nAnimation 50 gives
    // 50.
    s.play = std::max(build->nPlay, build->nAnimation);
    s.loaded = 1;
    s.advancePosted = false;
    // The voice's take begins with the build's clock: a first start may wait for the microphone.
    if (s.narrating)
        s.takes.begin(*ppt, slideIndex, buildIndex);
    s.buildStartMs = steadyMs();
    s.lastTickMs = s.buildStartMs.load();
    // The button comes back through showPlayBar, which the player's side calls.
    if (s.mode == RENDORIX_PLAY_MANUAL || s.mode == RENDORIX_PLAY_REHEARSE)
        showNextButton(false);
    if (s.mode == RENDORIX_PLAY_MANUAL)
        playBuildSound(*build);
    // Switched before playing starts, so the first repaint already draws frames and not the still.
    mainWindow()->play().showFrames();
    if (!PlayBuildFrames(*slide, *build))
        return false;
    if (FramePlayer* player = currentFramePlayer())
        player->setShowStart(s.startMs);
    return true;
}

void closeSession();

// Leaves the current build for the next one, the first build of the next slide, or the end of the
// session. The next button and the automatic tick both come here; a queued step that arrives after
// the session has closed is ignored.
void nextBuild() {
    auto& s = windows().session;
    TPowerPoint* ppt = currentPresentation();
    if (!s.active || !ppt)
        return;
    FramePlayer* player = currentFramePlayer();
    TSlide* slide = listGet(*ppt->lpSlideList, ppt->nCurSlide);
    TBuild* build = listGet(*slide->lpBuildList, ppt->nCurBuild);
    if (s.mode == RENDORIX_PLAY_REHEARSE) {
        const int32_t shown = player ? player->frame() : 0;
        // A rehearsed build cannot be left before its animation has been shown: with 30 animation
        // frames a press at frame 12 does nothing, and one at frame 75 records 75 as the rehearsed
        // length.
        if (shown < build->nAnimation)
            return;
        build->nRehearsed = shown;
        showNextButton(false);
    }
    // The frame count above is read first, while the player still stands at this build.
    if (player)
        player->stop();
    if (ppt->nCurBuild + 1 < slide->lpBuildList->nCount) {
        startBuild(ppt->nCurSlide, ppt->nCurBuild + 1);
    } else if (ppt->nCurSlide + 1 < ppt->lpSlideList->nCount) {
        startBuild(ppt->nCurSlide + 1, 0);
    } else {
        closeSession();
    }
}

// Automatic play, on the playback timer's thread: the build's frames follow real time, then its last
// picture stays until it has been shown for its play length.
void realTimeTick() {
    auto& s = windows().session;
    FramePlayer* player = currentFramePlayer();
    if (!player)
        return;
    const int64_t now = steadyMs();
    if (s.paused) {
        // Moving the start by the time since the last tick freezes the build's elapsed time.
        // Example: start 1000, last tick 3000, now 3040: the start becomes 1040 and 2000 ms remain
        // elapsed. The show's own start does not move, so the total time includes pauses.
        s.buildStartMs += now - s.lastTickMs;
        s.lastTickMs = now;
        return;
    }
    s.lastTickMs = now;
    // Whole frames that should have appeared by now, with fDelay as milliseconds per frame: 1000
    // ms at 40 ms gives 25. The lower bound of 1.0 prevents a division by zero.
    const int64_t due = int64_t(double(now - s.buildStartMs) / std::max(1.0, g_para().fDelay));
    // A late tick catches up by loading several frames: with 25 due and 1 loaded it loads 24. It
    // never goes past the animation, so the last picture stays for the rest of the play length.
    while (s.loaded < std::min<int64_t>(due, s.animation)) {
        ++s.loaded;
        if (!player->loadNextFrame())
            break;
    }
    MainWindow* m = mainWindow();
    if (!m)
        return;
    m->play().showTime(now - s.buildStartMs, now - s.startMs);
    // nextBuild changes widgets and stops the player, so it is queued to the window's thread.
    // Ticks go on until it runs; the exchange lets only the first one queue it.
    if (due >= s.play && !s.advancePosted.exchange(true))
        QMetaObject::invokeMethod(
            &m->play(), [] { nextBuild(); }, Qt::QueuedConnection);
}

void closeSession() {
    auto& w = windows();
    auto& s = w.session;
    if (!s.active)
        return;
    // Cleared before anything else, because the question below can run an event loop in which
    // Escape or a queued nextBuild arrives; both then find no open session.
    s.active = false;
    if (FramePlayer* player = currentFramePlayer())
        player->stop();
    if (s.mode == RENDORIX_PLAY_MANUAL)
        runMusicCommand(intptr_t(MusicCommand::Stop), 0);
    // The host's answer: 0 for nothing kept, 1 for the timings, 2 for the timings and the recorded
    // narration.
    int32_t kept = 0;
    TPowerPoint* ppt = currentPresentation();
    // Recording ends before the question, so the last take does not include the time the user
    // spends on it.
    if (s.narrating)
        s.takes.end();
    if (s.mode == RENDORIX_PLAY_REHEARSE && ppt) {
        if (askQuestion(s.narrating ? 33 : 32)) {
            // The timings stay even if storing the takes fails afterwards; the user then gets a
            // hint and the answer remains 1.
            keepRehearsedTimings(*ppt->lpSlideList);
            kept = 1;
            if (s.narrating && !s.takes.empty()) {
                if (s.takes.keep(*ppt))
                    kept = 2;
                else
                    showHintBox(ht_record_failed);
            }
        }
    }
    // Comes after keep, and runs whatever the user answered, so no takes are carried into the next
    // session.
    if (s.narrating)
        s.takes.discard();
    s.narrating = false;
    // Only hidden: the playback window remains a child of this one until preview mode is set.
    if (MainWindow* m = mainWindow())
        m->hide();
    sendMain(CM_FULLSCREEN_END, kept, 0);
}

// Moves the playback window into the main window, fills the screen and starts at the current
// slide's first build. It refuses without a captured file or slides, before any state has changed.
bool enterSession(int32_t mode) {
    auto& w = windows();
    MainWindow* m = mainWindow();
    TPowerPoint* ppt = currentPresentation();
    if (!m || !ppt || !ppt->hFilePlay || !ppt->lpSlideList || ppt->lpSlideList->nCount == 0) {
        RX_LOG("No captured presentation to play in mode %d.", mode);
        return false;
    }
    // Without a microphone there is nothing to narrate with: the user hears why at once.
    if (mode == RENDORIX_PLAY_NARRATE && GetRecordDeviceCount() == 0) {
        RX_LOG("No recording device: the narration cannot start.");
        showHintBox(ht_record_failed);
        return false;
    }
    StopPreview();
    auto& s = w.session;
    // Narration follows the rehearsal's rules for the next button and timings; the flag on the
    // next line adds the recording.
    s.mode = mode == RENDORIX_PLAY_NARRATE ? RENDORIX_PLAY_REHEARSE : mode;
    s.narrating = mode == RENDORIX_PLAY_NARRATE;
    s.paused = false;
    s.active = true;
    s.startMs = steadyMs();
    // returnToPreview goes back to this slide, since playing changes nCurSlide.
    ppt->nSavedSlide = ppt->nCurSlide;
    PlayView& view = m->play();
    // A session can follow another without a return to preview. The view then already belongs to
    // the main window, and the host's panel noted earlier must not be overwritten.
    if (view.parentWidget() != m)
        w.hostParent = view.parentWidget();
    view.setParent(m);
    m->showSession(true);
    m->buttonOf(cmd_pause)->setVisible(s.mode == RENDORIX_PLAY_AUTOMATIC);
    m->buttonOf(cmd_next_build)->setVisible(false);
    m->time().setVisible(s.mode != RENDORIX_PLAY_MANUAL);
    m->setPauseIcon(false);
    setTime(0, 0);
    m->showFullScreen();
    // Placed again after the switch to full screen, when the window may have a new size.
    m->placePlayWindow();
    view.show();
    // The range is valid because an empty list was refused above.
    const int32_t slide = std::clamp(ppt->nCurSlide, 0, ppt->lpSlideList->nCount - 1);
    if (!startBuild(slide, 0)) {
        // The session is already active here, so closing it hides the window and sends
        // CM_FULLSCREEN_END, besides the false result.
        closeSession();
        return false;
    }
    return true;
}

// Closes an open session first, then restores the slide, the view's parent and its size. Calling
// it with no session open also works, and hides both windows.
void returnToPreview() {
    auto& w = windows();
    MainWindow* m = mainWindow();
    if (!m)
        return;
    if (w.session.active)
        closeSession();
    TPowerPoint* ppt = currentPresentation();
    if (ppt) {
        ppt->nCurBuild = 0;
        if (ppt->lpSlideList && ppt->nSavedSlide >= 0 && ppt->nSavedSlide < ppt->lpSlideList->nCount)
            ppt->nCurSlide = ppt->nSavedSlide;
    }
    PlayView& view = m->play();
    if (view.parentWidget() == m) {
        // Qt hides a widget when its parent changes, and a null parent makes it a separate window.
        view.setParent(w.hostParent.data());
        view.resize(g_para().nWidthSlide, g_para().nHeightSlide);
    }
    view.hide();
    m->showSession(false);
    m->hide();
    hostEvents().reloadSlideViewer();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape)
        return QWidget::keyPressEvent(event);
    RX_LOG("ESC key press down ...");
    // During a session Escape ends it here; otherwise the key is passed on as CM_ESCAPE.
    if (windows().session.active)
        closeSession();
    else
        sendMain(CM_ESCAPE);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (windows().session.active)
        closeSession();
    event->accept();
}

} // namespace

void keepRehearsedTimings(TSlideList& slides) {
    for (int32_t s = 0; s < slides.nCount; ++s) {
        TSlide& slide = *slides.ppItems[s];
        const TBuildList& builds = *slide.lpBuildList;
        int32_t total = 0;
        bool rehearsed = true;
        for (int32_t b = 0; b < builds.nCount; ++b) {
            TBuild& build = *builds.ppItems[b];
            // Once one build lacks a rehearsed length, the later ones keep their old play length.
            // Example: play 20, 30, 40 with rehearsed 25, 0, 50 becomes 25, 30, 40, and the
            // slide's minimum 95.
            rehearsed = rehearsed && build.nRehearsed > 0;
            if (rehearsed)
                build.nPlay = build.nRehearsed;
            total += build.nPlay;
        }
        slide.nMinFrames = total;
    }
}

bool InitEngineWindows() {
    auto& w = windows();
    // A second initialisation: the old windows' playback stops before they go.
    if (w.main)
        ExitEngineWindows();
    // Widgets need a QApplication. Its absence is not an error: the result is still true, and the
    // later calls find no main window.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        RX_LOG("No widget application: status lines and progress go to the host alone.");
        return true;
    }
    w.main = std::make_unique<MainWindow>();
    PlayView& view = w.main->play();
    // When the player reports the end, the current slide's still replaces the last frame before
    // the host is told.
    view.onSlidePlayEnded = [] {
        if (TPowerPoint* ppt = currentPresentation())
            ShowSlide(ppt->nCurSlide);
        sendMain(CM_SLIDE_PLAY_END, 0, 0);
    };
    view.onShowPlayBar = [] { showNextButton(true); };
    view.onShowTime = setTime;
    view.onRealTimeTick = realTimeTick;
    g_para().hwndPlay = static_cast<QWidget*>(&view);
    setPlaybackView(&view);
    // Hints come from any thread (the frame writer's too); the box opens on this one and
    // nobody waits for it.
    setHintBox([window = QPointer<QWidget>(w.main.get())](int32_t hint) {
        // Logged and noted before the window is tested, so a hint is recorded even when no box can
        // open.
        RX_LOG("MessageBox: %s", toUtf8(hintText(hint)).c_str());
        EngineLog::instance().noteHint(toUtf8(hintText(hint)));
        if (!window)
            return;
        QMetaObject::invokeMethod(
            window.data(),
            [window, hint] {
                auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Halvoran 2.0"),
                                            qtext(hintText(hint)), QMessageBox::Ok, window.data());
                // Nothing holds on to the box after show, so it deletes itself when closed.
                box->setAttribute(Qt::WA_DeleteOnClose);
                box->show();
            },
            Qt::QueuedConnection);
    });
    return true;
}

void ExitEngineWindows() {
    auto& w = windows();
    // Cleared directly and not through closeSession, so shutting down asks no question and sends
    // no CM_FULLSCREEN_END.
    w.session.active = false;
    if (w.main)
        setHintBox({});
    // The view is withdrawn from the player's side and from hwndPlay before the windows are
    // destroyed, so neither keeps a pointer to a deleted widget.
    setPlaybackView(nullptr);
    g_para().hwndPlay = nullptr;
    w.main.reset();
}

namespace {

void stepProgress(MainWindow& main, int32_t steps) {
    QProgressBar& bar = main.progress();
    // Zero steps mean a fresh start, not an empty step.
    if (steps == 0) {
        bar.setValue(0);
        return;
    }
    // One step per slide for the analysis and two for its capture.
    const TPowerPoint* ppt = currentPresentation();
    const int32_t slides = ppt && ppt->lpSlideList ? ppt->lpSlideList->nCount : 0;
    // The maximum is set first and grows if needed, because QProgressBar ignores a value above it.
    // Example: 10 slides give 30; at 29 a step of 2 raises it to 31.
    bar.setMaximum(std::max({1, slides * 3, bar.value() + steps}));
    bar.setValue(bar.value() + steps);
}

void showMainWindow(MainWindow& main, bool visible) {
    if (!visible) {
        main.hide();
        return;
    }
    // Painted anew at each showing, to fit the window's present size.
    main.setWaitPicture(makeWaitPicture(main.width(), main.height() - kStripHeight));
    main.showSession(false);
    // An ordinary window: the user's screen, taskbar and pointer stay as they are.
    main.showNormal();
}

// Status lines and progress come from the capture and job threads too; widgets are only
// touched on their own thread, and nobody waits for them.
template <class F> void onWindowThread(F&& change) {
    MainWindow* main = mainWindow();
    if (!main)
        return;
    if (QThread::currentThread() == main->thread()) {
        change(*main);
        return;
    }
    QMetaObject::invokeMethod(
        main,
        [change = std::forward<F>(change)] {
            // Looked up again when the call runs, as the window may have been closed or replaced
            // since it was queued.
            if (MainWindow* m = mainWindow())
                change(*m);
        },
        Qt::QueuedConnection);
}

} // namespace

void SetStatusText(const char16_t* text) {
    // The text is copied into a QString first, so the caller's buffer may go away before the
    // queued change runs.
    onWindowThread([line = QString::fromUtf16(text)](MainWindow& m) { m.status().setText(line); });
}

void ProgressStep(int32_t steps) {
    onWindowThread([steps](MainWindow& m) { stepProgress(m, steps); });
}

void ShowMainWindow(bool visible) {
    onWindowThread([visible](MainWindow& m) { showMainWindow(m, visible); });
}

// Preview needs no captured presentation and reports success even without windows; the other modes
// succeed only if their first build starts.
bool SetPlayMode(int32_t mode) {
    if (mode == RENDORIX_PLAY_PREVIEW) {
        returnToPreview();
        return true;
    }
    if (mode < RENDORIX_PLAY_MANUAL || mode > RENDORIX_PLAY_NARRATE) {
        RX_LOG("Unknown play mode %d.", mode);
        return false;
    }
    return enterSession(mode);
}

// Plays only the first build of the current slide, in the window's present place and without a
// session, so no timings are touched.
bool PlaySlide() {
    MainWindow* m = mainWindow();
    TPowerPoint* ppt = currentPresentation();
    if (!m || !ppt || !ppt->hFilePlay)
        return false;
    TSlide* slide = listGet(*ppt->lpSlideList, ppt->nCurSlide);
    ppt->nCurBuild = 0;
    m->play().showFrames();
    return PlayBuildFrames(*slide, *listGet(*slide->lpBuildList, 0));
}

void ShowSlide(int32_t index) {
    MainWindow* m = mainWindow();
    TPowerPoint* ppt = currentPresentation();
    if (!m || !ppt)
        return;
    // The player is stopped first, so its frames do not go on behind the still.
    if (FramePlayer* player = currentFramePlayer())
        player->stop();
    const TSlide* slide = listGet(*ppt->lpSlideList, index);
    const auto& p = g_para();
    QImage picture(QString::fromStdString(toUtf8(textOf(slide->BmpFile))));
    if (picture.isNull()) {
        RX_LOG("FAILED on image.GetLastStatus() FILE:%s, LINE:%d", "PlayWindow", __LINE__);
        RX_LOG("FAILED on LoadSlideSurfaceFromBmp(lpSlide->BmpFile), FILE:%s, LINE:%d", "PlayWindow",
               __LINE__);
        m->play().showStill(QImage());
        return;
    }
    // Stretched to exactly the slide size, without keeping the file's own proportions.
    m->play().showStill(picture.scaled(std::max(1, p.nWidthSlide), std::max(1, p.nHeightSlide),
                                       Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void StopPreview() {
    if (FramePlayer* player = currentFramePlayer())
        player->stop();
}

void ClearPreview() {
    StopPreview();
    if (MainWindow* m = mainWindow())
        m->play().showStill(QImage());
}

void PlayBarPress(int32_t command) {
    auto& s = windows().session;
    switch (command) {
    case cmd_pause:
        // Only automatic play runs on the clock that a pause can hold; in the other modes the
        // press is ignored.
        if (s.mode != RENDORIX_PLAY_AUTOMATIC)
            return;
        // Only the flag changes here; realTimeTick reads it on its own thread and holds the clock.
        s.paused = !s.paused;
        if (MainWindow* m = mainWindow())
            m->setPauseIcon(s.paused);
        return;
    case cmd_next_build:
        nextBuild();
        return;
    case cmd_close:
        closeSession();
        return;
    default:
        return;
    }
}

bool PlayBarButtonVisible(int32_t command) {
    MainWindow* m = mainWindow();
    QToolButton* b = m ? m->buttonOf(command) : nullptr;
    // isHidden looks at the button's own state, so one left shown counts as visible even while the
    // bar or the window around it is hidden.
    return b && !b->isHidden();
}

std::u16string PlayBarTimeText() {
    return windows().timeText;
}

// An empty function brings the message box back.
void setQuestionBox(std::function<bool(int32_t hint)> box) {
    windows().question = std::move(box);
}

// Null before InitEngineWindows, after ExitEngineWindows and in a host without a widget
// application.
QWidget* engineMainWindow() {
    return mainWindow();
}

} // namespace rendorix
