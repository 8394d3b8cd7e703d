/*
 * Lays out a disc image that ISO 9660 and UDF readers can both mount, then streams it without
 * holding ordinary file data in memory. Create checks the files, assigns blocks and sectors, fills
 * one zeroed metadata buffer, patches the IFO files and lists the pieces of the image in order.
 * Both directory trees point at the same file sectors; UDF file addresses count from sector 257,
 * ISO ones from sector 0. VolumeReader walks the pieces once, copying memory, writing zeros or
 * reading source files. Pieces hold raw pointers into the volume's buffers, so a reader shares
 * ownership of the volume.
 */
#include "UdfVolume.h"

#include "IfoPatch.h"
#include "halvoran/UniqueFd.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <set>

namespace discwright {
namespace {

// Fixed places of the volume. The partition starts right after the first anchor so the
// metadata, the ISO 9660 directories and the file data all lie inside it.
constexpr std::uint32_t kIsoPvdSector = 16;
// The ISO descriptor and its terminator take sectors 16 and 17, so the UDF recognition descriptors
// follow at 18 to 20.
constexpr std::uint32_t kVrsSector = 18; // BEA01, NSR02, TEA01
constexpr std::uint32_t kMainVdsSector = 32;
constexpr std::uint32_t kReserveVdsSector = 48;
// Five descriptors numbered 0 to 4 and a terminator; the loop in Create writes base to base + 5,
// so this changes with it.
constexpr std::uint32_t kVdsLength = 6;
constexpr std::uint32_t kIntegritySector = 64;
constexpr std::uint32_t kAnchorSector = 256;
constexpr std::uint32_t kPartitionStart = 257;

// A short allocation descriptor holds at most 2^30 - 1 bytes; keep pieces sector-aligned.
constexpr std::uint32_t kMaxExtentBytes = 0x3FFFF800;
// ISO 9660 directory records store a size in 32 bits, so Create rejects a file of 4 GiB or more.
constexpr std::uint64_t kMaxIsoFileSize = 0xFFFFFFFFull;

enum TagId : std::uint16_t {
    kTagPrimaryVolume = 1,
    kTagAnchor = 2,
    kTagImplementationUse = 4,
    kTagPartition = 5,
    kTagLogicalVolume = 6,
    kTagUnallocatedSpace = 7,
    kTagTerminating = 8,
    kTagIntegrity = 9,
    kTagFileSet = 256,
    kTagFileIdentifier = 257,
    kTagFileEntry = 261,
};

constexpr std::uint8_t kFileTypeDirectory = 4;
constexpr std::uint8_t kFileTypeRegular = 5;
constexpr std::uint8_t kFidDirectory = 0x02;
constexpr std::uint8_t kFidParent = 0x08;
// Read for everyone, and search for directories (other, group, owner groups of five bits).
constexpr std::uint32_t kPermissionsFile = 0x1084;
// Bits 2, 7 and 12 grant read to other, group and owner; directories add bits 0, 5 and 10 for
// search.
constexpr std::uint32_t kPermissionsDirectory = 0x14A5;
constexpr std::uint8_t kOsClassUnix = 4;
constexpr std::uint8_t kOsLinux = 5;
constexpr char kImplementationId[] = "*Discwright";

void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}
void Put64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}
void Put16Be(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}
void Put32Be(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * (3 - i)));
}
void PutBoth16(std::uint8_t* p, std::uint16_t v) {
    Put16(p, v);
    Put16Be(p + 2, v);
}
void PutBoth32(std::uint8_t* p, std::uint32_t v) {
    Put32(p, v);
    Put32Be(p + 4, v);
}

// Completes the 16-byte tag and has to run last, because the CRC covers the body after the tag and
// any later change to it would make the descriptor invalid. A 512-byte descriptor gives a CRC
// length of 496. The location is an absolute sector for volume descriptors, but a partition block
// for descriptors inside the partition.
void FinishTag(std::uint8_t* d, std::uint16_t id, std::uint32_t location, std::size_t length) {
    Put16(d, id);
    Put16(d + 2, 2); // descriptor version of NSR02
    Put16(d + 6, 0);
    const auto crcLength = std::uint16_t(length - 16);
    Put16(d + 8, DescriptorCrc(d + 16, crcLength));
    Put16(d + 10, crcLength);
    Put32(d + 12, location);
    // The checksum adds up the tag bytes modulo 256 without byte 4, its own place, and needs the
    // CRC and location stored first.
    std::uint8_t sum = 0;
    for (int i = 0; i < 16; ++i)
        if (i != 4)
            sum = std::uint8_t(sum + d[i]);
    d[4] = sum;
}

// Bad input doesn't fail: a stray or cut-off byte becomes one '_' and decoding resumes at the very
// next byte, so a damaged character can yield several underscores.
std::u32string DecodeUtf8(const std::string& text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = std::uint8_t(text[i]);
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // A lead byte that promises more bytes than the text has left is treated as bad. The extra
        // 1 for ASCII keeps the last character of the text from being caught by this test.
        if (extra < 0 || i + extra >= text.size() + (extra == 0 ? 1 : 0)) {
            out.push_back(U'_');
            ++i;
            continue;
        }
        // The mask keeps the payload bits of the lead byte. For E2 82 AC, extra is 2 and the mask
        // 0x0F, so cp goes 0x2, 0x82, 0x20AC.
        char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const auto n = std::uint8_t(text[i + k]);
            if ((n & 0xC0) != 0x80)
                ok = false;
            cp = (cp << 6) | (n & 0x3F);
        }
        if (!ok) {
            out.push_back(U'_');
            ++i;
            continue;
        }
        out.push_back(cp);
        i += std::size_t(extra) + 1;
    }
    return out;
}

