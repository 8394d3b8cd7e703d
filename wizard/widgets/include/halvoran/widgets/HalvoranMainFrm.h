// The wizard's main window: eight pages from a deck to a finished DVD folder or MPEG files.
// It keeps the frame around the pages (the steps, the title, the button bar), their order, the
// project being worked on and the run: it asks each page to check and save before the user goes
// on, sets the conversion up when the presentation page is committed, follows the engine's run,
// and has the disc saved or burned after it. The pages, each in pages/, own their widgets.
#pragma once

#include "halvoran/ProjectCommands.h"
#include "halvoran/setup/ConversionProgress.h"
#include "halvoran/setup/EncoderMusic.h"
#include "halvoran/widgets/pages/WizardPage.h"

#include <QColor>
#include <QFont>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace halvoran::widgets {

class DeliveryWorker;
class FinishPage;
class ImportMediaDialog;
class OutputPage;
class PlayModesPage;
class ProgressPage;
class SlideConfigPage;
class TRendorix;
class WizardButtonBar;

// The pages in their order.
enum PageIndex {
    pgWelcome,
    pgFiles,
    pgTvSet,
    pgPptCfg,
    pgSlideCfg,
    pgBurnSave,
    pgProgress,
    pgFinish,
    kPageCount
};

// What the form asks of the desktop. Each has a default that shows the real dialog or runs the
// real program; tests put their own in.
struct FormHooks {
    std::function<QMessageBox::StandardButton(QMessageBox::Icon, const QString& caption, const QString& text,
                                              QMessageBox::StandardButtons, QMessageBox::StandardButton)>
        ask;
    std::function<QString(const QString& title, const QString& start)> pickFolder;
    std::function<QStringList(const QString& title, const QString& start, const QString& filter)> pickDecks;
    std::function<QString(const QString& title, const QString& start, const QString& filter)> pickOpenFile;
    std::function<QString(const QString& title, const QString& start, const QString& filter)> pickSaveFile;
    // A colour or a font from the desktop's pickers; an invalid colour or no font: cancelled.
    std::function<QColor(const QColor& initial, const QString& title)> pickColor;
    std::function<std::optional<QFont>(const QFont& initial, const QString& title)> pickFont;
    std::function<std::optional<uint64_t>(const QString& path)> freeSpace;
    // The default says so where no program opens it, also when the opener fails later.
    std::function<bool(const QUrl&)> openUrl;
    std::function<bool(const QString& program, const QStringList& arguments)> startProgram;
    // Stands in for the engine's run (tests hand over a finished DVD folder): starts it and calls
    // `finished` with the engine's result once, later, on this thread. Empty: the engine runs.
    std::function<bool(std::function<void(int result)> finished)> runConversion;
};

// What happens to the DVD folder the conversion writes.
enum class Delivery { Burn, Iso, Folder, Mpeg };

class THalvoranMainForm : public QWidget, private WizardHost {
    Q_OBJECT
public:
    // engine may be null: the pages work, and the commit of the presentation page says the
    // engine is missing.
    THalvoranMainForm(TReadWrite& settings, TRendorix* engine, FormHooks hooks = {},
                      QWidget* parent = nullptr);
    ~THalvoranMainForm() override;

    // A file from the command line or from a later start: a project (".hv2") is opened, anything
    // else added as a presentation.
    void OpenCommandLineFile(const QString& file);

    bool AddPresentation(const QString& path);
    bool OpenProject(const QString& path);
    bool SaveProject(const QString& name = {});
    void NewProject();
    void GoToPage(int n);

    int currentPage() const override;
    WizardButtonBar* buttonBar() const { return m_bar; }
    TWizardProject& project() override { return m_project; }
    int conversionResult() const { return m_result; }
    const setup::ProgressSnapshot& progress() const { return m_run.snapshot(); }
    Delivery delivery() const;
    // Whether the disc was burned or the ISO file saved; false before and for other deliveries.
    bool delivered() const { return m_delivered; }

