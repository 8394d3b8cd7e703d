/*
 * Runs the wizard's main window: it builds the pages, moves between them, hands the project to the
 * engine and reports how the conversion ended. Leaving the play modes page forwards commits the
 * decks to the engine, and reaching the progress page starts the run. The engine's callbacks come
 * in through m_run and end in finishRun, which may still write a disc before it shows the finish
 * page. m_committed, m_running, m_closeAfterRun and m_exiting tie these steps to closeEvent.
 * Dialogs and outside programs are reached through m_hooks, which a caller can replace.
 */
#include "halvoran/widgets/HalvoranMainFrm.h"

#include "halvoran/pages/PageRules.h"
#include "halvoran/setup/ConversionSetup.h"
#include "halvoran/setup/FailureText.h"
#include "halvoran/setup/RecordText.h"
#include "halvoran/widgets/CommonHelpers.h"
#include "halvoran/widgets/DeliveryWorker.h"
#include "halvoran/widgets/Dialogs.h"
#include "halvoran/widgets/RendorixDll.h"
#include "halvoran/widgets/ScreenWriter.h"
#include "halvoran/widgets/StringTable.h"
#include "halvoran/widgets/WizardButtonBar.h"
#include "halvoran/widgets/WizardLog.h"
#include "halvoran/widgets/pages/FilesPage.h"
#include "halvoran/widgets/pages/FinishPage.h"
#include "halvoran/widgets/pages/OutputPage.h"
#include "halvoran/widgets/pages/PlayModesPage.h"
#include "halvoran/widgets/pages/ProgressPage.h"
#include "halvoran/widgets/pages/SlideConfigPage.h"
#include "halvoran/widgets/pages/TvSetPage.h"
#include "halvoran/widgets/pages/WelcomePage.h"

#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace halvoran::widgets {

namespace {

// The scrolled room is the shown page's: a stack's own answer is its tallest page's.
class PageStack : public QStackedWidget {
public:
    // A page whose height does not depend on its width answers -1, so its minimum height takes
    // over. Without a page the stack itself gives -1, Qt's way of saying there is no such height.
    int heightForWidth(int width) const override {
        const QWidget* page = currentWidget();
        if (!page)
            return -1;
        const int height = page->heightForWidth(width);
        return std::max(height, page->minimumSizeHint().height());
    }
};

} // namespace

