/*
 * Measures finished output on disk: the size and running time of movie files, or of a DVD's
 * VIDEO_TS folder and its ISO image. Movie times come from FFmpeg, DVD times from the programme
 * chain tables in the title sets' IFO files. A time that can't be read travels upward as nullopt
 * instead of zero, so a DVD's length is never the sum of only some title sets.
 */
#include "halvoran/delivery/OutputSummary.h"

#include "halvoran/AvHandles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace halvoran::delivery {

namespace {

// The caller checks first that `at + bytes` lies inside `data`; more than 4 bytes would overflow
// the result.
uint32_t bigEndian(const QByteArray& data, qsizetype at, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | uint8_t(data.at(at + i));
    return value;
}

// Each half of the byte is one decimal digit: 0x59 gives 5 * 10 + 9 = 59.
int bcd(uint8_t v) {
    return (v >> 4) * 10 + (v & 0x0f);
}

// A title set's programme chains (its titles and their parts) together; menus are elsewhere.
std::optional<int64_t> titleSetLengthMs(const QString& ifo) {
    QFile file(ifo);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray data = file.readAll();
    constexpr qsizetype kSector = 2048, kPgcitPointer = 0xCC;
    if (!data.startsWith("DVDVIDEO-VTS") || data.size() < kPgcitPointer + 4)
        return std::nullopt;
    // The pointer counts 2048-byte sectors: 3 means byte 6144. Zero would point back at the file's
    // own header, so it counts as no table.
    const qsizetype table = qsizetype(bigEndian(data, kPgcitPointer, 4)) * kSector;
    if (table <= 0 || data.size() < table + 8)
        return std::nullopt;
    const int chains = int(bigEndian(data, table, 2));
    int64_t ms = 0;
    for (int i = 0; i < chains; ++i) {
        // Entries of 8 bytes follow the table's 8-byte header; the second half of each is the
        // chain's offset from the start of the table, not of the file.
        const qsizetype entry = table + 8 + 8 * i;
        if (data.size() < entry + 8)
            return std::nullopt;
        const qsizetype pgc = table + qsizetype(bigEndian(data, entry + 4, 4));
        if (data.size() < pgc + 8)
            return std::nullopt;
        // Four bytes of time: hours, minutes, seconds, then frames with the rate in the top two
        // bits. 01 02 03 52 (hex) is 1:02:03 and 12 frames at 25 a second, so 3,723,480 ms.
        const auto byte = [&](int n) { return uint8_t(data.at(pgc + 4 + n)); };
        const int frames = bcd(byte(3) & 0x3f);
        const double rate = (byte(3) >> 6) == 3 ? 30000.0 / 1001.0 : 25.0;
        ms += ((bcd(byte(0)) * 60 + bcd(byte(1))) * 60 + bcd(byte(2))) * int64_t(1000) +
              int64_t(frames * 1000 / rate);
    }
    return ms;
}

int64_t folderBytes(const QString& folder) {
    int64_t bytes = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes;
}

} // namespace

// Unlike lengthMs(), this counts a folder and its ISO file both, as each takes up its own space.
int64_t OutputSummary::bytes() const {
    int64_t total = 0;
    for (const WrittenItem& item : items)
        total += item.bytes;
    return total;
}

std::optional<int64_t> OutputSummary::lengthMs() const {
    int64_t total = 0;
    for (const WrittenItem& item : items) {
        // An ISO file holds the folder beside it: its time is not counted twice.
        if (!item.folder && item.path.endsWith(QLatin1String(".iso"), Qt::CaseInsensitive))
            continue;
        if (!item.lengthMs)
            return std::nullopt;
        total += *item.lengthMs;
    }
    return items.isEmpty() ? std::nullopt : std::optional<int64_t>(total);
}

std::optional<int64_t> MovieLengthMs(const QString& file) {
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, QFile::encodeName(file).constData(), nullptr, nullptr) < 0)
        return std::nullopt;
    // Owned only from here on, because avformat_open_input frees the context itself when it fails.
    const av::Input input(opened);
    if (avformat_find_stream_info(input.get(), nullptr) < 0 || input->duration == AV_NOPTS_VALUE ||
        input->duration < 0)
        return std::nullopt;
    // FFmpeg's duration is in microseconds; the division drops any part of a millisecond.
    return input->duration / (AV_TIME_BASE / 1000);
}

std::optional<int64_t> DvdLengthMs(const QString& videoTs) {
    const QStringList sets = QDir(videoTs).entryList({"VTS_??_0.IFO"}, QDir::Files, QDir::Name);
    if (sets.isEmpty())
        return std::nullopt;
    int64_t ms = 0;
    for (const QString& set : sets) {
        const auto length = titleSetLengthMs(QDir(videoTs).filePath(set));
        if (!length)
            return std::nullopt;
        ms += *length;
    }
    return ms;
}

OutputSummary SummarizeMovies(const QStringList& movies) {
    OutputSummary summary;
    for (const QString& movie : movies) {
        const QFileInfo info(movie);
        // A path that is no file is left out, while a file whose time can't be read keeps its
        // entry and size.
        if (info.isFile())
            summary.items.append({info.absoluteFilePath(), false, info.size(), MovieLengthMs(movie)});
    }
    return summary;
}

OutputSummary SummarizeDisc(const QString& outputFolder, const QString& isoFile) {
    OutputSummary summary;
    const QString videoTs = QFileInfo(outputFolder).fileName() == QLatin1String("VIDEO_TS")
                                ? outputFolder
                                : QDir(outputFolder).filePath("VIDEO_TS");
    std::optional<int64_t> length;
    if (QFileInfo(videoTs).isDir()) {
        length = DvdLengthMs(videoTs);
        summary.items.append({QDir::cleanPath(videoTs), true, folderBytes(videoTs), length});
    }
    // The image isn't opened for its time: it takes the folder's, which is unknown when there is
    // no folder.
    if (const QFileInfo iso(isoFile); !isoFile.isEmpty() && iso.isFile())
        summary.items.append({iso.absoluteFilePath(), false, iso.size(), length});
    return summary;
}

QString RunningTimeText(int64_t ms) {
    // Rounding comes before the split so that seconds carry over: 59,500 ms shows as 1:00, not
    // 0:60.
    const int64_t seconds = (ms + 500) / 1000;
    const int64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QChar('0')).arg(s, 2, 10, QChar('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QChar('0'));
}

} // namespace halvoran::delivery
