/*
 * Turns free space, folder paths and play flags into verdicts without asking the person or
 * changing anything; the folder comparison works because both paths are resolved the same way
 * first.
 */
#include "halvoran/pages/PageRules.h"

#include <QDir>
#include <QFileInfo>

namespace halvoran::pages {

Room FolderRoom(std::optional<std::uint64_t> freeBytes) {
    if (!freeBytes || *freeBytes <= kGiB)
        return Room::TooLittle;
    return *freeBytes <= 2 * kGiB ? Room::Low : Room::Enough;
}

bool SharedRoomLow(std::optional<std::uint64_t> freeBytes) {
    // At 2 GiB or less this is false, since FolderRoom already answers Low or TooLittle there.
    return freeBytes && *freeBytes > 2 * kGiB && *freeBytes <= 4 * kGiB;
}

QString ResolvedFolder(const QString& folder) {
    QString path = QDir::cleanPath(QDir(folder).absolutePath());
    QString rest;
    // With only /data existing, /data/new/out leaves rest as /new/out, which is then appended to
    // the resolved /data.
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

int FirstWithoutPlayMode(const std::vector<TPPTMenu>& presentations) {
    for (size_t i = 0; i < presentations.size(); ++i)
        if (!presentations[i].flags.automatic && !presentations[i].flags.manual)
            return int(i);
    return -1;
}

} // namespace halvoran::pages
