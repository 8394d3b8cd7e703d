// The order in which a DVD-Video folder's files are laid out on the disc.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace discwright {

struct DvdFileInfo {
    std::string path;
    std::string name;      // the part after the last '/', upper-cased
    std::string extension; // after the first dot of the name, or empty
};

DvdFileInfo MakeDvdFileInfo(const std::string& path);

// Indexes into `files` in layout order: VIDEO_TS files first, backup files last, then by name
// and by kind of extension. Equal files keep their order.
std::vector<std::size_t> DvdLayoutOrder(const std::vector<DvdFileInfo>& files);

} // namespace discwright
