// Page 3: the TV standard, the sound, the aspect, and the video layout the menus and step
// buttons are placed on.
#pragma once

#include "halvoran/widgets/pages/WizardPage.h"

class QComboBox;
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

    QRadioButton *m_pal = nullptr, *m_ntsc = nullptr, *m_aspect43 = nullptr, *m_aspect169 = nullptr;
    QComboBox* m_country = nullptr;
    QComboBox* m_sound = nullptr;
    QLabel *m_videoSize = nullptr, *m_prevButton = nullptr, *m_nextButton = nullptr, *m_background = nullptr;
};

} // namespace halvoran::widgets