// The order matters: the hooks are filled in before the pages and buttons that use them, and the
// run's callbacks are in place before the first page is shown. The engine may be null; the form
// still works, but a commit then ends with an error message.
THalvoranMainForm::THalvoranMainForm(TReadWrite& settings, TRendorix* engine, FormHooks hooks,
                                     QWidget* parent)
    : QWidget(parent), m_settings(settings), m_engine(engine), m_hooks(std::move(hooks)),
      m_project(settings) {
    const StringTable& s = Strings();
    setObjectName("THalvoranMainForm");
    setWindowTitle(s.appTitle);
    // Hooks the caller supplied are kept; the empty ones tested from here on get the real dialog
    // or program. runConversion is not filled in, and startRun takes its absence to mean the
    // engine does the work.
    if (!m_hooks.ask)
        m_hooks.ask = [this](QMessageBox::Icon icon, const QString& caption, const QString& text,
                             QMessageBox::StandardButtons buttons, QMessageBox::StandardButton def) {
            // Labels are present just while askNamed waits for its answer. The buttons keep their
            // standard values, so the caller still gets Yes, No and so on.
            if (!m_buttonNames.isEmpty()) {
                QMessageBox box(icon, caption, text, buttons, this);
                box.setDefaultButton(def);
                box.setObjectName("message");
                for (const auto& [which, name] : m_buttonNames)
                    if (QAbstractButton* b = box.button(which))
                        b->setText(name);
                QTimer::singleShot(0, &box, [&box] { WriteScreen(&box, "message"); });
                return QMessageBox::StandardButton(box.exec());
            }
            return ShowMessage(this, icon, caption, text, buttons, def);
        };
    if (!m_hooks.pickFolder)
        m_hooks.pickFolder = [this](const QString& title, const QString& start) {
            return QFileDialog::getExistingDirectory(this, title, start);
        };
    if (!m_hooks.pickDecks)
        m_hooks.pickDecks = [this](const QString& title, const QString& start, const QString& filter) {
            return QFileDialog::getOpenFileNames(this, title, start, filter);
        };
    if (!m_hooks.pickOpenFile)
        m_hooks.pickOpenFile = [this](const QString& title, const QString& start, const QString& filter) {
            return QFileDialog::getOpenFileName(this, title, start, filter);
        };
    if (!m_hooks.pickSaveFile)
        m_hooks.pickSaveFile = [this](const QString& title, const QString& start, const QString& filter) {
            QString name = QFileDialog::getSaveFileName(this, title, start, filter);
            // The filter's first pattern gives the extension a bare name gets ("(*.hv2)").
            static const QRegularExpression pattern(R"(\(\*(\.\w+))");
            // With the filter "Projects (*.hv2)" the captured text is ".hv2", so "show" becomes
            // "show.hv2" while "show.old" stays as typed. A cancelled dialog gives an empty name,
            // which must stay empty.
            const auto match = pattern.match(filter);
            if (!name.isEmpty() && QFileInfo(name).suffix().isEmpty() && match.hasMatch())
                name += match.captured(1);
            return name;
        };
    if (!m_hooks.pickColor)
        m_hooks.pickColor = [this](const QColor& initial, const QString& title) {
            // The active window is the parent so that a picker opened from another dialog lies
            // above that dialog rather than above the form behind it.
            return QColorDialog::getColor(
                initial, QApplication::activeWindow() ? QApplication::activeWindow() : this, title);
        };
    if (!m_hooks.pickFont)
        m_hooks.pickFont = [this](const QFont& initial, const QString& title) -> std::optional<QFont> {
            // getFont returns a font even when the user cancels, so ok is what tells a choice from
            // a cancel.
            bool ok = false;
            const QFont font = QFontDialog::getFont(
                &ok, initial, QApplication::activeWindow() ? QApplication::activeWindow() : this, title);
            return ok ? std::optional<QFont>(font) : std::nullopt;
        };
    if (!m_hooks.freeSpace)
        m_hooks.freeSpace = [](const QString& path) { return FreeSpace(path); };
    if (!m_hooks.openUrl)
        // xdg-open as the desktop's services would run it, but watched: without a program for
        // the file, or without xdg-open at all, the user is told where it is.
        m_hooks.openUrl = [this](const QUrl& url) {
            auto* process = new QProcess(this);
            // Covers a program that did start and then failed, which can be long after the hook
            // returned true. The process object therefore has to outlive the call and frees itself
            // here.
            connect(process, &QProcess::finished, this, [this, process, url](int code, QProcess::ExitStatus) {
                process->deleteLater();
                if (code != 0)
                    noOpener(url);
            });
            process->start(QStringLiteral("xdg-open"),
                           {url.isLocalFile() ? url.toLocalFile() : url.toString()});
            // Blocks for up to three seconds. True means the program started, not that it opened
            // the file. If it did not start, finished is not emitted, so the process is released
            // and the user told right here.
            if (process->waitForStarted(3000))
                return true;
            process->deleteLater();
            noOpener(url);
            return false;
        };
    if (!m_hooks.startProgram)
        m_hooks.startProgram = [this](const QString& program, const QStringList& arguments) {
            auto* process = new QProcess(this);
            // The caller already has its answer when the program ends, so a later crash or error
            // code is told from here, with the folder that holds the logs.
            connect(
                process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus status) {
                    process->deleteLater();
                    if (status != QProcess::NormalExit || code != 0)
                        info(Strings().noMailProgram.arg(QDir(m_settings.applicationFolder()).filePath("Log"),
                                                         QString::fromLatin1(kSupportAddress)));
                });
            process->start(program, arguments);
            return process->waitForStarted(3000);
        };
    // Wraps the pickers as they stand now, so it has to follow the defaults above. A wrapper made
    // earlier would hold an empty function.
    guardDialogStarts();

    // Left: the steps, which jump between pages.
    auto* left = new QWidget;
    left->setObjectName("navigation");
    left->setAutoFillBackground(true);
    QPalette navPalette = left->palette();
    navPalette.setColor(QPalette::Window, QColor(0x1f, 0x3a, 0x5f));
    navPalette.setColor(QPalette::WindowText, Qt::white);
    left->setPalette(navPalette);
    auto* leftBox = new QVBoxLayout(left);
    leftBox->setContentsMargins(12, 16, 12, 16);
    auto* brand = new QLabel("<span style='font-size:16pt; font-weight:bold'>Halvoran</span><br>"
                             "<span style='font-size:9pt'>2.0</span>");
    brand->setTextFormat(Qt::RichText);
    leftBox->addWidget(brand);
    leftBox->addSpacing(18);
    // Page 0, Welcome, has no step. Step n leads to page n, while the string tables and m_nav
    // count from 0.
    for (int n = 1; n <= 5; ++n) {
        auto* step = new QPushButton(QStringLiteral("%1  %2").arg(n).arg(s.stepNames[n - 1]));
        step->setObjectName(QStringLiteral("nav%1").arg(n));
        step->setToolTip(s.pageHints[n - 1]);
        step->setFlat(true);
        step->setCheckable(true);
        step->setCursor(Qt::PointingHandCursor);
        step->setStyleSheet("QPushButton { color: white; text-align: left; padding: 6px 8px; border: none; }"
                            "QPushButton:checked { background: #3d6da8; font-weight: bold; }"
                            "QPushButton:disabled { color: #8aa0bd; }");
        connect(step, &QPushButton::clicked, this, [this, n] { GoToPage(n); });
        leftBox->addWidget(step);
        m_nav << step;
    }
    leftBox->addStretch(1);
    left->setMinimumWidth(170);

    // Top: the page's title and the three top-bar buttons.
    m_pageTitle = new QLabel;
    m_pageTitle->setObjectName("pageTitle");
    QFont titleFont = m_pageTitle->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setBold(true);
    m_pageTitle->setFont(titleFont);
    m_pageTitle->setWordWrap(true);
    // mid(0) makes a copy for remove to change, so the shared string keeps its shortcut mark for
    // other users.
    auto* helpTop = new QPushButton(s.help.mid(0).remove('&'));
    helpTop->setObjectName("topHelp");
    auto* support = new QPushButton(s.contactSupport);
    support->setObjectName("topSupport");
    auto* home = new QPushButton(s.visitHomePage);
    home->setObjectName("topHome");
    connect(helpTop, &QPushButton::clicked, this, [this] { openHelp(); });
    connect(support, &QPushButton::clicked, this, [this] { sendSupportMail(); });
    connect(home, &QPushButton::clicked, this, [this] { openUrl(QUrl(QString::fromLatin1(kHomePage))); });
    auto* topBar = new QHBoxLayout;
    topBar->setSpacing(6);
    topBar->addStretch(1);
    topBar->addWidget(helpTop);
    topBar->addWidget(support);
    topBar->addWidget(home);

    m_pages = new PageStack;
    m_pages->setObjectName("pages");
    WizardHost& host = *this;
    m_playModes = new PlayModesPage(host);
    m_slides = new SlideConfigPage(host);
    m_output = new OutputPage(host);
    m_progress = new ProgressPage(host);
    m_finish = new FinishPage(host);
    // The position in this list is the page number used all over the form, so the order has to
    // agree with the pg constants, the names below and the titles in onPageChanged.
    m_pageList = {new WelcomePage(host),
                  new FilesPage(host),
                  new TvSetPage(host),
                  m_playModes,
                  m_slides,
                  m_output,
                  m_progress,
                  m_finish};
    static const char* const names[kPageCount] = {"Welcome",  "Files",    "TVSet",    "PPTCfg",
                                                  "SlideCfg", "BurnSave", "Progress", "Finish"};
    // The object names also end up in the names of the written screens, as in "page-1-Files".
    for (int n = 0; n < kPageCount; ++n) {
        m_pageList[size_t(n)]->setObjectName(names[n]);
        m_pages->addWidget(m_pageList[size_t(n)]);
    }
    // Needs the progress page, so it is made after the pages.
    m_delivery = std::make_unique<DeliveryWorker>(host, *m_progress);

    m_saveProject = new QPushButton(s.saveProject);
    m_saveProject->setObjectName("saveProject");
    connect(m_saveProject, &QPushButton::clicked, this, [this] { SaveProject(); });

    m_bar = new WizardButtonBar;
    m_bar->setObjectName("buttonBar");
    m_bar->setNoteBook(m_pages);
    // Next leaves a page just when its check agrees, and for the play modes page that check is the
    // whole commit.
    m_bar->OnNextClick = [this](bool& allow, int& step) {
        step = 1;
        allow = checkPage(currentPage());
    };
    // Going back checks and saves nothing.
    m_bar->OnBackClick = [](bool&, int& step) { step = 1; };
    m_bar->OnPageChange = [this] { onPageChanged(); };
    m_bar->OnFinishClick = [this] { finishWizard(); };
    // Cancel takes the same way as the window's close button, so closeEvent asks the questions for
    // both.
    m_bar->OnCancelClick = [this] { close(); };
    m_bar->OnHelpClick = [this] { openHelp(); };

    auto* right = new QVBoxLayout;
    right->setContentsMargins(16, 10, 16, 0);
    right->addLayout(topBar);
    right->addSpacing(8);
    right->addWidget(m_pageTitle);
    right->addSpacing(6);
    // On a small screen (1366 x 768 at 1.5 scale leaves 512 points of height) a page scrolls
    // rather than being cut or pushing the window off the screen.
    auto* scroller = new QScrollArea;
    scroller->setObjectName("pageScroller");
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setWidget(m_pages);
    right->addWidget(scroller, 1);
    auto* saveRow = new QHBoxLayout;
    saveRow->addWidget(m_saveProject);
    saveRow->addStretch(1);
    right->addLayout(saveRow);
    right->addSpacing(8);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(left);
    body->addLayout(right, 1);
    auto* whole = new QVBoxLayout(this);
    whole->setContentsMargins(0, 0, 0, 0);
    whole->setSpacing(0);
    whole->addLayout(body, 1);
    whole->addWidget(m_bar);

    // Started by startRun and stopped by finishRun; between them it refreshes the remaining time
    // once a second, even when the engine reports nothing.
    m_stepTimer.setInterval(1000);
    connect(&m_stepTimer, &QTimer::timeout, this, [this] {
        m_run.tick();
        m_progress->showTimes(m_run.secondsLeft());
    });
    m_run.onChanged = [this](const setup::ProgressSnapshot& snap) { showProgress(snap); };
    m_run.onCompleted = [this](int result) {
        // After the engine has had its answer: the finish page may take its time.
        QTimer::singleShot(0, this, [this, result] { finishRun(result); });
    };
    // The low 16 bits of wParam are the width and the next 16 the height: 23593600 is 360 * 65536
    // + 640, so 640 x 360. The QImage merely points at the engine's memory, and copy() gives the
    // page pixels of its own that outlast the call.
    m_run.onOther = [this](uint32_t message, intptr_t wParam, intptr_t lParam) {
        // The engine's picture of the show it captures, valid during the call.
        if (message == CM_CAPTURE_PICTURE && lParam)
            m_progress->showPicture(QImage(reinterpret_cast<const uchar*>(lParam), int(wParam & 0xffff),
                                           int((wParam >> 16) & 0xffff), QImage::Format_RGB32)
                                        .copy());
        return 0;
    };

    // The window manager's frame and a panel take some of the screen's room.
    const QRect room = screen()->availableGeometry();
    // On a free area of 1366 x 768 the limit is 1350 x 720 and the window gets its full 820 x 600;
    // on 800 x 600 it shrinks to 784 x 552.
    resize(QSize(820, 600).boundedTo(room.size() - QSize(16, 48)));
    move(room.center() - QPoint(width() / 2, height() / 2 + 12));
    m_bar->ShowPage(pgWelcome);
    // Sets the title, steps and buttons for the first page before the form is shown.
    onPageChanged();
}

