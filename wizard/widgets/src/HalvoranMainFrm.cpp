#include "halvoran/widgets/HalvoranMainFrm.h"

#include "halvoran/setup/ConversionSetup.h"
#include "halvoran/setup/FailureText.h"
#include "halvoran/setup/RecordText.h"
#include "halvoran/widgets/CommonHelpers.h"
#include "halvoran/widgets/ConfigLayoutFrm.h"
#include "halvoran/widgets/ConfigMenuFrm.h"
#include "halvoran/widgets/ConfigPlayModeFrm.h"
#include "halvoran/widgets/Dialogs.h"
#include "halvoran/widgets/RendorixDll.h"
#include "halvoran/widgets/ScreenWriter.h"
#include "halvoran/widgets/StringTable.h"
#include "halvoran/widgets/WizardButtonBar.h"
#include "halvoran/widgets/WizardLog.h"
#include "halvoran/widgets/pages/FilesPage.h"
#include "halvoran/widgets/pages/PlayModesPage.h"
#include "halvoran/widgets/pages/SlideConfigPage.h"
#include "halvoran/widgets/pages/TvSetPage.h"
#include "halvoran/widgets/pages/WelcomePage.h"

#include "discwright/DiscTasks.h"
#include "halvoran/ShippedFiles.h"
#include "halvoran/pages/PageRules.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStackedWidget>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace halvoran::widgets {

namespace {

// The total bar in thousandths of the run, so that it moves within long steps; a disc saved or
// burned after the conversion takes the part after kConversionShare.
constexpr int kTotalBarRange = 1000;
constexpr int kConversionShare = 900;

QPushButton* linkButton(const QString& text, const char* name) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet("QPushButton { color: palette(link); text-decoration: underline; text-align: left; "
                     "border: none; padding: 2px; }");
    return b;
}

} // namespace

