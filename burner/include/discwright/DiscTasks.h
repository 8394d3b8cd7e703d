// Whole disc tasks for programs: a DVD-Video folder to an ISO file or a drive, a file to a drive.
#pragma once

#include "discwright/Com.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace discwright {

// Called with whole percentages as work goes on; returning false cancels the task.
using TaskProgress = std::function<bool(int percent)>;

struct BurnSettings {
    bool testWrite = false;          // simulate where the drive can
    bool nextSessionAllowed = false; // leave the disc appendable
    bool padding = false;            // pad real media to its end
    std::uint32_t writeSpeed = 0;    // libburn's kB/s; 0 = the drive's best
};

// Builds the UDF 1.02 + ISO 9660 image of the VIDEO_TS folder in `dvdFolder` (or of `dvdFolder`
// itself when it is the VIDEO_TS folder) and saves it as `isoFile`, replacing any file there.
// On failure nothing is left at `isoFile` and `errorText` says why.
DISCWRIGHT_API HRESULT SaveDvdVideoIso(const std::filesystem::path& dvdFolder, const std::string& volumeId,
                                       const std::filesystem::path& isoFile, const TaskProgress& progress,
                                       std::string* errorText);

// Builds the same image and burns it to the drive at `driveAddress` ("/dev/sr0", or
// "stdio:/path/file" for a pseudo-drive that writes into a file) without an intermediate file.
DISCWRIGHT_API HRESULT BurnDvdVideoFolder(const std::filesystem::path& dvdFolder, const std::string& volumeId,
                                          const std::string& driveAddress, const BurnSettings& settings,
                                          const TaskProgress& progress, std::string* errorText);

// Burns an image file (an ISO made before) to the drive at `driveAddress` as one track.
DISCWRIGHT_API HRESULT BurnImageFile(const std::filesystem::path& imageFile, const std::string& driveAddress,
                                     const BurnSettings& settings, const TaskProgress& progress,
                                     std::string* errorText);

// A drive that can burn, as a burner list shows it.
struct Burner {
    std::string address; // what the tasks take: "/dev/sr0", "stdio:/path/file"
    std::string text;    // "<address> <product> <revision> <vendor>"
    bool writesDvd = false;
    bool writesCd = false;
    std::uint32_t maximumWriteSpeed = 0; // libburn's kB/s; 176 is a CD's 1x
    std::string medium;                  // the inserted disc ("DVD+RW", "blank", ...), "" when none
};

// The drives that write DVDs and, with `cdWritersToo`, those that write only CDs: what libburn
// finds on the machine, then the pseudo-drives (SetExtraDriveAddresses, and
// DISCWRIGHT_PSEUDO_DRIVES: "stdio:/path[@BYTES]" entries separated by ';').
DISCWRIGHT_API HRESULT FindBurners(bool cdWritersToo, std::vector<Burner>* burners, std::string* errorText);

// The write-speed list: n = maximum / 176, then each half of it down to 1 (4224 gives 24, 12,
// 6, 3, 1; below 176 the list is just 0, the drive's own choice).
DISCWRIGHT_API std::vector<std::uint32_t> SpeedSteps(std::uint32_t maximumWriteSpeed);
// The kB/s to ask for when entry `step` of that list is chosen: the maximum halved `step` times.
DISCWRIGHT_API std::uint32_t SpeedOfStep(std::uint32_t maximumWriteSpeed, std::size_t step);

enum class DiscProblem {
    NoDisc,         // the drive holds no disc, or one it cannot read
    EraseFailed,    // erasing the disc did not work
    NotEnoughSpace, // the disc is full, written and not erasable, or too small for the image
};

enum class BurnStep { CheckingUnderrun, Calibrating, Writing, ClosingSession, Ejecting, Finished };

// What a burn asks the person at the drive and tells them, called on the burning thread.
// Members left empty: nothing is erased, and a disc problem ends the burn.
struct BurnDialogue {
    std::function<bool()> eraseDisc;                 // a written disc that can be erased: erase it?
    std::function<void(bool running)> erasing;       // erasing starts (true) and has ended (false)
    std::function<bool(DiscProblem)> useAnotherDisc; // the tray is open: true to look again
    std::function<void(BurnStep)> step;
    TaskProgress progress; // false cancels, also while erasing ends
};

// Burns the DVD-Video folder as a person does: the image is built, the disc looked at (a written
// disc erased when the person agrees, a missing, full or too small disc ejected and another
// asked for until they give up), then written and ejected. S_OK only when the disc was written
// whole; FromException(14) when cancelled; DW_E_NO_SPACE when they gave up on a disc too small
// or full; other failures as the drive reported them, with `errorText` saying why.
DISCWRIGHT_API HRESULT BurnDvdVideoFolderToDisc(const std::filesystem::path& dvdFolder,
                                                const std::string& volumeId, const std::string& driveAddress,
                                                const BurnSettings& settings, const BurnDialogue& dialogue,
                                                std::string* errorText);

} // namespace discwright
