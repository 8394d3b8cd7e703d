/*
 * Drives one AudioUtil through a whole join: it appends the inputs in order, adds the optional
 * fades to the first and last file, and renders. The fades come after the files because their
 * positions are taken from spans that are known only once every file is measured.
 */
#include "sonavex/AudioJoin.h"

#include "AudioUtil.h"
#include "MediaSource.h"
#include "sonavex/SonavexLog.h"

namespace sonavex {

RenderResult joinFiles(const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& outWav,
                       uint32_t sampleRate, const JoinFades& fades, const ProgressFn& progress,
                       std::stop_token cancel, int64_t* lengthMs) {
    if (inputs.empty()) {
        SVX_FAILED("joinFiles: no music files to join");
        return RenderResult::Failed;
    }
    AudioUtil audioUtil;
    for (const auto& input : inputs) {
        // The zeros take the whole file, and without a begin position it is appended to the
        // timeline.
        if (!audioUtil.addFile(input, 0, 0)) {
            std::string step = "AddFileToAudioUtil(lpAudioUtil, \"" + input.string() + "\")";
            SVX_FAILED(step.c_str());
            return RenderResult::Failed;
        }
    }
    // Set before the fades and the render, so the host has the length even if one of those fails
    // or is cancelled.
    if (lengthMs)
        *lengthMs = audioUtil.totalLength() / kUnitsPerMs;
    const int last = audioUtil.fileCount() - 1;
    if (fades.fadeInMs > 0 && last >= 0) {
        int64_t start = audioUtil.fileSpan(0).start / kUnitsPerMs;
        if (!audioUtil.fade(0, start, start + fades.fadeInMs, true))
            return RenderResult::Failed;
    }
    if (fades.fadeOutMs > 0 && last >= 0) {
        // For a file ending at 10000.5 ms, a 3000 ms fade asks for 7000 to 10001 and is clipped to
        // the true end.
        int64_t stop = audioUtil.fileSpan(last).stop / kUnitsPerMs;
        // The ramp's end is clipped to the file's exact end, past the truncated milliseconds.
        if (!audioUtil.fade(last, stop - fades.fadeOutMs, stop + 1, false))
            return RenderResult::Failed;
    }
    return audioUtil.render(outWav, sampleRate, progress, cancel);
}

std::optional<int64_t> audioFileLengthMs(const std::filesystem::path& file) {
    const auto units = measureAudioLength(file);
    if (!units)
        return std::nullopt;
    return *units / kUnitsPerMs;
}

} // namespace sonavex