// The engine has to let go of m_run first, as it is a member about to disappear. Child widgets are
// normally deleted in the QWidget destructor, after the form's members are gone, and pages that
// reached back then would use destroyed members.
THalvoranMainForm::~THalvoranMainForm() {
    log("BEGIN FormDestroy");
    m_stepTimer.stop();
    if (m_engine)
        m_engine->followRun(nullptr);
    m_settings.Write();
    // The pages call back into the form: they go while it is whole.
    delete m_pages;
    log("END FormDestroy");
}

// ---- messages and logging -----------------------------------------------------------------

QMessageBox::StandardButton THalvoranMainForm::ask(QMessageBox::Icon icon, const QString& text,
                                                   QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton defaultButton,
                                                   const QString& caption) {
    // Line breaks become spaces so that one message stays one line in the log.
    log(QStringLiteral("Message: ") + QString(text).replace("\r\n", " "));
    return m_hooks.ask(icon, caption.isEmpty() ? Strings().appTitle : caption, text, buttons, defaultButton);
}

// The labels travel through m_buttonNames because the ask hook has no parameter for them. They are
// cleared after the answer, or the next plain question would show them too. A label for a button
// that is not in the box is skipped.
QMessageBox::StandardButton
THalvoranMainForm::askNamed(QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons,
                            QMessageBox::StandardButton defaultButton,
                            const QList<std::pair<QMessageBox::StandardButton, QString>>& labels) {
    m_buttonNames = labels;
    const auto answer = ask(icon, text, buttons, defaultButton);
    m_buttonNames.clear();
    return answer;
}

void THalvoranMainForm::log(const QString& text, int level) {
    Log(level, "MAIN", text);
}

