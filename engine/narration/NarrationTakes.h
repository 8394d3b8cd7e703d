// Narration while the show is rehearsed full screen. The speaker's voice is recorded in one
// stream for the whole session; when the session is kept, the stream is cut into one take per
// build shown ("record<id>-<slide>-<build>.wav"), which becomes the build's sound: heard from the
// build's start in automatic play and in its clip in manual play. The narration replaces the
// presentation's music. Each take starts at the moment its build appeared, on the clock the
// sound's deliveries are timed against, not when its sound arrived, so voice and pictures stay
// together however late the sound server delivers; it lasts as long as the build plays. A session
// not kept leaves nothing.
#pragma once

#include "rendorix/Records.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace rendorix {

class NarrationTakes {
public:
    static std::filesystem::path takeFile(const TPowerPoint& ppt, int32_t slide, int32_t build);

    // The build now on the screen; the recording starts with the session's first build. False
    // when it could not start (the session goes on without a voice).
    bool begin(const TPowerPoint& ppt, int32_t slide, int32_t build);
    // The recording ends (the session closes).
    void end();

    // After the rehearsed timings were kept: the takes of the builds shown and rehearsed become
    // their sounds, and the presentation's music is cleared. False when a file cannot be written.
    bool keep(TPowerPoint& ppt);
    // Removes what this session recorded.
    void discard();

    bool empty() const { return m_shown.empty(); }

private:
    std::filesystem::path m_stream;
    int32_t m_streamMs = -1; // written by the recorder at the stop
    bool m_running = false;
    struct Shown {
        int32_t slide, build;
        int64_t atUs; // steady clock
    };
    std::vector<Shown> m_shown; // in the order shown
    int64_t m_streamStartUs = -1;
};

} // namespace rendorix
