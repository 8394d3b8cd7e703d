// The movies and sounds of a presentation's slides in its clips: in automatic play (and the MPEG
// file) a movie plays in place after its slide's first build and a build's sound from the
// build's start, and their sounds have to be laid into the presentation's one sound track at
// that time, over the music or the silence; in manual play a movie is a clip of its own after
// that build, with the build's buttons.
#pragma once

#include "encode/Avi2Mpeg.h"
#include "rendorix/Records.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace rendorix {

// The movie of slide `s` (0-based) when it can be converted; otherwise none, with the reason
// logged ("The video of slide N is left out").
std::optional<MovieProbe> slideMovie(const JobSettings& job, int32_t s, const TSlide& slide);

// Movie and build sounds at their places in automatic play, in frames from the start.
class TrackSounds {
public:
    void add(int32_t startFrame, std::filesystem::path wav) {
        m_sounds.push_back({startFrame, std::move(wav)});
    }
    // Every sound started before `frame` ends there.
    void stopAt(int32_t frame) { m_stops.push_back(frame); }
    bool empty() const { return m_sounds.empty(); }

    // A 16-bit stereo 48 kHz WAV of llMs milliseconds: `base` (a WAV of the same form, the
    // music; none: silence) with every sound added at its place.
    bool mix(const std::optional<std::filesystem::path>& base, int64_t llMs, double fDelay,
             const std::filesystem::path& out) const;

private:
    struct Sound {
        int32_t startFrame;
        std::filesystem::path wav;
    };
    std::vector<Sound> m_sounds;
    std::vector<int32_t> m_stops;
};

} // namespace rendorix
