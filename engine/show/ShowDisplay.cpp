#include "show/ShowDisplay.h"

#include "base/Engine.h"
#include "base/EngineLog.h"
#include "show/FrameToAvi.h"
#include "show/Tavrik.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

namespace rendorix {

namespace {

constexpr const char* kOfficeProgram = "/usr/lib/libreoffice/program/soffice";

void putField(std::string& out, const std::string& field) {
    out += char((field.size() >> 8) & 0xFF);
    out += char(field.size() & 0xFF);
    out += field;
}

// Reads the display number Xvfb writes once it is ready.
bool readDisplayNumber(int fd, std::string& display, int timeoutMs) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (text.find('\n') == std::string::npos) {
        int left = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count());
        if (left <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, left);
        if (r <= 0)
            continue;
        char buf[32];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            return false;
        text.append(buf, size_t(n));
    }
    text = text.substr(0, text.find('\n'));
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    display = ":" + text;
    return true;
}

} // namespace

bool writeXAuthority(const std::filesystem::path& file, const unsigned char (&cookie)[16]) {
    // One entry: family Wild (any address), no display number (any display), MIT-MAGIC-COOKIE-1.
    std::string entry;
    entry += char(0xFF);
    entry += char(0xFF);
    putField(entry, "");
    putField(entry, "");
    putField(entry, "MIT-MAGIC-COOKIE-1");
    putField(entry, std::string(reinterpret_cast<const char*>(cookie), 16));
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    ::fchmod(fd, 0600);
    bool ok = ::write(fd, entry.data(), entry.size()) == ssize_t(entry.size());
    ::close(fd);
    return ok;
}

bool ShowDisplay::startServer(int width, int height) {
    unsigned char cookie[16];
    if (getrandom(cookie, sizeof cookie, 0) != ssize_t(sizeof cookie)) {
        RX_LOG("Faild to make the display cookie.");
        return false;
    }
    m_authFile = m_folder / "display.auth";
    if (!writeXAuthority(m_authFile, cookie)) {
        RX_LOG("Faild to write %s", m_authFile.c_str());
        return false;
    }
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return false;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    ChildProcess::Options options;
    options.inheritFds = {ready[1]};
    bool started = m_server.start({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", screen,
                                   "-nolisten", "tcp", "-auth", m_authFile.string(), "-nocursor",
                                   "+extension", "Composite", "+extension", "DAMAGE", "-noreset"},
                                  options);
    ::close(ready[1]);
    if (!started) {
        ::close(ready[0]);
        RX_LOG("Faild to start Xvfb: is the xvfb package installed?");
        RX_LOG("DirectDrawCreateEx.");
        showHintBox(ht_no_show_display);
        return false;
    }
    bool ok = readDisplayNumber(ready[0], m_display, 15000);
    ::close(ready[0]);
    if (!ok) {
        RX_LOG("Faild to start the show display: Xvfb did not report a display.");
        RX_LOG("Faild To Set Display mode .");
        showHintBox(ht_display_mode);
        m_server.stop();
        return false;
    }
    m_width = width;
    m_height = height;
    // The private display's size is the display mode: exactly the slide picture.
    RX_LOG("Current display mode: %d*%d*%d", width, height, 24);
    RX_LOG("Use display mode: %d*%d", width, height);
    g_para().nScreenWidth = width;
    g_para().nScreenHeight = height;
    RX_LOG("Show display %s, %dx%d, 24 bits.", m_display.c_str(), width, height);
    // The redirect must be in place before the office maps its first window, and lasts only
    // as long as the connection that made it.
    if (!TavrikAttach(m_display, cookie)) {
        RX_FAILED("TavrikAttach()");
        m_server.stop();
        return false;
    }
    return true;
}

namespace {

// Settings the private profile starts with: no sidebar beside the show (the show runs in the
// document window) and no tip dialog that nobody could close.
void seedProfile(const std::filesystem::path& profile) {
    const auto file = profile / "user" / "registrymodifications.xcu";
    std::error_code error;
    if (std::filesystem::exists(file, error))
        return;
    std::filesystem::create_directories(file.parent_path(), error);
    std::ofstream out(file, std::ios::trunc);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
           "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
           "<item oor:path=\"/org.openoffice.Office.Views/Windows\"><node oor:name=\"10336\" "
           "oor:op=\"replace\">"
           "<prop oor:name=\"Visible\" oor:op=\"fuse\"><value>false</value></prop></node></item>\n"
           "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"ShowTipOfTheDay\" "
           "oor:op=\"fuse\"><value>false</value></prop></item>\n"
           "</oor:items>\n";
    if (!out)
        RX_LOG("Could not write the office profile settings %s.", file.string().c_str());
}

} // namespace

