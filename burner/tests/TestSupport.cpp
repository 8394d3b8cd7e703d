/*
 * Runs child programs, manages temporary folders and produces file content for the tests.
 * RunProgram reports trouble through its return value, while the folder and video set-up throw.
 * The video fixture builds on both: it runs ffmpeg and dvdauthor inside a static TempDir on first
 * use, and later calls get the same folder.
 */
#include "TestSupport.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace discwright::test {

int RunProgram(const std::vector<std::string>& argv, std::string* output,
               const std::vector<std::string>& extraEnvironment) {
    int pipeFds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child. The copies made by dup2 as
    // 1 and 2 do not carry the flag and stay open there.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    // These pointers borrow the strings of argv, which must hold at least the program's name
    // because args[0] is what gets started.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e)
        envStrings.emplace_back(*e);
    for (const auto& e : extraEnvironment)
        envStrings.push_back(e);
    // Pointers are taken only once envStrings is complete: adding a string could move the others
    // and leave earlier pointers dangling.
    std::vector<char*> env;
    for (auto& e : envStrings)
        env.push_back(e.data());
    env.push_back(nullptr);
    pid_t pid = 0;
    // The program is looked up in PATH. The result is an error number, kept until the pipe is
    // closed so that a failed start leaks no descriptor.
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string captured;
    char buffer[4096];
    // Reading comes before waitpid because a child that fills the pipe would block, and waiting
    // for it first would never end. End of file arrives only because the parent's write end is
    // already closed.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        captured.append(buffer, std::size_t(n));
    ::close(pipeFds[0]);
    if (rc != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (output)
        *output = captured;
    // A child ended by a signal has no exit status and also gives -1, but its output has been
    // stored by then.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TempDir::TempDir() {
    // mkdtemp replaces the six X's in place, so the string must be writable and afterwards holds
    // the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "discwright-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

// The stream buffer iterators take every byte, whitespace included. A file that cannot be opened
// gives an empty vector, just like an empty file.
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces an existing file; the parent folder must already exist.
void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A linear congruential generator that relies on unsigned wrap-around. Bits 16 to 23 are used
// because the lowest bits repeat after short periods. With seed 0, x goes from 1 to 1103527590,
// and the first byte is 198. For one seed, a shorter result is the beginning of a longer one.
std::vector<std::uint8_t> PatternBytes(std::size_t size, unsigned seed) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = std::uint8_t(x >> 16);
    }
    return bytes;
}

// dir is initialised before videoTs and lives until the process exits, so the returned path stays
// usable throughout the tests. If the set-up throws, videoTs remains uninitialised and the next
// call tries again in the same folder.
const std::filesystem::path& AuthoredVideoTs() {
    static TempDir dir;
    static const std::filesystem::path videoTs = [] {
        const auto clip = (dir.Path() / "clip.mpg").string();
        const auto out = (dir.Path() / "dvd").string();
        std::string log;
        // One second at 25 frames per second keeps the clip short; its 720x576 picture goes with
        // the VIDEO_FORMAT=PAL given to dvdauthor below.
        const int ff = RunProgram({"ffmpeg",
                                   "-nostdin",
                                   "-hide_banner",
                                   "-loglevel",
                                   "error",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "testsrc=size=720x576:rate=25:duration=1",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "sine=frequency=440:sample_rate=48000:duration=1",
                                   "-c:v",
                                   "mpeg2video",
                                   "-b:v",
                                   "2M",
                                   "-maxrate",
                                   "8M",
                                   "-bufsize",
                                   "1835008",
                                   "-g",
                                   "12",
                                   "-pix_fmt",
                                   "yuv420p",
                                   "-aspect",
                                   "4:3",
                                   "-c:a",
                                   "mp2",
                                   "-b:a",
                                   "192k",
                                   "-ar",
                                   "48000",
                                   "-ac",
                                   "2",
                                   "-f",
                                   "dvd",
                                   clip},
                                  &log);
        if (ff != 0)
            throw std::runtime_error("ffmpeg failed: " + log);
        // Two title sets, then the table of contents.
        for (int i = 0; i < 2; ++i)
            if (RunProgram({"dvdauthor", "-o", out, "-t", clip}, &log, {"VIDEO_FORMAT=PAL"}) != 0)
                throw std::runtime_error("dvdauthor failed: " + log);
        // Has to come after the loop, since the table of contents is made for the title sets
        // already in out.
        if (RunProgram({"dvdauthor", "-o", out, "-T"}, &log, {"VIDEO_FORMAT=PAL"}) != 0)
            throw std::runtime_error("dvdauthor -T failed: " + log);
        return std::filesystem::path(out) / "VIDEO_TS";
    }();
    return videoTs;
}

} // namespace discwright::test