    QString helpFolder;
    QString version = QStringLiteral("2.0");

signals:
    void pageShown(int page);
    void conversionFinished(int result);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // WizardHost
    TReadWrite& settings() override { return m_settings; }
    const FormHooks& hooks() const override { return m_hooks; }
    TRendorix* engine() const override { return m_engine; }
    QWidget* form() override { return this; }
    QString helpPages() const override { return helpFolder; }
    WizardButtonBar& bar() override { return *m_bar; }
    QMessageBox::StandardButton ask(QMessageBox::Icon icon, const QString& text,
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton,
                                    const QString& caption = {}) override;
    QMessageBox::StandardButton
    askNamed(QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons,
             QMessageBox::StandardButton defaultButton,
             const QList<std::pair<QMessageBox::StandardButton, QString>>& labels) override;
    void setModified() override;
    void setSaveProjectEnabled(bool on) override;
    void newProject() override { NewProject(); }
    bool openProject(const QString& path) override { return OpenProject(path); }
    bool saveProject(const QString& name) override { return SaveProject(name); }
    bool openUrl(const QUrl& url) override;
    void sendSupportMail() override;
    void finishWizard() override;
    void convertAnother() override;

    void info(const QString& text) { ask(QMessageBox::Information, text); }
    void noOpener(const QUrl& url);
    void log(const QString& text, int level = kLogInfo);

    // The page's check and save; false keeps the user on it.
    bool checkPage(int page);
    // The presentation page's checks, then the conversion set up from the project; set up again
    // after Back, keeping what was captured of the decks whose capture still holds.
    bool commitPresentations();
    // Before a set-up again: the engine's records of decks to capture anew taken out (and the
    // user told of those that had been captured); how many of the list's first decks remain.
    int keepCaptures();
    QString captureSetting() const;
    static QString deckKey(const TPPTMenu& deck);
    void onPageChanged();
    void startRun();
    void finishRun(int result);
    void showProgress(const setup::ProgressSnapshot& s);
    void openHelp();
    bool musicProgress(const setup::MusicTask& task, int percent);
    void setNavigationEnabled(bool on);
    // The file dialogs open only in folders they can list: else in the last folder one was
    // picked in, or the home folder.
    void guardDialogStarts();

    TReadWrite& m_settings;
    TRendorix* m_engine;
    FormHooks m_hooks;
    TWizardProject m_project;
    setup::ConversionProgress m_run;
    QTimer m_stepTimer;
    std::unique_ptr<ImportMediaDialog> m_import;
    QString m_importTarget;
    QString m_lastDialogFolder;
    // What the last set-up took: captureSetting() and each deck's key, in the engine's order.
    QString m_capturedWith;
    std::vector<QString> m_capturedDecks;
    // The button names of the question being asked, for the real message box.
    QList<std::pair<QMessageBox::StandardButton, QString>> m_buttonNames;

    bool m_hasMainMenu = false;
    bool m_committed = false;
    bool m_running = false;
    bool m_runShown = false;
    std::uintmax_t m_runLogFrom = 0; // the engine log's size as the run started
    bool m_closeAfterRun = false;
    bool m_exiting = false;
    int m_result = -1;
    bool m_delivered = false;

    QStackedWidget* m_pages = nullptr;
    WizardButtonBar* m_bar = nullptr;
    QList<QPushButton*> m_nav;
    QLabel* m_pageTitle = nullptr;
    QPushButton* m_saveProject = nullptr;
    // By PageIndex; owned by m_pages.
    std::array<WizardPage*, kPageCount> m_pageList{};
    PlayModesPage* m_playModes = nullptr;
    SlideConfigPage* m_slides = nullptr;
    OutputPage* m_output = nullptr;
    ProgressPage* m_progress = nullptr;
    FinishPage* m_finish = nullptr;
    std::unique_ptr<DeliveryWorker> m_delivery;
};

} // namespace halvoran::widgets
