// Page 3: the TV standard and the sound, or a video file's size and frame rate; the aspect, and
// the video layout the menus and step buttons are placed on.
#pragma once

#include "halvoran/widgets/pages/WizardPage.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QRadioButton;

namespace halvoran::widgets {

class TvSetPage : public WizardPage {
public:
    explicit TvSetPage(WizardHost& host);

    void load() override;
    // The step buttons placed; else the layout dialog is offered.
    bool check() override;
    void save() override;

private:
    // The layout dialog on the page's choices; true after OK.
    bool configureLayout();
    void refreshLayoutSummary();
    bool videoFile() const;

    QRadioButton *m_pal = nullptr, *m_ntsc = nullptr, *m_aspect43 = nullptr, *m_aspect169 = nullptr;
    QComboBox* m_country = nullptr;
    QComboBox* m_sound = nullptr;
    QGroupBox *m_standard = nullptr, *m_videoFile = nullptr, *m_aspect = nullptr;
    QComboBox *m_videoHeight = nullptr, *m_videoFps = nullptr;
    QLabel* m_distortNote = nullptr;
    QLabel *m_videoSize = nullptr, *m_prevButton = nullptr, *m_nextButton = nullptr, *m_background = nullptr;
};

} // namespace halvoran::widgets
