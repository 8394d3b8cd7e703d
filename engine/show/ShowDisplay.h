// The private display the slide show runs on: an Xvfb server of our own, readable only with a
// cookie nobody else has, and one soffice on it with its own profile and UNO pipe. Nothing the
// user runs is touched, and both programs end with this object.
#pragma once

#include "base/ChildProcess.h"

#include <chrono>
#include <filesystem>
#include <string>

namespace rendorix {

class ShowDisplay {
public:
    ShowDisplay() = default;
    ~ShowDisplay() { stop(); }
    ShowDisplay(const ShowDisplay&) = delete;
    ShowDisplay& operator=(const ShowDisplay&) = delete;

    // Starts (or restarts after a crash) Xvfb at width x height and soffice on it. `folder` holds
    // the cookie file and the soffice profile. False with a log line when either cannot start.
    bool ensureRunning(const std::filesystem::path& folder, int width, int height);
    // True while both programs run.
    bool alive();
    void stop();
    // Ends soffice only (after a hung call); Xvfb stays.
    void killOffice();
    // Ends soffice and starts it again with a new, empty profile (one that never opened its
    // pipe). False with a log line when it cannot start.
    bool restartOfficeAfresh();
    // For tests: the next soffice started prints its version and ends, as an office that
    // never comes up.
    void breakNextOfficeStartForTesting() { m_breakNextStart = true; }
    // The last lines soffice wrote on its standard output and error.
    std::string officeOutputTail(size_t maxBytes = 2000) const;
    // Waits up to `timeout` for soffice to end by itself; true once it has.
    bool officeEnded(std::chrono::milliseconds timeout);

    std::string displayName() const { return m_display; } // ":N"
    std::filesystem::path authFile() const { return m_authFile; }
    std::string pipeName() const { return m_pipe; } // the UNO pipe soffice accepts on
    int width() const { return m_width; }
    int height() const { return m_height; }
    pid_t officePid() const { return m_office.pid(); }
    pid_t serverPid() const { return m_server.pid(); }

private:
    bool startServer(int width, int height);
    bool startOffice();
    std::filesystem::path profileFolder() const;

    ChildProcess m_server;
    ChildProcess m_office;
    std::filesystem::path m_folder;
    std::filesystem::path m_authFile;
    std::string m_display;
    std::string m_pipe;
    int m_width = 0;
    int m_height = 0;
    int m_profileGeneration = 0;
    bool m_breakNextStart = false;
};

// Looks for the display program at initialisation; tells the user once when it is missing.
bool InitDirectDraw();

// Writes an X authority file with one cookie that fits every display. Mode 0600.
bool writeXAuthority(const std::filesystem::path& file, const unsigned char (&cookie)[16]);

} // namespace rendorix
