// Page 5: the presentations as set up, each one's play modes tuned in the play-mode dialog
// (durations, music, titles), captured first where the preview needs it.
#pragma once

#include "halvoran/widgets/pages/WizardPage.h"

class QPushButton;
class QTreeWidget;

namespace halvoran::widgets {

class SlideConfigPage : public WizardPage {
public:
    explicit SlideConfigPage(WizardHost& host);

    void load() override;
    // The list from the project's presentations, as they go to the set-up.
    void takePresentations();

private:
    // The play-mode dialog for the selected presentation, captured first if need be.
    bool configurePlayMode(bool automatic);

    QTreeWidget* m_slideDecks = nullptr;
    QPushButton *m_configureAuto = nullptr, *m_configureManual = nullptr;
};

} // namespace halvoran::widgets