// OSTA compressed unicode: 8-bit when every character fits, else 16-bit big-endian.
// The BMP is all UDF 1.02 allows, so anything beyond it becomes '_'.
std::vector<std::uint8_t> EncodeCs0(const std::string& utf8, std::size_t maxBytes) {
    const std::u32string cps = DecodeUtf8(utf8);
    std::vector<std::uint8_t> out;
    if (cps.empty() || maxBytes < 2)
        return out;
    // The width is chosen before characters are replaced, so one character beyond the BMP makes
    // the whole string 16-bit even though it is written as '_'.
    const bool wide = std::any_of(cps.begin(), cps.end(), [](char32_t c) { return c > 0xFF; });
    out.push_back(wide ? 16 : 8);
    for (char32_t c : cps) {
        // Surrogate values aren't characters of their own and are replaced as well.
        if (c > 0xFFFF || (c >= 0xD800 && c < 0xE000))
            c = U'_';
        if (wide) {
            // maxBytes counts the leading compression id too; a character that doesn't fit whole
            // is dropped with everything after it.
            if (out.size() + 2 > maxBytes)
                break;
            out.push_back(std::uint8_t(c >> 8));
            out.push_back(std::uint8_t(c));
        } else {
            if (out.size() + 1 > maxBytes)
                break;
            out.push_back(std::uint8_t(c));
        }
    }
    return out;
}

// The last byte of the field holds the used length, compression id included. A 32-byte field
// therefore takes 30 characters in 8-bit form or 15 in 16-bit form, and longer text is cut. Empty
// text stores length 0. Bytes in between aren't cleared, so the field must be zero beforehand.
void PutDString(std::uint8_t* p, std::size_t fieldLength, const std::string& text) {
    const auto bytes = EncodeCs0(text, fieldLength - 1);
    std::copy(bytes.begin(), bytes.end(), p);
    p[fieldLength - 1] = std::uint8_t(bytes.size());
}

void PutCharspec(std::uint8_t* p) {
    p[0] = 0; // CS0
    std::memcpy(p + 1, "OSTA Compressed Unicode", 23);
}

// Fills a 32-byte entity identifier: a flags byte, up to 23 bytes of name and a suffix at byte 24
// with room for 8. Unused bytes rely on the buffer being zero.
void PutRegid(std::uint8_t* p, const char* identifier, std::initializer_list<std::uint8_t> suffix) {
    p[0] = 0;
    std::memcpy(p + 1, identifier, std::min<std::size_t>(std::strlen(identifier), 23));
    std::copy(suffix.begin(), suffix.end(), p + 24);
}
void PutImplementationId(std::uint8_t* p) {
    PutRegid(p, kImplementationId, {kOsClassUnix, kOsLinux});
}
void PutDomainId(std::uint8_t* p) {
    // The suffix starts with the UDF revision in little-endian order, so 02 01 reads as 0x0102,
    // revision 1.02.
    PutRegid(p, "*OSTA UDF Compliant", {0x02, 0x01, 0});
}
void PutUdfId(std::uint8_t* p, const char* identifier) {
    PutRegid(p, identifier, {0x02, 0x01, kOsClassUnix, kOsLinux});
}

std::tm Utc(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    return tm;
}

// Writes 9 of the 12 timestamp bytes; the fractions of a second stay zero from the buffer.
void PutUdfTime(std::uint8_t* p, std::time_t t) {
    const std::tm tm = Utc(t);
    Put16(p, 0x1000); // local time, offset 0 from UTC
    Put16(p + 2, std::uint16_t(tm.tm_year + 1900));
    p[4] = std::uint8_t(tm.tm_mon + 1);
    p[5] = std::uint8_t(tm.tm_mday);
    p[6] = std::uint8_t(tm.tm_hour);
    p[7] = std::uint8_t(tm.tm_min);
    p[8] = std::uint8_t(tm.tm_sec);
}

void PutIsoDirTime(std::uint8_t* p, std::time_t t) {
    const std::tm tm = Utc(t);
    // This format counts years from 1900 in one byte, just as tm_year does, so 2024 is stored as
    // 124.
    p[0] = std::uint8_t(tm.tm_year);
    p[1] = std::uint8_t(tm.tm_mon + 1);
    p[2] = std::uint8_t(tm.tm_mday);
    p[3] = std::uint8_t(tm.tm_hour);
    p[4] = std::uint8_t(tm.tm_min);
    p[5] = std::uint8_t(tm.tm_sec);
    p[6] = 0;
}

void PutIsoVolumeTime(std::uint8_t* p, std::time_t t) {
    // Sixteen '0' digits and a zero byte mean "not specified". Time 0 is used for that, so the
    // epoch itself can't be recorded here.
    if (t == 0) {
        std::memset(p, '0', 16);
        p[16] = 0;
        return;
    }
    const std::tm tm = Utc(t);
    char text[64];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d00", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::memcpy(p, text, 16);
    p[16] = 0;
}

void PutPadded(std::uint8_t* p, std::size_t length, const std::string& text) {
    std::memset(p, ' ', length);
    std::memcpy(p, text.data(), std::min(length, text.size()));
}

