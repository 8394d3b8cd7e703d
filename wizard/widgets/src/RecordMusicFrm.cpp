/*
 * Lets the user record, pause, play back and keep one background music file per build, stepping
 * between builds inside a single dialog. The current state (idle, recording, paused or playing)
 * decides what a click may do, and the buttons are recomputed from it after each change. Files
 * travel through three callbacks: one tells which file a build has now, one names the file to
 * record into, one receives the finished recording and its length. A one-second timer drives the
 * position display and ends playback. Changing build and closing the dialog share one gate that
 * first ends whatever is running, or refuses.
 */
#include "halvoran/widgets/RecordMusicFrm.h"

#include "halvoran/widgets/Dialogs.h"
#include "halvoran/widgets/ScreenWriter.h"
#include "halvoran/widgets/StringTable.h"
#include "halvoran/widgets/WizardLog.h"
#include "sonavex/AudioJoin.h"

#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace halvoran::widgets {

namespace {

constexpr char kModule[] = "PLAYMODE";

// Whole seconds, rounded down: 3999 ms gives 3. An empty name, or a file whose length cannot be
// read, gives 0.
int lengthSeconds(const QString& file) {
    if (file.isEmpty())
        return 0;
    const auto ms = sonavex::audioFileLengthMs(QFile::encodeName(file).toStdString());
    return ms ? int(*ms / 1000) : 0;
}

} // namespace

// The click handlers hold the engine by reference, so it must outlive the owner; the warning
// function and the text are copied into them. With the owner as context object, the connections
// end when it is destroyed.
RecordingTools MakeRecordingTools(QWidget* owner, const EngineBinding& engine,
                                  std::function<void(const QString&)> warn) {
    auto* device = new QPushButton(QStringLiteral("Set Recording Device"), owner);
    device->setObjectName("setRecordDevice");
    auto* volume = new QPushButton(QStringLiteral("Adjust Recording Volume"), owner);
    volume->setObjectName("adjustRecordVolume");
    // The %1 stays open until a click fails, so both buttons share this text; the first one fills
    // in "sound settings".
    const QString none =
        QStringLiteral("No %1 program was found on this computer. Install pavucontrol (or the "
                       "desktop's sound settings) to choose it.");
    QObject::connect(device, &QPushButton::clicked, owner, [&engine, warn, none] {
        if (!engine.OpenSoundSettings())
            warn(none.arg(QStringLiteral("sound settings")));
    });
    QObject::connect(volume, &QPushButton::clicked, owner, [&engine, warn, none] {
        if (!engine.OpenRecordingVolumeControl())
            warn(none.arg(QStringLiteral("recording volume")));
    });
    return {device, volume};
}

