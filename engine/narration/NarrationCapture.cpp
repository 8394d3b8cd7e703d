/*
 * Records from a sound input into a WAV file on a thread of its own, behind plain exported
 * functions that act on one shared Narration. start() picks a device, opens the file and builds
 * the audio source on that thread; the source pushes sound into a RecordSink, which writes it to
 * the file and works out when the stream began. stop() takes all of that down in reverse and
 * reports the length. A mutex covers starting, stopping and the device list, while pausing, the
 * first-sound flag and the start time are atomics shared with the recording thread.
 */
#include "narration/NarrationCapture.h"

#include "base/ChildProcess.h"
#include "base/DesktopMixers.h"
#include "base/EngineLog.h"
#include "base/Hints.h"
#include "base/PptObjects.h"
#include "narration/RecordWaveFile.h"
#include "rendorix/Rendorix.h"
#include "show/FrameToAvi.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace rendorix {

namespace {

constexpr size_t kMostDevices = 16;
constexpr size_t kNameSlot = 64;
// One block is 2 x 16 / 8 = 4 bytes and one second is 48,000 x 4 = 192,000 bytes; the sizes and
// times below are worked out from these.
const PcmFormat kFormat{2, 48000, 16};

int64_t steadyUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What the source delivers goes to the file, unless the recording is paused.
class RecordSink : public QIODevice {
public:
    RecordSink(RecordWaveFile& file, std::atomic<bool>& paused, std::atomic<bool>& flowing,
               std::atomic<int64_t>& startUs)
        : m_file(file), m_paused(paused), m_flowing(flowing), m_startUs(startUs) {}

protected:
    // Sound goes one way here, from the source into the file, so reading reports an error.
    qint64 readData(char*, qint64) override { return -1; }
    // Runs on the recording thread for each delivery. Timing is brought up to date before the
    // pause is looked at, so paused sound still counts towards the stream's start although it is
    // missing from the file.
    qint64 writeData(const char* data, qint64 size) override {
        m_flowing = true;
        // The sound delivered so far was all spoken by now: the stream cannot have begun later
        // than now less its length. The earliest such time is the closest to its real start.
        m_delivered += uint64_t(size);
        // With 96,000 bytes delivered in all, half a second of sound, the start is at most now
        // less 500,000 us. A late delivery gives a later figure, which the test below ignores.
        const int64_t startUs = steadyUs() - int64_t(m_delivered * 1000000 / kFormat.bytesPerSecond());
        if (m_startUs.load() < 0 || startUs < m_startUs.load())
            m_startUs = startUs;
        // A failed write closes the file, so later deliveries find it closed and are dropped
        // without a log line each.
        if (!m_paused.load() && m_file.isOpen() && !m_file.write(data, size_t(size))) {
            RX_LOG("The recording stopped: its file cannot be written.");
            m_file.close();
        }
        // The whole size is reported as taken even when it was dropped, so the source does not see
        // a short write.
        return size;
    }

private:
    RecordWaveFile& m_file;
    std::atomic<bool>& m_paused;
    std::atomic<bool>& m_flowing;
    std::atomic<int64_t>& m_startUs;
    // Everything since the source started, paused or not; a new sink for each recording begins
    // again at 0.
    uint64_t m_delivered = 0;
};

struct Device {
    QByteArray id;
    // Zero-filled, so a name of at most 63 units keeps its terminator.
    std::array<char16_t, kNameSlot> name{};
};

class Narration {
public:
    bool start(const std::filesystem::path& file, int32_t* length);
    // Sets an atomic without the mutex, so it does not wait while start() or stop() holds it. A
    // pause set before start() is lost, since start() clears it.
    void pause() { m_paused = true; }
    bool resume() {
        m_paused = false;
        return true;
    }
    bool stop();
    int32_t deviceCount();
    const char16_t* deviceName(int32_t index);
    bool select(int32_t index);
    bool openProgram(const std::vector<std::vector<std::string>>& candidates, const char* what);
    void release() {
        stop();
        m_program.stop();
    }

private:
    QAudioDevice chosenDevice() const;

