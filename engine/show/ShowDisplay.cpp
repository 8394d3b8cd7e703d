/*
 * Runs a private Xvfb display with one soffice on it, both tied to a single folder. ensureRunning
 * is the way in: it claims the folder, starts Xvfb with a fresh cookie, lets Tavrik connect with
 * that cookie, and only then starts the office. The order matters, because the office's
 * environment is built from the display name and cookie file the server start stored, and its
 * profile must lie directly in the claimed folder. The free functions judge whether a profile may
 * be used or erased, and convert between its path and the URL the office is given.
 */
#include "show/ShowDisplay.h"

#include "base/Engine.h"
#include "base/EngineLog.h"
#include "show/FrameToAvi.h"
#include "show/Tavrik.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

namespace rendorix {

namespace {

constexpr const char* kOfficeProgram = "/usr/lib/libreoffice/program/soffice";

// Appends a 16-bit length, high byte first, and then the bytes, which is how an X authority entry
// stores its counted fields. The 18-byte "MIT-MAGIC-COOKIE-1" is preceded by 0x00 0x12; an empty
// field is just two zero bytes.
void putField(std::string& out, const std::string& field) {
    out += char((field.size() >> 8) & 0xFF);
    out += char(field.size() & 0xFF);
    out += field;
}

// Reads the display number Xvfb writes once it is ready.
bool readDisplayNumber(int fd, std::string& display, int timeoutMs) {
    std::string text;
    // One deadline covers the whole wait, so a number that arrives in pieces or an interrupted
    // poll cannot stretch it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (text.find('\n') == std::string::npos) {
        int left = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count());
        if (left <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, left);
        // A timeout and an interrupted call both go back to the deadline check, which alone
        // decides when to give up.
        if (r <= 0)
            continue;
        char buf[32];
        ssize_t n = ::read(fd, buf, sizeof buf);
        // Zero is end of file: Xvfb ended before it wrote a full line.
        if (n <= 0)
            return false;
        text.append(buf, size_t(n));
    }
    text = text.substr(0, text.find('\n'));
    // The text becomes the DISPLAY value, so nothing but digits is accepted: "99\n" gives ":99".
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    display = ":" + text;
    return true;
}

namespace fs = std::filesystem;

// The folder itself for a path that may end in a separator, with links and dots resolved as far
// as the folders exist.
fs::path resolved(const fs::path& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(path, ec);
    // When the file system cannot be asked, dots are still folded by text alone, but links stay
    // unresolved.
    if (ec)
        p = path.lexically_normal();
    // "/a/b/" has an empty last component, so its parent is "/a/b", the same folder. The root has
    // no file name either and must stay as it is.
    if (!p.has_filename() && p.has_parent_path() && p != p.root_path())
        p = p.parent_path();
    return p;
}

// True when `inner` is `outer` or lies below it.
bool within(const fs::path& inner, const fs::path& outer) {
    // Compares whole path components, not characters, so "/a/bc" is not within "/a/b". Both paths
    // should already be resolved, or links and dots would hide a match.
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i)
        if (i == inner.end() || *i != *o)
            return false;
    return true;
}

// HOME wins over the password database. An empty result means that neither knows a home, and
// unsafeProfileReason then skips its home check.
fs::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return {};
}

// A relative XDG_CONFIG_HOME is ignored and the default below the home is used. Without a home
// either, the result is empty, which switches off the comparison with the user's own profile.
fs::path userOfficeProfile(const fs::path& home) {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        return fs::path(config) / "libreoffice";
    return home.empty() ? fs::path() : home / ".config" / "libreoffice";
}

// Takes both letter cases; -1 marks a character that is no hex digit, which makes pathOfFileUrl
// reject the URL.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// An office that failed on start (a broken configuration, a crash report answered) leaves these
// in its profile, and the next office started with it runs in safe mode, which first moves the
// profile's content aside. Such a profile is the engine's own and is simply started afresh.
bool leftInSafeMode(const fs::path& profile) {
    std::error_code ec;
    return fs::exists(profile / "safemode", ec) || fs::exists(profile / "safemode_restart", ec) ||
           fs::exists(profile / "user" / "SafeMode", ec);
}

// Process ids whose command line holds `text`: a display's Xvfb names its cookie file, its office
// its profile.
std::vector<pid_t> processesNaming(const std::string& text) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Only the all-digit names in /proc are processes; this also keeps std::stol below from
        // meeting other text.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        // The arguments are separated by zero bytes, so the file is read whole and searched as one
        // string. A process that has ended meanwhile reads as empty and does not match.
        const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (line.find(text) != std::string::npos)
            found.push_back(pid_t(std::stol(name)));
    }
    return found;
}

} // namespace

