/*
 * Writes timestamped lines to a log file of its own and makes the newest successfully opened log
 * the current one. Log() and the Qt message handler reach it through g_current, and their lines
 * are dropped while there is none. A mutex keeps lines from different threads whole.
 */
#include "halvoran/widgets/WizardLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>

#include <atomic>

namespace halvoran::widgets {

namespace {
std::atomic<WizardLog*> g_current{nullptr};
QtMessageHandler g_previous = nullptr;

void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (WizardLog* log = g_current.load()) {
        const int level = type == QtWarningMsg                            ? kLogWarning
                          : (type == QtCriticalMsg || type == QtFatalMsg) ? kLogError
                                                                          : kLogInfo;
        log->write(level, context.category ? context.category : "QT", text);
    }
    // Passed on even when logged, so the earlier handler still sees each message.
    if (g_previous)
        g_previous(type, context, text);
}
} // namespace

WizardLog::WizardLog(const QString& logFolder) {
    const QString folder = QDir(logFolder).filePath("Log");
    if (!QDir().mkpath(folder))
        return;
    // The process id keeps two wizards started in the same second from sharing a file.
    m_file.setFileName(
        QDir(folder).filePath(QStringLiteral("hv-%1-%2.hvl")
                                  .arg(QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss"))
                                  .arg(QCoreApplication::applicationPid())));
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    g_current = this;
}

WizardLog::~WizardLog() {
    WizardLog* self = this;
    // Clears g_current only if it still points here, so destroying an older log leaves a newer one
    // and the Qt handler in place.
    if (g_current.compare_exchange_strong(self, nullptr) && g_previous) {
        qInstallMessageHandler(g_previous);
        g_previous = nullptr;
    }
}

WizardLog* WizardLog::current() {
    return g_current.load();
}

void WizardLog::captureQtMessages() {
    // A second install would return onQtMessage itself as the previous handler, and it would then
    // call itself without end.
    if (!g_previous)
        g_previous = qInstallMessageHandler(onQtMessage);
}

void WizardLog::write(int level, const char* module, const QString& text) {
    QMutexLocker lock(&m_mutex);
    if (!m_file.isOpen())
        return;
    // Module and text go into one arg call, so a "%4" inside the module name is not replaced by
    // the text.
    const QByteArray line = QStringLiteral("%1 [%2] %3: %4\n")
                                .arg(QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss.zzz"))
                                .arg(level)
                                .arg(QString::fromLatin1(module), text)
                                .toUtf8();
    m_file.write(line);
    m_file.flush();
}

void Log(int level, const char* module, const QString& text) {
    if (WizardLog* log = WizardLog::current())
        log->write(level, module, text);
}

} // namespace halvoran::widgets
