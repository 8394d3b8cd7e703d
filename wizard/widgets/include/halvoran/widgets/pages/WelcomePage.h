// Page 1: a new project, a project file, or the project of this session.
#pragma once

#include "halvoran/widgets/pages/WizardPage.h"

class QRadioButton;

namespace halvoran::widgets {

class WelcomePage : public WizardPage {
public:
    explicit WelcomePage(WizardHost& host);

    void load() override;
    // Unsaved changes are saved or dropped as the user says, then the project is made or opened.
    bool check() override;

private:
    QRadioButton *m_new = nullptr, *m_open = nullptr, *m_continue = nullptr;
};

} // namespace halvoran::widgets