std::string officeFileUrl(const fs::path& absolute) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string url = "file://";
    // The bytes must be unsigned: the shift below indexes kHex, and a negative char would index in
    // front of it. A multi-byte UTF-8 character becomes several escapes.
    for (const unsigned char c : absolute.string()) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            url += char(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 0x0F];
        }
    }
    return url;
}

// The inverse of officeFileUrl, and strict: anything malformed gives an empty path instead of a
// partly decoded one, so the round trip in unsafeProfileReason can rely on a mismatch.
fs::path pathOfFileUrl(std::string_view url) {
    constexpr std::string_view kScheme = "file://";
    if (url.substr(0, kScheme.size()) != kScheme)
        return {};
    url.remove_prefix(kScheme.size());
    if (url.empty() || url.front() != '/')
        return {};
    std::string path;
    for (size_t i = 0; i < url.size(); ++i) {
        const char c = url[i];
        if (c == '%') {
            // Both digits must lie inside the string, so a trailing "%4" fails. The second digit
            // is looked at only when the first is valid.
            const int high = i + 2 < url.size() ? hexValue(url[i + 1]) : -1;
            const int low = high >= 0 ? hexValue(url[i + 2]) : -1;
            if (low < 0)
                return {};
            // For "%41" this is 4 * 16 + 1 = 65, the letter A. The index then skips the two
            // digits, and the loop's own step passes on to the next character.
            path += char(high * 16 + low);
            i += 2;
        } else if (c == ' ' || c == '#' || c == '?' || static_cast<unsigned char>(c) < 0x20) {
            return {};
        } else {
            path += c;
        }
    }
    return path;
}

// Returns the first reason that applies, as a clause without a full stop, because prepareProfile
// sets it into longer sentences.
std::string unsafeProfileReason(const fs::path& profile, const fs::path& displayFolder, const fs::path& home,
                                const fs::path& userOfficeProfile) {
    if (!profile.is_absolute() || !displayFolder.is_absolute())
        return "the profile folder " + profile.string() + " is not an absolute path";
    std::error_code ec;
    // Must be asked of the path as given: resolved() below follows links, and the link would no
    // longer be seen.
    if (fs::is_symlink(fs::symlink_status(profile, ec)))
        return "the profile folder " + profile.string() + " is a link to another folder";
    const fs::path folder = resolved(displayFolder), own = resolved(profile);
    // The parent must match exactly, so a deeper subfolder is refused just like a folder outside.
    if (own.parent_path() != folder)
        return "the profile folder " + profile.string() + " is not inside the display folder " +
               displayFolder.string();
    // With home "/home/u", the display folders "/home/u" and "/home" are refused, while
    // "/home/u/work" passes.
    if (!home.empty() && within(resolved(home), folder))
        return "the display folder " + displayFolder.string() + " is the home folder or a folder above it";
    if (!userOfficeProfile.empty()) {
        const fs::path user = resolved(userOfficeProfile);
        // Both directions count: a profile inside the user's own would alter it, and one that
        // contains it would take it along when the profile is erased.
        if (within(own, user) || within(user, own))
            return "the profile folder " + profile.string() + " is the user's own office profile";
    }
    if (pathOfFileUrl(officeFileUrl(profile)) != profile)
        return "the profile folder " + profile.string() + " has no file URL that names it again";
    return {};
}

// The entry is 44 bytes long: 2 for the family, 2 each for the empty address and number, 2 + 18
// for the name and 2 + 16 for the cookie.
bool writeXAuthority(const std::filesystem::path& file, const unsigned char (&cookie)[16]) {
    // One entry: family Wild (any address), no display number (any display), MIT-MAGIC-COOKIE-1.
    std::string entry;
    entry += char(0xFF);
    entry += char(0xFF);
    putField(entry, "");
    putField(entry, "");
    putField(entry, "MIT-MAGIC-COOKIE-1");
    // The length is given explicitly because a random cookie may contain zero bytes.
    putField(entry, std::string(reinterpret_cast<const char*>(cookie), 16));
    // O_NOFOLLOW refuses a link standing in the file's place. The mode given here applies only to
    // a newly created file, so fchmod sets it again for one that already existed.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    ::fchmod(fd, 0600);
    bool ok = ::write(fd, entry.data(), entry.size()) == ssize_t(entry.size());
    ::close(fd);
    return ok;
}

