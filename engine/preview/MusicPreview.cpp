#include "preview/MusicPreview.h"

#include "base/ChildProcess.h"
#include "base/DesktopMixers.h"
#include "base/Dispatcher.h"
#include "base/Engine.h"
#include "base/EngineLog.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

namespace rendorix {

namespace {

// Our own kind of error, beside QMediaPlayer::Error, for a machine that has no output at all.
constexpr intptr_t kNoAudioOutput = 100;

struct Session {
    std::unique_ptr<QAudioOutput> output;
    std::unique_ptr<QMediaPlayer> player; // destroyed before its output
};

class MusicPreview {
public:
    bool play(const std::filesystem::path& file);
    // True when something was playing.
    bool stop();
    bool toggleMute();
    bool pause();
    bool resume();
    void release();
    bool openVolumeControl();

private:
    // Marks a stretch run from one of the player's own signals or queued calls.
    struct InPlayerCall {
        explicit InPlayerCall(int& depth) : m_depth(depth) { ++m_depth; }
        ~InPlayerCall() { --m_depth; }
        int& m_depth;
    };

    void finish(intptr_t error, const QString& text);
    void retire();
    void scheduleBurial();
    void bury();

    std::unique_ptr<Session> m_session;
    // Ended sessions. A player may not be deleted while one of its signals is on the stack
    // (the host's callback can even run a modal loop there), so they go once none is.
    std::vector<std::unique_ptr<Session>> m_retired;
    int m_inPlayerCall = 0;
    std::unique_ptr<QObject> m_context; // on the dispatcher's thread, for queued work
    uint64_t m_generation = 0;
    ChildProcess m_mixer;
};

MusicPreview& preview() {
    static MusicPreview instance;
    return instance;
}

bool readableFile(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        RX_LOG("Music file not found: %s", file.c_str());
        return false;
    }
    if (::access(file.c_str(), R_OK) != 0) {
        std::error_code why(errno, std::generic_category());
        RX_LOG("Could not open %s: %s", file.c_str(), why.message().c_str());
        return false;
    }
    return true;
}

bool MusicPreview::play(const std::filesystem::path& file) {
    // The file that played is replaced without an end message: the host asked for this.
    retire();
    if (!readableFile(file))
        return false;
    if (!m_context)
        m_context = std::make_unique<QObject>();

    auto session = std::make_unique<Session>();
    session->output = std::make_unique<QAudioOutput>();
    session->player = std::make_unique<QMediaPlayer>();
    QMediaPlayer* player = session->player.get();
    const uint64_t generation = ++m_generation;

    // Without any output device a media backend can crash or play into nothing without ever
    // ending, so the player is not started and the host hears of the error instead.
    if (QMediaDevices::audioOutputs().isEmpty()) {
        RX_LOG("No audio output device.");
        m_session = std::move(session);
        QMetaObject::invokeMethod(
            player,
            [this, generation] {
                InPlayerCall call(m_inPlayerCall);
                if (generation == m_generation && m_session)
                    finish(kNoAudioOutput, QStringLiteral("no audio output device"));
            },
            Qt::QueuedConnection);
        return true;
    }

    player->setAudioOutput(session->output.get());
    QObject::connect(player, &QMediaPlayer::mediaStatusChanged, player,
                     [this, generation](QMediaPlayer::MediaStatus status) {
                         InPlayerCall call(m_inPlayerCall);
                         if (generation != m_generation || !m_session)
                             return;
                         if (status == QMediaPlayer::EndOfMedia) {
                             RX_LOG("Audio play complete.");
                             finish(0, {});
                         } else if (status == QMediaPlayer::InvalidMedia) {
                             finish(QMediaPlayer::FormatError, QStringLiteral("invalid media"));
                         }
                     });
    QObject::connect(player, &QMediaPlayer::errorOccurred, player,
                     [this, generation](QMediaPlayer::Error error, const QString& text) {
                         InPlayerCall call(m_inPlayerCall);
                         if (generation != m_generation || !m_session || error == QMediaPlayer::NoError)
                             return;
                         finish(error, text);
                     });
    player->setSource(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    player->play();
    m_session = std::move(session);
    return true;
}

// The end of the current file, by completion (error 0) or by an error.
void MusicPreview::finish(intptr_t error, const QString& text) {
    // Later signals of this player are ignored from here on.
    const uint64_t generation = ++m_generation;
    if (error != 0) {
        RX_LOG("Playback error (%s - %d). Aborting...", text.toUtf8().constData(), int(error));
        sendMain(CM_MUSIC_ERROR, error, 0);
        // The host may have stopped or replaced the player while it handled the error.
        if (generation != m_generation || !m_session)
            return;
    }
    retire();
    sendMain(CM_MUSIC_END, 0, 0);
}

void MusicPreview::retire() {
    if (!m_session)
        return;
    ++m_generation;
    m_session->player->stop();
    m_retired.push_back(std::move(m_session));
    scheduleBurial();
}

void MusicPreview::scheduleBurial() {
    if (m_context)
        QTimer::singleShot(0, m_context.get(), [this] { bury(); });
}

void MusicPreview::bury() {
    if (m_inPlayerCall > 0) {
        QTimer::singleShot(50, m_context.get(), [this] { bury(); });
        return;
    }
    m_retired.clear();
}

bool MusicPreview::stop() {
    if (!m_session)
        return false;
    retire();
    sendMain(CM_MUSIC_END, 0, 0);
    return true;
}

bool MusicPreview::toggleMute() {
    if (!m_session)
        return false;
    QAudioOutput& output = *m_session->output;
    output.setMuted(!output.isMuted());
    RX_LOG("Music %s.", output.isMuted() ? "muted" : "unmuted");
    return true;
}

bool MusicPreview::pause() {
    if (!m_session)
        return false;
    m_session->player->pause();
    return true;
}

bool MusicPreview::resume() {
    if (!m_session)
        return false;
    m_session->player->play();
    return true;
}

void MusicPreview::release() {
    retire();
    if (m_inPlayerCall > 0) {
        // The engine ends from inside a player's signal: Qt deletes them after it returns.
        for (auto& session : m_retired) {
            session->player.release()->deleteLater();
            session->output.release()->deleteLater();
        }
    }
    m_retired.clear();
    m_context.reset();
    m_mixer.stop();
}

bool MusicPreview::openVolumeControl() {
    // A mixer opened earlier and still open is the user's window already.
    if (m_mixer.pid() > 0 && m_mixer.running())
        return true;
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    for (const auto& argv : volumeMixerCandidates(desktop ? desktop : "")) {
        ChildProcess mixer;
        if (mixer.start(argv)) {
            RX_LOG("Volume mixer started: %s", argv.front().c_str());
            m_mixer = std::move(mixer);
            return true;
        }
    }
    RX_LOG("No volume mixer program found (pavucontrol or the desktop's own).");
    RX_FAILED("StartVolumeMixer()");
    return false;
}

} // namespace

intptr_t runMusicCommand(intptr_t command, intptr_t argument) {
    auto& p = preview();
    switch (MusicCommand(command)) {
    case MusicCommand::Play: {
        const auto* text = reinterpret_cast<const char16_t*>(argument);
        const std::filesystem::path file(toUtf8(text ? std::u16string_view(text) : std::u16string_view()));
        return p.play(file) ? 1 : 0;
    }
    case MusicCommand::Stop:
        p.stop();
        return 1;
    case MusicCommand::Mute:
        return p.toggleMute() ? 1 : 0;
    case MusicCommand::Pause:
        return p.pause() ? 1 : 0;
    case MusicCommand::Resume:
        return p.resume() ? 1 : 0;
    }
    return 0;
}

void releaseMusicPreview() {
    preview().release();
}

} // namespace rendorix

