/*
 * Works out the order of a DVD folder's files on the disc. Each path is first reduced to an
 * upper-cased name and extension, and a bubble sort over indexes then compares those, so the
 * caller's list is not moved. The comparison relies on that upper-casing.
 */
#include "DvdFileOrder.h"

#include <utility>

namespace discwright {
namespace {

// Known kinds rank 1 to 5. Others rank by their first character plus 6, so "TXT" gives 90 and no
// extension gives 6.
int ExtensionRank(const std::string& extension) {
    static const char* const known[] = {"IFO", "INF", "VOB", "AOB", "BUP"};
    for (int i = 0; i < 5; ++i)
        if (extension == known[i])
            return i + 1;
    const signed char first = extension.empty() ? 0 : static_cast<signed char>(extension[0]);
    return first + 6;
}

// Whether `a`, now right after `b`, belongs before it.
bool MovesBefore(const DvdFileInfo& a, const DvdFileInfo& b) {
    const bool videoA = a.name.starts_with("VIDEO_TS"), videoB = b.name.starts_with("VIDEO_TS");
    if (videoA != videoB)
        return videoA;
    // Applies within each group, so VIDEO_TS.BUP still precedes VTS_01_0.IFO, while VTS_01_0.BUP
    // follows VTS_02_1.VOB.
    const bool backupA = a.extension.starts_with("BUP"), backupB = b.extension.starts_with("BUP");
    if (backupA != backupB)
        return backupB;
    for (std::size_t i = 0;; ++i) {
        const signed char ca = i < a.name.size() ? static_cast<signed char>(a.name[i]) : 0;
        const signed char cb = i < b.name.size() ? static_cast<signed char>(b.name[i]) : 0;
        if (ca != cb)
            return ca < cb;
        if (ca == 0)
            return false;
        // Both names match up to this dot, so the kind decides. Equal ranks give false, which also
        // lets the sort finish.
        if (ca == '.')
            return ExtensionRank(a.extension) < ExtensionRank(b.extension);
    }
}

} // namespace

// "/dvd/vts_01_1.vob" gives the name "VTS_01_1.VOB" and the extension "VOB". Only ASCII letters
// change, whatever the locale.
DvdFileInfo MakeDvdFileInfo(const std::string& path) {
    DvdFileInfo info;
    info.path = path;
    const auto slash = path.find_last_of('/');
    info.name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (char& c : info.name)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    const auto dot = info.name.find('.');
    if (dot != std::string::npos)
        info.extension = info.name.substr(dot + 1);
    return info;
}

std::vector<std::size_t> DvdLayoutOrder(const std::vector<DvdFileInfo>& files) {
    std::vector<std::size_t> order(files.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // A bubble sort is stable, which keeps equal names in the order they were added.
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (std::size_t j = 1; j < order.size(); ++j)
            if (MovesBefore(files[order[j]], files[order[j - 1]])) {
                std::swap(order[j], order[j - 1]);
                swapped = true;
            }
    }
    return order;
}

} // namespace discwright