// ISO 9660 names keep to d-characters; others become '_' so strict readers accept them.
std::string IsoName(const std::string& name, bool keepDot) {
    std::string out;
    for (char c : name) {
        // Works on bytes, not characters, so a two-byte UTF-8 letter turns into two underscores.
        const auto u = std::uint8_t(c);
        if (u >= 'a' && u <= 'z')
            out.push_back(char(u - 32));
        else if ((u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || (keepDot && u == '.'))
            out.push_back(char(u));
        else
            out.push_back('_');
    }
    return out;
}

// ISO 9660 wants exactly one dot and a version. The first dot is kept and later ones replaced:
// "a.b.c" becomes "A.B_C;1" and "README" becomes "README.;1". Different names can end up equal,
// which Create checks for.
std::string IsoFileIdentifier(const std::string& name) {
    std::string id = IsoName(name, true);
    const auto dot = id.find('.');
    if (dot == std::string::npos)
        id += '.';
    else
        std::replace(id.begin() + std::ptrdiff_t(dot) + 1, id.end(), '.', '_');
    return id + ";1";
}

// ISO 9660 orders directory records by name, then extension, each padded with spaces.
bool IsoIdentifierLess(const std::string& a, const std::string& b) {
    // The version is cut off before comparing. With it, ';' would sort after digits and "A.B0;1"
    // would come before "A.B;1"; padded extensions "B " and "B0" give the right order.
    auto split = [](const std::string& id) {
        const auto semicolon = id.find(';');
        const std::string base = id.substr(0, semicolon);
        const auto dot = base.find('.');
        return std::pair<std::string, std::string>{base.substr(0, dot),
                                                   dot == std::string::npos ? "" : base.substr(dot + 1)};
    };
    auto padded = [](std::string x, std::size_t n) { return x.append(n - x.size(), ' '); };
    const auto [nameA, extA] = split(a);
    const auto [nameB, extB] = split(b);
    const std::size_t nameLength = std::max(nameA.size(), nameB.size());
    const std::size_t extLength = std::max(extA.size(), extB.size());
    return std::pair(padded(nameA, nameLength), padded(extA, extLength)) <
           std::pair(padded(nameB, nameLength), padded(extB, extLength));
}

// Rounds up: 0 bytes need 0 sectors, 1 byte needs 1, and one byte more than a sector needs 2.
std::uint32_t SectorsFor(std::uint64_t bytes) {
    return std::uint32_t((bytes + kSectorSize - 1) / kSectorSize);
}

// Where a file or directory has its UDF file entry, as a block counted from the partition start,
// and the unique id recorded for it.
struct UdfNode {
    std::uint32_t feBlock = 0;
    std::uint64_t uniqueId = 0;
};

class Writer {
public:
    explicit Writer(std::vector<std::uint8_t>& image) : m_image(image) {}
    // Gives a raw pointer into a buffer the caller owns. There is no bounds check, and resizing
    // the buffer would invalidate the pointer.
    std::uint8_t* Sector(std::uint32_t sector) { return m_image.data() + std::size_t(sector) * kSectorSize; }

private:
    std::vector<std::uint8_t>& m_image;
};

// A directory's file identifier descriptors, built as one stream that may cross blocks.
class FidStream {
public:
    explicit FidStream(std::uint32_t firstBlock) : m_firstBlock(firstBlock) {}

    void Add(std::uint8_t characteristics, const std::string& name, const UdfNode& target) {
        const auto id = name.empty() ? std::vector<std::uint8_t>{} : EncodeCs0(name, 255);
        // A descriptor has 38 fixed bytes plus the encoded name, rounded up to a multiple of 4.
        // The nameless parent entry takes 40 bytes; "AUDIO_TS" encodes to 9 bytes and takes 48.
        const std::size_t length = (38 + id.size() + 3) & ~std::size_t(3);
        const std::size_t at = m_bytes.size();
        // Growing first zeroes the reserved fields and padding. The pointer d is taken afterwards
        // because the resize may move the buffer.
        m_bytes.resize(at + length, 0);
        std::uint8_t* d = m_bytes.data() + at;
        Put16(d + 16, 1);
        d[18] = characteristics;
        d[19] = std::uint8_t(id.size());
        Put32(d + 20, kSectorSize);
        Put32(d + 24, target.feBlock);
        Put16(d + 28, 0);
        Put32(d + 32, std::uint32_t(target.uniqueId)); // UDF unique id in the long_ad's use bytes
        Put16(d + 36, 0);
        std::copy(id.begin(), id.end(), d + 38);
        // The tag names the block where the descriptor begins, even when its end lies in the next
        // block.
        FinishTag(d, kTagFileIdentifier, m_firstBlock + std::uint32_t(at / kSectorSize), length);
    }
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }
    std::uint32_t Blocks() const { return std::max<std::uint32_t>(1, SectorsFor(m_bytes.size())); }

private:
    std::uint32_t m_firstBlock;
    std::vector<std::uint8_t> m_bytes;
};

// Writes a file entry of 176 bytes followed by 8 bytes per extent, into a zeroed block. A
// directory and a regular file differ here only in type and permissions.
void PutFileEntry(std::uint8_t* d, std::uint32_t block, std::uint8_t fileType, std::uint16_t links,
                  std::uint64_t length, std::uint32_t dataBlock, std::uint64_t uniqueId, std::time_t time) {
    // ICB tag: strategy 4, one entry, short allocation descriptors.
    Put16(d + 16 + 4, 4);
    Put16(d + 16 + 8, 1);
    d[16 + 11] = fileType;
    Put16(d + 16 + 18, 0);
    // All ones in the user and group id mean that no owner is recorded.
    Put32(d + 36, 0xFFFFFFFF);
    Put32(d + 40, 0xFFFFFFFF);
    Put32(d + 44, fileType == kFileTypeDirectory ? kPermissionsDirectory : kPermissionsFile);
    Put16(d + 48, links);
    Put64(d + 56, length);
    Put64(d + 64, SectorsFor(length));
    PutUdfTime(d + 72, time);
    PutUdfTime(d + 84, time);
    PutUdfTime(d + 96, time);
    Put32(d + 108, 1);
    PutImplementationId(d + 128);
    Put64(d + 160, uniqueId);
    Put32(d + 168, 0);
    std::uint32_t adBytes = 0;
    std::uint64_t left = length;
    std::uint32_t at = dataBlock;
    // Splits the data into extents that follow each other on disc. The largest size Create
    // accepts, 4294967295 bytes, gives four full pieces and one of 8191 bytes, 40 descriptor bytes
    // in all. Since full pieces end on a sector boundary, the next one starts without a gap. An
    // empty file gets no extent.
    while (left > 0) {
        const auto piece = std::uint32_t(std::min<std::uint64_t>(left, kMaxExtentBytes));
        Put32(d + 176 + adBytes, piece);
        Put32(d + 176 + adBytes + 4, at);
        adBytes += 8;
        at += SectorsFor(piece);
        left -= piece;
    }
    Put32(d + 172, adBytes);
    FinishTag(d, kTagFileEntry, block, 176 + adBytes);
}