using namespace rendorix;

namespace {

// The player's thread is the dispatcher's; without an engine there is nobody to tell.
int32_t sendMusicCommand(MusicCommand command, intptr_t argument = 0) {
    try {
        if (!engine().dispatcher || engine().dispatcher->closed()) {
            RX_LOG("The engine is not initialised.");
            return 0;
        }
        return int32_t(sendMain(CM_AUDIONOTIFY, intptr_t(command), argument));
    } catch (...) {
        logCaughtException(std::current_exception());
        return 0;
    }
}

} // namespace

extern "C" {

int32_t PlayBgMusic(const char16_t* file) {
    RX_LOG("Play music:%s", file ? toUtf8(file).c_str() : "");
    if (sendMusicCommand(MusicCommand::Play, reinterpret_cast<intptr_t>(file)) == 1)
        return 1;
    RX_FAILED("BeginAudio(wFile)");
    return 0;
}

int32_t StopBgMusic(void) {
    if (!engine().dispatcher)
        return 1; // nothing can be playing
    sendMusicCommand(MusicCommand::Stop);
    return 1;
}

int32_t MuteBgMusic(void) {
    return sendMusicCommand(MusicCommand::Mute);
}

int32_t PauseBgMusic(void) {
    return sendMusicCommand(MusicCommand::Pause);
}

int32_t ResumeBgMusic(void) {
    return sendMusicCommand(MusicCommand::Resume);
}

int32_t OpenVolumeControl(void) {
    try {
        return preview().openVolumeControl() ? 1 : 0;
    } catch (...) {
        logCaughtException(std::current_exception());
        return 0;
    }
}

} // extern "C"