THalvoranMainForm::THalvoranMainForm(TReadWrite& settings, TRendorix* engine, FormHooks hooks,
                                     QWidget* parent)
    : QWidget(parent), m_settings(settings), m_engine(engine), m_hooks(std::move(hooks)),
      m_project(settings) {
    const StringTable& s = Strings();
    setObjectName("THalvoranMainForm");
    setWindowTitle(s.appTitle);
    if (!m_hooks.ask)
        m_hooks.ask = [this](QMessageBox::Icon icon, const QString& caption, const QString& text,
                             QMessageBox::StandardButtons buttons, QMessageBox::StandardButton def) {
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
            const auto match = pattern.match(filter);
            if (!name.isEmpty() && QFileInfo(name).suffix().isEmpty() && match.hasMatch())
                name += match.captured(1);
            return name;
        };
    if (!m_hooks.pickColor)
        m_hooks.pickColor = [this](const QColor& initial, const QString& title) {
            return QColorDialog::getColor(
                initial, QApplication::activeWindow() ? QApplication::activeWindow() : this, title);
        };
    if (!m_hooks.pickFont)
        m_hooks.pickFont = [this](const QFont& initial, const QString& title) -> std::optional<QFont> {
            bool ok = false;
            const QFont font = QFontDialog::getFont(
                &ok, initial, QApplication::activeWindow() ? QApplication::activeWindow() : this, title);
            return ok ? std::optional<QFont>(font) : std::nullopt;
        };
    if (!m_hooks.freeSpace)
        m_hooks.freeSpace = [](const QString& path) { return FreeSpace(path); };
    if (!m_hooks.openUrl)
        m_hooks.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    if (!m_hooks.startProgram)
        m_hooks.startProgram = [this](const QString& program, const QStringList& arguments) {
            auto* process = new QProcess(this);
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

    m_pages = new QStackedWidget;
    m_pages->setObjectName("pages");
    WizardHost& host = *this;
    m_pageList[pgWelcome] = new WelcomePage(host);
    m_pageList[pgFiles] = new FilesPage(host);
    m_pageList[pgTvSet] = new TvSetPage(host);
    m_pageList[pgPptCfg] = m_playModes = new PlayModesPage(host);
    m_pageList[pgSlideCfg] = m_slides = new SlideConfigPage(host);
    const std::pair<QWidget*, const char*> pages[] = {{m_pageList[pgWelcome], "Welcome"},
                                                      {m_pageList[pgFiles], "Files"},
                                                      {m_pageList[pgTvSet], "TVSet"},
                                                      {m_playModes, "PPTCfg"},
                                                      {m_slides, "SlideCfg"},
                                                      {buildBurnSave(), "BurnSave"},
                                                      {buildProgress(), "Progress"},
                                                      {buildFinish(), "Finish"}};
    for (const auto& [page, name] : pages) {
        page->setObjectName(name);
        m_pages->addWidget(page);
    }

    m_saveProject = new QPushButton(s.saveProject);
    m_saveProject->setObjectName("saveProject");
    connect(m_saveProject, &QPushButton::clicked, this, [this] { SaveProject(); });

    m_bar = new WizardButtonBar;
    m_bar->setObjectName("buttonBar");
    m_bar->setNoteBook(m_pages);
    m_bar->OnNextClick = [this](bool& allow, int& step) {
        step = 1;
        allow = checkPage(currentPage());
    };
    m_bar->OnBackClick = [](bool&, int& step) { step = 1; };
    m_bar->OnPageChange = [this] { onPageChanged(); };
    m_bar->OnFinishClick = [this] { finishWizard(); };
    m_bar->OnCancelClick = [this] { close(); };
    m_bar->OnHelpClick = [this] { openHelp(); };

    auto* right = new QVBoxLayout;
    right->setContentsMargins(16, 10, 16, 0);
    right->addLayout(topBar);
    right->addSpacing(8);
    right->addWidget(m_pageTitle);
    right->addSpacing(6);
    right->addWidget(m_pages, 1);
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

    m_stepTimer.setInterval(1000);
    connect(&m_stepTimer, &QTimer::timeout, this, [this] { m_run.tick(); });
    m_run.onChanged = [this](const setup::ProgressSnapshot& snap) { showProgress(snap); };
    m_run.onCompleted = [this](int result) {
        // After the engine has had its answer: the finish page may take its time.
        QTimer::singleShot(0, this, [this, result] { finishRun(result); });
    };
    m_run.onOther = [](uint32_t, intptr_t, intptr_t) { return 0; };

    resize(820, 600);
    m_bar->ShowPage(pgWelcome);
    onPageChanged();
}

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

// ---- pages -------------------------------------------------------------------------------

QWidget* THalvoranMainForm::buildBurnSave() {
    const StringTable& s = Strings();
    auto* page = new QWidget;
    auto* box = new QVBoxLayout(page);
    m_burn = new QRadioButton(s.burnToDisc);
    m_burn->setObjectName("burnToDisc");
    m_iso = new QRadioButton(s.saveIso);
    m_iso->setObjectName("saveIso");
    m_saveFolder = new QRadioButton(s.saveInFolder);
    m_saveFolder->setObjectName("saveInFolder");
    m_saveMpeg = new QRadioButton(s.saveMpeg);
    m_saveMpeg->setObjectName("saveMpeg");
    auto* disc = new QGroupBox;
    auto* discBox = new QGridLayout(disc);
    m_burner = new QComboBox;
    m_burner->setObjectName("burner");
    m_speed = new QComboBox;
    m_speed->setObjectName("writeSpeed");
    m_volume = new QLineEdit(s.defaultVolume);
    m_volume->setObjectName("volumeLabel");
    // A UDF volume identifier holds at most 32 characters in our writer's encoding.
    m_volume->setMaxLength(32);
    m_isoName = new QLineEdit;
    m_isoName->setObjectName("isoFileName");
    m_isoName->setReadOnly(true);
    m_isoName->setContextMenuPolicy(Qt::NoContextMenu);
    m_isoBrowse = new QPushButton(s.browse);
    m_isoBrowse->setObjectName("isoBrowse");
    auto* burnerLabel = new QLabel(s.burner);
    auto* speedLabel = new QLabel(s.writeSpeed);
    auto* volumeLabel = new QLabel(s.volumeLabel);
    m_burnLabels = {burnerLabel, speedLabel, volumeLabel};
    discBox->addWidget(m_burn, 0, 0, 1, 3);
    discBox->addWidget(burnerLabel, 1, 0);
    discBox->addWidget(m_burner, 1, 1, 1, 2);
    discBox->addWidget(speedLabel, 2, 0);
    discBox->addWidget(m_speed, 2, 1, 1, 2);
    discBox->addWidget(volumeLabel, 3, 0);
    discBox->addWidget(m_volume, 3, 1, 1, 2);
    discBox->addWidget(m_iso, 4, 0, 1, 3);
    discBox->addWidget(new QLabel(s.isoFile), 5, 0);
    discBox->addWidget(m_isoName, 5, 1);
    discBox->addWidget(m_isoBrowse, 5, 2);
    discBox->addWidget(m_saveFolder, 6, 0, 1, 3);
    discBox->setColumnStretch(1, 1);
    box->addWidget(disc);
    // One choice among the four, though they sit in two boxes.
    auto* choices = new QButtonGroup(page);
    for (QRadioButton* r : {m_burn, m_iso, m_saveFolder, m_saveMpeg})
        choices->addButton(r);
    for (QRadioButton* r : {m_burn, m_iso, m_saveFolder})
        connect(r, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                onDeliveryChoice();
        });
    connect(m_burner, &QComboBox::currentIndexChanged, this, [this] { fillSpeeds(); });
    connect(m_isoBrowse, &QPushButton::clicked, this, [this] { browseIso(); });
    box->addWidget(m_saveMpeg);
    m_mpegList = new QTreeWidget;
    m_mpegList->setObjectName("mpegList");
    m_mpegList->setHeaderLabels({s.outputNo, s.sourceFile, s.outputMpegFile});
    m_mpegList->setRootIsDecorated(false);
    m_mpegList->header()->setStretchLastSection(false);
    m_mpegList->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_mpegList->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_mpegList->header()->setSectionResizeMode(2, QHeaderView::Stretch);
    box->addWidget(m_mpegList, 1);
    m_rename = new QPushButton(s.renameMpeg);
    m_rename->setObjectName("renameMpeg");
    box->addWidget(m_rename, 0, Qt::AlignLeft);
    m_startNote = new QLabel(s.clickNextToStart);
    m_startNote->setObjectName("startNote");
    box->addWidget(m_startNote);
    connect(m_mpegList, &QTreeWidget::itemSelectionChanged, this,
            [this] { m_rename->setEnabled(m_saveMpeg->isChecked() && m_mpegList->currentItem()); });
    connect(m_rename, &QPushButton::clicked, this, [this] {
        QTreeWidgetItem* item = m_mpegList->currentItem();
        if (!item)
            return;
        RenameMpegDialog dialog(this, item->text(2));
        if (dialog.exec() == QDialog::Accepted) {
            item->setText(2, dialog.result());
            m_mpegNames[m_mpegList->indexOfTopLevelItem(item)] = dialog.result();
        }
    });
    return page;
}

