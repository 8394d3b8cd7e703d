/*
 * Offers a new project, a saved one or the one already open. load() shows the third choice only
 * while a project is active; check() carries the choice out and keeps the user on the page when a
 * step is cancelled or fails.
 */
#include "halvoran/widgets/pages/WelcomePage.h"

#include "halvoran/widgets/HalvoranMainFrm.h"
#include "halvoran/widgets/StringTable.h"

#include <QDir>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace halvoran::widgets {

WelcomePage::WelcomePage(WizardHost& host) : WizardPage(host) {
    const StringTable& s = Strings();
    auto* box = new QVBoxLayout(this);
    box->addWidget(WrappedLabel(s.welcomeText));
    box->addSpacing(12);
    m_new = new QRadioButton(s.newProject);
    m_new->setObjectName("welcomeNew");
    m_open = new QRadioButton(s.openProject);
    m_open->setObjectName("welcomeOpen");
    m_continue = new QRadioButton(s.continueProject);
    m_continue->setObjectName("welcomeContinue");
    m_new->setChecked(true);
    for (QRadioButton* r : {m_new, m_open, m_continue})
        box->addWidget(r);
    box->addStretch(1);
}

// If the project has gone, a checked Continue passes to New, as a hidden button would otherwise
// remain the choice.
void WelcomePage::load() {
    const TWizardProject& project = host().project();
    m_continue->setVisible(project.projectActive);
    if (project.projectActive)
        m_continue->setChecked(true);
    else if (m_continue->isChecked())
        m_new->setChecked(true);
}

bool WelcomePage::check() {
    const StringTable& s = Strings();
    const TWizardProject& project = host().project();
    const bool fresh = m_new->isChecked() || m_open->isChecked();
    // Asked before the project is replaced; Continue keeps it and needs no question. No goes on
    // without saving.
    if (fresh && project.projectActive && project.projectModified) {
        const auto answer =
            host().ask(QMessageBox::Warning, s.unsavedChanges,
                       QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
        if (answer == QMessageBox::Cancel)
            return false;
        if (answer == QMessageBox::Yes) {
            // An empty name or a failed save stops here, before the unsaved changes could be lost.
            const QString name =
                host().hooks().pickSaveFile(s.saveProjectAs, project.projectFileName, s.projectFilter);
            if (name.isEmpty() || !host().saveProject(name))
                return false;
        }
    }
    if (m_new->isChecked()) {
        host().newProject();
    } else if (m_open->isChecked()) {
        const QString file =
            host().hooks().pickOpenFile(s.openProjectTitle, QDir::homePath(), s.projectFilter);
        if (file.isEmpty() || !host().openProject(file))
            return false;
    }
    return true;
}

} // namespace halvoran::widgets
