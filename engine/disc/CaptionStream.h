// Captions on a disc: each cue drawn as a DVD sub-picture, and the pictures multiplexed into a
// clip as a subtitle stream of their own, which a player shows only when the viewer picks it.
#pragma once

#include "encode/Captions.h"

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace rendorix {

// A cue's picture for a frame `width` x `height` (a disc's 720 x 576 or 720 x 480) that a set
// shows at 4:3 or, `wide`, 16:9: transparent, its lines centred at the bottom of the title-safe
// area in letters a 24-point line high (smaller only when a line would not fit across), white
// with a dark outline two frame lines thick, and no other colour: a sub-picture has four.
// Right-to-left and Chinese or Japanese lines are laid out as the menus lay them out.
QImage DrawCaptionPicture(std::u16string_view text, int32_t width, int32_t height, bool wide);

// A picture of the stream, from `start` to `end` (90 kHz ticks from the clip's start; no end:
// until the next picture, or on a still for as long as it holds).
struct TimedPicture {
    int64_t start = 0;
    std::optional<int64_t> end;
    QImage picture;
};

// The pictures as sub-picture stream `stream` (0 to 31) of the multiplexed clip `clip`, which
// keeps its name; not forced, so a player shows them only once its subtitles are switched on.
// False, logged, when the stream cannot be added (the clip is then as it was).
bool AddSubtitleStream(const JobSettings& job, const std::filesystem::path& clip, int32_t stream,
                       const std::vector<TimedPicture>& pictures);

// The cues (frames of the clip) drawn and added to `clip` as stream `stream`. The last cue lasts
// past the clip's end when `holdLast` (a build's still waits for the viewer).
bool AddCaptionStream(const JobSettings& job, const std::filesystem::path& clip, int32_t stream,
                      const std::vector<captions::Cue>& cues, bool holdLast);

} // namespace rendorix