QWidget* THalvoranMainForm::buildProgress() {
    const StringTable& s = Strings();
    auto* page = new QWidget;
    auto* box = new QVBoxLayout(page);
    box->addWidget(new QLabel(s.currentProgress));
    m_stepBar = new QProgressBar;
    m_stepBar->setObjectName("stepBar");
    box->addWidget(m_stepBar);
    box->addSpacing(10);
    box->addWidget(new QLabel(s.totalProgress));
    m_totalBar = new QProgressBar;
    m_totalBar->setObjectName("totalBar");
    box->addWidget(m_totalBar);
    box->addSpacing(10);
    m_status = new QLabel(s.preparing);
    m_status->setObjectName("status");
    m_status->setWordWrap(true);
    box->addWidget(m_status);
    box->addStretch(1);
    return page;
}

QWidget* THalvoranMainForm::buildFinish() {
    const StringTable& s = Strings();
    auto* page = new QWidget;
    auto* box = new QVBoxLayout(page);
    m_resultLine = new QLabel;
    m_resultLine->setObjectName("result");
    m_resultLine->setWordWrap(true);
    m_resultLine->setTextFormat(Qt::PlainText); // the engine's reason may hold anything
    QFont big = m_resultLine->font();
    big.setPointSizeF(big.pointSizeF() * 1.15);
    big.setBold(true);
    m_resultLine->setFont(big);
    box->addWidget(m_resultLine);
    box->addSpacing(10);
    auto* where = new QHBoxLayout;
    m_locationLabel = new QLabel(s.fileLocation);
    where->addWidget(m_locationLabel);
    m_locationLink = linkButton({}, "location");
    where->addWidget(m_locationLink, 1);
    box->addLayout(where);
    m_playMpeg = linkButton(s.playMpeg, "playMpeg");
    m_locateMpeg = linkButton(s.locateMpeg, "locateMpeg");
    auto* contact = linkButton(s.contactSupportLink, "contactSupport");
    auto* closeLink = linkButton(s.closeApp, "closeApp");
    for (QPushButton* b : {m_playMpeg, m_locateMpeg, contact, closeLink})
        box->addWidget(b, 0, Qt::AlignLeft);
    box->addStretch(1);
    connect(m_locationLink, &QPushButton::clicked, this,
            [this] { openUrl(QUrl::fromLocalFile(m_locationLink->text())); });
    connect(m_playMpeg, &QPushButton::clicked, this, [this] {
        if (!m_mpegNames.isEmpty())
            openUrl(QUrl::fromLocalFile(mpegPath(0)));
    });
    connect(m_locateMpeg, &QPushButton::clicked, this,
            [this] { openUrl(QUrl::fromLocalFile(m_project.outputFolder)); });
    connect(contact, &QPushButton::clicked, this, [this] { sendSupportMail(); });
    connect(closeLink, &QPushButton::clicked, this, [this] { finishWizard(); });
    return page;
}

// ---- messages and logging -----------------------------------------------------------------

QMessageBox::StandardButton THalvoranMainForm::ask(QMessageBox::Icon icon, const QString& text,
                                                   QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton defaultButton,
                                                   const QString& caption) {
    log(QStringLiteral("Message: ") + QString(text).replace("\r\n", " "));
    return m_hooks.ask(icon, caption.isEmpty() ? Strings().appTitle : caption, text, buttons, defaultButton);
}

void THalvoranMainForm::log(const QString& text, int level) {
    Log(level, "MAIN", text);
}

// ---- page checks --------------------------------------------------------------------------

int THalvoranMainForm::currentPage() const {
    return m_pages->currentIndex();
}

bool THalvoranMainForm::checkPage(int page) {
    switch (page) {
    case pgWelcome:
        return m_pageList[pgWelcome]->check();
    case pgFiles:
    case pgTvSet:
        if (!m_pageList[size_t(page)]->check())
            return false;
        m_pageList[size_t(page)]->save();
        return true;
    case pgPptCfg:
        return commitPresentations();
    case pgBurnSave:
        return checkBurnSave();
    default:
        return true;
    }
}