int THalvoranMainForm::currentPage() const {
    return m_pages->currentIndex();
}

// ---- page checks --------------------------------------------------------------------------

bool THalvoranMainForm::checkPage(int page) {
    // The play modes page is committed instead of saved: its decks go to the engine, which takes
    // long and can fail or be cancelled.
    if (page == pgPptCfg)
        return commitPresentations();
    WizardPage* shown = m_pageList[size_t(page)];
    if (!shown->check())
        return false;
    // Saved after the check has passed, so a refused page leaves the project as it was.
    shown->save();
    return true;
}

// Collects the choices of the pages, sets the engine up with them and records what was captured,
// so that the next commit can keep unchanged decks. Returns true just when the engine is ready for
// a run; after a failure or cancel m_committed stays false, and the next commit starts from
// nothing.
bool THalvoranMainForm::commitPresentations() {
    const StringTable& s = Strings();
    log("BEGIN SavePlayMode");
    if (!m_playModes->check())
        return false;
    auto& list = m_project.presentations;
    if (m_project.outputIndex == oiMpeg)
        m_output->fillMpegList();
    m_slides->takePresentations();
    // A first answer, true for several decks going to a disc. The report's own answer replaces it
    // once the set-up has worked.
    m_hasMainMenu = m_project.outputIndex != oiMpeg && list.size() > 1;
    if (!m_engine) {
        ask(QMessageBox::Critical, s.setupFailed.arg(s.initFailed));
        return false;
    }
    setup::SetupOptions options;
    // Evaluated before the set-up runs, because keepCaptures also takes outdated records out of
    // the engine's list. The number tells the set-up how many decks at the front of the list are
    // already there.
    options.keptPresentations = keepCaptures();
    options.applicationFolder = QCoreApplication::applicationDirPath(); // the shipped templates
    // The return value carries the dialog's Cancel back: false asks the set-up to stop.
    options.musicProgress = [this](const setup::MusicTask& task, int percent) {
        return musicProgress(task, percent);
    };
    // The set-up reads the layout and menu defaults from the settings; the page choices are
    // the project's.
    TSettingsValues values = m_settings.values();
    // values is a copy, so these two project choices do not reach the stored settings.
    values.tvFormat = m_project.pal ? 1 : 0;
    values.tvScaled = m_project.wide ? 1 : 0;
    // Override cursors stack up, so this one is taken off before any of the returns below.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const setup::SetupReport report =
        setup::RunConversionSetup(m_engine->engine(), m_project, values, options);
    QApplication::restoreOverrideCursor();
    // The import dialog stays on top and is modal for the application. It has to go before a
    // message box can be answered.
    m_import.reset();
    for (const QString& warning : report.warnings)
        log(warning, kLogWarning);
    // Tested ahead of the general failure, since users who cancelled need no error message.
    if (report.status == setup::SetupStatus::Canceled)
        return false;
    if (!report) {
        ask(QMessageBox::Critical, s.setupFailed.arg(report.message));
        return false;
    }
    m_hasMainMenu = report.hasMainMenu;
    // From here the engine holds the decks. The keys below are stored in the order of its list,
    // which keepCaptures relies on when it removes records by index.
    m_committed = true;
    m_capturedWith = captureSetting();
    m_capturedDecks.clear();
    for (const TPPTMenu& deck : list)
        m_capturedDecks.push_back(deckKey(deck));
    log("END SavePlayMode");
    return true;
}

// What a deck's capture depends on besides the deck: the show's size and shape, the effects
// kept, the slide's place in the frame. Any change has every deck captured again.
QString THalvoranMainForm::captureSetting() const {
    // The string is compared as a whole and never taken apart. A new option that changes the
    // captured picture has to be added here, or old captures would be kept after it changes.
    const TSettingsValues& v = m_settings.values();
    return QStringList{QString::number(m_project.outputIndex),
                       QString::number(m_project.pal),
                       QString::number(m_project.wide),
                       QString::number(m_project.videoHeight),
                       QString::number(m_project.videoFps),
                       QString::number(m_project.effect),
                       QString::number(m_project.endingPage),
                       QString::number(v.slidePercent),
                       QStringLiteral("%1,%2").arg(v.chapterButtonPreLeft).arg(v.chapterButtonPreTop),
                       QStringLiteral("%1,%2").arg(v.chapterButtonNextLeft).arg(v.chapterButtonNextTop)}
        .join(QLatin1Char(' '));
}

// Path, size and time of change, such as "/decks/a.pptx|48213|" followed by the time. A deck saved
// again under the same name gets another key and is captured anew. A file that no longer exists
// has size 0 and no time.
QString THalvoranMainForm::deckKey(const TPPTMenu& deck) {
    const QFileInfo file(deck.fileName);
    return deck.fileName + QLatin1Char('|') + QString::number(file.size()) + QLatin1Char('|') +
           file.lastModified().toString(Qt::ISODateWithMs);
}

