/*
 * Answers the wizard's small questions about disk space, log files, help pages and colours, and
 * composes the support mail from them. The space checks share one lookup that climbs to an
 * existing folder, so they also work for folders not made yet. Nothing is kept between calls: each
 * one reads the file system or the environment afresh, and an unknown answer comes back as
 * nullopt, false, zero or an empty string rather than as an error.
 */
#include "halvoran/widgets/CommonHelpers.h"

#include "halvoran/widgets/StringTable.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPushButton>
#include <QStandardPaths>

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace halvoran::widgets {

namespace {

// The path itself, or its nearest parent that exists: a folder the user is about to create
// lives on the file system of that parent.
QString nearestExisting(const QString& path) {
    if (path.isEmpty() || QDir::isRelativePath(path))
        return {};
    QString p = QDir::cleanPath(path);
    while (!QFileInfo::exists(p)) {
        const QString parent = QFileInfo(p).path();
        // The root is its own parent, so an unchanged path ends the climb. With only /home/ann
        // there, /home/ann/a/b is tried, then /home/ann/a, then /home/ann is returned.
        if (parent == p)
            return {};
        p = parent;
    }
    return p;
}

} // namespace

std::optional<uint64_t> FreeSpace(const QString& path) {
    const QString existing = nearestExisting(path);
    if (existing.isEmpty())
        return std::nullopt;
    struct statvfs vfs {};
    if (::statvfs(QFile::encodeName(existing).constData(), &vfs) != 0)
        return std::nullopt;
    // f_bavail counts the blocks open to ordinary users, without those reserved for root, in units
    // of f_frsize. Widening both first keeps the product from overflowing a narrower type.
    return uint64_t(vfs.f_bavail) * uint64_t(vfs.f_frsize);
}

// Space that cannot be determined counts as too little, and exactly the threshold is not enough
// either.
bool FreeSpaceAbove(const QString& path, uint64_t threshold) {
    const auto free = FreeSpace(path);
    return free && *free > threshold;
}

// False also means "could not tell", so it does not prove that the folders are on different file
// systems.
bool SameFileSystem(const QString& a, const QString& b) {
    const QString ea = nearestExisting(a), eb = nearestExisting(b);
    struct stat sa {
    }, sb{};
    if (ea.isEmpty() || eb.isEmpty() || ::stat(QFile::encodeName(ea).constData(), &sa) != 0 ||
        ::stat(QFile::encodeName(eb).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev;
}

uint64_t FolderSize(const QString& folder) {
    uint64_t total = 0;
    // Links are left out, so their targets add nothing; hidden files do count.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += uint64_t(it.fileInfo().size());
    }
    return total;
}

QString LengthText(int64_t ms) {
    // Hours are neither padded nor wrapped: 3723045 ms gives 1:02:03.045.
    return QString::asprintf("%lld:%.2lld:%.2lld.%.3lld", (long long)(ms / 3600000),
                             (long long)((ms / 1000 % 3600) / 60), (long long)(ms / 1000 % 60),
                             (long long)(ms % 1000));
}

QStringList LogFiles(const QString& folder) {
    QStringList files;
    QDir dir(folder);
    if (!dir.exists())
        return files;
    // QDir::Time alone puts the newest first; reversed, the oldest log leads the list.
    for (const QFileInfo& info : dir.entryInfoList({"*.hvl"}, QDir::Files, QDir::Time | QDir::Reversed))
        files << info.absoluteFilePath();
    return files;
}

QString EngineLogFile(const QString& engineFolder) {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // An unset variable reads as empty and fails this test too, so it gets the same default as a
    // relative path.
    if (!state.startsWith(QLatin1Char('/')))
        state = QDir::home().filePath(".local/state");
    // Each run of the engine writes its own log there; the newest is this run's.
    const QFileInfoList runs =
        QDir(QDir(state).filePath("halvoran")).entryInfoList({"rendorix-*.log"}, QDir::Files, QDir::Time);
    if (!runs.isEmpty())
        return runs.first().absoluteFilePath();
    const QString beside = QDir(engineFolder).filePath("rendorix.log");
    return QFileInfo(beside).isFile() ? beside : QString();
}

// Only builds the command and starts nothing. The program stays empty when xdg-email is not found,
// which the caller has to check.
SupportMail ComposeSupportMail(const QString& logFolder, const QString& engineLog, const QString& version) {
    const StringTable& s = Strings();
    SupportMail mail;
    mail.program = QStandardPaths::findExecutable("xdg-email");
    mail.attachments = LogFiles(QDir(logFolder).filePath("Log"));
    if (!engineLog.isEmpty() && QFileInfo(engineLog).isFile())
        mail.attachments << engineLog;
    // Both values go into one arg() call, so a "%1" inside the version text is not replaced in
    // turn.
    mail.arguments << "--utf8"
                   << "--subject" << s.mailSubject << "--body"
                   << s.mailBody.arg(version, QDateTime::currentDateTime().toString(Qt::ISODate));
    for (const QString& file : mail.attachments)
        mail.arguments << "--attach" << file;
    mail.arguments << QString::fromLatin1(kSupportAddress);
    return mail;
}

QString HelpPage(const QString& helpFolder, int page) {
    // Pages 1 to 6 have their own step file, page 3 being q-s-step3.html; any other number gets
    // the welcome page.
    const QString name = (page <= 0 || page >= 7) ? QStringLiteral("welcome.html")
                                                  : QStringLiteral("q-s-step%1.html").arg(page);
    return QDir(helpFolder).filePath(name);
}

QString MediaFileFilter() {
    return QStringLiteral(
        "All Support Media Files (*.mp3 *.wav *.wma *.midi *.avi *.wmv *.asf *.mpeg *.mpg *.mpe *.m1v "
        "*.mp2);;"
        "All Support Audio Files (*.mp3 *.wav *.wma *.midi);;"
        "All Support Video Files (*.avi *.wmv *.asf *.mpeg *.mpg *.mpe *.m1v *.mp2);;All Files (*)");
}

QColor ColourOf(TColor value) {
    const TColor c = storedMenuColor(value);
    // Red sits in the lowest byte, the reverse of the usual RRGGBB order. ColorRefOf packs the
    // same way: red 255, green 128, blue 0 become 0x0080FF.
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

TColor ColorRefOf(const QColor& colour) {
    return TColor(colour.red() | (colour.green() << 8) | (colour.blue() << 16));
}

QPixmap ColourSwatch(const QColor& colour, QSize size) {
    // Drawn at the screen's scale, so that the edge stays one line thin.
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QPixmap swatch(size * ratio);
    swatch.setDevicePixelRatio(ratio);
    swatch.fill(colour);
    QPainter p(&swatch);
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 0));
    // One device pixel less each way keeps the right and bottom edges inside the pixmap: at ratio
    // 2, 36 by 14 is drawn as 35.5 by 13.5.
    p.drawRect(QRectF(0, 0, size.width() - 1.0 / ratio, size.height() - 1.0 / ratio));
    return swatch;
}

void ShowColour(QPushButton* button, const QColor& colour) {
    button->setIcon(ColourSwatch(colour, QSize(36, 14)));
    button->setIconSize(QSize(36, 14));
    button->setToolTip(QStringLiteral("Color %1. Click to choose another.").arg(colour.name()));
}

} // namespace halvoran::widgets