bool THalvoranMainForm::commitPresentations() {
    const StringTable& s = Strings();
    log("BEGIN SavePlayMode");
    if (!m_playModes->check())
        return false;
    auto& list = m_project.presentations;
    if (m_project.outputIndex == oiMpeg)
        fillMpegList();
    m_slides->takePresentations();
    m_hasMainMenu = m_project.outputIndex != oiMpeg && list.size() > 1;
    if (ask(QMessageBox::Question, s.confirmCommit, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) !=
        QMessageBox::Yes) {
        log("Exit SavePlayMode, Cancel in " + s.confirmCommit);
        return false;
    }
    if (!m_engine) {
        ask(QMessageBox::Critical, s.setupFailed.arg(s.initFailed));
        return false;
    }
    setup::SetupOptions options;
    options.applicationFolder = QCoreApplication::applicationDirPath(); // the shipped templates
    options.musicProgress = [this](const setup::MusicTask& task, int percent) {
        return musicProgress(task, percent);
    };
    // The set-up reads the layout and menu defaults from the settings; the page choices are
    // the project's.
    TSettingsValues values = m_settings.values();
    values.tvFormat = m_project.pal ? 1 : 0;
    values.tvScaled = m_project.wide ? 1 : 0;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const setup::SetupReport report =
        setup::RunConversionSetup(m_engine->engine(), m_project, values, options);
    QApplication::restoreOverrideCursor();
    m_import.reset();
    for (const QString& warning : report.warnings)
        log(warning, kLogWarning);
    if (report.status == setup::SetupStatus::Canceled)
        return false;
    if (!report) {
        ask(QMessageBox::Critical, s.setupFailed.arg(report.message));
        return false;
    }
    m_hasMainMenu = report.hasMainMenu;
    m_committed = true;
    log("END SavePlayMode");
    return true;
}

QString THalvoranMainForm::mpegPath(int row) const {
    return QDir(m_project.outputFolder).filePath(m_mpegNames.value(row));
}

bool THalvoranMainForm::checkBurnSave() {
    const StringTable& s = Strings();
    if (m_burn->isChecked()) {
        if (m_burner->currentIndex() < 0) {
            info(s.noBurner);
            return false;
        }
        if (ask(QMessageBox::Information, s.insertBlankDisc, QMessageBox::Ok | QMessageBox::Cancel,
                QMessageBox::Ok) != QMessageBox::Ok)
            return false;
    }
    if (m_iso->isChecked() && m_isoName->text().trimmed().isEmpty()) {
        info(s.noIsoName);
        m_isoBrowse->setFocus();
        return false;
    }
    if (m_project.outputIndex == oiMpeg && m_engine) {
        // Two rows of the same name would write one file over the other.
        QStringList taken;
        for (int i = 0; i < m_mpegNames.size(); ++i) {
            QString name = m_mpegNames[i];
            const QFileInfo info(name);
            for (int n = 2; taken.contains(name, Qt::CaseInsensitive); ++n)
                name = QStringLiteral("%1-%2.%3").arg(info.completeBaseName()).arg(n).arg(info.suffix());
            taken << name;
            m_mpegNames[i] = name;
            m_mpegList->topLevelItem(i)->setText(2, name);
        }
        for (int i = 0; i < m_mpegNames.size(); ++i) {
            if (!m_engine->engine().SelectPowerPoint(i) || !m_engine->EngineParams->lpPowerPoint)
                return false;
            if (!setup::setRecordText(m_engine->EngineParams->lpPowerPoint->szMpegFile, mpegPath(i))) {
                info(Strings().setupFailed.arg(mpegPath(i)));
                return false;
            }
        }
    }
    return true;
}

// ---- page changes -------------------------------------------------------------------------

void THalvoranMainForm::GoToPage(int n) {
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
    if (current > pgPptCfg && n < pgSlideCfg) {
        info(Strings().noResetHere);
        return;
    }
    m_bar->ShowPage(n);
}

void THalvoranMainForm::setNavigationEnabled(bool on) {
    for (QPushButton* b : m_nav)
        b->setEnabled(on);
}

void THalvoranMainForm::onPageChanged() {
    const int page = currentPage();
    static const QStringList titles = [] {
        const StringTable& t = Strings();
        return QStringList{t.welcomeTitle, t.filesTitle, t.tvTitle,       t.pptTitle,
                           t.slideTitle,   t.burnTitle,  t.progressTitle, t.finishTitle};
    }();
    m_pageTitle->setText(titles.value(page));
    for (int i = 0; i < m_nav.size(); ++i)
        m_nav[i]->setChecked(i + 1 == page);
    m_saveProject->setVisible(page != pgWelcome && page < pgProgress);
    m_saveProject->setEnabled(!m_project.presentations.empty());
    m_bar->setNextEnable(true);
    m_bar->setCancelEnable(true);
    setNavigationEnabled(page < pgProgress);
    switch (page) {
    case pgWelcome:
        m_pageList[pgWelcome]->load();
        break;
    case pgFiles:
    case pgTvSet:
        m_pageList[size_t(page)]->load();
        break;
    case pgPptCfg:
    case pgSlideCfg:
        m_pageList[size_t(page)]->load();
        break;
    case pgBurnSave: {
        const bool mpeg = m_project.outputIndex == oiMpeg;
        m_saveFolder->setEnabled(!mpeg);
        m_iso->setEnabled(!mpeg);
        if (mpeg) {
            m_burn->setEnabled(false);
            m_saveMpeg->setChecked(true);
        } else {
            initBurn();
        }
        onDeliveryChoice();
        m_saveMpeg->setEnabled(mpeg);
        m_mpegList->setEnabled(mpeg);
        m_startNote->setVisible(!mpeg);
        if (mpeg && m_mpegList->topLevelItemCount() > 0)
            m_mpegList->setCurrentItem(m_mpegList->topLevelItem(0));
        m_rename->setEnabled(mpeg && m_mpegList->currentItem());
        break;
    }
    case pgProgress:
        m_bar->setBackEnable(false);
        m_bar->setNextEnable(false);
        startRun();
        break;
    case pgFinish:
        m_bar->setCancelEnable(false);
        break;
    default:
        break;
    }
    if (page == pgWelcome || page > pgBurnSave)
        m_saveProject->hide();
    log(QStringLiteral("Page %1 (%2)").arg(page).arg(m_pages->currentWidget()->objectName()));
    emit pageShown(page);
    WriteScreen(this, QStringLiteral("page-%1-%2").arg(page).arg(m_pages->currentWidget()->objectName()));
}