// Returns how many decks at the front of the project's list the engine can keep, and removes its
// other records. 0 means that all decks are set up anew.
int THalvoranMainForm::keepCaptures() {
    tagParameter* para = m_engine->EngineParams;
    const bool again = m_committed;
    // Cleared at once, so a commit that fails further on does not leave the old one looking valid.
    m_committed = false;
    // The keys describe the engine's records by position. With no earlier commit, no list or a
    // different count they cannot be matched, so nothing is kept.
    if (!again || !para || !para->lpPowerPointList ||
        para->lpPowerPointList->nCount != int(m_capturedDecks.size()))
        return 0;
    // The decks set up before that are still wanted, with nothing their capture depends on
    // changed, in the order of the list now: kept. Those after the first one moved or added are
    // set up anew, so their records are taken out.
    std::vector<QString> wanted;
    for (const TPPTMenu& deck : m_project.presentations)
        wanted.push_back(deckKey(deck));
    const bool sameShow = captureSetting() == m_capturedWith;
    std::vector<bool> keep(m_capturedDecks.size(), false);
    size_t kept = 0;
    // Both lists are walked once, in order. With A B C D captured and A C E wanted, A and C are
    // kept and B and D removed, which gives 2. With C A wanted just C is kept: A stands too early
    // in the old list and is captured again. If the show's settings changed, the loop does not run
    // and nothing is kept.
    for (size_t i = 0; sameShow && i < m_capturedDecks.size(); ++i)
        if (kept < wanted.size() && m_capturedDecks[i] == wanted[kept]) {
            keep[i] = true;
            ++kept;
        }
    QStringList recaptured;
    // Goes backwards, so that removing a record does not shift the ones still to be visited.
    for (size_t i = m_capturedDecks.size(); i-- > 0;) {
        if (keep[i])
            continue;
        if (!m_engine->engine().SelectPowerPoint(int(i)))
            return 0;
        // Read before the record is removed. Decks that had been captured and are still wanted are
        // named to the user, as they will be captured a second time.
        const bool captured = para->lpPowerPoint && setup::hasRecordText(para->lpPowerPoint->szPlayFile);
        // The part before the first bar is the path. Prepending undoes the backward walk, so the
        // names appear in list order.
        if (captured && std::find(wanted.begin(), wanted.end(), m_capturedDecks[i]) != wanted.end())
            recaptured.prepend(QFileInfo(m_capturedDecks[i].section(QLatin1Char('|'), 0, 0)).fileName());
        if (!m_engine->engine().RemovePowerPoint())
            return 0;
    }
    log(QStringLiteral("Set up again: %1 of %2 presentations kept").arg(kept).arg(wanted.size()));
    if (!recaptured.isEmpty())
        info(Strings().captureAgain.arg(recaptured.join(QStringLiteral(", "))));
    return int(kept);
}

// ---- page changes -------------------------------------------------------------------------

void THalvoranMainForm::GoToPage(int n) {
    // Forwards, the pages are shown one after another, so a failed check leaves the user on the
    // page that needs attention. From step 1 to step 5 this checks 1, 2 and 3 and passes 4.
    // Backwards nothing is checked, and a click on the current step does no work.
    const int current = currentPage();
    if (n == current)
        return;
    if (n > current) {
        // Only the pages whose choices feed the conversion are checked on the way.
        for (int p = current; p < n; ++p) {
            m_bar->ShowPage(p);
            if ((p == pgFiles || p == pgTvSet || p == pgPptCfg) && !checkPage(p))
                return;
        }
        m_bar->ShowPage(n);
        return;
    }
    m_bar->ShowPage(n);
}

void THalvoranMainForm::setNavigationEnabled(bool on) {
    for (QPushButton* b : m_nav)
        b->setEnabled(on);
}

