// Whole disc tasks for programs: a DVD-Video folder to an ISO file or a drive, a file to a drive.
#pragma once

#include "discwright/Com.h"

#include <filesystem>
#include <functional>
#include <string>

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

} // namespace discwright