// ---- the presentation list ----------------------------------------------------------------

void THalvoranMainForm::fillMpegList() {
    m_mpegList->clear();
    m_mpegNames.clear();
    const auto& list = m_project.presentations;
    for (size_t i = 0; i < list.size(); ++i) {
        const QString name =
            OutputBaseName(list[i].menu.title) + (m_project.videoHeight > 0 ? ".mp4" : ".mpeg");
        m_mpegNames << name;
        m_mpegList->addTopLevelItem(
            new QTreeWidgetItem({QString::number(i + 1), QFileInfo(list[i].fileName).fileName(), name}));
    }
}

bool THalvoranMainForm::AddPresentation(const QString& path) {
    return m_playModes->addPresentation(path);
}

void THalvoranMainForm::setModified() {
    m_project.projectModified = true;
    m_playModes->updateDeckButtons();
}

void THalvoranMainForm::setSaveProjectEnabled(bool on) {
    m_saveProject->setEnabled(on);
}

// ---- project commands ---------------------------------------------------------------------

void THalvoranMainForm::OpenCommandLineFile(const QString& file) {
    if (file.isEmpty())
        return;
    if (m_committed) {
        info(Strings().alreadyRunningBusy.arg(file));
        return;
    }
    if (QFileInfo(file).suffix().toLower() == "hv2") {
        OpenProject(file);
    } else if (AddPresentation(file)) {
        m_project.projectActive = true;
        setModified();
    }
    if (currentPage() == pgWelcome)
        m_bar->ShowPage(pgFiles);
    else
        onPageChanged();
}

bool THalvoranMainForm::OpenProject(const QString& path) {
    const TProjectResult result = m_project.OpenProject(QFileInfo(path).absoluteFilePath());
    log(QStringLiteral("OpenProject %1: %2").arg(path, result ? QStringLiteral("opened") : result.message));
    if (!result) {
        if (result.status == TProjectResult::Failed)
            ask(QMessageBox::Warning, result.message);
        return false;
    }
    m_playModes->refreshDeckList();
    if (currentPage() != pgWelcome)
        onPageChanged();
    return true;
}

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
    if (!m_import || m_importTarget != task.target) {
        m_import.reset();
        m_importTarget = task.target;
        m_import = std::make_unique<ImportMediaDialog>(
            this, task.files.size() > 1 ? ImportMediaDialog::Link : ImportMediaDialog::File,
            task.files.value(0));
    }
    return m_import->progress(percent);
}

void THalvoranMainForm::startRun() {
    if (m_running || (!m_engine && !m_hooks.runConversion))
        return;
    m_result = -1;
    m_delivered = false;
    if (m_hooks.runConversion) {
        m_running = true;
        m_status->setText(Strings().preparing);
        m_hooks.runConversion(
            [this](int result) { QTimer::singleShot(0, this, [this, result] { finishRun(result); }); });
        return;
    }
    m_runShown = false;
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
        if (para && para->lpPowerPointList && index >= 0 && index < para->lpPowerPointList->nCount &&
            size_t(index) < m_project.presentations.size())
            setup::applyKeptPlayModes(*para->lpPowerPointList->ppItems[index],
                                      m_project.presentations[size_t(index)], para->fDelay);
        music(index);
        m_import.reset();
    };
    m_status->setText(Strings().preparing);
    m_stepBar->setValue(0);
    m_totalBar->setRange(0, kTotalBarRange);
    m_totalBar->setValue(0);
    m_engine->followRun(&m_run);
    m_running = true;
    m_stepTimer.start();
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
    const int share = how == Delivery::Burn || how == Delivery::Iso ? kConversionShare : kTotalBarRange;
    m_totalBar->setRange(0, kTotalBarRange);
    m_totalBar->setValue(int(m_run.fraction() * share));
    m_stepBar->setRange(0, std::max(1, s.stepMaximum));
    m_stepBar->setValue(std::clamp(s.stepPosition, 0, std::max(1, s.stepMaximum)));
    if (s.cancelRequested && s.phase == setup::RunPhase::Running)
        m_status->setText(Strings().cancelling);
    else if (!s.status.isEmpty())
        m_status->setText(s.status);
    // One picture of the page at work, halfway through.
    if (!m_runShown && s.totalMaximum > 2 && s.totalPosition * 2 >= s.totalMaximum) {
        m_runShown = true;
        WriteScreen(this, "page-6-Progress-running");
    }
}

