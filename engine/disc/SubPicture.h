// One DVD sub-picture unit (SPU) made in the process: a picture of 2-bit pixels run-length coded
// field by field, and its display control sequence (colours, contrasts, area, start and stop).
// What a disc's sub-picture stream carries in its private-stream packets, before it is cut into
// them; the same unit serves button highlights and subtitles.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace rendorix {

struct SubPictureImage {
    // The picture's place on the frame; its right and bottom edges are x + width - 1 and
    // y + height - 1, at most 719 and 575.
    int32_t x = 0, y = 0, width = 0, height = 0;
    // width x height values 0..3, rows from the top.
    std::vector<uint8_t> pixels;
    // For each pixel value 0..3: its entry (0..15) in the title's 16-colour palette, and its
    // contrast from 0 (transparent) to 15 (opaque).
    std::array<uint8_t, 4> colour{};
    std::array<uint8_t, 4> contrast{};
    // Shown whether or not the viewer turned sub-pictures on (menus and buttons).
    bool forced = false;
    // How long it shows, in 90 kHz ticks (to the nearest 1024, at most about 12 minutes); 0 until
    // the next sub-picture replaces it.
    uint32_t duration = 0;
};

constexpr size_t kLargestSubPicture = 53220; // bytes a player's sub-picture buffer holds

// The unit's bytes, or none (with the reason in `why`) when the image is not one a player can
// show: outside the frame, values above 3, entries above 15, a line of more than 1440 bits or
// more bytes than a player holds. Its codes are the ones spumux chooses for the same pixels.
std::vector<uint8_t> EncodeSubPicture(const SubPictureImage& image, std::string& why);

} // namespace rendorix
