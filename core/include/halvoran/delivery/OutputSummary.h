// What a run left for the user, read back from the files themselves: each file or DVD folder,
// its size and its running time, for the wizard's finish page.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace halvoran::delivery {

struct WrittenItem {
    QString path; // a file, or a VIDEO_TS folder
    bool folder = false;
    int64_t bytes = 0; // a folder: its files together
    std::optional<int64_t> lengthMs;
};

struct OutputSummary {
    QList<WrittenItem> items;
    int64_t bytes() const;
    // Unknown when an item's length is.
    std::optional<int64_t> lengthMs() const;
};

// A video file's running time as its container gives it; nothing for a file that is not one.
std::optional<int64_t> MovieLengthMs(const QString& file);
// A DVD folder's running time: its titles together, from the playback times its IFO files record.
std::optional<int64_t> DvdLengthMs(const QString& videoTs);

// The files among `movies` that exist, each with its size and running time.
OutputSummary SummarizeMovies(const QStringList& movies);
// The VIDEO_TS folder inside `outputFolder` (or that folder itself), and the ISO file made of it
// when one is named.
OutputSummary SummarizeDisc(const QString& outputFolder, const QString& isoFile = {});

// "3:12", "1:02:03": a running time as a player shows it.
QString RunningTimeText(int64_t ms);

} // namespace halvoran::delivery