namespace {
// What the finish page says of a failed run: the sentence that names the presentation and what to
// do, when one can be told; else the engine's reason without its chain of FAILED lines, which
// name source lines: of use in the log, not to the person reading the page.
QString failedRunText(const QString& sentence, const QString& reason, const QString& log) {
    const StringTable& s = Strings();
    QStringList lines{s.resultFailed};
    if (!sentence.isEmpty())
        lines << sentence;
    else
        for (const QString& line : reason.split(u'\n')) {
            const QString text = line.trimmed();
            if (!text.isEmpty() && !text.startsWith(QLatin1String("FAILED on")))
                lines << text;
        }
    lines << (log.isEmpty() ? s.failedNoLog.arg(s.contactSupportLink)
                            : s.failedLog.arg(log, s.contactSupportLink));
    return lines.join(u'\n');
}
} // namespace

void THalvoranMainForm::finishRun(int result) {
    const StringTable& s = Strings();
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
    const bool toDisc = result == RENDORIX_JOB_SUCCESS && (how == Delivery::Burn || how == Delivery::Iso);
    if (toDisc)
        m_delivered = buildDisc();
    QPalette red = m_resultLine->palette();
    // A burned disc is in the drive, not in a folder.
    const bool showLocation = !(toDisc && m_delivered && how == Delivery::Burn);
    m_locationLabel->setVisible(showLocation);
    m_locationLink->setVisible(showLocation);
    if (toDisc && !m_delivered) {
        m_resultLine->setText(s.resultDone + "\n" + (how == Delivery::Burn ? s.burnFailed : s.isoFailed));
        red.setColor(QPalette::WindowText, Qt::red);
        m_resultLine->setPalette(red);
    } else if (result == RENDORIX_JOB_SUCCESS) {
        m_resultLine->setText(s.resultDone);
        m_resultLine->setPalette(palette());
    } else {
        const std::string logFile = m_engine ? m_engine->engine().logFile() : std::string();
        const QString reason = m_run.snapshot().reason;
        QString sentence;
        if (result != RENDORIX_JOB_CANCELED && !logFile.empty()) {
            std::vector<std::string> decks;
            for (const auto& deck : m_project.presentations)
                decks.push_back(deck.fileName.toStdString());
            const std::string jobLog = setup::LogSince(logFile, m_runLogFrom);
            sentence =
                setup::FailureSentence(setup::FailedDeck(decks, jobLog, -1), reason.toStdString(), jobLog);
        }
        m_resultLine->setText(result == RENDORIX_JOB_CANCELED
                                  ? s.resultCanceled
                                  : failedRunText(sentence, reason, QString::fromStdString(logFile)));
        red.setColor(QPalette::WindowText, Qt::red);
        m_resultLine->setPalette(red);
    }
    m_locationLink->setText(toDisc && m_delivered && how == Delivery::Iso ? m_isoName->text().trimmed()
                                                                          : m_project.outputFolder);
    m_playMpeg->setVisible(result == RENDORIX_JOB_SUCCESS && mpeg);
    m_locateMpeg->setVisible(result == RENDORIX_JOB_SUCCESS && mpeg);
    m_bar->ShowPage(pgFinish);
    emit conversionFinished(result);
    if (m_closeAfterRun) {
        m_exiting = true;
        close();
    }
}

// ---- burning and ISO files ----------------------------------------------------------------

Delivery THalvoranMainForm::delivery() const {
    if (m_project.outputIndex == oiMpeg)
        return Delivery::Mpeg;
    return m_burn->isChecked() ? Delivery::Burn : m_iso->isChecked() ? Delivery::Iso : Delivery::Folder;
}

void THalvoranMainForm::initBurn() {
    const StringTable& s = Strings();
    log("BEGIN InitBurn");
    // Opening every drive takes a while: the list is made on a worker while "Get Burners" shows.
    std::vector<discwright::Burner> found;
    {
        Log(kLogInfo, "GETDEVICE", "Start Get Device");
        // Modal: the main window takes no input meanwhile.
        BusyDialog busy(this, s.getBurnersCaption, s.gettingBurners, "getBurners", 1, 10);
        std::string error;
        const bool dvdOnly = m_project.outputIndex == oiDvd;
        runWorker([&] {
            if (discwright::FindBurners(!dvdOnly, &found, &error) != 0)
                Log(kLogError, "GETDEVICE", QString::fromStdString("GetBurnerInformation: " + error));
        });
    }
    const QString kept =
        m_burner->currentIndex() >= 0 ? m_burnerAddresses.value(m_burner->currentIndex()) : QString();
    {
        const QSignalBlocker quiet(m_burner);
        m_burner->clear();
        m_burnerAddresses.clear();
        m_burnerSpeeds.clear();
        for (const auto& b : found) {
            m_burner->addItem(QString::fromStdString(b.text));
            m_burnerAddresses << QString::fromStdString(b.address);
            m_burnerSpeeds << b.maximumWriteSpeed;
            log("Burner: " + QString::fromStdString(b.text + " (" + b.medium + ")"));
        }
        m_burner->setCurrentIndex(found.empty() ? -1
                                                : std::max<int>(0, int(m_burnerAddresses.indexOf(kept))));
    }
    fillSpeeds();
    const bool any = !found.empty();
    m_burn->setEnabled(any);
    for (QWidget* w : m_burnLabels)
        w->setEnabled(any);
    if (any && !m_iso->isChecked() && !m_saveFolder->isChecked())
        m_burn->setChecked(true);
    else if (!any && (m_burn->isChecked() || !m_iso->isChecked()))
        m_saveFolder->setChecked(true);
    log("END InitBurn");
}

