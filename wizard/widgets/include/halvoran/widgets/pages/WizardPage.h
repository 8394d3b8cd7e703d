// A page of the wizard and what it may ask of the form around it. Each page owns its widgets and
// the project and settings fields it edits; the form keeps the frame, the button bar, the order
// of the pages, the project and the run.
#pragma once

#include "halvoran/ProjectCommands.h"
#include "halvoran/widgets/WizardLog.h"

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QWidget>

#include <utility>

class QLabel;
class QUrl;

namespace halvoran::widgets {

struct FormHooks;
class TRendorix;
class WizardButtonBar;

// What the form does for its pages; the form implements it.
class WizardHost {
public:
    virtual TWizardProject& project() = 0;
    virtual TReadWrite& settings() = 0;
    virtual const FormHooks& hooks() const = 0;
    // Null without the engine.
    virtual TRendorix* engine() const = 0;
    // The main window: the parent of the pages' dialogs.
    virtual QWidget* form() = 0;
    virtual QString helpPages() const = 0;
    virtual int currentPage() const = 0;
    virtual WizardButtonBar& bar() = 0;
    // Logged, then asked through the form's hooks.
    virtual QMessageBox::StandardButton ask(QMessageBox::Icon icon, const QString& text,
                                            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton,
                                            const QString& caption = {}) = 0;
    // As ask(), with the buttons named for what they do (a button not in labels keeps its name).
    virtual QMessageBox::StandardButton
    askNamed(QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons,
             QMessageBox::StandardButton defaultButton,
             const QList<std::pair<QMessageBox::StandardButton, QString>>& labels) = 0;
    // The project changed on a page: it is marked and the buttons that depend on it follow.
    virtual void setModified() = 0;
    virtual void setSaveProjectEnabled(bool on) = 0;
    virtual void newProject() = 0;
    virtual bool openProject(const QString& path) = 0;
    virtual bool saveProject(const QString& name) = 0;
    virtual bool openUrl(const QUrl& url) = 0;
    virtual void sendSupportMail() = 0;
    // The finish page's close: the project done with, the window closed.
    virtual void finishWizard() = 0;
    // From the finish page to the first page for another conversion, the choices made kept.
    virtual void convertAnother() = 0;

protected:
    ~WizardHost() = default;
};

class WizardPage : public QWidget {
public:
    explicit WizardPage(WizardHost& host) : m_host(host) {}

    // On entering the page: its widgets from the project and the settings.
    virtual void load() {}
    // On Next: the page's checks and questions; false keeps the user on the page.
    virtual bool check() { return true; }
    // After check() passed: the page's choices into the project and the settings.
    virtual void save() {}

protected:
    WizardHost& host() const { return m_host; }
    void info(const QString& text) const { m_host.ask(QMessageBox::Information, text); }
    static void log(const QString& text, int level = kLogInfo);

private:
    WizardHost& m_host;
};

// The folder of the templates shipped beside the program.
QString ShippedFolder();

// A label for a paragraph of the string table, wrapped at the page's width.
QLabel* WrappedLabel(const QString& text);

} // namespace halvoran::widgets
