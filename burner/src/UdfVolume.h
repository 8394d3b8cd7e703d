// A DVD-Video file system: UDF 1.02 with an ISO 9660 bridge over the same file data.
#pragma once

#include "ImageSource.h"

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace discwright {

inline constexpr std::uint32_t kSectorSize = 2048;

struct VolumeFile {
    std::string sourcePath;
    std::string name; // as stored in VIDEO_TS, already in its final case
    std::uint64_t size = 0;
    std::time_t modified = 0;
};

struct VolumeExtent {
    std::string name;
    std::uint32_t startSector = 0;
    std::uint64_t size = 0;
};

// Lays out every file under VIDEO_TS contiguously, in the order given, and AUDIO_TS empty.
// Holds only the metadata sectors and the (small) IFO files, whose addresses it rewrites to fit
// the layout; all other file data is read from the sources while the image streams.
class DvdVolume final : public ImageSource, public std::enable_shared_from_this<DvdVolume> {
public:
    static std::shared_ptr<DvdVolume> Create(const std::string& volumeId,
                                             const std::vector<VolumeFile>& files, std::time_t recordingTime,
                                             LibraryError* error);

    std::uint64_t SizeInBytes() const override { return std::uint64_t(m_totalSectors) * kSectorSize; }
    std::unique_ptr<ImageReader> OpenReader(LibraryError* error) const override;

    const std::vector<VolumeExtent>& Extents() const { return m_extents; }

    // The image as consecutive pieces: bytes held here, a source file's bytes, or zeros.
    struct Piece {
        enum Kind { Bytes, File, Zero } kind;
        std::uint64_t imageOffset;
        std::uint64_t length;
        const std::uint8_t* bytes; // Bytes
        std::size_t fileIndex;     // File
    };
    const std::vector<Piece>& Pieces() const { return m_pieces; }
    const std::string& SourcePath(std::size_t i) const { return m_sources[i]; }

private:
    DvdVolume() = default;
    bool PatchIfoFiles(const std::vector<VolumeFile>& files, LibraryError* error);

    std::uint32_t m_totalSectors = 0;
    std::vector<std::uint8_t> m_metadata;              // sectors 0 .. first file sector
    std::vector<std::uint8_t> m_trailer;               // the closing anchor sector
    std::vector<std::vector<std::uint8_t>> m_patched;  // IFO and BUP files with their addresses rewritten
    std::map<std::size_t, std::size_t> m_patchedIndex; // file index -> m_patched index
    std::vector<std::string> m_sources;
    std::vector<VolumeExtent> m_extents;
    std::vector<Piece> m_pieces;
};

// CRC of descriptor bodies (ITU-T V.41 polynomial, as the tags use it).
std::uint16_t DescriptorCrc(const std::uint8_t* data, std::size_t length);

} // namespace discwright