    // Recursive because start() calls stop(), and deviceName() and select() call deviceCount(),
    // with the lock already held.
    std::recursive_mutex m_mutex;
    std::vector<Device> m_devices;
    QByteArray m_selected; // empty: the default input
    // Living on the recording thread while it runs.
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QObject> m_context;
    std::unique_ptr<QAudioSource> m_source;
    std::unique_ptr<RecordSink> m_sink;
    RecordWaveFile m_file;
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_flowing{false};
    // The caller's variable, written at the stop, so it must live until then; null when no length
    // is wanted.
    int32_t* m_length = nullptr;

public:
    // Steady-clock time of the stream's first sound, or -1 until some arrives. It outlasts the
    // stop and is set back by the next start().
    std::atomic<int64_t> m_startUs{-1};

private:
    std::filesystem::path m_path;
    ChildProcess m_program;
};

Narration& narration() {
    static Narration instance;
    return instance;
}

QAudioFormat audioFormat() {
    QAudioFormat format;
    format.setSampleRate(int(kFormat.sampleRate));
    format.setChannelCount(kFormat.channels);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

// Looks the selected id up among the inputs present now. When that device is unplugged or none was
// selected, the default input is used, then the first input; the result is null when there is no
// input at all.
QAudioDevice Narration::chosenDevice() const {
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    if (!m_selected.isEmpty())
        for (const QAudioDevice& d : inputs)
            if (d.id() == m_selected)
                return d;
    QAudioDevice fallback = QMediaDevices::defaultAudioInput();
    if (fallback.isNull() && !inputs.isEmpty())
        fallback = inputs.front();
    return fallback;
}

bool Narration::start(const std::filesystem::path& file, int32_t* length) {
    std::lock_guard lock(m_mutex);
    if (m_thread) {
        RX_LOG("A recording is already running (%s).", m_path.c_str());
        return false;
    }
    const QAudioDevice device = chosenDevice();
    if (device.isNull()) {
        RX_LOG("No recording device: no microphone or sound input is known to the sound server.");
        showHintBox(ht_record_failed);
        return false;
    }
    std::error_code ec;
    // The error code form is used so that a missing file, the usual case, does not throw.
    std::filesystem::remove(file, ec);
    if (!m_file.open(file, kFormat)) {
        RX_FAILED("g_pWaveFile->Open(g_szRecordFile, &wfxCaptureWaveFormat)");
        showHintBox(ht_record_failed);
        return false;
    }
    m_path = file;
    m_length = length;
    // The shared flags are reset before the thread exists, so the new sink cannot find values from
    // the last recording.
    m_paused = false;
    m_flowing = false;
    m_startUs = -1;
    RX_LOG("ThreadCaptureSound: Start. %s from \"%s\"", file.c_str(), qPrintable(device.description()));

    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("narration"));
    m_context = std::make_unique<QObject>();
    // Calls queued to this object run on the recording thread, which is how the source and sink
    // come to be created and destroyed there.
    m_context->moveToThread(m_thread.get());
    m_thread->start();
    bool started = false;
    // Blocks until the lambda has run, which is why it may write to the local started. Called from
    // the recording thread itself this would deadlock.
    QMetaObject::invokeMethod(
        m_context.get(),
        [this, device, &started] {
            m_sink = std::make_unique<RecordSink>(m_file, m_paused, m_flowing, m_startUs);
            m_sink->open(QIODevice::WriteOnly);
            m_source = std::make_unique<QAudioSource>(device, audioFormat());
            // The server hands sound over in fragments of this size (an eighth of a second);
            // left to its default it holds back about two seconds, which a stop would lose.
            m_source->setBufferSize(
                qsizetype(kFormat.bytesPerSecond() / 8 / kFormat.blockAlign() * kFormat.blockAlign()));
            // The device or the server went away: what was recorded stays, in a complete file.
            QObject::connect(
                m_source.get(), &QAudioSource::stateChanged, m_context.get(), [this](QAudio::State state) {
                    // An ordinary stop also reports StoppedState but without an error, and is left
                    // to stop(). The open test keeps a second report from closing and logging
                    // again.
                    if (state != QAudio::StoppedState || !m_source || m_source->error() == QAudio::NoError ||
                        !m_file.isOpen())
                        return;
                    RX_LOG("The recording device stopped (error %d); %llu bytes are kept.",
                           int(m_source->error()), static_cast<unsigned long long>(m_file.dataBytes()));
                    m_file.close();
                });
            m_source->start(m_sink.get());
            started = m_source->error() == QAudio::NoError;
            if (!started)
                RX_LOG("The recording device did not start (error %d).", int(m_source->error()));
        },
        Qt::BlockingQueuedConnection);
    if (!started) {
        // stop() ends the thread and closes the file, so the unusable file can then be removed. It
        // also writes the caller's length.
        stop();
        std::filesystem::remove(file, ec);
        showHintBox(ht_record_failed);
        return false;
    }
    // A sound server takes a moment to open the input: what the speaker says before the first
    // sound arrives is lost, so the caller goes on (the show starts) only once it flows, or after
    // a second at most.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // The sink sets the flag on the first delivery. After the second has passed the result is
    // still true, as the source did start and sound may yet come.
    while (!m_flowing && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
}

// Ends the recording and writes its length to the pointer given at the start. With no recording
// running it does nothing and succeeds.
bool Narration::stop() {
    std::lock_guard lock(m_mutex);
    if (!m_thread)
        return true;
    uint64_t bytes = 0;
    QMetaObject::invokeMethod(
        m_context.get(),
        [this, &bytes] {
            if (m_source)
                m_source->stop();
            // The source goes before the sink it writes into, and both go on the thread they live
            // on.
            m_source.reset();
            m_sink.reset();
            // The count remains after a close, so a recording cut short by a lost device still
            // reports the length that was kept.
            bytes = m_file.dataBytes();
            m_file.close();
        },
        Qt::BlockingQueuedConnection);
    // The event loop must have ended before the context and the thread object are deleted here:
    // destroying a running QThread aborts the program.
    m_thread->quit();
    m_thread->wait();
    m_context.reset();
    m_thread.reset();
    // Paused stretches are not in the file and so not in the length: 384,000 bytes give 2000 ms.
    const int64_t ms = int64_t(bytes * 1000 / kFormat.bytesPerSecond());
    if (m_length)
        *m_length = int32_t(ms);
    RX_LOG("End of ThreadCaptureSound. %s: %lld ms", m_path.c_str(), static_cast<long long>(ms));
    m_length = nullptr;
    return true;
}

int32_t Narration::deviceCount() {
    std::lock_guard lock(m_mutex);
    // Asked afresh each time: a headset may have been plugged in since.
    const QAudioDevice preferred = QMediaDevices::defaultAudioInput();
    QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    // The default input is moved to the front rather than added, so index 0 is the default and it
    // is not listed twice.
    if (!preferred.isNull()) {
        inputs.removeIf([&](const QAudioDevice& d) { return d.id() == preferred.id(); });
        inputs.prepend(preferred);
    }
    m_devices.clear();
    for (const QAudioDevice& d : inputs) {
        if (m_devices.size() == kMostDevices)
            break;
        Device entry;
        entry.id = d.id();
        // Cut to 63 UTF-16 units, leaving the last slot as the terminator.
        const QString name = d.description().left(int(kNameSlot) - 1);
        std::copy_n(reinterpret_cast<const char16_t*>(name.utf16()), name.size(), entry.name.begin());
        m_devices.push_back(entry);
    }
    return int32_t(m_devices.size());
}

// The list is filled on first use. The pointer goes into that list and is good until deviceCount()
// next rebuilds it; an index out of range gives an empty name.
const char16_t* Narration::deviceName(int32_t index) {
    std::lock_guard lock(m_mutex);
    if (m_devices.empty())
        deviceCount();
    if (index < 0 || size_t(index) >= m_devices.size())
        return u"";
    return m_devices[size_t(index)].name.data();
}

// Keeps the device's id, not its index, so the choice survives a list that is later reordered. It
// takes effect at the next start(); a running recording keeps its device.
bool Narration::select(int32_t index) {
    std::lock_guard lock(m_mutex);
    if (index < 0 || size_t(index) >= kMostDevices)
        return false;
    if (m_devices.empty())
        deviceCount();
    // An index past the devices found is the default input.
    m_selected = size_t(index) < m_devices.size() ? m_devices[size_t(index)].id : QByteArray();
    RX_LOG("Recording device %d selected: %s", index,
           m_selected.isEmpty() ? "the default input" : m_selected.constData());
    return true;
}

// Tries the commands in order and keeps the first that starts, so that release() can stop it.
bool Narration::openProgram(const std::vector<std::vector<std::string>>& candidates, const char* what) {
    std::lock_guard lock(m_mutex);
    for (const auto& argv : candidates) {
        ChildProcess program;
        if (program.start(argv)) {
            RX_LOG("%s started: %s", what, argv.front().c_str());
            m_program = std::move(program);
            return true;
        }
    }
    RX_LOG("No %s program found: install pavucontrol, or use the desktop's sound settings.", what);
    RX_FAILED("CreateProcess(NULL, szCmdLine, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)");
    return false;
}

} // namespace

// The plain pavucontrol entry is left out of the rest because the one opening on its input tab is
// already first.
std::vector<std::vector<std::string>> recordingVolumeCandidates(const std::string& currentDesktop) {
    std::vector<std::vector<std::string>> result{{"pavucontrol", "--tab=4"}};
    for (auto& argv : volumeMixerCandidates(currentDesktop))
        if (argv != std::vector<std::string>{"pavucontrol"})
            result.push_back(std::move(argv));
    return result;
}

// Keeps the desktop's order and changes just the plain pavucontrol entry, in its place, to open on
// the input tab.
std::vector<std::vector<std::string>> soundSettingsCandidates(const std::string& currentDesktop) {
    std::vector<std::vector<std::string>> result;
    for (auto& argv : volumeMixerCandidates(currentDesktop))
        result.push_back(argv == std::vector<std::string>{"pavucontrol"}
                             ? std::vector<std::string>{"pavucontrol", "--tab=4"}
                             : std::move(argv));
    return result;
}

int64_t recordingStartUs() {
    return narration().m_startUs.load();
}

void releaseNarrationCapture() {
    narration().release();
}

} // namespace rendorix