// One ISO directory record before encoding; sector is absolute in the image, unlike the block
// numbers in UdfNode.
struct IsoEntry {
    std::string identifier; // raw bytes; "\0" and "\1" for self and parent
    std::uint32_t sector = 0;
    std::uint32_t size = 0;
    bool directory = false;
    std::time_t time = 0;
};

// Records need an even length, so a pad byte follows a name of even length: "\0" gives 34 and
// "AUDIO_TS" gives 42.
std::size_t IsoRecordLength(const IsoEntry& e) {
    const std::size_t n = e.identifier.size();
    return 33 + n + (n % 2 == 0 ? 1 : 0);
}

// Records never cross a sector; the rest of a sector is left zero.
std::uint32_t IsoDirectorySectors(const std::vector<IsoEntry>& entries) {
    // This packing has to match PutIsoDirectory, or records would run into the sectors after the
    // directory. With 68 bytes for self and parent and 48-byte records, 41 files fill 2036 bytes
    // of a 2048-byte sector and the 42nd opens a second one.
    std::uint32_t sectors = 1;
    std::size_t used = 0;
    for (const auto& e : entries) {
        const std::size_t len = IsoRecordLength(e);
        if (used + len > kSectorSize) {
            ++sectors;
            used = 0;
        }
        used += len;
    }
    return sectors;
}

// The pad byte, interleave fields and other unset bytes rely on the sector being zero.
void PutIsoRecord(std::uint8_t* p, const IsoEntry& e) {
    const std::size_t len = IsoRecordLength(e);
    p[0] = std::uint8_t(len);
    p[1] = 0;
    PutBoth32(p + 2, e.sector);
    PutBoth32(p + 10, e.size);
    PutIsoDirTime(p + 18, e.time);
    p[25] = e.directory ? 0x02 : 0x00;
    PutBoth16(p + 28, 1);
    p[32] = std::uint8_t(e.identifier.size());
    std::memcpy(p + 33, e.identifier.data(), e.identifier.size());
}

void PutIsoDirectory(Writer& w, std::uint32_t sector, const std::vector<IsoEntry>& entries) {
    std::size_t used = 0;
    for (const auto& e : entries) {
        const std::size_t len = IsoRecordLength(e);
        if (used + len > kSectorSize) {
            ++sector;
            used = 0;
        }
        PutIsoRecord(w.Sector(sector) + used, e);
        used += len;
    }
}

// Reads the image strictly forward through the volume's piece list. It has no seek, so starting
// over takes a new reader.
class VolumeReader final : public ImageReader {
public:
    explicit VolumeReader(std::shared_ptr<const DvdVolume> volume) : m_volume(std::move(volume)) {}

    bool Read(std::uint8_t* buffer, std::size_t length, std::size_t* got, LibraryError* error) override {
        *got = 0;
        const auto& pieces = m_volume->Pieces();
        while (length > 0 && m_piece < pieces.size()) {
            // Checked once per piece portion, so a file read already under way finishes first. The
            // flag isn't cleared, and later reads with data left to deliver fail too.
            if (m_cancel.load()) {
                *error = MakeError(kExceptionUserInteraction, "Cancelled");
                return false;
            }
            const auto& piece = pieces[m_piece];
            // Can't underflow, because Create lists pieces in order and without gaps: the position
            // is at or past the start of the current piece.
            const std::uint64_t within = m_position - piece.imageOffset;
            if (within >= piece.length) {
                ++m_piece;
                continue;
            }
            const auto n = std::size_t(std::min<std::uint64_t>(length, piece.length - within));
            if (piece.kind == DvdVolume::Piece::Bytes) {
                std::memcpy(buffer, piece.bytes + within, n);
            } else if (piece.kind == DvdVolume::Piece::Zero) {
                std::memset(buffer, 0, n);
            } else if (!ReadFile(piece.fileIndex, within, buffer, n, error)) {
                return false;
            }
            buffer += n;
            length -= n;
            *got += n;
            // Position and count move only after a whole portion succeeded. At the end of the
            // image Read returns true with fewer bytes than asked for, or 0.
            m_position += n;
        }
        return true;
    }

