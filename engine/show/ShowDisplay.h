// The private display the slide show runs on: an Xvfb server of our own, readable only with a
// cookie nobody else has, and one soffice on it with its own profile and UNO pipe. Nothing the
// user runs is touched, and both programs end with this object.
#pragma once

#include "base/ChildProcess.h"
#include "halvoran/UniqueFd.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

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
    // For tests: the next `starts` soffice started print their version and end, as offices that
    // never come up.
    void breakOfficeStartsForTesting(int starts) { m_brokenStarts = starts; }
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
    // Takes the display folder for this engine alone, and ends what an engine that was killed
    // left running in it. False, with the reason noted, while another engine uses the folder.
    bool claimFolder();
    bool startOffice();
    std::filesystem::path profileFolder() const;
    bool prepareProfile(const std::filesystem::path& profile, std::string& url);
    // Why the office may not start with this profile, or empty.
    std::string profileRefusal(const std::filesystem::path& profile) const;
    // Removes a profile of ours that an office left in safe mode; true when it did.
    bool clearSafeMode(const std::filesystem::path& profile) const;

    ChildProcess m_server;
    ChildProcess m_office;
    std::filesystem::path m_folder;
    std::filesystem::path m_authFile;
    std::string m_display;
    std::string m_pipe;
    int m_width = 0;
    int m_height = 0;
    int m_profileGeneration = 0;
    int m_brokenStarts = 0;
    halvoran::UniqueFd m_lock; // an flock on the display folder, released when the engine ends
};

// Looks for the display program at initialisation; tells the user once when it is missing.
bool InitDirectDraw();

// The file URL the office reads a local folder by: every byte outside RFC 3986's unreserved set
// and "/" percent-encoded. The office splits its configuration layers at spaces and cuts the
// user layer at the first one, so a bare path with a space names some other folder, a parent of
// the profile, which its safe mode then empties into a "SafeMode" folder of its own.
std::string officeFileUrl(const std::filesystem::path& absolute);
// The local path a file URL names, or empty when it is not a plain local file URL.
std::filesystem::path pathOfFileUrl(std::string_view url);

// Why the office must not be started with `profile` as its user installation, or empty when it
// may: the profile is the engine's own only when it is a real folder (no link) right inside the
// display folder, when neither is the user's home, a folder above it, or the user's own office
// profile, and when its URL names exactly it again.
std::string unsafeProfileReason(const std::filesystem::path& profile,
                                const std::filesystem::path& displayFolder, const std::filesystem::path& home,
                                const std::filesystem::path& userOfficeProfile);

// Writes an X authority file with one cookie that fits every display. Mode 0600.
bool writeXAuthority(const std::filesystem::path& file, const unsigned char (&cookie)[16]);

} // namespace rendorix