void THalvoranMainForm::fillSpeeds() {
    m_speed->clear();
    const int index = m_burner->currentIndex();
    if (index < 0)
        return;
    m_speed->addItems(delivery::SpeedChoices(m_burnerSpeeds.value(index)));
    m_speed->setCurrentIndex(0);
}

void THalvoranMainForm::onDeliveryChoice() {
    const bool burn = m_burn->isChecked() && m_burn->isEnabled();
    for (QWidget* w : std::initializer_list<QWidget*>{m_burner, m_speed, m_volume})
        w->setEnabled(burn);
    const bool iso = m_iso->isChecked() && m_iso->isEnabled();
    m_isoName->setEnabled(iso);
    m_isoBrowse->setEnabled(iso);
    if (iso && m_isoName->text().isEmpty() && currentPage() == pgBurnSave) {
        // Choosing the ISO file asks for its name at once, as that is all the choice needs.
        QTimer::singleShot(0, this, [this] {
            if (m_iso->isChecked() && m_isoName->text().isEmpty() && !browseIso())
                m_isoBrowse->setFocus();
        });
    }
}

bool THalvoranMainForm::browseIso() {
    const StringTable& s = Strings();
    const QString start = m_isoName->text().isEmpty()
                              ? QDir(m_project.outputFolder).filePath(m_volume->text().trimmed() + ".ISO")
                              : m_isoName->text();
    const QString name = m_hooks.pickSaveFile(s.saveIsoTitle, start, s.isoFilter);
    if (name.isEmpty())
        return false;
    m_isoName->setText(QFileInfo(name).absoluteFilePath());
    return true;
}

void THalvoranMainForm::runWorker(const std::function<void()>& work) {
    QEventLoop loop;
    std::unique_ptr<QThread> thread(QThread::create(work));
    connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    loop.exec();
    thread->wait();
}

QMessageBox::StandardButton THalvoranMainForm::askFromWorker(QMessageBox::Icon icon, const QString& text,
                                                             QMessageBox::StandardButtons buttons,
                                                             QMessageBox::StandardButton defaultButton) {
    QMessageBox::StandardButton answer = QMessageBox::NoButton;
    QMetaObject::invokeMethod(
        this, [&] { answer = ask(icon, text, buttons, defaultButton); }, Qt::BlockingQueuedConnection);
    return answer;
}

bool THalvoranMainForm::reportFromWorker(int percent, const QString& status) {
    QMetaObject::invokeMethod(this, [this, percent, status] {
        if (!status.isEmpty() && !m_buildCancel)
            m_status->setText(status);
        if (percent >= 0) {
            m_stepBar->setValue(percent);
            // Erasing and writing each count from 0: the total bar only moves on.
            const int total =
                kConversionShare + std::clamp(percent, 0, 100) * (kTotalBarRange - kConversionShare) / 100;
            m_totalBar->setValue(std::max(m_totalBar->value(), total));
        }
    });
    return !m_buildCancel;
}

bool THalvoranMainForm::buildDisc() {
    const StringTable& s = Strings();
    log("Start PptBuild");
    m_stepBar->setRange(0, 100);
    m_stepBar->setValue(0);
    if (m_volume->text().trimmed().isEmpty())
        m_volume->setText(s.defaultVolume);
    const QString videoTs = QDir(m_project.outputFolder).filePath("VIDEO_TS");
    log(QStringLiteral("ToBurnSize:%1").arg(FolderSize(m_project.outputFolder)));
    m_building = true;
    m_buildCancel = false;
    const bool ok = m_iso->isChecked() ? saveIso(videoTs, m_volume->text().trimmed())
                                       : burnDisc(videoTs, m_volume->text().trimmed());
    m_building = false;
    m_totalBar->setValue(m_totalBar->maximum());
    // A question about stopping has lost its point.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w);
            box && box->isVisible() && box->windowTitle() == s.confirmExitBurningCaption)
            box->done(QMessageBox::No);
    log(ok ? QStringLiteral("END PptBuild") : QStringLiteral("PptBuild failed"), ok ? kLogInfo : kLogError);
    return ok;
}

bool THalvoranMainForm::saveIso(const QString& videoTs, const QString& volume) {
    const StringTable& s = Strings();
    const QString iso = m_isoName->text().trimmed();
    const QString folder = QFileInfo(iso).absolutePath();
    // The image is about as large as the files it holds; an existing file it replaces stays
    // until the new one is whole, so it does not count as room.
    const uint64_t needed = delivery::IsoRoomNeeded(FolderSize(videoTs));
    const auto free = m_hooks.freeSpace(folder);
    if (!free || *free < needed) {
        ask(QMessageBox::Warning,
            s.noSpaceIso.arg(folder).arg(needed / 1048576 + 1).arg(free ? *free / 1048576 : 0));
        return false;
    }
    m_status->setText(s.buildingIso);
    log("Start SaveISOThread");
    delivery::DeliveryResult result;
    runWorker([&] { result = delivery::SaveIsoImage(videoTs, volume, iso, deliveryHost()); });
    log("END SaveISOThread");
    if (!result)
        log(QString::fromStdString("SaveISO: " + result.error), kLogError);
    return bool(result);
}

