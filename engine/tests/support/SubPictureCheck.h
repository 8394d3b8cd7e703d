// Reading a clip's DVD sub-picture back with dvdauthor's spuunmux, for the tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace rendorix::test {

struct SpuButton {
    int name = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct SubPicture {
    std::string error; // empty when spuunmux read the clip
    int count = 0;     // sub-pictures found
    std::string start; // of the first
    bool forced = false;
    std::vector<SpuButton> buttons; // of the first, in stream order
};

// Extracts the sub-picture stream of a program stream into `scratch` and reads its description.
SubPicture readSubPicture(const std::filesystem::path& clip, const std::filesystem::path& scratch);

} // namespace rendorix::test
