// Small helpers the wizard's forms share: free space, folder size, length text, the log folder
// and its files, the support mail and the help pages.
#pragma once

#include "halvoran/WizardTypes.h"

#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

class QPushButton;

namespace halvoran::widgets {

// Bytes free for an ordinary user on the file system that holds path, or on that of its
// nearest existing parent when path does not exist yet. None for an empty or relative path
// or a file system that cannot be read.
std::optional<uint64_t> FreeSpace(const QString& path);

// True when the file system of path has strictly more than threshold bytes free.
bool FreeSpaceAbove(const QString& path, uint64_t threshold);

// Whether two paths lie on the same file system (as the nearest existing parents tell);
// false when either cannot be read.
bool SameFileSystem(const QString& a, const QString& b);

// Total size of the files below folder, sub-folders included.
uint64_t FolderSize(const QString& folder);

// "h:mm:ss.mmm"
QString LengthText(int64_t milliseconds);

// The "*.hvl" files of folder, oldest first; none when the folder does not exist.
QStringList LogFiles(const QString& folder);

// The engine's log, if it has written one: the newest run log in the user's state folder for the
// program, else one beside the engine library (a host that named it there).
QString EngineLogFile(const QString& engineFolder);

// The support mail: a new message in the user's mail program with the logs attached.
struct SupportMail {
    QString program;         // the xdg-email program; empty: not installed
    QStringList arguments;   // its argument vector
    QStringList attachments; // the files attached, the engine's log last
};
SupportMail ComposeSupportMail(const QString& logFolder, const QString& engineLog, const QString& version);

// The help page of a wizard page (0 to 7) in the help folder.
QString HelpPage(const QString& helpFolder, int page);

// The file dialog's filter for music: the audio and video files the joiner reads.
QString MediaFileFilter();

// A stored colour value as a colour, 0 counting as the near-black stored for black, and back.
QColor ColourOf(TColor value);
TColor ColorRefOf(const QColor& colour);

// A colour as it is seen: a filled box with a thin dark edge, `size` device-independent pixels.
QPixmap ColourSwatch(const QColor& colour, QSize size);
// A colour button showing its colour as a swatch, its name in the tooltip.
void ShowColour(QPushButton* button, const QColor& colour);

} // namespace halvoran::widgets
