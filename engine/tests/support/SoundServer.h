// A private PulseAudio server with one null sink, for tests that play sound on machines without
// a sound card. It runs in a temporary folder of its own (runtime, home and configuration), so
// no user's or system's server is touched and nothing is autospawned; this process's clients
// are pointed at it through PULSE_SERVER. It ends with the object.
#pragma once

#include "base/ChildProcess.h"

#include <filesystem>
#include <string>

namespace rendorix::test {

class SoundServer {
public:
    // Starts the server and points this process at it. Waits until it accepts clients.
    bool start();
    ~SoundServer();

    std::string address() const { return "unix:" + (m_folder / "native").string(); }
    static constexpr const char* kSink = "preview";

    // Points this process at a server that does not exist: a machine without sound.
    static void pointAtNothing(const std::filesystem::path& folder);

private:
    std::filesystem::path m_folder;
    ChildProcess m_server;
};

} // namespace rendorix::test