bool ShowDisplay::startOffice() {
    static std::atomic<int> serial{0};
    m_pipe = "halvoran-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    const auto profile = profileFolder();
    seedProfile(profile);
    // The office's own temporary files go with the display folder, also when it is killed.
    const auto temporary = m_folder / "tmp";
    std::error_code ec;
    std::filesystem::create_directories(temporary, ec);
    ChildProcess::Options options;
    options.environment = {{"DISPLAY", m_display},
                           {"XAUTHORITY", m_authFile.string()},
                           {"SAL_USE_VCLPLUGIN", "gen"},
                           {"SAL_NO_NWF", "1"},
                           {"TMPDIR", temporary.string()}};
    // What it prints is the only clue when it never opens its pipe.
    options.outputFile = m_folder / "office-output.txt";
    std::vector<std::string> argv{kOfficeProgram,
                                  "-env:UserInstallation=file://" + profile.string(),
                                  "--accept=pipe,name=" + m_pipe + ";urp;",
                                  "--norestore",
                                  "--nologo",
                                  "--nodefault",
                                  "--nolockcheck",
                                  "--nofirststartwizard"};
    if (std::exchange(m_breakNextStart, false))
        argv = {kOfficeProgram, "--version"};
    if (!m_office.start(argv, options)) {
        RX_LOG("Faild to start %s: is libreoffice-impress installed?", kOfficeProgram);
        return false;
    }
    RX_LOG("soffice started on %s, pipe %s.", m_display.c_str(), m_pipe.c_str());
    return true;
}

bool InitDirectDraw() {
    // The show display starts with the first presentation, at its slide size; here only its
    // program is looked for, so that a missing one is told once and plainly.
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (folder.empty())
            continue;
        if (::access((std::filesystem::path(folder) / "Xvfb").c_str(), X_OK) == 0) {
            RX_LOG("Show display program: %s/Xvfb.", folder.c_str());
            return true;
        }
    }
    RX_LOG("DirectDrawCreateEx.");
    RX_LOG("No show display: the Xvfb program was not found (the xvfb package).");
    showHintBox(ht_no_show_display);
    // Previews of captured presentations and everything after the capture still work.
    return true;
}

bool ShowDisplay::alive() {
    return m_server.running() && m_office.running();
}

bool ShowDisplay::ensureRunning(const std::filesystem::path& folder, int width, int height) {
    if (!m_server.running() || width != m_width || height != m_height || folder != m_folder) {
        stop();
        m_folder = folder;
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (!startServer(width, height))
            return false;
    }
    if (!m_office.running()) {
        if (!startOffice()) {
            stop();
            return false;
        }
    }
    return true;
}

void ShowDisplay::killOffice() {
    m_office.stop(std::chrono::milliseconds(0));
}

std::filesystem::path ShowDisplay::profileFolder() const {
    return m_folder / (m_profileGeneration == 0 ? std::string("lo-profile")
                                                : "lo-profile-" + std::to_string(m_profileGeneration));
}

bool ShowDisplay::restartOfficeAfresh() {
    m_office.stop(std::chrono::milliseconds(0));
    std::error_code ec;
    std::filesystem::remove_all(profileFolder(), ec);
    ++m_profileGeneration;
    if (!m_server.running() || !startOffice()) {
        stop();
        return false;
    }
    return true;
}

std::string ShowDisplay::officeOutputTail(size_t maxBytes) const {
    std::ifstream in(m_folder / "office-output.txt", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.size() > maxBytes)
        text = text.substr(text.size() - maxBytes);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

bool ShowDisplay::officeEnded(std::chrono::milliseconds timeout) {
    return m_office.pid() <= 0 || m_office.wait(timeout);
}

void ShowDisplay::stop() {
    TavrikDetach();
    m_office.stop(std::chrono::milliseconds(2000));
    m_server.stop(std::chrono::milliseconds(2000));
    if (!m_authFile.empty()) {
        std::error_code ec;
        std::filesystem::remove(m_authFile, ec);
    }
}

} // namespace rendorix
