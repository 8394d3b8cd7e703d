#include "halvoran/widgets/DeliveryWorker.h"

#include "halvoran/widgets/CommonHelpers.h"
#include "halvoran/widgets/Dialogs.h"
#include "halvoran/widgets/HalvoranMainFrm.h"
#include "halvoran/widgets/StringTable.h"
#include "halvoran/widgets/WizardLog.h"
#include "halvoran/widgets/pages/ProgressPage.h"

#include "discwright/DiscTasks.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QThread>

#include <memory>

namespace halvoran::widgets {

namespace {

void log(const QString& text, int level = kLogInfo) {
    Log(level, "MAIN", text);
}

} // namespace

void RunOnWorker(const std::function<void()>& work) {
    QEventLoop loop;
    std::unique_ptr<QThread> thread(QThread::create(work));
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    loop.exec();
    thread->wait();
}

void DeliveryWorker::cancel() {
    const StringTable& s = Strings();
    m_cancel = true;
    if (m_eraseDialog)
        m_eraseDialog->setText(s.cancelingErase);
    m_progress.setStatus(s.cancelling);
}

QMessageBox::StandardButton DeliveryWorker::askFromWorker(QMessageBox::Icon icon, const QString& text,
                                                          QMessageBox::StandardButtons buttons,
                                                          QMessageBox::StandardButton defaultButton) {
    QMessageBox::StandardButton answer = QMessageBox::NoButton;
    QMetaObject::invokeMethod(
        m_host.form(), [&] { answer = m_host.ask(icon, text, buttons, defaultButton); },
        Qt::BlockingQueuedConnection);
    return answer;
}

bool DeliveryWorker::reportFromWorker(int percent, const QString& status) {
    QMetaObject::invokeMethod(m_host.form(), [this, percent, status] {
        if (!status.isEmpty() && !m_cancel)
            m_progress.setStatus(status);
        if (percent >= 0)
            m_progress.showDelivery(percent);
    });
    return !m_cancel;
}

bool DeliveryWorker::deliver(const DiscChoice& choice, const QString& outputFolder) {
    const StringTable& s = Strings();
    log("Start PptBuild");
    m_progress.beginDelivery();
    const QString videoTs = QDir(outputFolder).filePath("VIDEO_TS");
    log(QStringLiteral("ToBurnSize:%1").arg(FolderSize(outputFolder)));
    m_building = true;
    m_cancel = false;
    const bool ok = choice.iso ? saveIso(videoTs, choice) : burnDisc(videoTs, choice);
    m_building = false;
    m_progress.endDelivery();
    // A question about stopping has lost its point.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w);
            box && box->isVisible() && box->windowTitle() == s.confirmExitBurningCaption)
            box->done(QMessageBox::No);
    log(ok ? QStringLiteral("END PptBuild") : QStringLiteral("PptBuild failed"), ok ? kLogInfo : kLogError);
    return ok;
}

bool DeliveryWorker::saveIso(const QString& videoTs, const DiscChoice& choice) {
    const StringTable& s = Strings();
    const QString folder = QFileInfo(choice.isoFile).absolutePath();
    // The image is about as large as the files it holds; an existing file it replaces stays
    // until the new one is whole, so it does not count as room.
    const uint64_t needed = delivery::IsoRoomNeeded(FolderSize(videoTs));
    const auto free = m_host.hooks().freeSpace(folder);
    if (!free || *free < needed) {
        m_host.ask(QMessageBox::Warning,
                   s.noSpaceIso.arg(folder).arg(needed / 1048576 + 1).arg(free ? *free / 1048576 : 0));
        return false;
    }
    m_progress.setStatus(s.buildingIso);
    log("Start SaveISOThread");
    delivery::DeliveryResult result;
    RunOnWorker(
        [&] { result = delivery::SaveIsoImage(videoTs, choice.volume, choice.isoFile, deliveryHost()); });
    log("END SaveISOThread");
    if (!result)
        log(QString::fromStdString("SaveISO: " + result.error), kLogError);
    return bool(result);
}

bool DeliveryWorker::burnDisc(const QString& videoTs, const DiscChoice& choice) {
    const StringTable& s = Strings();
    if (!choice.hasBurner)
        return false;
    delivery::DeliveryHost host = deliveryHost();
    host.eraseDisc = [this, &s] {
        return askFromWorker(QMessageBox::Question, s.eraseQuestion, QMessageBox::Yes | QMessageBox::No,
                             QMessageBox::Yes) == QMessageBox::Yes;
    };
    host.erasing = [this, &s](bool running) {
        QMetaObject::invokeMethod(
            m_host.form(),
            [this, &s, running] {
                Log(kLogInfo, "ERASE", running ? "EraseForm Show" : "EraseForm Hide");
                if (running)
                    m_eraseDialog =
                        new BusyDialog(m_host.form(), s.eraseCaption,
                                       m_cancel ? s.cancelingErase : s.erasingDisc, "eraseDisk", 5, 100);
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
    RunOnWorker([&] {
        result = delivery::BurnDisc(videoTs, choice.volume, choice.burnerAddress, choice.speed, host);
    });
    log("END BurnDVDThread");
    delete m_eraseDialog.data();
    if (!result)
        log(QString::fromStdString("PptBuildDVD: " + result.error), kLogError);
    return bool(result);
}

delivery::DeliveryHost DeliveryWorker::deliveryHost() {
    delivery::DeliveryHost host;
    host.cancelled = [this] { return bool(m_cancel); };
    host.progress = [this](int percent) { reportFromWorker(percent); };
    return host;
}

} // namespace halvoran::widgets
