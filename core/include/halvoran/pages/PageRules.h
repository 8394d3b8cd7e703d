// The rules the wizard's pages check before the person may go on, apart from the widgets that
// ask and tell: plain functions of what a page holds, so the set-up, which checks some of them
// again when a conversion is committed, holds the very same rule.
#pragma once

#include "halvoran/ProjectCommands.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace halvoran::pages {

inline constexpr std::uint64_t kGiB = 1073741824ull;

enum class Room {
    Enough,    // go on
    Low,       // the person is asked whether to go on
    TooLittle, // the page refuses
};

// The room left for a conversion's files where a folder lies; unknown free space is too little.
Room FolderRoom(std::optional<std::uint64_t> freeBytes);

// Output and working folder on one file system share its room: enough for each alone may still
// be low for both.
bool SharedRoomLow(std::optional<std::uint64_t> freeBytes);

// A folder as it will be on disk: links resolved, and one that does not exist yet taken from
// its nearest existing parent, so a folder about to be made compares as it will be.
QString ResolvedFolder(const QString& folder);

// A job that succeeds empties its working folder: the output must be neither that folder nor
// inside it.
bool OutputInWorkingFolder(const QString& outputFolder, const QString& workingFolder);

// Why no file can be made in an existing folder, as words for a sentence ("permission denied");
// empty when one can. A file is made there and removed to know, since the permission bits do not
// tell (root, read-only mounts, the kernel's own folders).
QString FolderWriteProblem(const QString& folder);

// A file dialog opened in a folder it cannot list shows nothing a person can use, and in the
// kernel's own folders (/proc, /sys) it can hang for good reading them.
bool DialogCanOpenIn(const QString& folder);

// Where a file dialog opens for `start`, a folder that need not exist yet: its nearest existing
// folder when a dialog can open there, else `lastGood` when it can, else the home folder.
QString DialogStartFolder(const QString& start, const QString& lastGood);

// The first presentation that would play neither automatically nor page by page, or -1.
int FirstWithoutPlayMode(const std::vector<TPPTMenu>& presentations);

} // namespace halvoran::pages