TRecordMusicForm::TRecordMusicForm(QWidget* parent, const EngineBinding& engine, const FormHooks& hooks,
                                   int build, int builds, FileOf current, FileOf fileFor, Keep keep)
    : QDialog(parent), m_engine(engine), m_hooks(hooks), m_build(build), m_builds(builds),
      m_current(std::move(current)), m_fileFor(std::move(fileFor)), m_keep(std::move(keep)) {
    setObjectName("recordMusic");
    setWindowTitle(QStringLiteral("Record Background Music"));
    m_title = new QLabel;
    m_title->setObjectName("recordTitle");
    m_fileLabel = new QLabel;
    m_fileLabel->setObjectName("recordFile");
    m_fileLabel->setMinimumWidth(360);
    m_fileLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_position = new QLabel;
    m_position->setObjectName("recordPosition");
    m_total = new QLabel;
    m_total->setObjectName("recordTotal");
    auto mediaButton = [this](QStyle::StandardPixmap icon, const char* name, const QString& tip) {
        auto* b = new QPushButton(style()->standardIcon(icon), QString());
        b->setObjectName(name);
        b->setToolTip(tip);
        return b;
    };
    m_record = mediaButton(QStyle::SP_DialogYesButton, "record", QStringLiteral("Record"));
    m_record->setText(QStringLiteral("&Record"));
    m_pause = mediaButton(QStyle::SP_MediaPause, "pauseRecord", QStringLiteral("Pause/Resume Recording"));
    m_stop = mediaButton(QStyle::SP_MediaStop, "stopRecord", QStringLiteral("Stop Recording/Stop Playing"));
    m_play = mediaButton(QStyle::SP_MediaPlay, "playRecord", QStringLiteral("Play"));
    m_previous = new QPushButton(QStringLiteral("Record Previous Build's Music"));
    m_previous->setObjectName("previousBuild");
    m_next = new QPushButton(QStringLiteral("Record Next Build's Music"));
    m_next->setObjectName("nextBuild");
    m_devices = new QComboBox;
    m_devices->setObjectName("recordDevices");
    m_noDevice = new QLabel(Strings().noMicrophone);
    m_noDevice->setObjectName("noMicrophone");
    m_noDevice->setWordWrap(true);
    const RecordingTools tools =
        MakeRecordingTools(this, m_engine, [this](const QString& text) { warn(text); });
    m_deviceTool = tools.device;
    m_volumeTool = tools.volume;
    connect(m_record, &QPushButton::clicked, this, [this] { record(); });
    connect(m_pause, &QPushButton::clicked, this, [this] { pauseOrResume(); });
    connect(m_stop, &QPushButton::clicked, this, [this] { stop(); });
    connect(m_play, &QPushButton::clicked, this, [this] { play(); });
    connect(m_previous, &QPushButton::clicked, this, [this] { moveTo(m_build - 1); });
    connect(m_next, &QPushButton::clicked, this, [this] { moveTo(m_build + 1); });
    // Qt emits activated only for a choice made by the user, so filling the list in code selects
    // no device in the engine.
    connect(m_devices, &QComboBox::activated, this, [this](int index) {
        if (!m_engine.SelectRecordDevice(index))
            warn(QStringLiteral("The recording device \"%1\" cannot be selected.")
                     .arg(m_devices->itemText(index)));
    });
    connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    m_timer.setInterval(1000);

    const auto [ok, cancel] = MakeOkCancel(this);
    m_ok = ok;
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("File:")), 0, 0);
    grid->addWidget(m_fileLabel, 0, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Position:")), 1, 0);
    grid->addWidget(m_position, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Length:")), 1, 2);
    grid->addWidget(m_total, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Recording Device:")), 2, 0);
    grid->addWidget(m_devices, 2, 1, 1, 3);
    grid->addWidget(m_noDevice, 3, 1, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    auto* media = new QHBoxLayout;
    for (QPushButton* b : {m_record, m_pause, m_stop, m_play})
        media->addWidget(b);
    media->addStretch(1);
    media->addWidget(m_deviceTool);
    media->addWidget(m_volumeTool);
    auto* moves = new QHBoxLayout;
    moves->addWidget(m_previous);
    moves->addWidget(m_next);
    moves->addStretch(1);
    moves->addWidget(ok);
    moves->addWidget(cancel);
    auto* box = new QVBoxLayout;
    box->addWidget(m_title);
    box->addLayout(grid);
    box->addLayout(media);
    box->addSpacing(8);
    SetScrollingBody(this, box, moves);
    // Must come before showBuild, whose updateButtons call reads the m_hasDevice set here.
    fillDevices();
    showBuild();
    // Runs once control is back in the event loop, after construction has finished; with this as
    // context, it is dropped if the dialog is gone by then.
    QTimer::singleShot(0, this, [this] { WriteScreen(this, "record-music"); });
}

// Ends the engine's work directly instead of through stop(), so neither m_keep nor the widgets are
// touched during destruction. A recording has to end here because the engine was given the address
// of m_recordedMs, which dies with this object.
TRecordMusicForm::~TRecordMusicForm() {
    m_timer.stop();
    if (m_state == State::Recording || m_state == State::Paused)
        m_engine.StopRecord();
    else if (m_state == State::Playing)
        m_engine.StopBgMusic();
}

// Hours, minutes and seconds with two digits each: 3725 gives 01:02:05.
QString TRecordMusicForm::timeText(int seconds) {
    return QString::asprintf("%.2d:%.2d:%.2d", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

void TRecordMusicForm::warn(const QString& text) {
    m_hooks.ask(QMessageBox::Warning, QStringLiteral("Halvoran 2.0"), text, QMessageBox::Ok, QMessageBox::Ok);
}

void TRecordMusicForm::fillDevices() {
    m_devices->clear();
    const int count = m_engine.GetRecordDeviceCount();
    for (int i = 0; i < count; ++i)
        if (const char16_t* name = m_engine.GetRecordDeviceName(i))
            m_devices->addItem(QString::fromUtf16(name));
    // Taken from the engine's count and not from the list, because the placeholder below also adds
    // an entry.
    m_hasDevice = count > 0;
    if (!m_hasDevice)
        m_devices->addItem(QStringLiteral("(no microphone)"));
    m_noDevice->setVisible(!m_hasDevice);
}

// Expects the idle state, since it resets the counters without telling the engine. Builds count
// from 0 and the title from 1. A build without music has an empty m_file, which shows length zero
// and disables Play and OK.
void TRecordMusicForm::showBuild() {
    m_title->setText(QStringLiteral("Record Background Music of Build %1:").arg(m_build + 1));
    m_file = m_current(m_build);
    m_fileLabel->setText(m_file);
    m_totalSeconds = lengthSeconds(m_file);
    m_seconds = 0;
    m_total->setText(timeText(m_totalSeconds));
    m_position->setText(timeText(0));
    updateButtons();
}

void TRecordMusicForm::record() {
    if (m_state != State::Idle)
        return;
    const QString file = m_fileFor(m_build);
    const std::u16string path = file.toStdU16String();
    // Cleared before the start because the engine receives its address; stop() later reads the
    // recorded length from it.
    m_recordedMs = 0;
    m_seconds = 0;
    m_position->setText(timeText(0));
    // A failed start says why itself (the engine's hint): the build is left without music.
    if (!m_engine.StartRecord(path.c_str(), &m_recordedMs)) {
        Log(kLogError, kModule, QStringLiteral("Record build music failed: %1").arg(file));
        m_file.clear();
        m_fileLabel->clear();
        // An empty name with length 0 tells the owner that this build has no music, so a file it
        // had before is no longer kept. The state is still idle, and another attempt can follow.
        m_keep(m_build, QString(), 0);
        updateButtons();
        return;
    }
    Log(kLogInfo, kModule, QStringLiteral("Record build music: %1").arg(file));
    m_file = file;
    m_fileLabel->setText(file);
    m_state = State::Recording;
    m_timer.start();
    updateButtons();
}

// Toggles between recording and paused, and in other states only refreshes the buttons. leaveBuild
// relies on the toggle, calling it once to pause and again to go on.
void TRecordMusicForm::pauseOrResume() {
    if (m_state == State::Recording) {
        m_timer.stop();
        m_engine.PauseRecord();
        m_state = State::Paused;
    } else if (m_state == State::Paused) {
        // When resuming fails the state is still Paused, so stop() takes its recording branch and
        // hands over what was recorded up to the pause.
        if (!m_engine.ResumeRecord()) {
            stop();
            return;
        }
        m_state = State::Recording;
        m_timer.start();
    }
    updateButtons();
}

// Brings any state back to idle. A recording is reported to m_keep under the current m_build, so
// this has to run before m_build changes.
void TRecordMusicForm::stop() {
    m_timer.stop();
    if (m_state == State::Recording || m_state == State::Paused) {
        m_engine.StopRecord();
        // Read only after StopRecord has returned. The engine's figure replaces the seconds
        // counted by the timer: 61500 ms becomes 61 and shows as 00:01:01.
        m_totalSeconds = m_recordedMs / 1000;
        m_keep(m_build, m_file, m_recordedMs);
    } else if (m_state == State::Playing) {
        m_engine.StopBgMusic();
        m_totalSeconds = lengthSeconds(m_file);
    }
    m_state = State::Idle;
    m_seconds = 0;
    m_total->setText(timeText(m_totalSeconds));
    m_position->setText(timeText(0));
    updateButtons();
}

void TRecordMusicForm::play() {
    if (m_state != State::Idle || m_file.isEmpty())
        return;
    const std::u16string path = m_file.toStdU16String();
    // The state changes only once the engine has accepted the file; on failure the dialog simply
    // stays idle.
    if (!m_engine.PlayBgMusic(path.c_str()))
        return;
    m_state = State::Playing;
    m_seconds = 0;
    m_timer.start();
    updateButtons();
}

void TRecordMusicForm::tick() {
    ++m_seconds;
    m_position->setText(timeText(m_seconds));
    // While recording there is no final length yet, so the total grows along with the position.
    if (m_state == State::Recording)
        m_total->setText(timeText(m_seconds));
    else if (m_state == State::Playing && m_seconds > m_totalSeconds)
        stop();
}

// Returns true once the dialog is idle and may move on, false if the user wants to go on
// recording. Playback is ended without a question.
bool TRecordMusicForm::leaveBuild() {
    if (m_state == State::Recording || m_state == State::Paused) {
        // Remembered so that answering No resumes only a recording that was paused for the
        // question; one the user had paused stays paused.
        const bool wasRecording = m_state == State::Recording;
        if (wasRecording)
            pauseOrResume();
        if (m_hooks.ask(
                QMessageBox::Question, QStringLiteral("Halvoran 2.0"),
                QStringLiteral(
                    "Do you really want to stop recording the background music of the current build?"),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
            if (wasRecording)
                pauseOrResume();
            return false;
        }
    }
    if (m_state != State::Idle)
        stop();
    return true;
}

void TRecordMusicForm::moveTo(int build) {
    // The range is checked first, so a step outside the builds never brings up the question.
    // leaveBuild must succeed before m_build changes, or the recording would be kept under the
    // wrong build.
    if (build < 0 || build >= m_builds || !leaveBuild())
        return;
    m_build = build;
    showBuild();
}

// QDialog's accept and reject both end here, so OK and Cancel pass the same gate. A recording
// ended this way goes to m_keep even when the result is Cancel.
void TRecordMusicForm::done(int result) {
    if (!leaveBuild())
        return;
    QDialog::done(result);
}

void TRecordMusicForm::updateButtons() {
    const bool idle = m_state == State::Idle,
               recording = m_state == State::Recording || m_state == State::Paused;
    m_record->setEnabled(idle && m_hasDevice);
    m_pause->setEnabled(recording);
    m_pause->setIcon(
        style()->standardIcon(m_state == State::Paused ? QStyle::SP_MediaPlay : QStyle::SP_MediaPause));
    m_stop->setEnabled(!idle);
    m_play->setEnabled(idle && !m_file.isEmpty());
    // With three builds, the first offers only Next, the second both and the third only Previous.
    m_previous->setEnabled(m_builds >= 2 && m_build > 0);
    m_next->setEnabled(m_builds >= 2 && m_build < m_builds - 1);
    m_devices->setEnabled(idle && m_hasDevice);
    // m_file is set as soon as recording starts, so OK is available during it, and done() then
    // asks.
    m_ok->setEnabled(!m_file.isEmpty());
}

} // namespace halvoran::widgets
