// Drives and discs through libburn: the layer the CDevice objects stand on.
#pragma once

#include "ImageSource.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace burn { // libburn's C++ home
struct burn_drive;
struct burn_drive_info;
} // namespace burn

namespace discwright {

// libburn, started while any drive or enumeration needs it and finished after the last.
class BurnLibrary {
public:
    static std::shared_ptr<BurnLibrary> Acquire(LibraryError* error);
    ~BurnLibrary();
    BurnLibrary(const BurnLibrary&) = delete;
    BurnLibrary& operator=(const BurnLibrary&) = delete;

private:
    BurnLibrary() = default;
};

// Addresses of the optical drives libburn finds on the machine ("/dev/sr0" and the like).
std::vector<std::string> ScanDriveAddresses(LibraryError* error);

struct DriveIdentity {
    std::string vendor, product, revision;
    // In the order CD-R read, CD-RW read, DVD-ROM read, DVD-R read, DVD-RAM read, test write,
    // CD-R write, CD-RW write, DVD-R write, DVD-RAM write.
    bool media[10] = {};
    // DVD+RW read, DVD+R read, DVD+RW write, DVD+R write.
    bool plusMedia[4] = {};
};

struct DiscState {
    bool blank = false;
    bool erasable = false;
    std::uint8_t discStatus = 0;        // MMC: 0 empty, 1 incomplete, 2 complete, 3 other
    std::uint8_t lastSessionStatus = 0; // MMC: 0 empty, 1 incomplete, 3 complete
    bool trackValid = false;
    std::int32_t trackNumber = 0;
    std::int32_t nextWritableAddress = 0;
    std::int32_t freeBlocks = 0;
};

struct DriveSpeeds {
    std::uint32_t currentRead = 0, maximumRead = 0, currentWrite = 0, maximumWrite = 0;
};

struct BurnOptions {
    bool testWrite = false;
    bool nextSessionAllowed = false;
    bool underrunProtection = true;
    bool padding = false;
};

// Progress of a long operation in bytes; total 0 means not yet known.
using BurnProgress = std::function<void(std::uint64_t total, std::uint64_t done)>;

// One grabbed drive. Every failing call fills `error`; `senseKey` gets the drive's sense key
// when libburn reported one.
class BurnDrive {
public:
    static std::unique_ptr<BurnDrive> Grab(const std::string& address, LibraryError* error);
    ~BurnDrive();
    BurnDrive(const BurnDrive&) = delete;
    BurnDrive& operator=(const BurnDrive&) = delete;

    const std::string& Address() const { return m_address; }
    DriveIdentity Identity() const;

    bool Load(LibraryError* error);
    bool Eject(LibraryError* error);
    bool TestUnitReady(LibraryError* error);
    bool Blank(bool quick, LibraryError* error);
    bool SetSpeeds(std::uint32_t readSpeed, std::uint32_t writeSpeed, LibraryError* error);
    bool GetSpeeds(DriveSpeeds* speeds, LibraryError* error);
    std::int32_t DiscType();
    bool GetUnderrunProtection(bool* enabled, bool* supported, LibraryError* error);
    bool SetUnderrunProtection(bool enable, LibraryError* error);
    bool ReadDiscState(DiscState* state, LibraryError* error);
    bool Padding() const { return m_padding; }
    void SetPadding(bool padding) { m_padding = padding; }

    // Writes one track, track at once. `cancel`, when given, is polled while writing.
    bool WriteTrack(const ImageSource& image, const BurnOptions& options, const BurnProgress& progress,
                    const std::atomic<bool>* cancel, LibraryError* error);
    bool WriteTrackFromFile(const std::string& path, const BurnOptions& options, const BurnProgress& progress,
                            const std::atomic<bool>* cancel, LibraryError* error);

    std::uint8_t LastSenseKey() const { return m_senseKey; }

private:
    BurnDrive() = default;
    bool EnsureGrabbed(bool load, LibraryError* error);
    bool BlankPseudoDrive(LibraryError* error);
    LibraryError Failure(const std::string& what);
    bool WaitIdle(const BurnProgress& progress, const std::atomic<bool>* cancel);

    std::shared_ptr<BurnLibrary> m_library;
    std::string m_address;
    burn::burn_drive_info* m_infos = nullptr;
    burn::burn_drive* m_drive = nullptr;
    bool m_grabbed = false;
    bool m_underrunProtection = true;
    bool m_padding = false;
    int m_readSpeed = 0, m_writeSpeed = 0;
    std::uint8_t m_senseKey = 0;
};

// Whether an image fits the free blocks of a disc. Whole blocks count, and the last free block
// stays free: an image exactly as large as the free space is refused.
inline bool ImageFits(std::uint64_t imageBytes, std::int64_t freeBlocks) {
    return std::int64_t(imageBytes / 2048) < freeBlocks;
}

// Pseudo-drives from DISCWRIGHT_PSEUDO_DRIVES: "stdio:/path" entries separated by ';', each
// optionally ending in "@BYTES", the size of the disc it stands in for. Read once per process.
std::vector<std::string> EnvironmentPseudoDrives();
// The size of the disc a pseudo-drive stands in for; 0 when it is as large as its file system.
std::uint64_t PseudoDriveCapacity(const std::string& address);

// An image file as an image source, so files and built images burn the same way.
std::shared_ptr<ImageSource> FileImage(const std::string& path, LibraryError* error);

} // namespace discwright
