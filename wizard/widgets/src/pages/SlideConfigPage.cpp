/*
 * Lists the project's presentations and opens the play-mode dialog for the selected one.
 * takePresentations() fills the rows in project order, so a row's position serves as the index
 * into the project's list and as the one handed to the engine. The selection decides which of the
 * two buttons is enabled, and both lead to configurePlayMode(). That hides the wizard, has the
 * engine capture the show if it has no record text yet, and runs the dialog. A project that is
 * modified afterwards is reported to the host.
 */
#include "halvoran/widgets/pages/SlideConfigPage.h"

#include "halvoran/setup/ConversionSetup.h"
#include "halvoran/setup/RecordText.h"
#include "halvoran/widgets/ConfigPlayModeFrm.h"
#include "halvoran/widgets/HalvoranMainFrm.h"
#include "halvoran/widgets/RendorixDll.h"
#include "halvoran/widgets/StringTable.h"
#include "halvoran/widgets/WizardButtonBar.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace halvoran::widgets {

namespace {

// The second argument closes the sentence: "preview." without a reason, "preview: reason." with
// one. All three go into a single arg() call, so a "%1" inside a file name or reason is not
// replaced in turn.
QString captureFailed(const QString& deck, const EngineBinding& e) {
    const QString reason = QString::fromStdString(e.failureReason());
    return QStringLiteral("The slide show of %1 could not be captured for the preview%2 See the log %3.")
        .arg(QFileInfo(deck).fileName(),
             reason.isEmpty() ? QStringLiteral(".") : QStringLiteral(": %1.").arg(reason),
             QString::fromStdString(e.logFile()));
}

} // namespace

SlideConfigPage::SlideConfigPage(WizardHost& host) : WizardPage(host) {
    const StringTable& s = Strings();
    auto* box = new QVBoxLayout(this);
    box->addWidget(WrappedLabel(s.slideText));
    m_slideDecks = new QTreeWidget;
    m_slideDecks->setObjectName("slideDeckList");
    m_slideDecks->setHeaderLabels({s.fileNo, s.pptFileName});
    m_slideDecks->setRootIsDecorated(false);
    m_slideDecks->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    box->addWidget(m_slideDecks, 1);
    auto* row = new QHBoxLayout;
    m_configureAuto = new QPushButton(s.configureAuto);
    m_configureAuto->setObjectName("configureAuto");
    m_configureManual = new QPushButton(s.configureManual);
    m_configureManual->setObjectName("configureManual");
    for (QPushButton* b : {m_configureAuto, m_configureManual}) {
        b->setEnabled(false);
        row->addWidget(b);
    }
    // `ok` is tested first in both setEnabled() calls and so guards the list access. Without an
    // engine or a current row (-1), or with a row past the list, both buttons go off.
    connect(m_slideDecks, &QTreeWidget::itemSelectionChanged, this, [this] {
        const auto& list = this->host().project().presentations;
        const int row =
            m_slideDecks->currentItem() ? m_slideDecks->indexOfTopLevelItem(m_slideDecks->currentItem()) : -1;
        const bool ok = this->host().engine() && row >= 0 && row < int(list.size());
        m_configureAuto->setEnabled(ok && list[size_t(row)].flags.automatic);
        m_configureManual->setEnabled(ok && list[size_t(row)].flags.manual);
    });
    connect(m_configureAuto, &QPushButton::clicked, this, [this] { configurePlayMode(true); });
    connect(m_configureManual, &QPushButton::clicked, this, [this] { configurePlayMode(false); });
    row->addStretch(1);
    box->addLayout(row);
}

// When this changes the selection, the handler connected in the constructor sets the two buttons.
// An empty list is left as it is.
void SlideConfigPage::load() {
    if (m_slideDecks->topLevelItemCount() > 0)
        m_slideDecks->setCurrentItem(m_slideDecks->topLevelItem(0));
}

// Has to run again whenever the project's list changes, or the rows no longer match the indexes
// that configurePlayMode() takes from them.
void SlideConfigPage::takePresentations() {
    const auto& list = host().project().presentations;
    m_slideDecks->clear();
    for (size_t i = 0; i < list.size(); ++i)
        m_slideDecks->addTopLevelItem(
            new QTreeWidgetItem({QString::number(i + 1), QFileInfo(list[i].fileName).fileName()}));
}