// Makes the cookie, its file, the server and Tavrik's connection in that order, each step needing
// the one before. Once Xvfb runs, a later failure stops it again, so false leaves no server behind
// for ensureRunning to take as usable.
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
    // Xvfb gets only the write end. Our own copy is closed right after the start; while it stayed
    // open, a dying Xvfb would cause no end of file and the full 15 seconds would be waited out.
    options.inheritFds = {ready[1]};
    // With -displayfd the server picks a free display number itself and reports it, so none has to
    // be guessed here. Composite and DAMAGE are the extensions Tavrik requires, and -noreset keeps
    // the server from resetting when its last client leaves.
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
    // Kept for ensureRunning, which compares the next request with them to decide whether this
    // server still fits.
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
    // An existing file is left alone, since it may hold settings the office has saved since the
    // first start.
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
    // A failed open shows up here too, as the stream stays in its failed state. The office is
    // still started, only without these settings.
    if (!out)
        RX_LOG("Could not write the office profile settings %s.", file.string().c_str());
}

} // namespace

std::string ShowDisplay::profileRefusal(const fs::path& profile) const {
    const fs::path home = homeFolder();
    return unsafeProfileReason(profile, m_folder, home, userOfficeProfile(home));
}

bool ShowDisplay::clearSafeMode(const fs::path& profile) const {
    // The removal below is recursive, so the folder must first pass the same checks as a profile
    // about to be used.
    if (!leftInSafeMode(profile) || !profileRefusal(profile).empty())
        return false;
    std::error_code ec;
    fs::remove_all(profile, ec);
    return true;
}

// The refusal check comes before anything else because the later steps erase and write in this
// folder. `url` is set only on success.
bool ShowDisplay::prepareProfile(const fs::path& profile, std::string& url) {
    const std::string why = profileRefusal(profile);
    if (!why.empty()) {
        RX_LOG("Faild to start the office: %s.", why.c_str());
        EngineLog::instance().noteHint("The office could not start: " + why + ".");
        return false;
    }
    if (leftInSafeMode(profile)) {
        RX_LOG("The office profile %s was left in safe mode by an office that failed; it starts afresh.",
               profile.c_str());
        std::error_code ec;
        fs::remove_all(profile, ec);
    }
    // Comes after the wipe: seedProfile then finds no settings file and writes a new one.
    seedProfile(profile);
    url = officeFileUrl(profile);
    return true;
}

bool ShowDisplay::startOffice() {
    // Shared by all objects in the process, so together with the process id no two starts get the
    // same pipe name: the third start in process 4242 uses "halvoran-4242-3".
    static std::atomic<int> serial{0};
    m_pipe = "halvoran-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    const auto profile = profileFolder();
    std::string profileUrl;
    if (!prepareProfile(profile, profileUrl))
        return false;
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
    // The profile goes in as an encoded URL, not as a path. The switches suppress document
    // recovery, the splash screen, the default window and the first-start wizard, which have no
    // user here to attend to them.
    std::vector<std::string> argv{kOfficeProgram,
                                  "-env:UserInstallation=" + profileUrl,
                                  "--accept=pipe,name=" + m_pipe + ";urp;",
                                  "--norestore",
                                  "--nologo",
                                  "--nodefault",
                                  "--nolockcheck",
                                  "--nofirststartwizard"};
    // The decrement runs only while the count is above zero, so it never goes negative. With 2
    // set, the next two starts only print their version and the third is a normal one.
    if (m_brokenStarts > 0 && m_brokenStarts--)
        argv = {kOfficeProgram, "--version"};
    if (!m_office.start(argv, options)) {
        RX_LOG("Faild to start %s: is libreoffice-impress installed?", kOfficeProgram);
        EngineLog::instance().noteHint(std::string("The office could not start: ") + kOfficeProgram +
                                       " could not be run. Is the libreoffice-impress package installed?");
        return false;
    }
    RX_LOG("soffice started on %s, pipe %s.", m_display.c_str(), m_pipe.c_str());
    // True says that the process was started; nothing here waits for its pipe to open.
    return true;
}