// Brings title, steps and buttons in line with the current page and loads it. It is also called
// without a page change to refresh after the project changed, so what it does has to bear
// repeating.
void THalvoranMainForm::onPageChanged() {
    const int page = currentPage();
    // Built once, on first use, and indexed by page number.
    static const QStringList titles = [] {
        const StringTable& t = Strings();
        return QStringList{t.welcomeTitle, t.filesTitle, t.tvTitle,       t.pptTitle,
                           t.slideTitle,   t.burnTitle,  t.progressTitle, t.finishTitle};
    }();
    // A video height above 0 marks a plain video file rather than a disc, and step 2 is worded for
    // that.
    const bool videoFile = m_project.outputIndex == oiMpeg && m_project.videoHeight > 0;
    // Only the page shown counts for the scrolled room: a tall page does not make a short one scroll.
    for (int n = 0; n < kPageCount; ++n)
        m_pageList[size_t(n)]->setSizePolicy(n == page ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                                             n == page ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    m_pages->updateGeometry();
    m_pageTitle->setText(page == pgTvSet && videoFile ? Strings().videoTvTitle : titles.value(page));
    m_nav[1]->setText(
        QStringLiteral("2  %1").arg(videoFile ? Strings().videoStepName : Strings().stepNames[1]));
    for (int i = 0; i < m_nav.size(); ++i)
        m_nav[i]->setChecked(i + 1 == page);
    m_saveProject->setVisible(page != pgWelcome && page < pgProgress);
    m_saveProject->setEnabled(!m_project.presentations.empty());
    // These defaults are set before load(), so whatever a page switches off while loading stays
    // off.
    m_bar->setNextEnable(true);
    m_bar->setCancelEnable(true);
    // From the progress page on the steps are locked, as the choices behind them must not change
    // under a run.
    setNavigationEnabled(page < pgProgress);
    m_pageList[size_t(page)]->load();
    // Follows load(), so the page is prepared when the run's first reports arrive. A repeated call
    // during a run is turned away by startRun.
    if (page == pgProgress)
        startRun();
    if (page == pgWelcome || page > pgBurnSave)
        m_saveProject->hide();
    log(QStringLiteral("Page %1 (%2)").arg(page).arg(m_pages->currentWidget()->objectName()));
    emit pageShown(page);
    // Comes last, when the page is loaded and its buttons are set, so the picture shows the
    // finished state.
    WriteScreen(this, QStringLiteral("page-%1-%2").arg(page).arg(m_pages->currentWidget()->objectName()));
}

// Changes that closeEvent should ask about have to pass through here, since it looks at this flag.
void THalvoranMainForm::setModified() {
    m_project.projectModified = true;
    m_playModes->updateDeckButtons();
}

void THalvoranMainForm::setSaveProjectEnabled(bool on) {
    m_saveProject->setEnabled(on);
}

bool THalvoranMainForm::AddPresentation(const QString& path) {
    return m_playModes->addPresentation(path);
}

// ---- project commands ---------------------------------------------------------------------

void THalvoranMainForm::OpenCommandLineFile(const QString& file) {
    if (file.isEmpty())
        return;
    // The engine already holds the decks of this project, so a file handed over now is refused
    // with a message. The flag falls with the next commit or with convertAnother.
    if (m_committed) {
        info(Strings().alreadyRunningBusy.arg(file));
        return;
    }
    // Compared in lower case, so "SHOW.HV2" is a project too. Anything else is tried as a
    // presentation.
    if (QFileInfo(file).suffix().toLower() == "hv2") {
        OpenProject(file);
    } else if (AddPresentation(file)) {
        m_project.projectActive = true;
        setModified();
    }
    // From Welcome the user is taken to the files page; on another page the view is refreshed
    // where it is.
    if (currentPage() == pgWelcome)
        m_bar->ShowPage(pgFiles);
    else
        onPageChanged();
}

bool THalvoranMainForm::OpenProject(const QString& path) {
    // The absolute path keeps the project's file name valid whatever the working directory is
    // later.
    const TProjectResult result = m_project.OpenProject(QFileInfo(path).absoluteFilePath());
    log(QStringLiteral("OpenProject %1: %2").arg(path, result ? QStringLiteral("opened") : result.message));
    if (!result) {
        // Other outcomes that are not a success are logged and returned as false, without a
        // message box.
        if (result.status == TProjectResult::Failed)
            ask(QMessageBox::Warning, result.message);
        return false;
    }
    m_playModes->refreshDeckList();
    if (currentPage() != pgWelcome)
        onPageChanged();
    return true;
}

// The file is the name passed in, else the project's own, else one the user picks. A cancelled
// picker returns false without a message, as nothing went wrong.
bool THalvoranMainForm::SaveProject(const QString& name) {
    const StringTable& s = Strings();
    QString file = name.isEmpty() ? m_project.projectFileName : name;
    if (file.isEmpty())
        file = m_hooks.pickSaveFile(s.saveProjectAs, QDir::homePath(), s.projectFilter);
    if (file.isEmpty())
        return false;
    const TProjectResult result = m_project.SaveProject(file);
    log(QStringLiteral("SaveProject %1: %2").arg(file, result ? QStringLiteral("saved") : result.message));
    if (!result) {
        ask(QMessageBox::Warning, result.message);
        return false;
    }
    return true;
}

void THalvoranMainForm::NewProject() {
    m_project.NewProject();
    m_project.presentations.clear();
    m_playModes->refreshDeckList();
}

// ---- the run ------------------------------------------------------------------------------

bool THalvoranMainForm::musicProgress(const setup::MusicTask& task, int percent) {
    // One dialog serves one target: reports for the same target move its bar, and a new target
    // gets a new dialog. Several files for a target are shown as linking, a single one as
    // importing.
    if (!m_import || m_importTarget != task.target) {
        // Removed before the new dialog is made, because that one shows itself in its constructor
        // and both would be on screen together.
        m_import.reset();
        m_importTarget = task.target;
        m_import = std::make_unique<ImportMediaDialog>(
            this, task.files.size() > 1 ? ImportMediaDialog::Link : ImportMediaDialog::File,
            task.files.value(0));
    }
    return m_import->progress(percent);
}

// Called whenever the progress page is shown or refreshed, so a run under way is left alone. With
// neither engine nor hook nothing starts.
void THalvoranMainForm::startRun() {
    if (m_running || (!m_engine && !m_hooks.runConversion))
        return;
    // Stands for no result yet, until finishRun stores the real one.
    m_result = -1;
    m_delivered = false;
    // The hook replaces the engine completely but ends in the same finishRun. The zero timer lets
    // the hook return first, even if it reports its result at once.
    if (m_hooks.runConversion) {
        m_running = true;
        m_progress->setStatus(Strings().preparing);
        m_hooks.runConversion(
            [this](int result) { QTimer::singleShot(0, this, [this, result] { finishRun(result); }); });
        return;
    }
    m_runShown = false;
    // The log may hold earlier runs. This size marks where the present one begins, so that
    // finishRun looks for the cause of a failure in its own part.
    m_runLogFrom = setup::LogSize(m_engine->engine().logFile());
    m_run.reset();
    m_run.outputIsMpeg = m_project.outputIndex == oiMpeg;
    m_run.engine = &m_engine->engine();
    const auto music = setup::encoderMusicHandler(
        m_engine->engine(), m_project.workFolder,
        [this](const setup::MusicTask& task, int percent) { return musicProgress(task, percent); });
    m_run.onBeginPresentation = [this, music](int index) {
        // Captured by now: the durations and build music the user set (perhaps in an earlier
        // session) go back in before the music is converted.
        tagParameter* para = m_engine->EngineParams;
        // The engine's list and the project's are matched by index, so the index has to exist in
        // both. If it does not, the kept durations are skipped and the music is still converted.
        if (para && para->lpPowerPointList && index >= 0 && index < para->lpPowerPointList->nCount &&
            size_t(index) < m_project.presentations.size())
            setup::applyKeptPlayModes(*para->lpPowerPointList->ppItems[index],
                                      m_project.presentations[size_t(index)], para->fDelay);
        music(index);
        // The presentation's music is done, so its dialog must not stay over the progress page.
        m_import.reset();
    };
    m_progress->reset();
    // Connected and marked as running before the start, since reports, and a close by the user,
    // can come as soon as the engine begins.
    m_engine->followRun(&m_run);
    m_running = true;
    m_stepTimer.start();
    // Takes back what was set up for the run, so the form can be closed without the question about
    // a running conversion and a later visit to the page can try again.
    if (!m_engine->engine().StartCreateDvdImage()) {
        m_running = false;
        m_stepTimer.stop();
        m_engine->followRun(nullptr);
        log(Strings().failedToStart, kLogError);
        ask(QMessageBox::Critical, Strings().failedToStart);
        m_bar->setCancelEnable(true);
    }
}

void THalvoranMainForm::showProgress(const setup::ProgressSnapshot& s) {
    // The conversion's share of the run; saving or burning the disc after it has the rest.
    const Delivery how = delivery();
    m_progress->showRun(s, m_run.fraction(), how == Delivery::Burn || how == Delivery::Iso);
    // One picture of the page at work, halfway through.
    if (!m_runShown && s.totalMaximum > 2 && s.totalPosition * 2 >= s.totalMaximum) {
        m_runShown = true;
        WriteScreen(this, "page-6-Progress-running");
    }
}

// Ends a run in a fixed order: state cleared, disc written if one was asked for, outcome put
// together, finish page shown, and the window closed if that was requested meanwhile.
void THalvoranMainForm::finishRun(int result) {
    const StringTable& s = Strings();
    // Cleared before an open stop question is dismissed, because closeEvent looks at this flag
    // when its question returns.
    m_running = false;
    m_stepTimer.stop();
    if (m_engine)
        m_engine->followRun(nullptr);
    m_result = result;
    log(QStringLiteral("Conversion ended: %1").arg(QString::fromLatin1(setup::resultText(result))),
        result == RENDORIX_JOB_SUCCESS ? kLogInfo : kLogError);
    // A cancel question still open has lost its point.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w);
            box && box->isVisible() && box->windowTitle() == s.confirmExitEncodingCaption)
            box->done(QMessageBox::Cancel);
    const bool mpeg = m_project.outputIndex == oiMpeg;
    const Delivery how = delivery();
    // A disc is made from the converted files, so a failed or cancelled conversion never gets this
    // far.
    const bool toDisc = result == RENDORIX_JOB_SUCCESS && (how == Delivery::Burn || how == Delivery::Iso);
    // The call returns with the final answer, but the window stays alive during it. That is why
    // closeEvent asks m_delivery whether it is running before it looks at m_running.
    if (toDisc)
        m_delivered = m_delivery->deliver(m_output->discChoice(), m_project.outputFolder);
    RunOutcome outcome;
    // A burned disc is in the drive, not in a folder.
    outcome.showLocation = !(toDisc && m_delivered && how == Delivery::Burn);
    // The conversion itself worked, so the text says that first and then names the step that
    // failed. The files are still in the output folder, which is shown as the location.
    if (toDisc && !m_delivered) {
        outcome.text = s.resultDone + "\n" + (how == Delivery::Burn ? s.burnFailed : s.isoFailed);
        outcome.failed = true;
    } else if (result == RENDORIX_JOB_SUCCESS) {
        outcome.text = s.resultDone;
    } else {
        const std::string logFile = m_engine ? m_engine->engine().logFile() : std::string();
        const QString reason = m_run.snapshot().reason;
        QString sentence;
        // A cancelled run needs no explanation, and a run without an engine has no log to read one
        // from.
        if (result != RENDORIX_JOB_CANCELED && !logFile.empty()) {
            std::vector<std::string> decks;
            for (const auto& deck : m_project.presentations)
                decks.push_back(deck.fileName.toStdString());
            // Just the text added since startRun, so an error from an earlier job is not blamed on
            // this one.
            const std::string jobLog = setup::LogSince(logFile, m_runLogFrom);
            sentence =
                setup::FailureSentence(setup::FailedDeck(decks, jobLog, -1), reason.toStdString(), jobLog);
        }
        outcome.text = result == RENDORIX_JOB_CANCELED
                           ? s.resultCanceled
                           : FinishPage::failedRunText(sentence, reason, QString::fromStdString(logFile));
        outcome.failed = true;
    }
    // Points at the image file if one was made, otherwise at the folder with the converted files.
    outcome.location =
        toDisc && m_delivered && how == Delivery::Iso ? m_output->isoFile() : m_project.outputFolder;
    outcome.movieLinks = result == RENDORIX_JOB_SUCCESS && mpeg;
    outcome.firstMovie = m_output->firstMovie();
    if (result == RENDORIX_JOB_SUCCESS) {
        // Media left out is told even when the disc could not be made afterwards.
        outcome.warnings = m_run.snapshot().leftOut;
        // The image file is passed on when it was really written; an empty name tells the summary
        // there is none.
        outcome.written = mpeg ? delivery::SummarizeMovies(m_output->movies())
                               : delivery::SummarizeDisc(
                                     m_project.outputFolder,
                                     m_delivered && how == Delivery::Iso ? m_output->isoFile() : QString());
    }
    m_finish->showOutcome(outcome);
    // The outcome is handed to the page before it is shown, and listeners hear of the end after
    // that.
    m_bar->ShowPage(pgFinish);
    emit conversionFinished(result);
    // A close was requested during the run. m_exiting keeps closeEvent from asking about unsaved
    // changes now.
    if (m_closeAfterRun) {
        m_exiting = true;
        close();
    }
}

