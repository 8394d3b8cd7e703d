// Delivering a finished DVD folder: saved as an ISO image or burned on a drive. The wizard and
// halvoran-convert both deliver through it; each keeps only its own way of asking the person at
// the drive and of showing how far it has got.
#pragma once

#include "discwright/DiscTasks.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>

namespace halvoran::delivery {

// What the host does while a disc is delivered, called on the delivering thread. Members left
// empty: nothing is shown, nothing is erased, and a disc problem ends the burn.
struct DeliveryHost {
    std::function<bool()> cancelled; // the person has asked to stop
    std::function<void(int percent)> progress;
    std::function<bool()> eraseDisc; // a written disc that can be erased: erase it?
    std::function<void(bool running)> erasing;
    std::function<bool(discwright::DiscProblem)> useAnotherDisc; // the tray is open: look again?
    std::function<void(discwright::BurnStep)> step;
};

enum class Outcome { Delivered, Cancelled, Failed };

struct DeliveryResult {
    Outcome outcome = Outcome::Failed;
    std::string error; // why, when it failed
    explicit operator bool() const { return outcome == Outcome::Delivered; }
};

// Saves the image of `dvdFolder` (the folder holding VIDEO_TS, or VIDEO_TS itself) as `isoFile`;
// a cancelled or failed save leaves no file there.
DeliveryResult SaveIsoImage(const QString& dvdFolder, const QString& volumeId, const QString& isoFile,
                            const DeliveryHost& host);

// Burns the image of `dvdFolder` on the drive at `driveAddress` at `writeSpeed` (libburn's kB/s,
// 0: the drive's best). Once the person has asked to stop, no question is put to them.
DeliveryResult BurnDisc(const QString& dvdFolder, const QString& volumeId, const QString& driveAddress,
                        std::uint32_t writeSpeed, const DeliveryHost& host);

// The write speeds a drive offers, as the person chooses them ("16 X", "8 X", ...).
QStringList SpeedChoices(std::uint32_t maximumWriteSpeed);

// The room an ISO image of a DVD folder of `folderBytes` needs: about the files it holds, plus
// the file system's own structures.
std::uint64_t IsoRoomNeeded(std::uint64_t folderBytes);

} // namespace halvoran::delivery