    // The flag is atomic so that this can be called while another thread is inside Read.
    void Cancel() override { m_cancel = true; }

private:
    bool ReadFile(std::size_t index, std::uint64_t offset, std::uint8_t* buffer, std::size_t length,
                  LibraryError* error) {
        const std::string& path = m_volume->SourcePath(index);
        // One descriptor is kept open across calls, since consecutive reads mostly hit the same
        // file. The test for an open file is needed as well, because m_fileIndex starts at 0, a
        // valid index.
        if (!m_file || m_fileIndex != index) {
            m_file = halvoran::UniqueFd::open(path, O_RDONLY);
            if (!m_file) {
                *error = MakeSystemError(errno, "Can't open file '" + path + "'");
                return false;
            }
            m_fileIndex = index;
            ::posix_fadvise(m_file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        }
        while (length > 0) {
            // Takes an explicit offset and may return less than asked, hence the loop.
            const ssize_t n = ::pread(m_file.get(), buffer, length, off_t(offset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                *error = MakeSystemError(errno, "Can't read file '" + path + "'");
                return false;
            }
            // The layout was fixed from the sizes given to Create, so a file that shrank can't
            // fill its extent and fails the read. Bytes added to a file later are simply not read.
            if (n == 0) {
                *error =
                    MakeSystemError(EIO, "File '" + path + "' became shorter while the image was written");
                return false;
            }
            buffer += n;
            length -= std::size_t(n);
            offset += std::uint64_t(n);
        }
        return true;
    }

    // Keeps alive the buffers that the pieces point into.
    std::shared_ptr<const DvdVolume> m_volume;
    std::uint64_t m_position = 0;
    std::size_t m_piece = 0;
    halvoran::UniqueFd m_file;
    std::size_t m_fileIndex = 0;
    std::atomic<bool> m_cancel{false};
};

} // namespace

// CRC-16 with polynomial 0x1021, high bit first, starting from 0. The single byte 0x01 enters as
// 0x0100, is shifted to 0x8000 after seven steps and ends as 0x1021.
std::uint16_t DescriptorCrc(const std::uint8_t* data, std::size_t length) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= std::uint16_t(data[i]) << 8;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? std::uint16_t((crc << 1) ^ 0x1021) : std::uint16_t(crc << 1);
    }
    return crc;
}