Delivery THalvoranMainForm::delivery() const {
    return m_output->delivery();
}

// ---- help, support, closing ---------------------------------------------------------------

bool THalvoranMainForm::openUrl(const QUrl& url) {
    log("Open " + url.toString());
    return m_hooks.openUrl(url);
}

// A local file is named by its path, so the user can open it by hand; any other address is shown
// in full.
void THalvoranMainForm::noOpener(const QUrl& url) {
    const StringTable& s = Strings();
    info(url.isLocalFile() ? s.noOpener.arg(url.toLocalFile()) : s.noBrowser.arg(url.toString()));
}

void THalvoranMainForm::openHelp() {
    // The help page depends on the wizard page in view. It is checked first, so a missing file is
    // reported by name instead of being left to the desktop to complain about.
    const QString page = HelpPage(helpFolder, currentPage());
    if (!QFileInfo(page).isFile()) {
        info(Strings().helpMissing.arg(page));
        return;
    }
    openUrl(QUrl::fromLocalFile(page));
}

void THalvoranMainForm::sendSupportMail() {
    const QString logFolder = m_settings.applicationFolder();
    const SupportMail mail =
        ComposeSupportMail(logFolder, EngineLogFile(QCoreApplication::applicationDirPath()), version);
    // Having no mail program and failing to start one end in the same notice, which names the log
    // folder and the support address so the user can write by hand.
    if (mail.program.isEmpty() || !m_hooks.startProgram(mail.program, mail.arguments))
        info(Strings().noMailProgram.arg(QDir(logFolder).filePath("Log"),
                                         QString::fromLatin1(kSupportAddress)));
}