// True means that the dialog was shown and closed, whether or not anything changed. False means no
// engine, no row, a deck the engine did not select, or a capture that failed or was stopped. Each
// way out after the form is hidden shows it again first.
bool SlideConfigPage::configurePlayMode(bool automatic) {
    QTreeWidgetItem* item = m_slideDecks->currentItem();
    TRendorix* engine = host().engine();
    if (!engine || !item)
        return false;
    TWizardProject& project = host().project();
    QWidget* form = host().form();
    const int index = m_slideDecks->indexOfTopLevelItem(item);
    const EngineBinding& e = engine->engine();
    // The deck is selected before lpPowerPoint is read, as the code below works on the engine's
    // current presentation.
    if (!e.SelectPowerPoint(index) || !engine->EngineParams || !engine->EngineParams->lpPowerPoint)
        return false;
    TPowerPoint* ppt = engine->EngineParams->lpPowerPoint;
    form->hide();
    if (!setup::hasRecordText(ppt->szPlayFile)) {
        // The dialog previews what the show captured: capture first, the wizard waiting for it.
        int failed = -1;
        QEventLoop wait;
        TRendorix& r = *engine;
        // The engine shows the capture's progress in its own window; it goes on while nobody
        // answers "stop".
        const auto previous = r.OnCreateTempFileFinish;
        const auto begin = r.OnCreateMpegBegin;
        const auto total = r.OnCreateMpegTotalProgress;
        const auto sub = r.OnCreateMpegSubProgress;
        r.OnCreateMpegBegin = [](int) { return 1u; };
        r.OnCreateMpegTotalProgress = [](int, const QString&) { return 1u; };
        r.OnCreateMpegSubProgress = [](int) { return 1u; };
        // The handler set below refers to the locals `failed` and `wait`, so it must not outlive
        // this block. The guard is declared after both and therefore puts the old handlers back
        // before they are destroyed, on the early returns as well.
        auto restore = qScopeGuard([&r, previous, begin, total, sub] {
            r.OnCreateTempFileFinish = previous;
            r.OnCreateMpegBegin = begin;
            r.OnCreateMpegTotalProgress = total;
            r.OnCreateMpegSubProgress = sub;
        });
        // The engine reports the end here: 0 for success, 1 for a stop by the user. Quitting the
        // loop lets the code after wait.exec() go on.
        r.OnCreateTempFileFinish = [&](int result) {
            failed = result;
            wait.quit();
        };
        // When the capture does not start, the loop is never entered, since it would wait for a
        // finish that is not coming.
        if (!e.CreateTempFile()) {
            log("ConfigFilePlayModeCommon CreateAviTempFile False", kLogError);
            form->show();
            host().ask(QMessageBox::Critical,
                       captureFailed(project.presentations[size_t(index)].fileName, e));
            return false;
        }
        log("ConfigFilePlayModeCommon CreateAviTempFile True");
        wait.exec();
        // A result of 0 is not enough, the record text must be there too. `failed` starts at -1,
        // so a loop that ended without a result counts as a failure as well.
        if (failed != 0 || !setup::hasRecordText(ppt->szPlayFile)) {
            log(QStringLiteral("FCreateTmpSuccessed : %1").arg(failed == 0), kLogError);
            form->show();
            // 1: the user stopped it (Esc); nothing to report.
            if (failed != 1)
                host().ask(QMessageBox::Critical,
                           captureFailed(project.presentations[size_t(index)].fileName, e));
            return false;
        }
        // Durations and build music kept in the project go back into the builds just captured.
        setup::applyKeptPlayModes(*ppt, project.presentations[size_t(index)], engine->EngineParams->fDelay);
    }
    bool changed = false;
    {
        TConfigPlayModeForm dialog(form, project, index, automatic, *engine, host().hooks(),
                                   host().helpPages());
        // Not exec(): the dialog hides itself while the engine shows the slides full screen, and
        // an application-modal dialog would keep the keys and clicks from the show.
        QEventLoop loop;
        // finished comes when the dialog is closed with a result, not when it merely hides, so the
        // loop lasts through a full-screen show.
        connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
        dialog.open();
        loop.exec();
        // This is the project's own flag and is not cleared before the dialog: a project already
        // modified when the dialog opened reaches setModified() too.
        changed = project.projectModified;
    }
    form->show();
    if (changed)
        host().setModified();
    return true;
}

} // namespace halvoran::widgets