// Does all the planning before any descriptor is written, because headers at the front hold sizes
// and addresses known only once everything is placed. On failure it sets the error and returns
// null.
std::shared_ptr<DvdVolume> DvdVolume::Create(const std::string& volumeId,
                                             const std::vector<VolumeFile>& files, std::time_t now,
                                             LibraryError* error) {
    std::set<std::string> names;
    for (const auto& f : files) {
        if (f.size > kMaxIsoFileSize) {
            *error =
                MakeError(kExceptionTooBig, "File '" + f.sourcePath + "' is too big for an ISO 9660 bridge");
            return nullptr;
        }
        if (f.name.empty() || !names.insert(f.name).second) {
            *error = MakeError(kExceptionInvalidParameter, "Duplicate or empty file name '" + f.name + "'");
            return nullptr;
        }
    }
    const std::size_t n = files.size();
    std::shared_ptr<DvdVolume> volume(new DvdVolume);

    // Partition blocks: file set descriptor and its terminator, then each directory's entry and
    // identifiers, then one entry per file.
    const UdfNode root{2, 0};
    const UdfNode audio{4, 16};
    const UdfNode video{6, 17};
    const std::uint32_t rootData = 3, audioData = 5, videoData = 7;
    FidStream rootFids(rootData), audioFids(audioData), videoFids(videoData);
    // The first entry of a directory points to its parent; the root is its own parent.
    rootFids.Add(kFidDirectory | kFidParent, "", root);
    rootFids.Add(kFidDirectory, "AUDIO_TS", audio);
    rootFids.Add(kFidDirectory, "VIDEO_TS", video);
    audioFids.Add(kFidDirectory | kFidParent, "", root);
    videoFids.Add(kFidDirectory | kFidParent, "", root);
    // The video directory's size depends on the file count only, so file blocks follow it.
    std::vector<UdfNode> fileNodes(n);
    {
        // File entries come after the video directory, whose identifiers must name those entries.
        // A trial stream breaks the circle: descriptor length depends on the name, not on the
        // target. Two 12-letter ASCII names give 40 + 52 + 52 bytes, one block, so the file
        // entries are blocks 8 and 9.
        FidStream probe(videoData);
        probe.Add(kFidDirectory | kFidParent, "", root);
        for (const auto& f : files)
            probe.Add(0, f.name, root);
        const std::uint32_t firstFileEntry = videoData + probe.Blocks();
        for (std::size_t i = 0; i < n; ++i)
            fileNodes[i] = {firstFileEntry + std::uint32_t(i), 18 + i};
    }
    for (std::size_t i = 0; i < n; ++i)
        videoFids.Add(0, files[i].name, fileNodes[i]);
    const std::uint32_t udfEnd = videoData + videoFids.Blocks() + std::uint32_t(n);

    // ISO 9660 directories, after the UDF metadata.
    std::vector<IsoEntry> videoIso;
    // Sector 0 is a placeholder until the file data is placed. The size fits 32 bits because
    // larger files were rejected above.
    for (std::size_t i = 0; i < n; ++i)
        videoIso.push_back(
            {IsoFileIdentifier(files[i].name), 0, std::uint32_t(files[i].size), false, files[i].modified});
    std::vector<std::size_t> isoOrder(n);
    for (std::size_t i = 0; i < n; ++i)
        isoOrder[i] = i;
    std::sort(isoOrder.begin(), isoOrder.end(), [&](std::size_t a, std::size_t b) {
        return IsoIdentifierLess(videoIso[a].identifier, videoIso[b].identifier);
    });
    // Names that differ only in case or in replaced characters, such as "a b.vob" and "A_B.VOB",
    // pass the first check but collide here. Sorting has put equal identifiers side by side.
    for (std::size_t i = 1; i < n; ++i)
        if (videoIso[isoOrder[i]].identifier == videoIso[isoOrder[i - 1]].identifier) {
            *error = MakeError(kExceptionInvalidParameter, "File names '" + files[isoOrder[i]].name +
                                                               "' and '" + files[isoOrder[i - 1]].name +
                                                               "' are the same in ISO 9660");
            return nullptr;
        }

    // Sectors run on from the UDF metadata. With two files and one block of video identifiers,
    // udfEnd is 10, so the path tables are at 267 and 268, the directories at 269, 270 and 271,
    // and file data starts at 272.
    const std::uint32_t lPathSector = kPartitionStart + udfEnd;
    const std::uint32_t mPathSector = lPathSector + 1;
    const std::uint32_t rootIsoSector = mPathSector + 1;
    const std::uint32_t audioIsoSector = rootIsoSector + 1;
    const std::uint32_t videoIsoSector = audioIsoSector + 1;
    // The strings are built with an explicit count, since a literal "\0" would convert to an empty
    // string.
    std::vector<IsoEntry> videoRecords{{std::string(1, '\0'), videoIsoSector, 0, true, now},
                                       {std::string(1, '\1'), rootIsoSector, kSectorSize, true, now}};
    for (std::size_t i : isoOrder)
        videoRecords.push_back(videoIso[i]);
    const std::uint32_t videoIsoSectors = IsoDirectorySectors(videoRecords);
    // The directory's own size is known only after its records are counted; setting it now doesn't
    // alter any record length.
    videoRecords[0].size = videoIsoSectors * kSectorSize;
    const std::uint32_t firstFileSector = videoIsoSector + videoIsoSectors;

    // File data, contiguous in the given order.
    std::uint32_t next = firstFileSector;
    // Follows the caller's order, not the sorted ISO order. An empty file takes no sector, so its
    // start equals that of the next file.
    for (std::size_t i = 0; i < n; ++i) {
        volume->m_extents.push_back({files[i].name, next, files[i].size});
        next += SectorsFor(files[i].size);
    }
    // Copies the final sectors into the sorted records. Matching by identifier works because
    // duplicates were ruled out above.
    for (auto& e : videoRecords)
        for (std::size_t i = 0; i < n; ++i)
            if (!e.directory && e.identifier == videoIso[i].identifier)
                e.sector = volume->m_extents[i].startSector;
    // The closing anchor sits just past the file data and outside the partition, but counts
    // towards the total.
    const std::uint32_t dataEnd = next;
    const std::uint32_t lastSector = dataEnd; // closing anchor
    volume->m_totalSectors = lastSector + 1;
    const std::uint32_t partitionLength = dataEnd - kPartitionStart;

    // Covers everything before the first file. Zero filling matters, as the code below skips
    // reserved and unused fields, and the size must stay fixed because pieces will point into it.
    volume->m_metadata.assign(std::size_t(firstFileSector) * kSectorSize, 0);
    Writer w(volume->m_metadata);

    // ISO 9660 primary volume descriptor and terminator.
    const std::vector<IsoEntry> rootRecords{
        {std::string(1, '\0'), rootIsoSector, kSectorSize, true, now},
        {std::string(1, '\1'), rootIsoSector, kSectorSize, true, now},
        {"AUDIO_TS", audioIsoSector, kSectorSize, true, now},
        {"VIDEO_TS", videoIsoSector, videoIsoSectors * kSectorSize, true, now}};
    const std::vector<IsoEntry> audioRecords{{std::string(1, '\0'), audioIsoSector, kSectorSize, true, now},
                                             {std::string(1, '\1'), rootIsoSector, kSectorSize, true, now}};
    {
        std::uint8_t* p = w.Sector(kIsoPvdSector);
        p[0] = 1;
        std::memcpy(p + 1, "CD001", 5);
        p[6] = 1;
        PutPadded(p + 8, 32, "");
        PutPadded(p + 40, 32, IsoName(volumeId, false));
        PutBoth32(p + 80, volume->m_totalSectors);
        PutBoth16(p + 120, 1);
        PutBoth16(p + 124, 1);
        PutBoth16(p + 128, kSectorSize);
        PutBoth32(p + 132, 42); // root, AUDIO_TS, VIDEO_TS: 10 + 16 + 16 bytes
        Put32(p + 140, lPathSector);
        Put32Be(p + 148, mPathSector);
        PutIsoRecord(p + 156, rootRecords[0]);
        PutPadded(p + 190, 128, "");
        PutPadded(p + 318, 128, "");
        PutPadded(p + 446, 128, "");
        PutPadded(p + 574, 128, "DISCWRIGHT");
        PutPadded(p + 702, 37 * 3, "");
        PutIsoVolumeTime(p + 813, now);
        PutIsoVolumeTime(p + 830, now);
        // No expiry date is recorded.
        PutIsoVolumeTime(p + 847, 0);
        PutIsoVolumeTime(p + 864, now);
        p[881] = 1;
        std::uint8_t* t = w.Sector(kIsoPvdSector + 1);
        t[0] = 255;
        std::memcpy(t + 1, "CD001", 5);
        t[6] = 1;
    }
    // Path tables: root, then its two folders in name order.
    for (bool big : {false, true}) {
        std::uint8_t* p = w.Sector(big ? mPathSector : lPathSector);
        // Lengths are given explicitly because the root's identifier is a single zero byte, which
        // strlen would count as 0.
        const struct {
            const char* id;
            std::size_t length;
            std::uint32_t sector;
        } rows[] = {
            {"\0", 1, rootIsoSector}, {"AUDIO_TS", 8, audioIsoSector}, {"VIDEO_TS", 8, videoIsoSector}};
        // All three rows name directory 1, the root, as parent. Identifiers of odd length get a
        // pad byte, so the records take 10, 16 and 16 bytes.
        for (const auto& r : rows) {
            p[0] = std::uint8_t(r.length);
            if (big) {
                Put32Be(p + 2, r.sector);
                Put16Be(p + 6, 1);
            } else {
                Put32(p + 2, r.sector);
                Put16(p + 6, 1);
            }
            std::memcpy(p + 8, r.id, r.length);
            p += 8 + r.length + (r.length % 2);
        }
    }
    PutIsoDirectory(w, rootIsoSector, rootRecords);
    PutIsoDirectory(w, audioIsoSector, audioRecords);
    PutIsoDirectory(w, videoIsoSector, videoRecords);

    // Volume recognition sequence.
    for (std::uint32_t i = 0; i < 3; ++i) {
        std::uint8_t* p = w.Sector(kVrsSector + i);
        static const char* const ids[] = {"BEA01", "NSR02", "TEA01"};
        std::memcpy(p + 1, ids[i], 5);
        p[6] = 1;
    }

    // Main and reserve volume descriptor sequences.
    char setId[64];
    // The creation time as 16 hex digits leads the volume set id, so discs with the same volume id
    // made at different times can be told apart.
    std::snprintf(setId, sizeof setId, "%016llX", static_cast<unsigned long long>(now));
    const std::string volumeSetId = std::string(setId) + volumeId;
    for (std::uint32_t base : {kMainVdsSector, kReserveVdsSector}) {
        // Both sequences have the same contents apart from the sector in each tag and the checksum
        // that covers it. Byte 16 holds the sequence number, 0 to 4 for the five descriptors
        // before the terminator.
        std::uint8_t* p = w.Sector(base);
        Put32(p + 16, 0);
        Put32(p + 20, 0);
        PutDString(p + 24, 32, volumeId);
        Put16(p + 56, 1);
        Put16(p + 58, 1);
        Put16(p + 60, 2);
        Put16(p + 62, 2);
        Put32(p + 64, 1);
        Put32(p + 68, 1);
        PutDString(p + 72, 128, volumeSetId);
        PutCharspec(p + 200);
        PutCharspec(p + 264);
        PutUdfTime(p + 376, now);
        PutImplementationId(p + 388);
        FinishTag(p, kTagPrimaryVolume, base, 512);

        p = w.Sector(base + 1);
        Put32(p + 16, 1);
        PutUdfId(p + 20, "*UDF LV Info");
        PutCharspec(p + 52);
        PutDString(p + 116, 128, volumeId);
        PutImplementationId(p + 352);
        FinishTag(p, kTagImplementationUse, base + 1, 512);

        p = w.Sector(base + 2);
        Put32(p + 16, 2);
        Put16(p + 20, 1); // allocated
        // Partition number 0, which the partition map in the logical volume descriptor refers to.
        Put16(p + 22, 0);
        PutRegid(p + 24, "+NSR02", {});
        Put32(p + 184, 1); // read-only
        Put32(p + 188, kPartitionStart);
        Put32(p + 192, partitionLength);
        PutImplementationId(p + 196);
        FinishTag(p, kTagPartition, base + 2, 512);

        p = w.Sector(base + 3);
        Put32(p + 16, 3);
        PutCharspec(p + 20);
        PutDString(p + 84, 128, volumeId);
        Put32(p + 212, kSectorSize);
        PutDomainId(p + 216);
        Put32(p + 248, kSectorSize); // file set descriptor at block 0
        Put32(p + 252, 0);
        Put32(p + 264, 6);
        Put32(p + 268, 1);
        PutImplementationId(p + 272);
        // Two sectors: the integrity descriptor and its terminator.
        Put32(p + 432, 2 * kSectorSize);
        Put32(p + 436, kIntegritySector);
        // The only partition map: type 1, 6 bytes long, volume 1, partition 0. It ends at byte
        // 446, the length passed to FinishTag.
        p[440] = 1;
        p[441] = 6;
        Put16(p + 442, 1);
        Put16(p + 444, 0);
        FinishTag(p, kTagLogicalVolume, base + 3, 446);

        p = w.Sector(base + 4);
        Put32(p + 16, 4);
        // The count of free extents stays zero, so the descriptor ends after 24 bytes.
        FinishTag(p, kTagUnallocatedSpace, base + 4, 24);

        p = w.Sector(base + 5);
        FinishTag(p, kTagTerminating, base + 5, 512);
    }

    {
        std::uint8_t* p = w.Sector(kIntegritySector);
        PutUdfTime(p + 16, now);
        Put32(p + 28, 1);      // closed
        // Files use ids 18 to 17 + n, which makes 18 + n the first unused one.
        Put64(p + 40, 18 + n); // next unique id
        Put32(p + 72, 1);
        // Implementation data: 32 bytes of identifier, 4 each for the file and directory counts
        // and three 2-byte revisions make 46, ending at 88 + 46 = 134.
        Put32(p + 76, 46);
        Put32(p + 80, 0);
        Put32(p + 84, partitionLength);
        PutImplementationId(p + 88);
        Put32(p + 120, std::uint32_t(n));
        Put32(p + 124, 3);
        Put16(p + 128, 0x0102);
        Put16(p + 130, 0x0102);
        Put16(p + 132, 0x0102);
        FinishTag(p, kTagIntegrity, kIntegritySector, 134);
        FinishTag(w.Sector(kIntegritySector + 1), kTagTerminating, kIntegritySector + 1, 512);
    }

    // An anchor is where a UDF reader starts: it gives the length and sector of both descriptor
    // sequences. The copies differ only in their own location and checksum.
    auto putAnchor = [&](std::uint8_t* p, std::uint32_t location) {
        Put32(p + 16, kVdsLength * kSectorSize);
        Put32(p + 20, kMainVdsSector);
        Put32(p + 24, kVdsLength * kSectorSize);
        Put32(p + 28, kReserveVdsSector);
        FinishTag(p, kTagAnchor, location, 512);
    };
    putAnchor(w.Sector(kAnchorSector), kAnchorSector);

    // Inside the partition; tag locations count from its start.
    {
        std::uint8_t* p = w.Sector(kPartitionStart);
        PutUdfTime(p + 16, now);
        Put16(p + 28, 3);
        Put16(p + 30, 3);
        Put32(p + 32, 1);
        Put32(p + 36, 1);
        PutCharspec(p + 48);
        PutDString(p + 112, 128, volumeId);
        PutCharspec(p + 240);
        PutDString(p + 304, 32, volumeId);
        Put32(p + 400, kSectorSize);
        // The root directory is found through this address, so it must stay equal to the block
        // where putDirectory writes the root's entry.
        Put32(p + 404, root.feBlock);
        PutDomainId(p + 416);
        FinishTag(p, kTagFileSet, 0, 512);
        FinishTag(w.Sector(kPartitionStart + 1), kTagTerminating, 1, 512);
    }
    // Writes the identifiers and then the entry that describes them. Blocks count from the
    // partition, so both are offset by kPartitionStart to find their place in the buffer.
    auto putDirectory = [&](const UdfNode& node, std::uint16_t links, const FidStream& fids,
                            std::uint32_t data) {
        std::uint8_t* d = w.Sector(kPartitionStart + data);
        std::copy(fids.Bytes().begin(), fids.Bytes().end(), d);
        PutFileEntry(w.Sector(kPartitionStart + node.feBlock), node.feBlock, kFileTypeDirectory, links,
                     fids.Bytes().size(), data, node.uniqueId, now);
    };
    // The link count is the number of identifiers that point at a directory. Root has 3: its own
    // parent entry and those of the two subdirectories, which themselves are named once each.
    putDirectory(root, 3, rootFids, rootData);
    putDirectory(audio, 1, audioFids, audioData);
    putDirectory(video, 1, videoFids, videoData);
    for (std::size_t i = 0; i < n; ++i)
        PutFileEntry(w.Sector(kPartitionStart + fileNodes[i].feBlock), fileNodes[i].feBlock, kFileTypeRegular,
                     1, files[i].size, volume->m_extents[i].startSector - kPartitionStart,
                     fileNodes[i].uniqueId, files[i].modified);

    volume->m_trailer.assign(kSectorSize, 0);
    putAnchor(volume->m_trailer.data(), lastSector);

    // Has to come after the extents are set, since patching looks up file positions, and before
    // the pieces are listed, since they point into the patched bytes.
    if (!volume->PatchIfoFiles(files, error))
        return nullptr;

    // The stream: metadata, each file padded to its sectors, the closing anchor.
    auto& pieces = volume->m_pieces;
    pieces.push_back({Piece::Bytes, 0, volume->m_metadata.size(), volume->m_metadata.data(), 0});
    for (std::size_t i = 0; i < n; ++i) {
        // Added for every file, even patched or empty ones, so that a piece's file index matches
        // the position in this list.
        volume->m_sources.push_back(files[i].sourcePath);
        const std::uint64_t at = std::uint64_t(volume->m_extents[i].startSector) * kSectorSize;
        // Patched files are served from memory; the others are opened only when a reader reaches
        // them.
        const auto patched = volume->m_patchedIndex.find(i);
        if (patched != volume->m_patchedIndex.end())
            pieces.push_back({Piece::Bytes, at, files[i].size, volume->m_patched[patched->second].data(), 0});
        else if (files[i].size > 0)
            pieces.push_back({Piece::File, at, files[i].size, nullptr, i});
        // Fills the last sector, so the next piece starts where its extent says. With 2048-byte
        // sectors, a file of 5000 bytes takes 3 of them and gets 6144 - 5000 = 1144 zero bytes.
        const std::uint64_t padding = std::uint64_t(SectorsFor(files[i].size)) * kSectorSize - files[i].size;
        if (padding > 0)
            pieces.push_back({Piece::Zero, at + files[i].size, padding, nullptr, 0});
    }
    pieces.push_back(
        {Piece::Bytes, std::uint64_t(lastSector) * kSectorSize, kSectorSize, volume->m_trailer.data(), 0});
    return volume;
}