// Wraps the pickers so that each starts in a folder chosen from the requested one and the last one
// used, and remembers where the user ended up. It works on supplied hooks as well as on the
// defaults.
void THalvoranMainForm::guardDialogStarts() {
    // start is a folder, or for the file dialogs a file in one (the name a save dialog offers),
    // which keeps its name.
    auto where = [this](const QString& start, bool files = true) {
        const QFileInfo info(start);
        // "/decks/show.hv2" is split: "/decks" goes into the choice of folder and "show.hv2" is
        // put back behind the result. An empty start or a name without a suffix is treated as a
        // folder.
        const bool folder = !files || start.isEmpty() || info.isDir() || info.suffix().isEmpty();
        const QString opensIn = pages::DialogStartFolder(folder ? start : info.path(), m_lastDialogFolder);
        return folder ? opensIn : QDir(opensIn).filePath(info.fileName());
    };
    // A cancelled dialog leaves the last folder alone. A file about to be saved need not exist
    // yet; it is then not a folder, so its path is taken.
    auto remember = [this](const QString& picked) {
        if (picked.isEmpty())
            return;
        const QString folder = QFileInfo(picked).isDir() ? picked : QFileInfo(picked).path();
        if (pages::DialogCanOpenIn(folder))
            m_lastDialogFolder = folder;
    };
    // The capture keeps the former function before the hook is overwritten. Calling
    // m_hooks.pickFolder inside the wrapper would make it call itself without end.
    m_hooks.pickFolder = [pick = m_hooks.pickFolder, where, remember](const QString& title,
                                                                      const QString& start) {
        QString picked = pick(title, where(start, false));
        remember(picked);
        return picked;
    };
    m_hooks.pickDecks = [pick = m_hooks.pickDecks, where,
                         remember](const QString& title, const QString& start, const QString& filter) {
        QStringList picked = pick(title, where(start), filter);
        // The first file is enough to tell the folder, and value(0) is empty when nothing was
        // picked.
        remember(picked.value(0));
        return picked;
    };
    for (auto* hook : {&m_hooks.pickOpenFile, &m_hooks.pickSaveFile})
        *hook = [pick = *hook, where, remember](const QString& title, const QString& start,
                                                const QString& filter) {
            QString picked = pick(title, where(start), filter);
            remember(picked);
            return picked;
        };
}

// With both flags set this way closeEvent skips its question about unsaved changes.
void THalvoranMainForm::finishWizard() {
    m_project.projectActive = false;
    m_exiting = true;
    close();
}

// Because m_committed is cleared, the next keepCaptures returns 0 and the decks are set up afresh
// in the restarted engine. If the restart fails the page and the last result stay as they are.
void THalvoranMainForm::convertAnother() {
    // A job's end tears the engine down: it starts again for the next one.
    if (m_engine && !m_engine->engine().InitEngine()) {
        ask(QMessageBox::Critical, Strings().initFailed);
        return;
    }
    // The settings and the project's choices stay; the next commit sets a new run up.
    m_committed = false;
    m_result = -1;
    m_delivered = false;
    m_bar->ShowPage(pgWelcome);
}

void THalvoranMainForm::keyPressEvent(QKeyEvent* event) {
    // F1 reaches the form from whichever field has the focus, as none of them takes it.
    if (event->key() == Qt::Key_F1) {
        openHelp();
        return;
    }
    // Esc asks what Cancel asks while a conversion runs.
    if (event->key() == Qt::Key_Escape && m_running) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Tests the disc delivery first, then a running conversion, then unsaved changes. The first two
// refuse the close and at most request a stop; finishRun closes the window later if that was
// wanted.
void THalvoranMainForm::closeEvent(QCloseEvent* event) {
    const StringTable& s = Strings();
    // m_running is already false at this stage, so the delivery needs its own test. It is asked
    // again after the question, because it may have finished while the box was open.
    if (m_delivery->running()) {
        // Stopping is safe at any point: no half-written ISO file stays, and the drive is let go.
        if (!m_delivery->cancelRequested() &&
            ask(QMessageBox::Question, s.confirmExitBurning, QMessageBox::Yes | QMessageBox::No,
                QMessageBox::No, s.confirmExitBurningCaption) == QMessageBox::Yes &&
            m_delivery->running())
            m_delivery->cancel();
        // spontaneous() is true when the close came from the window system and false for close()
        // from the Cancel button or Escape. So the title bar's button stops the work and then
        // closes the window, while Cancel stops the work and leaves the window open. Once set, the
        // wish to close is kept.
        if (m_delivery->cancelRequested())
            m_closeAfterRun = m_closeAfterRun || event->spontaneous();
        event->ignore();
        return;
    }
    if (m_running) {
        // When a stop is already requested the question is not repeated, though a close from the
        // title bar is still noted below.
        if (!m_run.snapshot().cancelRequested) {
            const auto answer =
                ask(QMessageBox::Question, s.confirmExitEncoding, QMessageBox::Yes | QMessageBox::No,
                    QMessageBox::No, s.confirmExitEncodingCaption);
            // The conversion can end while the question is open; finishRun then dismisses the box,
            // and there is nothing left to cancel.
            if (answer != QMessageBox::Yes || !m_running) {
                event->ignore();
                return;
            }
            m_run.requestCancel();
        }
        // The window closes once the engine has stopped, so nothing is left running behind it.
        m_closeAfterRun = m_closeAfterRun || event->spontaneous();
        event->ignore();
        return;
    }
    // Asks when an active project has changes. The finish page and the ways that set m_exiting
    // close without the question.
    if (!m_exiting && currentPage() != pgFinish && m_project.projectActive && m_project.projectModified) {
        const auto answer = ask(QMessageBox::Warning, s.unsavedChanges,
                                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
        if (answer == QMessageBox::Cancel) {
            event->ignore();
            return;
        }
        if (answer == QMessageBox::Yes)
            SaveProject();
    }
    event->accept();
}

} // namespace halvoran::widgets
