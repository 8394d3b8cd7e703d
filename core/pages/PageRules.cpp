/*
 * Checks behind the choice of folders and play modes: room left, output inside the working folder,
 * writing to a folder, and where a folder dialog opens. The folder checks ask the file system at
 * the moment of the call and keep nothing between calls. The write check and the dialog check
 * share one test that rules out kernel file systems.
 */
#include "halvoran/pages/PageRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace halvoran::pages {

// Unknown room counts as too little. A limit belongs to the lower class: exactly 1 GiB is
// TooLittle, exactly 2 GiB is Low.
Room FolderRoom(std::optional<std::uint64_t> freeBytes) {
    if (!freeBytes || *freeBytes <= kGiB)
        return Room::TooLittle;
    return *freeBytes <= 2 * kGiB ? Room::Low : Room::Enough;
}

// At 2 GiB or less FolderRoom already answers Low or TooLittle, so this covers just the band above
// it.
bool SharedRoomLow(std::optional<std::uint64_t> freeBytes) {
    return freeBytes && *freeBytes > 2 * kGiB && *freeBytes <= 4 * kGiB;
}

// canonicalFilePath is empty for a path that does not exist, so the missing tail is set aside and
// the existing part resolved. With /data/link pointing to /mnt/x, /data/link/a/b becomes
// /mnt/x/a/b even before a exists.
QString ResolvedFolder(const QString& folder) {
    QString path = QDir::cleanPath(QDir(folder).absolutePath());
    QString rest;
    while (!path.isEmpty() && !QFileInfo::exists(path)) {
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return QDir::cleanPath(QDir(folder).absolutePath());
        rest.prepend(path.mid(slash));
        path.truncate(slash);
    }
    return QDir::cleanPath(QFileInfo(path).canonicalFilePath() + rest);
}

bool OutputInWorkingFolder(const QString& outputFolder, const QString& workingFolder) {
    const QString out = ResolvedFolder(outputFolder), work = ResolvedFolder(workingFolder);
    // The added slash keeps /tmp/work2 from counting as inside /tmp/work.
    return out == work || out.startsWith(work + QLatin1Char('/'));
}

namespace {

bool onKernelFileSystem(const QString& folder) {
    struct statfs fs {};
    if (::statfs(QFile::encodeName(folder).constData(), &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case BPF_FS_MAGIC:
        return true;
    default:
        return false;
    }
}

QString nearestExistingFolder(const QString& path) {
    QString folder = QDir::cleanPath(QDir(path).absolutePath());
    // A file in the path is stepped over like a missing folder; the root ends the climb.
    while (!QFileInfo(folder).isDir() && folder != QLatin1String("/"))
        folder = QFileInfo(folder).path();
    return folder;
}

} // namespace

QString FolderWriteProblem(const QString& folder) {
    if (onKernelFileSystem(folder))
        return QStringLiteral("it is one of the system's own folders, which hold no files");
    // mkstemp writes the final name into probe, which unlink then needs.
    QByteArray probe = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".halvoran-XXXXXX")));
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) {
        QString reason = QString::fromLocal8Bit(std::strerror(errno));
        if (!reason.isEmpty())
            reason[0] = reason[0].toLower();
        return reason;
    }
    ::close(fd);
    ::unlink(probe.constData());
    return {};
}

bool DialogCanOpenIn(const QString& folder) {
    const QByteArray name = QFile::encodeName(folder);
    return !folder.isEmpty() && QFileInfo(folder).isDir() && ::access(name.constData(), R_OK | X_OK) == 0 &&
           !onKernelFileSystem(folder);
}

QString DialogStartFolder(const QString& start, const QString& lastGood) {
    if (!start.isEmpty()) {
        const QString folder = nearestExistingFolder(start);
        if (DialogCanOpenIn(folder))
            return folder;
    }
    return DialogCanOpenIn(lastGood) ? lastGood : QDir::homePath();
}

int FirstWithoutPlayMode(const std::vector<TPPTMenu>& presentations) {
    for (size_t i = 0; i < presentations.size(); ++i)
        if (!presentations[i].flags.automatic && !presentations[i].flags.manual)
            return int(i);
    // Also the answer for an empty list.
    return -1;
}

} // namespace halvoran::pages