// Loads each matching IFO file whole, lets PatchIfo rewrite it for the final layout and keeps the
// result for the life of the volume. Later changes to those source files don't reach the image.
bool DvdVolume::PatchIfoFiles(const std::vector<VolumeFile>& files, LibraryError* error) {
    // IFO files are small by nature; anything larger is not one and is left alone.
    constexpr std::uint64_t kLargestIfo = 16u << 20;
    // Looks up by exact name among the placed files and gives the absolute start sector with the
    // size in sectors, or nothing when the name isn't on the disc.
    const FindPlacedFile find = [&](const std::string& name) -> std::optional<PlacedFile> {
        for (const auto& e : m_extents)
            if (e.name == name)
                return PlacedFile{e.startSector, SectorsFor(e.size)};
        return std::nullopt;
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!IsPatchedIfoName(files[i].name) || files[i].size > kLargestIfo)
            continue;
        std::vector<std::uint8_t> bytes(files[i].size);
        // Cleared so that a file ending early, which sets no errno, is reported as EIO and not
        // with a stale code.
        errno = 0;
        halvoran::UniqueFd fd = halvoran::UniqueFd::open(files[i].sourcePath, O_RDONLY);
        std::size_t done = 0;
        while (fd && done < bytes.size()) {
            const ssize_t n = ::pread(fd.get(), bytes.data() + done, bytes.size() - done, off_t(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += std::size_t(n);
        }
        if (!fd || done != bytes.size()) {
            *error = MakeSystemError(errno ? errno : EIO, "Can't read file '" + files[i].sourcePath + "'");
            return false;
        }
        PatchIfo(files[i].name, bytes, find);
        // The index is taken before the push, so it names the element about to be added.
        m_patchedIndex[i] = m_patched.size();
        m_patched.push_back(std::move(bytes));
    }
    return true;
}

// Opens no source file, so errors there show up in Read. Each reader keeps its own position, and
// the volume must be owned by a shared_ptr, as Create arranges.
std::unique_ptr<ImageReader> DvdVolume::OpenReader(LibraryError*) const {
    return std::make_unique<VolumeReader>(shared_from_this());
}

} // namespace discwright
