/*
 * Runs a private PulseAudio server with a null sink, so that sound can be played without a device.
 * Starting it creates a temporary folder for the server's home, state, log and socket, launches
 * the server, waits until the socket accepts, and only then points this process's clients at it
 * through environment variables. The folder has to outlive the server, which is therefore stopped
 * before the folder is deleted. Another entry point aims the clients at a socket name with no
 * server instead.
 */
#include "support/SoundServer.h"

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

namespace rendorix::test {

namespace {

// Clients never start a server of their own, whatever the user's configuration says.
void writeClientConfig(const std::filesystem::path& folder) {
    std::ofstream(folder / "client.conf") << "autospawn = no\n";
    setenv("PULSE_CLIENTCONFIG", (folder / "client.conf").c_str(), 1);
}

// A trial connection, closed at once: the socket file alone wouldn't prove that the server is
// listening yet.
bool accepts(const std::filesystem::path& socketPath) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and the last byte is never written, so the path stays terminated.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

std::filesystem::path makeFolder() {
    // mkdtemp fills in the X's inside `pattern` itself, so the string has to be writable.
    std::string pattern = (std::filesystem::temp_directory_path() / "rendorix-sound-XXXXXX").string();
    return mkdtemp(pattern.data()); // mode 0700
}

} // namespace

bool SoundServer::start() {
    m_folder = makeFolder();
    if (m_folder.empty())
        return false;
    const std::string folder = m_folder.string();
    ChildProcess::Options options;
    // These settings reach only the child and keep it away from the user's own PulseAudio files.
    options.environment = {{"HOME", folder},
                           {"XDG_RUNTIME_DIR", folder},
                           {"XDG_CONFIG_HOME", folder},
                           {"PULSE_RUNTIME_PATH", folder},
                           {"PULSE_STATE_PATH", folder}};
    options.outputFile = m_folder / "server.log";
    // -n: none of the default script's modules, so no real device is probed.
    const std::vector<std::string> argv = {
        "pulseaudio",
        "-n",
        "--daemonize=no",
        "--exit-idle-time=-1",
        "--use-pid-file=no",
        "--system=no",
        "--log-target=stderr",
        std::string("--load=module-null-sink sink_name=") + kSink,
        "--load=module-native-protocol-unix auth-anonymous=1 socket=" + (m_folder / "native").string(),
    };
    if (!m_server.start(argv, options))
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!accepts(m_folder / "native")) {
        // A server that has already exited ends the wait early; otherwise it is tried every 20 ms
        // for up to 10 s.
        if (!m_server.running() || std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Set last, so a failed start leaves this process's environment as it was.
    setenv("PULSE_SERVER", address().c_str(), 1);
    writeClientConfig(m_folder);
    return true;
}

SoundServer::~SoundServer() {
    m_server.stop();
    if (!m_folder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
}

// Connecting fails because nothing here creates the socket, and the client configuration stops
// libpulse from launching a server to fill the gap.
void SoundServer::pointAtNothing(const std::filesystem::path& folder) {
    setenv("PULSE_SERVER", ("unix:" + (folder / "no-server").string()).c_str(), 1);
    writeClientConfig(folder);
}

} // namespace rendorix::test

// The sound stack keeps allocations for the process's life: glib's start-up, and libpulse's
// operations that GStreamer's pulse sink and Qt's device list never free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0.so\nleak:libpulse.so\nleak:libgstpulseaudio.so\n";
}