using namespace rendorix;

extern "C" {

// The length is written by StopRecord, not here, so the pointer must stay valid until then; it may
// be null.
int32_t StartRecord(const char16_t* path, int32_t* length) {
    return guarded<int32_t>(0, [=] {
        if (!path || !*path) {
            RX_LOG("StartRecord: no file named.");
            return 0;
        }
        // Names are cut to 259 UTF-16 units; a longer path would record under the shortened name.
        std::u16string name(textOf(path).substr(0, 259));
        return narration().start(std::filesystem::path(toUtf8(name)), length) ? 1 : 0;
    });
}

void PauseRecord(void) {
    narration().pause();
}

int32_t ResumeRecord(void) {
    return narration().resume() ? 1 : 0;
}

int32_t StopRecord(void) {
    return guarded<int32_t>(0, [] { return narration().stop() ? 1 : 0; });
}

int32_t GetRecordDeviceCount(void) {
    return guarded<int32_t>(0, [] { return narration().deviceCount(); });
}

const char16_t* GetRecordDeviceName(int32_t index) {
    return guarded<const char16_t*>(u"", [=] { return narration().deviceName(index); });
}

int32_t SelectRecordDevice(int32_t index) {
    return guarded<int32_t>(0, [=] { return narration().select(index) ? 1 : 0; });
}

int32_t OpenRecordingVolumeControl(void) {
    return guarded<int32_t>(0, [] {
        const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
        return narration().openProgram(recordingVolumeCandidates(desktop ? desktop : ""), "recording volume")
                   ? 1
                   : 0;
    });
}

int32_t OpenSoundSettings(void) {
    return guarded<int32_t>(0, [] {
        const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
        return narration().openProgram(soundSettingsCandidates(desktop ? desktop : ""), "sound settings") ? 1
                                                                                                          : 0;
    });
}

} // extern "C"
