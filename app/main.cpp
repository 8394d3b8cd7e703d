// halvoran: the wizard. One per user session; a file given to a later start (a deck from the
// office's toolbar, a project from the file manager) is handed to the running one.
#include "halvoran/HalvoranRWUnt.h"
#include "halvoran/ShippedFiles.h"
#include "halvoran/setup/EngineSession.h"
#include "halvoran/widgets/CommonHelpers.h"
#include "halvoran/widgets/Dialogs.h"
#include "halvoran/widgets/HalvoranMainFrm.h"
#include "halvoran/widgets/RendorixDll.h"
#include "halvoran/widgets/SingleInstance.h"
#include "halvoran/widgets/StringTable.h"
#include "halvoran/widgets/WizardLog.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QSplashScreen>
#include <QTimer>

#include <cstdio>

namespace {

using namespace halvoran::widgets;

QPixmap splashPicture(const QString& version) {
    QPixmap picture(420, 220);
    picture.fill(QColor(0x1f, 0x3a, 0x5f));
    QPainter p(&picture);
    p.setPen(Qt::white);
    QFont title = p.font();
    title.setPointSize(26);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRect(0, 50, 420, 60), Qt::AlignCenter, "Halvoran 2.0");
    // This copies the font just set for the title, so bold has to be switched off again as well as
    // the size lowered.
    QFont small = p.font();
    small.setPointSize(10);
    small.setBold(false);
    p.setFont(small);
    p.drawText(QRect(0, 150, 420, 30), Qt::AlignCenter, Strings().versionFormat.arg(version));
    return picture;
}

// Prints once, when the first page has been drawn: the start-up benchmark reads it.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            // Taking the filter off at the first paint event is what limits the output to a single
            // line, however often the window repaints later.
            watched->removeEventFilter(this);
            // A filter sees the event before the widget does. The zero timer puts the printing off
            // until control is back in the event loop, after this paint has been handled.
            QTimer::singleShot(0, [] {
                std::printf("first page drawn\n");
                std::fflush(stdout);
            });
        }
        // False lets the event go on to the widget; true would swallow the paint.
        return false;
    }
};

} // namespace

// Returns 0 after handing its file to a running wizard, 1 when that wizard is stuck, 2 when the
// engine does not start, and otherwise the event loop's status.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("halvoran");
    QCoreApplication::setApplicationVersion(HALVORAN_VERSION);
    QApplication::setApplicationDisplayName(Strings().appTitle);
    const QDir shipped(QString::fromStdString(
        halvoran::ShippedFilesFolder(QCoreApplication::applicationDirPath().toStdString()).string()));
    QApplication::setWindowIcon(QIcon(shipped.filePath("halvoran.svg")));

    QString file;
    // Skips the program name and takes the first argument without a leading dash, so "-x a.ppt
    // b.ppt" gives a.ppt. The path is made absolute here because a running wizard may have another
    // working directory.
    for (const QString& argument : app.arguments().mid(1))
        if (!argument.startsWith('-')) {
            file = QDir::cleanPath(QFileInfo(argument).absoluteFilePath());
            break;
        }

    SingleInstance instance;
    // A failed claim ends this start only when the file was handed over or the other wizard is
    // stuck. Any other failure is reported on stderr and the wizard opens anyway.
    if (!instance.claim(file)) {
        if (instance.handedOver())
            return 0;
        if (instance.otherIsStuck()) {
            ShowMessage(nullptr, QMessageBox::Warning, Strings().appTitle, Strings().otherWizardStuck,
                        QMessageBox::Ok, QMessageBox::Ok);
            return 1;
        }
        std::fprintf(stderr, "halvoran: %s; going on without the one-wizard check.\n",
                     qPrintable(instance.error()));
    }

    // Settings and log are created after the claim, so a start that merely hands over its file
    // never opens the log.
    halvoran::TReadWrite settings;
    const QString logFolder =
        settings.values().logPath.isEmpty() ? settings.applicationFolder() : settings.values().logPath;
    WizardLog log(logFolder);
    log.captureQtMessages();
    log.write(kLogInfo, "PROJECT", QString(50, '@'));
    log.write(kLogInfo, "PROJECT", "Version: " HALVORAN_VERSION);
    log.write(kLogInfo, "PROJECT", {});
    log.write(kLogInfo, "PROJECT", "Application START");

    halvoran::setup::EngineSession session;
    const auto started = session.start(Strings().engineHints);
    if (started != halvoran::setup::EngineStart::Ready) {
        const bool version = started == halvoran::setup::EngineStart::VersionMismatch;
        log.write(kLogError, "PROJECT",
                  version ? Strings().engineVersion
                          : QStringLiteral("Init Rendorix Failed. %1").arg(session.missing().c_str()));
        ShowMessage(nullptr, QMessageBox::Critical, Strings().appTitle,
                    version ? Strings().engineVersion : Strings().initFailed, QMessageBox::Ok,
                    QMessageBox::Ok);
        // The logs say why; a new mail to the support team carries them, when a mail program is set up.
        const SupportMail mail = ComposeSupportMail(
            logFolder, EngineLogFile(QCoreApplication::applicationDirPath()), HALVORAN_VERSION);
        // Started detached so that the mail program outlives this process, which ends on the next
        // line.
        if (!mail.program.isEmpty())
            QProcess::startDetached(mail.program, mail.arguments);
        return 2;
    }

    QSplashScreen splash(splashPicture(HALVORAN_VERSION), Qt::WindowStaysOnTopHint);
    splash.show();
    // The event loop is not running yet, so pending events are handled by hand to get the splash
    // painted before the form is built.
    app.processEvents();

    // Locals are destroyed in reverse order, so the form goes before the engine wrapper it points
    // to, and both go before the session.
    TRendorix rendorix(session.engine());
    THalvoranMainForm form(settings, &rendorix);
    form.helpFolder = shipped.filePath("help");
    form.version = HALVORAN_VERSION;
    // The form is the connection's context object, so the lambda, which holds it by reference, is
    // no longer called once the form is gone.
    QObject::connect(&instance, &SingleInstance::activated, &form, [&form](const QString& handed) {
        form.showNormal();
        form.raise();
        form.activateWindow();
        form.OpenCommandLineFile(handed);
    });
    FirstPaint firstPaint;
    // Being set is enough, even to an empty value. The filter has to be in place before show() or
    // the first paint could be missed.
    if (qEnvironmentVariableIsSet("HALVORAN_REPORT_FIRST_PAINT"))
        form.installEventFilter(&firstPaint);
    form.show();
    splash.finish(&form);
    // The zero timer runs once exec() has started, so the form is already shown when the file is
    // opened. The path is captured by value.
    if (!file.isEmpty())
        QTimer::singleShot(0, &form, [&form, file] { form.OpenCommandLineFile(file); });
    const int status = app.exec();
    // Closes the log with the same row of fifty signs that opened it; the exit for a failed engine
    // does not write it.
    log.write(kLogInfo, "COMMON", QString(50, '@'));
    return status;
}
