// A clip's button sub-picture multiplexed in the process, as spumux does it for the engine's control
// tree (one forced sub-picture made of a highlight and a select picture, its buttons, stream 0), to
// the byte: the same colour groups, palette, neighbours, run-length codes, dvdauthor's private
// button packet and packet timing, so dvdauthor authors the same disc. What it does not model
// (a program stream it does not expect, buttons that need more than one colour group among many)
// it declines with the reason, and the caller runs spumux instead.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace rendorix {

struct SpuButtonBox {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0; // as the control tree writes them: x1 and y1 past the edge
};

struct ButtonSubPictureJob {
    // The top left part of the overlays that holds the buttons (even sizes), rows `stride` words
    // apart, words 0xAARRGGBB as the overlay pictures hold them.
    const uint32_t* highlight = nullptr;
    const uint32_t* select = nullptr;
    int32_t width = 0, height = 0, stride = 0;
    std::vector<SpuButtonBox> buttons;
    // The start in 90 kHz ticks after the clip's first picture.
    uint32_t startTicks = 0;
};

// The sub-picture's start as spumux reads it back from the control file's text, in ticks.
uint32_t SpumuxStartTicks(uint32_t ticks);

// Writes `in` (a multiplexed clip) with the sub-picture to `out`. False, with `why` and nothing
// left at `out`, when it declines or fails.
bool MuxButtonSubPicture(const std::filesystem::path& in, const std::filesystem::path& out,
                         const ButtonSubPictureJob& job, std::string& why);

} // namespace rendorix
