// The joiner for C++ hosts: one call that joins music files into one WAV file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

namespace sonavex {

enum class RenderResult { Done, Canceled, Failed };

// Called with the share of the timeline rendered so far (0 to 100), a few times a second and
// once with 100 at the end; answering false cancels the render.
using ProgressFn = std::function<bool(int percent)>;

struct JoinFades {
    int64_t fadeInMs = 0;  // the first file rises from silence over this long; 0 for none
    int64_t fadeOutMs = 0; // the last file falls to silence over its final this long; 0 for none
};

// Joins the files one after another into a WAV file of 16-bit stereo PCM at sampleRate. The
// output appears only when the join is complete; failures are logged. lengthMs receives the
// length of the joined timeline once every file is measured.
RenderResult joinFiles(const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& outWav,
                       uint32_t sampleRate, const JoinFades& fades = {}, const ProgressFn& progress = {},
                       std::stop_token cancel = {}, int64_t* lengthMs = nullptr);

// The length of a media file's first audio stream in milliseconds; nothing for a file that is
// not media or has no sound (the reason is logged).
std::optional<int64_t> audioFileLengthMs(const std::filesystem::path& file);

} // namespace sonavex
