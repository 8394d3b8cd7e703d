// A clip's file extension names its stage, and every stage rewrites the next-to-last character
// of the name in place: ".m0v" the bare video stream, ".m1v" the program stream with sound,
// ".m2v" the program stream with its sub-pictures. A stage deletes its input once it has
// succeeded, so only the latest stage's file exists and the record names it.
#pragma once

#include "rendorix/Records.h"

#include <filesystem>
#include <functional>
#include <optional>

namespace rendorix {

enum class ClipStage : char { Video = '0', Muxed = '1', SubPicture = '2' };

// The stage a clip name is at; none for a name that is not a clip's.
std::optional<ClipStage> clipStageOf(const std::filesystem::path& clip);
// The clip's name at `stage`; none for a name that is not a clip's.
std::optional<std::filesystem::path> clipStageName(const std::filesystem::path& clip, ClipStage stage);

// Runs one stage on the clip `name` holds: `make(input, output)` writes the later stage's
// file. On success the input is deleted and `name` holds the output's name. On failure the
// input and the name stay as they were and a partial output is removed.
bool runClipStage(
    RText& name, ClipStage stage,
    const std::function<bool(const std::filesystem::path& input, const std::filesystem::path& output)>& make);

} // namespace rendorix
