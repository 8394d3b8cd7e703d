// "Record Background Music": the speaker records one build's sound at a time from the chosen
// microphone (start, pause and resume, stop), listens to it, and moves on to the previous or next
// build of the slide. What was recorded for a build is handed to `keep` when the dialog leaves
// that build, so the play-mode dialog makes it the build's music in the engine and the project.
#pragma once

#include "halvoran/setup/EngineBinding.h"
#include "halvoran/widgets/HalvoranMainFrm.h"

#include <QDialog>
#include <QTimer>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;

namespace halvoran::widgets {

// "Set Record Device" and "Adjust Record Volume ": the desktop's sound settings and recording
// volume, owned by `owner`; `warn` says so when the desktop has neither program.
struct RecordingTools {
    QPushButton *device, *volume;
};
RecordingTools MakeRecordingTools(QWidget* owner, const EngineBinding& engine,
                                  std::function<void(const QString&)> warn);

class TRecordMusicForm : public QDialog {
    Q_OBJECT
public:
    // A build's current music file by its index in the slide; a build's recording handed over.
    using FileOf = std::function<QString(int build)>;
    using Keep = std::function<void(int build, const QString& file, int32_t milliseconds)>;
    // `fileFor(build)`: where a build's recording is written.
    TRecordMusicForm(QWidget* parent, const EngineBinding& engine, const FormHooks& hooks, int build,
                     int builds, FileOf current, FileOf fileFor, Keep keep);
    ~TRecordMusicForm() override;

    int build() const { return m_build; } // the build the dialog ended on

protected:
    void done(int result) override;

private:
    enum class State { Idle, Recording, Paused, Playing };
    void showBuild();
    void record();
    void pauseOrResume();
    void stop();
    void play();
    void tick();
    bool leaveBuild(); // false: the speaker goes on recording
    void moveTo(int build);
    void fillDevices();
    void updateButtons();
    void warn(const QString& text);
    static QString timeText(int seconds);

    const EngineBinding& m_engine;
    FormHooks m_hooks;
    int m_build;
    const int m_builds;
    FileOf m_current, m_fileFor;
    Keep m_keep;
    State m_state = State::Idle;
    QString m_file;
    int32_t m_recordedMs = 0; // the engine writes the length here at the stop
    bool m_hasDevice = false;
    int m_totalSeconds = 0, m_seconds = 0;
    QTimer m_timer;

    QLabel *m_title = nullptr, *m_fileLabel = nullptr, *m_position = nullptr, *m_total = nullptr;
    QComboBox* m_devices = nullptr;
    QLabel* m_noDevice = nullptr; // why nothing can be recorded
    QPushButton *m_record = nullptr, *m_pause = nullptr, *m_stop = nullptr, *m_play = nullptr;
    QPushButton *m_previous = nullptr, *m_next = nullptr, *m_ok = nullptr;
    QPushButton *m_deviceTool = nullptr, *m_volumeTool = nullptr;
};

} // namespace halvoran::widgets
