// "Customize Menu": the look of one presentation's menu page or of the DVD main menu, its
// background (template, picture or colour), button style, title and font, and its music. The
// preview is the page the conversion composes from the same entry, drawn by the same
// composition, at two thirds of its size. OK (or moving to another presentation) writes the
// values into the presentation entries; "Save as Default Setting" also into the settings.
#pragma once

#include "halvoran/ProjectCommands.h"
#include "halvoran/composition/Composition.h"
#include "halvoran/widgets/HalvoranMainFrm.h"

#include <QDialog>
#include <QTemporaryDir>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QScrollArea;
class QToolButton;

namespace halvoran::widgets {

class TConfigMenuForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMainMenu = -1;
    // target: a presentation's index, or kMainMenu. engine may be null: the music is not played.
    TConfigMenuForm(QWidget* parent, TWizardProject& project, TSettingsValues& settings, int target,
                    const FormHooks& hooks, const QString& shippedFolder, const QString& helpFolder,
                    TRendorix* engine);
    ~TConfigMenuForm() override;

    int target() const { return m_target; }
    // The page as the conversion would compose it from the dialog's values, at full size.
    QImage composedPage() const;

public slots:
    void accept() override;
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void load(int target);
    bool save();
    TMenuValues edited() const;
    void chooseKind();
    void chooseTemplate(int index);
    void chooseImage();
    void chooseColour();
    void chooseFont();
    void chooseMusic();
    void stopMusic();
    void refresh();
    void moveTo(int target);

    TWizardProject& m_project;
    TSettingsValues& m_settings;
    int m_target;
    FormHooks m_hooks;
    QString m_helpFolder;
    TRendorix* m_engine;
    composition::Templates m_templates;
    std::unique_ptr<QTemporaryDir> m_scratch; // pictures decoded for the preview without a working folder
    QString m_work;
    int m_template = 0;
    QString m_image;
    TColor m_colour = kStoredBlack;
    TTitleFont m_font;
    QString m_music;
    bool m_playing = false;
    bool m_loading = false;

    QList<QToolButton*> m_templateButtons;
    QScrollArea* m_templateArea = nullptr;
    QRadioButton *m_useTemplate = nullptr, *m_useImage = nullptr, *m_useColour = nullptr;
    QLineEdit* m_imageName = nullptr;
    QPushButton *m_imageBrowse = nullptr, *m_colourButton = nullptr;
    QComboBox* m_buttonTemplate = nullptr;
    QLineEdit* m_title = nullptr;
    QPushButton* m_fontButton = nullptr;
    QLineEdit* m_musicName = nullptr;
    QPushButton *m_playMusic = nullptr, *m_deleteMusic = nullptr;
    QCheckBox *m_saveDefault = nullptr, *m_applyAll = nullptr;
    QPushButton *m_previous = nullptr, *m_next = nullptr;
    QLabel* m_preview = nullptr;
};

} // namespace halvoran::widgets
