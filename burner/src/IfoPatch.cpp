/*
 * Rewrites the sector addresses in the header of a DVD-Video information file and, for the
 * manager, in its title table. PatchIfo checks length and signature, then hands the bytes to
 * PatchManager or PatchTitleSet. Both ask the caller's lookup where the files lie and store each
 * position relative to the start of the matching IFO. A BUP is measured from the IFO's start too,
 * so equal copies stay equal.
 */
#include "IfoPatch.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace discwright {
namespace {

// The caller must make sure at + 3 is inside b; the header offsets are covered by PatchIfo's
// minimum of 2048 bytes.
std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 |
           b[at + 3];
}
std::uint16_t Get16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint16_t(b[at] << 8 | b[at + 1]);
}
void Set32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
}

// IFO header fields (sector numbers, big-endian).
constexpr std::size_t kLastSector = 0x0C;
constexpr std::size_t kMenuVobs = 0xC0;
constexpr std::size_t kTitleVobs = 0xC4;        // in a title set
constexpr std::size_t kTitleSearchTable = 0xC4; // in the manager
constexpr std::size_t kSector = 2048;

std::string TitleSetName(int n, const char* suffix) {
    // Even a three-digit number fits: VTS_255_0.IFO is 13 characters plus the terminator.
    char name[16];
    std::snprintf(name, sizeof name, "VTS_%02d_%s", n, suffix);
    return name;
}

void PatchManager(std::vector<std::uint8_t>& b, const FindPlacedFile& find) {
    const auto ifo = find("VIDEO_TS.IFO");
    if (!ifo)
        return;
    const std::uint32_t base = ifo->startSector;
    std::uint32_t last = base + ifo->sectors - 1;
    const auto menu = find("VIDEO_TS.VOB");
    // A field that is zero stays zero, and an empty VOB changes nothing.
    if (menu && menu->sectors > 0 && Get32(b, kMenuVobs) != 0)
        Set32(b, kMenuVobs, menu->startSector - base);
    if (menu && menu->sectors > 0)
        last = std::max(last, menu->startSector + menu->sectors - 1);
    if (const auto bup = find("VIDEO_TS.BUP"))
        last = std::max(last, bup->startSector + bup->sectors - 1);
    Set32(b, kLastSector, last - base);

    const std::size_t table = std::size_t(Get32(b, kTitleSearchTable)) * kSector;
    if (table == 0 || table + 8 > b.size())
        return;
    const std::uint16_t titles = Get16(b, table);
    for (std::size_t t = 0; t < titles; ++t) {
        // The table has an 8-byte header and 12-byte entries. With the table at sector 1, entry t
        // = 2 starts at 2048 + 8 + 24 = 2080, its title set number is at 2086 and its address at
        // 2088.
        const std::size_t entry = table + 8 + 12 * t;
        if (entry + 12 > b.size())
            return;
        const int titleSet = b[entry + 6];
        if (const auto vts = find(TitleSetName(titleSet, "0.IFO")))
            Set32(b, entry + 8, vts->startSector - base);
    }
}

void PatchTitleSet(int n, std::vector<std::uint8_t>& b, const FindPlacedFile& find) {
    const auto ifo = find(TitleSetName(n, "0.IFO"));
    if (!ifo)
        return;
    const std::uint32_t base = ifo->startSector;
    std::uint32_t last = base + ifo->sectors - 1;
    const auto menu = find(TitleSetName(n, "0.VOB"));
    if (menu && menu->sectors > 0 && Get32(b, kMenuVobs) != 0)
        Set32(b, kMenuVobs, menu->startSector - base);
    const auto titles = find(TitleSetName(n, "1.VOB"));
    if (titles && titles->sectors > 0 && Get32(b, kTitleVobs) != 0)
        Set32(b, kTitleVobs, titles->startSector - base);
    for (int part = 0; part <= 9; ++part)
        if (const auto vob = find(TitleSetName(n, (std::to_string(part) + ".VOB").c_str()));
            vob && vob->sectors > 0)
            last = std::max(last, vob->startSector + vob->sectors - 1);
    if (const auto bup = find(TitleSetName(n, "0.BUP")))
        last = std::max(last, bup->startSector + bup->sectors - 1);
    // With the IFO at sector 1000, the first title VOB at 1020 and a 10-sector BUP at 3000 as the
    // last file, the title field becomes 20 and this one 3009 - 1000 = 2009.
    Set32(b, kLastSector, last - base);
}

} // namespace

bool IsPatchedIfoName(const std::string& name) {
    if (name == "VIDEO_TS.IFO" || name == "VIDEO_TS.BUP")
        return true;
    return name.size() == 12 && name.starts_with("VTS_") &&
           std::isdigit(static_cast<unsigned char>(name[4])) &&
           std::isdigit(static_cast<unsigned char>(name[5])) &&
           (name.substr(6) == "_0.IFO" || name.substr(6) == "_0.BUP");
}

void PatchIfo(const std::string& name, std::vector<std::uint8_t>& bytes, const FindPlacedFile& find) {
    // The name should already have passed IsPatchedIfoName, as its digits are read below without a
    // check: VTS_07_0.IFO gives 7.
    if (bytes.size() < kSector)
        return;
    if (name.starts_with("VIDEO_TS") && std::memcmp(bytes.data(), "DVDVIDEO-VMG", 12) == 0)
        PatchManager(bytes, find);
    else if (name.starts_with("VTS_") && std::memcmp(bytes.data(), "DVDVIDEO-VTS", 12) == 0)
        PatchTitleSet((name[4] - '0') * 10 + (name[5] - '0'), bytes, find);
}

} // namespace discwright
