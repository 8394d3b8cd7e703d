// One joiner instance: a timeline of file spans with volume ramps, rendered into a WAV file.
#pragma once

#include "sonavex/AudioJoin.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace sonavex {

class AudioUtil {
public:
    static constexpr int kMaxFiles = 256;
    static constexpr uint32_t kMinSampleRate = 8000, kMaxSampleRate = 384000;

    struct Span {
        int64_t start = 0, stop = 0; // on the timeline, 100-ns units
    };

    // Places the part [startMs, stopMs) of the file (stopMs 0: to its end) on the timeline at
    // begin (100-ns units), or after everything so far when begin is not given. Logs on failure.
    bool addFile(const std::filesystem::path& file, int64_t startMs, int64_t stopMs,
                 std::optional<int64_t> begin = std::nullopt);
    // A volume ramp on one file between two timeline positions, clipped to the file's span.
    bool fade(int index, int64_t beginMs, int64_t endMs, bool fadeIn);
    // A fade-in from the timeline's start to fadeInEndMs and a fade-out from fadeOutStartMs to
    // the file's end, each on the last file and each skipped when 0.
    bool fadeLastFile(int64_t fadeInEndMs, int64_t fadeOutStartMs);

    RenderResult render(const std::filesystem::path& outFile, uint32_t sampleRate, const ProgressFn& progress,
                        std::stop_token cancel = {}) const;

    int fileCount() const { return m_FileCount; }
    bool validIndex(int index) const { return index >= 0 && index < m_FileCount; }
    int64_t fileLength(int index) const { return m_FileAudioLength[size_t(index)]; }
    Span fileSpan(int index) const { return m_FileTiimeline[size_t(index)]; }
    int64_t totalLength() const { return m_TotalAudioLength; }

private:
    bool addRamp(int index, int64_t llBegin, int64_t llEnd, bool fadeIn);

    struct Ramp {
        int64_t begin = 0, end = 0; // timeline, 100-ns units
        bool fadeIn = false;
    };
    struct Source {
        std::filesystem::path file;
        int64_t mediaStart = 0; // where in the file the span starts, 100-ns units
        std::vector<Ramp> ramps;
    };

    int m_FileCount = 0;
    std::array<Span, kMaxFiles> m_FileTiimeline{};
    std::array<int64_t, kMaxFiles> m_FileAudioLength{};
    int64_t m_TotalAudioLength = 0;
    std::vector<Source> m_FileSource;
};

} // namespace sonavex
