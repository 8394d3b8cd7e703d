// Narration while the show is rehearsed full screen: each build's speech goes into a file of its
// own while the build is on the screen. When the speaker keeps the session, each rehearsed
// build gets its take as its sound (manual play), and the takes laid end to end at the builds'
// new times become the presentation's music (automatic play), so voice and pictures stay
// together in both. Takes of a session that is not kept are removed.
#pragma once

#include "rendorix/Records.h"

#include <cstdint>
#include <deque>
#include <filesystem>

namespace rendorix {

class NarrationTakes {
public:
    // "record<id>-<slide>-<build>.wav" in the working folder (slide and build from 1).
    static std::filesystem::path takeFile(const TPowerPoint& ppt, int32_t slide, int32_t build);
    // "record<id>.wav": the whole presentation's narration.
    static std::filesystem::path presentationFile(const TPowerPoint& ppt);

    // Records the build now on the screen; a take already running ends first. False when the
    // recording did not start (the session goes on without this build's voice).
    bool begin(const TPowerPoint& ppt, int32_t slide, int32_t build);
    // The running take ends (the build was left).
    void end();

    // After the rehearsed timings were kept: the takes of builds that kept their times become
    // their sounds and the presentation's music. False when the music file cannot be written.
    bool keep(TPowerPoint& ppt);
    // Removes every take of this session.
    void discard();

    bool empty() const { return m_takes.empty(); }

private:
    struct Take {
        int32_t slide, build;
        std::filesystem::path file;
        int32_t ms = -1; // written by the recorder at the stop
    };
    std::deque<Take> m_takes; // stable addresses: the recorder writes the running take's length
    bool m_running = false;
};

} // namespace rendorix
