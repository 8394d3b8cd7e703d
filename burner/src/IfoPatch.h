// Sector addresses inside DVD-Video IFO files, made to agree with where the image puts the files.
//
// The authoring tool writes each title set's start and the offsets of its VOB files assuming
// the usual disc layout (per title set: IFO, VOBs, BUP, with padding). The image keeps its own
// file order, with all backups last, so hardware players, which locate title sets by these
// sectors rather than by name, need the addresses rewritten. File names do not change.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace discwright {

struct PlacedFile {
    std::uint32_t startSector = 0;
    std::uint32_t sectors = 0;
};
// Where a file of VIDEO_TS lies in the image, by its stored name.
using FindPlacedFile = std::function<std::optional<PlacedFile>(const std::string& name)>;

// Whether a stored name is one whose addresses are rewritten (VIDEO_TS.IFO/BUP, VTS_nn_0.IFO/BUP).
bool IsPatchedIfoName(const std::string& name);

// Rewrites the addresses of one IFO or BUP file (`name`) in place. A file that is not a
// DVD-Video IFO, or is too short for its own tables, is left as it is.
void PatchIfo(const std::string& name, std::vector<std::uint8_t>& bytes, const FindPlacedFile& find);

} // namespace discwright
