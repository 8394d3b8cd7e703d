// The play-mode dialog of one captured presentation: the engine's slide viewer and preview
// window, and what the conversion of that presentation uses. In automatic play, the background
// music list and each build's duration; in manual play, one piece of music per build. It works on
// the engine's records of the presentation; the music list is also kept in the presentation's
// entry, so that it survives a saved project.
#pragma once

#include "halvoran/setup/EncoderMusic.h"

#include "halvoran/ProjectCommands.h"
#include "halvoran/widgets/HalvoranMainFrm.h"

#include <QDialog>
#include <QTimer>

#include <functional>
#include <vector>

class QLabel;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

struct TPowerPoint;

namespace halvoran::widgets {

// "Slide Show in Full Screen": how the full-screen show runs, as SetPlayMode's mode (automatic
// play, a rehearsal, or a rehearsal with narration). With narration, the desktop's tools for the
// recording device and its volume are at hand; `warn` says when none is installed.
class TPlayOptionForm : public QDialog {
    Q_OBJECT
public:
    TPlayOptionForm(QWidget* parent, const EngineBinding& engine, std::function<void(const QString&)> warn);
    int mode() const;

private:
    QRadioButton *m_show, *m_rehearse, *m_narrate;
};

class TConfigPlayModeForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxMusicFiles = 8;
    // The presentation must be selected in the engine and captured.
    TConfigPlayModeForm(QWidget* parent, TWizardProject& project, int presentation, bool automatic,
                        TRendorix& engine, const FormHooks& hooks, const QString& helpFolder);
    ~TConfigPlayModeForm() override;

    bool automatic() const { return m_automatic; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    void slideChanged(int index);
    QString slideLabel(int index) const;
    void fillBuilds();
    void fillMusic();
    void addMusic();
    void deleteMusic();
    void moveMusic(int by);
    void changeDuration(bool longer);
    void applyToAll();
    void selectBuildMusic();
    void deleteBuildMusic();
    void recordBuildMusic();
    void keepBuildMusic(int slide, int build, const QString& file);
    void playMusic();
    void stopMusic();
    void writeBackMusic();
    void playFullScreen();
    void fullScreenEnded(int kept);
    std::vector<QString> buildSounds() const;
    QString ownNarrationFile(const QString& engineFile, const QString& stamp, const QString& suffix) const;
    void keepNarration();
    void placePreview();
    void updateButtons();
    int currentBuild() const;
    TPowerPoint* ppt() const;
    QString frameText(int64_t frames) const;
    void warn(const QString& text, QMessageBox::Icon icon = QMessageBox::Warning);
    // Music converted now, as the run would convert it, with the import dialog's progress and
    // Cancel: one file imported into `target`, more joined ("Linking Media Files...").
    setup::MusicResult importMusic(const QStringList& files, const QString& target, int32_t* length);
    // The automatic-play music joined as the dialog closes; false (said which file cannot be
    // used) keeps the dialog open.
    bool joinMusic();

    TWizardProject& m_project;
    int m_index;
    bool m_automatic;
    TRendorix& m_engine;
    FormHooks m_hooks;
    QString m_helpFolder;
    bool m_musicChanged = false;
    int m_player = 4; // 1 playing, 3 paused, 4 idle
    std::function<void(int)> m_oldSlideChanged;
    std::function<void()> m_oldPlayEnd;
    std::function<void(int)> m_oldFullScreenEnd;
    QTimer m_idle;
    std::vector<QString> m_soundsBefore; // each build's sound when the full-screen show began

    QWidget* m_viewerPanel = nullptr;
    QWidget* m_previewPanel = nullptr;
    QLabel* m_slideLabel = nullptr;
    QPushButton *m_first = nullptr, *m_previous = nullptr, *m_next = nullptr, *m_last = nullptr,
                *m_playSlide = nullptr, *m_fullScreen = nullptr;
    QTreeWidget* m_music = nullptr;
    QTreeWidget* m_builds = nullptr;
    QPushButton *m_addMusic = nullptr, *m_deleteMusic = nullptr, *m_up = nullptr, *m_down = nullptr;
    QPushButton *m_play = nullptr, *m_pause = nullptr, *m_stop = nullptr;
    QPushButton *m_longer = nullptr, *m_shorter = nullptr, *m_applyAll = nullptr;
    QPushButton *m_selectBuildMusic = nullptr, *m_deleteBuildMusic = nullptr, *m_recordBuildMusic = nullptr;
};

} // namespace halvoran::widgets
