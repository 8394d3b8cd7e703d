// The wizard's own log: "*.hvl" files in Log/ below the log folder, one per run, which the
// support mail attaches. Qt's messages (the set-up's categories included) go there too.
#pragma once

#include <QFile>
#include <QMutex>
#include <QString>

namespace halvoran::widgets {

enum LogLevel { kLogInfo = 105, kLogError = 120, kLogWarning = 33 };

class WizardLog {
public:
    // Opens "hv-<date>-<pid>.hvl" in logFolder/Log; a folder that cannot be written leaves the
    // log silent, never the program stopped.
    explicit WizardLog(const QString& logFolder);
    ~WizardLog();
    WizardLog(const WizardLog&) = delete;
    WizardLog& operator=(const WizardLog&) = delete;

    void write(int level, const char* module, const QString& text);
    QString fileName() const { return m_file.fileName(); }
    bool isOpen() const { return m_file.isOpen(); }

    // Routes qDebug/qInfo/qWarning to this log (and to standard error as before) until the log
    // goes away.
    void captureQtMessages();

    static WizardLog* current();

private:
    QFile m_file;
    QMutex m_mutex;
};

// A line in the current log, if there is one.
void Log(int level, const char* module, const QString& text);

} // namespace halvoran::widgets