bool THalvoranMainForm::burnDisc(const QString& videoTs, const QString& volume) {
    const StringTable& s = Strings();
    const int entry = m_burner->currentIndex();
    if (entry < 0)
        return false;
    const uint32_t speed =
        discwright::SpeedOfStep(m_burnerSpeeds.value(entry), size_t(std::max(0, m_speed->currentIndex())));
    delivery::DeliveryHost host = deliveryHost();
    host.eraseDisc = [this, &s] {
        return askFromWorker(QMessageBox::Question, s.eraseQuestion, QMessageBox::Yes | QMessageBox::No,
                             QMessageBox::Yes) == QMessageBox::Yes;
    };
    host.erasing = [this, &s](bool running) {
        QMetaObject::invokeMethod(
            this,
            [this, &s, running] {
                Log(kLogInfo, "ERASE", running ? "EraseForm Show" : "EraseForm Hide");
                if (running)
                    m_eraseDialog =
                        new BusyDialog(this, s.eraseCaption, m_buildCancel ? s.cancelingErase : s.erasingDisc,
                                       "eraseDisk", 5, 100);
                else
                    delete m_eraseDialog.data();
            },
            Qt::BlockingQueuedConnection);
    };
    host.useAnotherDisc = [this, &s](discwright::DiscProblem problem) {
        log(problem == discwright::DiscProblem::NotEnoughSpace
                ? QStringLiteral("PptBuild: the disc's free space < ToBurnSize")
            : problem == discwright::DiscProblem::EraseFailed ? QStringLiteral("PPtBuild:EraseCD Failed!")
                                                              : QStringLiteral("PptBuild: no disc"),
            kLogError);
        const QString& text = problem == discwright::DiscProblem::NotEnoughSpace ? s.noSpaceRetry
                              : problem == discwright::DiscProblem::EraseFailed  ? s.eraseFailedRetry
                                                                                 : s.noDiscRetry;
        return askFromWorker(QMessageBox::Question, text, QMessageBox::Ok | QMessageBox::Cancel,
                             QMessageBox::Ok) == QMessageBox::Ok;
    };
    host.step = [this, &s](discwright::BurnStep step) {
        const QString* texts[] = {&s.checkingUnderrun, &s.sendingOpc,   &s.burningDisc,
                                  &s.closingSession,   &s.ejectingDisc, &s.burnFinished};
        const QString& text = *texts[int(step)];
        Log(kLogInfo, "MAIN", text);
        reportFromWorker(-1, text);
    };
    log("Start BurnDVDThread");
    delivery::DeliveryResult result;
    runWorker(
        [&] { result = delivery::BurnDisc(videoTs, volume, m_burnerAddresses.value(entry), speed, host); });
    log("END BurnDVDThread");
    delete m_eraseDialog.data();
    if (!result)
        log(QString::fromStdString("PptBuildDVD: " + result.error), kLogError);
    return bool(result);
}

delivery::DeliveryHost THalvoranMainForm::deliveryHost() {
    delivery::DeliveryHost host;
    host.cancelled = [this] { return bool(m_buildCancel); };
    host.progress = [this](int percent) { reportFromWorker(percent); };
    return host;
}

// ---- help, support, closing ---------------------------------------------------------------

bool THalvoranMainForm::openUrl(const QUrl& url) {
    log("Open " + url.toString());
    return m_hooks.openUrl(url);
}

void THalvoranMainForm::openHelp() {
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
    if (mail.program.isEmpty() || !m_hooks.startProgram(mail.program, mail.arguments))
        info(Strings().noMailProgram.arg(QDir(logFolder).filePath("Log"),
                                         QString::fromLatin1(kSupportAddress)));
}

void THalvoranMainForm::finishWizard() {
    m_project.projectActive = false;
    m_exiting = true;
    close();
}

void THalvoranMainForm::keyPressEvent(QKeyEvent* event) {
    // F1 reaches the form from whichever field has the focus, as none of them takes it.
    if (event->key() == Qt::Key_F1) {
        openHelp();
        return;
    }
    QWidget::keyPressEvent(event);
}

void THalvoranMainForm::closeEvent(QCloseEvent* event) {
    const StringTable& s = Strings();
    if (m_building) {
        // Stopping is safe at any point: no half-written ISO file stays, and the drive is let go.
        if (!m_buildCancel &&
            ask(QMessageBox::Question, s.confirmExitBurning, QMessageBox::Yes | QMessageBox::No,
                QMessageBox::No, s.confirmExitBurningCaption) == QMessageBox::Yes &&
            m_building) {
            m_buildCancel = true;
            if (m_eraseDialog)
                m_eraseDialog->setText(s.cancelingErase);
            m_status->setText(s.cancelling);
        }
        if (m_buildCancel)
            m_closeAfterRun = m_closeAfterRun || event->spontaneous();
        event->ignore();
        return;
    }
    if (m_running) {
        if (!m_run.snapshot().cancelRequested) {
            const auto answer = ask(QMessageBox::Question, s.confirmExitEncoding,
                                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::No,
                                    s.confirmExitEncodingCaption);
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