bool InitDirectDraw() {
    // The show display starts with the first presentation, at its slide size; here only its
    // program is looked for, so that a missing one is told once and plainly.
    const char* path = std::getenv("PATH");
    // Without PATH the two usual system folders are searched.
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        // An empty entry in PATH stands for the current folder, which is not searched.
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

bool ShowDisplay::claimFolder() {
    const fs::path lockFile = m_folder / "display.lock";
    // The lock belongs to the open file, not to the file's existence, so a display.lock left by a
    // killed engine does not block the next one.
    m_lock = halvoran::UniqueFd::open(lockFile.string(), O_RDWR | O_CREAT, 0600);
    if (!m_lock || ::flock(m_lock.get(), LOCK_EX | LOCK_NB) != 0) {
        // errno has to be read before the reset, which closes the file and may change it.
        const bool busy = m_lock && errno == EWOULDBLOCK;
        m_lock.reset();
        RX_LOG("Faild to take the show display folder %s: %s.", m_folder.c_str(),
               busy ? "another engine uses it" : "its lock file cannot be written");
        // The messages name the parent, the working folder the user can choose, not the display
        // folder inside it.
        const std::string work = m_folder.parent_path().string();
        EngineLog::instance().noteHint(busy ? "The working folder " + work +
                                                  " is in use by another conversion. Wait for it to end, or "
                                                  "choose another working folder."
                                            : "The working folder " + work +
                                                  " cannot be written. Choose another working folder.");
        return false;
    }
    // Nobody else holds the folder, so whatever still names it was left by an engine that was
    // killed; that office would also take over any new one started with the same profile.
    for (const std::string& mark : {(m_folder / "display.auth").string(), officeFileUrl(m_folder) + "/"}) {
        // The cookie file's path finds Xvfb and the profile's URL finds the office. The slash at
        // the end of the URL keeps a folder "/w/show" from matching "/w/show2".
        for (const pid_t pid : processesNaming(mark)) {
            if (pid == ::getpid())
                continue;
            const pid_t group = ::getpgid(pid);
            RX_LOG("Ending process %d, left running in %s by an engine that ended.", int(pid),
                   m_folder.c_str());
            // Signalling the group also ends the helpers the process started. Group 1 would become
            // kill(-1), which reaches every process we may signal, and our own group would end
            // this engine; in those cases, or when getpgid fails, only the single process is
            // signalled.
            if (group > 1 && group != ::getpgrp())
                ::kill(-group, SIGKILL);
            else
                ::kill(pid, SIGKILL);
        }
    }
    return true;
}

bool ShowDisplay::ensureRunning(const std::filesystem::path& folder, int width, int height) {
    if (!m_server.running() || width != m_width || height != m_height || folder != m_folder) {
        // Must run before m_folder changes, because it cleans up the profile in the old folder.
        // The office goes too, as it is a client of the server being replaced.
        stop();
        m_folder = folder;
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        // stop() has released the lock, so the folder is claimed again. This has to precede
        // startServer: the claim kills whatever names this folder's cookie file, which would
        // include a freshly started Xvfb.
        if (!m_lock && !claimFolder())
            return false;
        if (!startServer(width, height))
            return false;
    }
    // Also reached when just the office has ended; the running server and Tavrik's connection are
    // then kept.
    if (!m_office.running()) {
        if (!startOffice()) {
            stop();
            return false;
        }
    }
    return true;
}

// The profile and its generation stay as they are, so the next ensureRunning that finds the office
// gone starts one with the same profile and a new pipe name.
void ShowDisplay::killOffice() {
    m_office.stop(std::chrono::milliseconds(0));
}

// Generation 0 is "lo-profile", the next "lo-profile-1". The folder stays directly below m_folder,
// as unsafeProfileReason demands.
std::filesystem::path ShowDisplay::profileFolder() const {
    return m_folder / (m_profileGeneration == 0 ? std::string("lo-profile")
                                                : "lo-profile-" + std::to_string(m_profileGeneration));
}

bool ShowDisplay::restartOfficeAfresh() {
    // The office has to end first, or it could write into the profile while it is being removed.
    m_office.stop(std::chrono::milliseconds(0));
    std::error_code ec;
    std::filesystem::remove_all(profileFolder(), ec);
    // Counted up only after the removal, since profileFolder() depends on it. The new name gives
    // an empty profile even when parts of the old one could not be removed.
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
    // Cuts by bytes, so the result may begin in the middle of a line.
    if (text.size() > maxBytes)
        text = text.substr(text.size() - maxBytes);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

bool ShowDisplay::officeEnded(std::chrono::milliseconds timeout) {
    // With no process there is nothing to wait for, and that counts as ended.
    return m_office.pid() <= 0 || m_office.wait(timeout);
}

// May be called repeatedly, and on an object that never started anything. Tavrik lets go of the
// display first, and the office ends before the server it draws on.
void ShowDisplay::stop() {
    TavrikDetach();
    m_office.stop(std::chrono::milliseconds(2000));
    m_server.stop(std::chrono::milliseconds(2000));
    // Nothing that reads the working folder later, another office or a newer engine, may meet
    // a profile that would start in safe mode.
    if (!m_folder.empty())
        clearSafeMode(profileFolder());
    // Released only after the profile cleanup, so no other engine can claim the folder while its
    // profile is being removed.
    m_lock.reset();
    if (!m_authFile.empty()) {
        std::error_code ec;
        std::filesystem::remove(m_authFile, ec);
    }
}

} // namespace rendorix
