// Page 2: what the conversion makes (mini DVD, DVD, MPEG or MP4 files), the ending page, and
// the output and working folders.
#pragma once

#include "halvoran/widgets/pages/WizardPage.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace halvoran::widgets {

class FilesPage : public WizardPage {
public:
    explicit FilesPage(WizardHost& host);

    void load() override;
    // The folders given, made when the user agrees, apart, and with room enough.
    bool check() override;
    void save() override;

private:
    QRadioButton *m_miniDvd = nullptr, *m_dvd = nullptr, *m_mpeg = nullptr, *m_mp4 = nullptr;
    QCheckBox *m_endingPage = nullptr, *m_effect = nullptr, *m_captions = nullptr;
    QLineEdit *m_outputFolder = nullptr, *m_workFolder = nullptr;
    QPushButton *m_browseOutput = nullptr, *m_browseWork = nullptr;
};

} // namespace halvoran::widgets
