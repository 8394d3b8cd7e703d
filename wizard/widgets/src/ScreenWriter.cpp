#include "halvoran/widgets/ScreenWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QRegularExpression>
#include <QWidget>

#include <atomic>

namespace halvoran::widgets {

namespace {
std::atomic<int> g_count{0};
}

QString ScreenFolder() {
    return qEnvironmentVariable("HALVORAN_WRITE_SCREENS");
}

void WriteScreen(QWidget* window, const QString& name) {
    const QString folder = ScreenFolder();
    if (folder.isEmpty() || !window)
        return;
    QDir().mkpath(folder);
    QString safe = name;
    safe.replace(QRegularExpression("[^A-Za-z0-9_-]+"), "-");
    const QString file =
        QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(++g_count, 3, 10, QChar('0')).arg(safe));
    // Drawn as it will be seen: the layouts a page change has asked for are done first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    window->grab().save(file);
}

} // namespace halvoran::widgets
