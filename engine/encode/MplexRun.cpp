#include "encode/MplexRun.h"

#include "halvoran/UniqueFd.h"

#include <mjpeg_logging.h>
#include <mjpeg_types.h>

#include <bits.hpp>
#include <interact.hpp>
#include <multiplexor.hpp>
#include <outputstrm.hpp>
#include <stream_params.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

namespace rendorix::mplex {

int32_t percentConsumed(uint64_t consumed, uint64_t total) {
    if (total == 0)
        return 0;
    return int32_t(std::min<uint64_t>(consumed, total) * 100 / total);
}

ProgressGate::ProgressGate(Clock clock) : m_clock(std::move(clock)), m_lastCheck(m_clock()) {}

bool ProgressGate::check(int32_t percent) {
    const int64_t now = m_clock();
    if (now - m_lastCheck <= kIntervalMs)
        return false;
    m_lastCheck = now;
    if (percent == m_lastReported)
        return false;
    m_lastReported = percent;
    return true;
}

namespace {

// ---------------------------------------------------------------------------------------------
// The forked side. Only this thread exists here; it never returns into the engine's code and
// ends with _exit(), so no destructor or exit handler of the engine's copy runs.

// Report records, one write() each (shorter than PIPE_BUF, so never interleaved): a tag byte,
// the text, a newline.
constexpr char kProgress = 'P', kWarning = 'W', kError = 'E';
constexpr size_t kMaxRecord = 1024;

struct ChildState {
    int reportFd = -1;
    uint64_t consumed = 0;
    uint64_t total = 0;
    int32_t lastPercent = 0;
    int warnLevel = 0;
    int errorLevel = 0;
};
ChildState g_child;

void sendRecord(char tag, std::string_view text) {
    char record[kMaxRecord];
    size_t n = std::min(text.size(), sizeof record - 2);
    record[0] = tag;
    for (size_t i = 0; i < n; ++i)
        record[i + 1] = (text[i] == '\n' || text[i] == '\r') ? ' ' : text[i];
    record[n + 1] = '\n';
    ssize_t ignored = ::write(g_child.reportFd, record, n + 2);
    (void)ignored;
}

[[noreturn]] void childFail(const std::string& message) {
    sendRecord(kError, message);
    ::_exit(1);
}

// For the streams the engine multiplexes, every error the library logs is followed by exit() or
// abort(); ending here, before either, keeps the library's exit handlers and static destructors
// (which have been seen to free bad pointers after an error) from running at all.
void childLog(log_level_t level, const char message[]) {
    if (level >= g_child.errorLevel)
        childFail(message);
    if (level >= g_child.warnLevel)
        sendRecord(kWarning, message);
}

// A plain exit() without an error message first still ends the run as a failure, before any
// other exit handler registered so far.
void childExit(int status, void*) {
    ::_exit(status == 0 ? 2 : status);
}

void countConsumed(size_t bytes) {
    g_child.consumed += bytes;
    const int32_t percent = percentConsumed(g_child.consumed, g_child.total);
    if (percent != g_child.lastPercent) {
        g_child.lastPercent = percent;
        sendRecord(kProgress, std::to_string(percent));
    }
}

class FdInput : public IBitStream {
public:
    // Reads no further than `length` bytes: the stream ends there.
    FdInput(int fd, const std::string& name, uint64_t length) : m_fd(fd), m_name(name), m_left(length) {
        streamname = m_name.c_str();
        SetBufSize(65536);
        eobs = false;
        byteidx = 0;
        if (!ReadIntoBuffer() && buffered == 0)
            childFail("Unable to read from " + m_name + ".");
    }

protected:
    size_t ReadStreamBytes(uint8_t* buf, size_t number) override {
        size_t done = 0;
        number = size_t(std::min<uint64_t>(number, m_left));
        if (number == 0)
            m_eof = true;
        while (done < number && !m_eof) {
            ssize_t n = ::read(m_fd, buf + done, number - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                childFail("Unable to read from " + m_name + ".");
            if (n == 0)
                m_eof = true;
            done += size_t(n);
        }
        m_left -= done;
        if (m_left == 0)
            m_eof = true;
        countConsumed(done);
        return done;
    }
    bool EndOfStream() override { return m_eof; }

private:
    int m_fd;
    std::string m_name;
    uint64_t m_left;
    bool m_eof = false;
};

class FdOutput : public OutputStream {
public:
    FdOutput(int fd, const std::string& name) : m_fd(fd), m_name(name) {}
    int Open() override { return 0; }
    // The library closes its output at the end of the multiplex; the run closes it again to be sure.
    void Close() override {
        if (m_fd < 0)
            return;
        if (::close(std::exchange(m_fd, -1)) != 0)
            childFail("Could not write to " + m_name + ": " + std::strerror(errno));
    }
    uint64_t SegmentSize() override { return segment_len; }
    // The engine wants one program stream per run: a sequence end in the video does not split it.
    void NextSegment() override {}
    void Write(uint8_t* data, unsigned int len) override {
        unsigned int done = 0;
        while (done < len) {
            ssize_t n = ::write(m_fd, data + done, len - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                childFail("Could not write to " + m_name + ": " + std::strerror(n < 0 ? errno : ENOSPC));
            done += unsigned(n);
        }
        segment_len += len;
    }

private:
    int m_fd;
    std::string m_name;
};

struct ChildArgs {
    int videoFd, audioFd, outputFd, reportFd;
    std::string video, audio, output;
    uint64_t videoLength, audioLength;
    int format;
    int64_t limitTicks;
};

// Closes every descriptor the engine had open except the ones the run needs, so the copy holds
// no pipe or socket of the engine's open while it works.
void closeOtherDescriptors(std::vector<int> keep) {
    keep.insert(keep.end(), {0, 1, 2});
    std::sort(keep.begin(), keep.end());
    int from = 0;
    for (int fd : keep) {
        if (fd > from)
            ::close_range(unsigned(from), unsigned(fd - 1), 0);
        from = fd + 1;
    }
    ::close_range(unsigned(from), ~0U, 0);
}

[[noreturn]] void childMain(const ChildArgs& a, pid_t parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(3);
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN); // a file-size limit turns into a failed write, not a signal
    closeOtherDescriptors({a.videoFd, a.audioFd, a.outputFd, a.reportFd});
    // The library prints stream details on its standard output, which belongs to the host.
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ::on_exit(childExit, nullptr);

    g_child.reportFd = a.reportFd;
    g_child.total = a.videoLength + a.audioLength;
    g_child.warnLevel = mjpeg_loglev_t("warn");
    g_child.errorLevel = mjpeg_loglev_t("error");
    mjpeg_log_set_handler(childLog);
    mjpeg_default_handler_verbosity(0);

    try {
        FdInput video(a.videoFd, a.video, a.videoLength);
        FdInput audio(a.audioFd, a.audio, a.audioLength);
        MultiplexJob job;
        job.mux_format = a.format;
        job.verbose = 0;
        // The library's own run-in, about 3 frames, is too short for a first picture that
        // fills much of the video buffer (a detailed slide): it arrives late and the run ends
        // in an under-run. A full 224 KiB buffer takes about 5 frame times at the DVD mux rate.
        job.run_in_frames = kRunInFrames;
        // Linear PCM has no header to read its layout from: the converter writes it so.
        if (a.audio.ends_with(".lpcm"))
            job.lpcm_param.push_back(LpcmParams::Checked(48000, 2, 16));
        std::vector<IBitStream*> inputs{&video, &audio};
        job.SetupInputStreams(inputs);
        FdOutput output(a.outputFd, a.output);
        Multiplexor mux(job, output, nullptr);
        // The job carries its limit in whole seconds; the engine's is in milliseconds. The sound
        // is already cut at it (see soundCutAt); the limit still ends a longer video.
        mux.max_PTS = a.limitTicks;
        mux.Multiplex();
        output.Close();
    } catch (const std::bad_alloc&) {
        childFail("Out of memory.");
    } catch (...) {
        childFail("Unknow error");
    }
    ::_exit(0);
}

// ---------------------------------------------------------------------------------------------
// The engine's side.

int64_t steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A forked run that is killed and reaped when its owner goes, whatever path that takes.
class ForkedChild {
public:
    explicit ForkedChild(pid_t pid) : m_pid(pid) {}
    ~ForkedChild() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            wait();
        }
    }
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;

    void kill() { ::kill(m_pid, SIGKILL); }
    int wait() {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        return status;
    }

private:
    pid_t m_pid;
};

struct Opened {
    halvoran::UniqueFd fd;
    uint64_t size = 0;
};

// Opens an input for reading; an empty or unreadable one is refused before the run starts.
bool openInput(const std::filesystem::path& path, Opened& in, std::string& error) {
    in.fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.fd) {
        char text[600];
        std::snprintf(text, sizeof text, "Could not open for read: %s[0x%x]", path.c_str(), unsigned(errno));
        error = text;
        return false;
    }
    struct stat st {};
    uint8_t probe;
    if (::fstat(in.fd.get(), &st) != 0 || ::pread(in.fd.get(), &probe, 1, 0) != 1) {
        error = "Unable to read from " + path.string() + ".";
        in.fd.reset();
        return false;
    }
    in.size = uint64_t(st.st_size);
    return true;
}

bool openOutput(const RunSpec& spec, halvoran::UniqueFd& out, std::string& error) {
    std::error_code ec;
    // Deleting the output first must never take an input with it.
    if (std::filesystem::equivalent(spec.output, spec.video, ec) ||
        std::filesystem::equivalent(spec.output, spec.audio, ec)) {
        error = "Could not open for writing: " + spec.output.string();
        return false;
    }
    std::filesystem::remove(spec.output, ec);
    out.reset(::open(spec.output.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!out) {
        error = "Could not open for writing: " + spec.output.string();
        return false;
    }
    return true;
}

struct ReportReader {
    std::string pending;
    static constexpr int kMaxWarnings = 50;
    int32_t latest = 0;
    int warnings = 0;
    std::string lastError;

    void feed(const char* data, size_t size, const RunHooks& hooks) {
        pending.append(data, size);
        size_t start = 0;
        for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
            std::string_view record(pending.data() + start, nl - start);
            if (record.empty())
                continue;
            std::string_view text = record.substr(1);
            switch (record[0]) {
            case kProgress:
                latest = std::atoi(std::string(text).c_str());
                break;
            case kError:
                lastError = text;
                if (hooks.log)
                    hooks.log(text);
                break;
            case kWarning:
                // A bad stream can make the library warn for every sector.
                if (++warnings <= kMaxWarnings && hooks.log)
                    hooks.log(text);
                if (warnings == kMaxWarnings + 1 && hooks.log)
                    hooks.log("(further warnings of this run left out)");
                break;
            default:
                break;
            }
        }
        pending.erase(0, start);
    }
};

// ---------------------------------------------------------------------------------------------
// The sound cut at the limit, before the library sees it.
//
// The library's own limit stops its scan of the sound at the first frame that starts at or after
// the limit, without reading that frame's body, and still sends the frame. The scan reads its input
// 16 KiB at a time, so when that frame runs over the end of what was read (a frame in forty or so,
// by where the limit falls), the rest of it never comes: the library sends empty packets for it
// until its time is past and gives up with "Too many frame drops". The clip length the limit comes
// from follows the frames the capture kept, so a job met this by its length alone. Handed only the
// frames that start before the limit, the library reads the sound to its end and never reaches its
// limit in it.

constexpr int64_t kTicksPerSecond = 27'000'000;

struct SoundFrame {
    uint32_t bytes = 0;
    uint32_t samples = 0;
    uint32_t rate = 0;
};

// An MPEG audio frame header (layers I to III), or nothing.
std::optional<SoundFrame> mpegAudioFrame(const uint8_t h[4]) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return std::nullopt;
    const int version = (h[1] >> 3) & 3; // 0: 2.5, 2: 2, 3: 1
    const int layer = 4 - ((h[1] >> 1) & 3);
    const int rateIndex = h[2] >> 4, frequencyIndex = (h[2] >> 2) & 3, padding = (h[2] >> 1) & 1;
    if (version == 1 || layer == 4 || rateIndex == 0 || rateIndex == 15 || frequencyIndex == 3)
        return std::nullopt;
    static constexpr uint16_t kKbps[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}, // 1, layer I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},    // 1, layer II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},     // 1, layer III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},    // 2 and 2.5, layer I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},         // 2 and 2.5, II and III
    };
    static constexpr uint32_t kRates[3] = {44100, 48000, 32000};
    const bool v1 = version == 3;
    const uint32_t kbps = kKbps[v1 ? layer - 1 : layer == 1 ? 3 : 4][rateIndex];
    const uint32_t rate = kRates[frequencyIndex] >> (v1 ? 0 : version == 2 ? 1 : 2);
    SoundFrame f;
    f.rate = rate;
    if (layer == 1) {
        f.samples = 384;
        f.bytes = (12 * kbps * 1000 / rate + uint32_t(padding)) * 4;
    } else {
        const bool half = layer == 3 && !v1;
        f.samples = half ? 576 : 1152;
        f.bytes = (half ? 72 : 144) * kbps * 1000 / rate + uint32_t(padding);
    }
    return f;
}

// An AC-3 sync frame header, or nothing.
std::optional<SoundFrame> ac3Frame(const uint8_t h[5]) {
    if (h[0] != 0x0B || h[1] != 0x77)
        return std::nullopt;
    const int frequencyIndex = h[4] >> 6, sizeCode = h[4] & 0x3F;
    if (frequencyIndex == 3 || sizeCode > 37)
        return std::nullopt;
    static constexpr uint16_t kKbps[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                           192, 224, 256, 320, 384, 448, 512, 576, 640};
    const uint32_t kbps = kKbps[sizeCode / 2];
    uint32_t words = 0; // 16-bit words
    switch (frequencyIndex) {
    case 0:
        words = 2 * kbps;
        break;
    case 1:
        words = kbps * 1000 * 1536 / (44100 * 16) + uint32_t(sizeCode & 1);
        break;
    default:
        words = 3 * kbps;
        break;
    }
    return SoundFrame{2 * words, 1536, frequencyIndex == 0 ? 48000u : frequencyIndex == 1 ? 44100u : 32000u};
}

// How many bytes of a sound file (MPEG audio, AC-3, or the library's linear PCM when `linearPcm`)
// the frames that start before `limitTicks` take: the whole file for no limit (0), and for a file
// whose frames cannot be followed, which the library then reads and cuts as it is.
uint64_t soundCutAt(int fd, uint64_t size, bool linearPcm, int64_t limitTicks) {
    if (limitTicks <= 0)
        return size;
    if (linearPcm) {
        // The library's frames of 48 kHz stereo 16-bit sound: 1/600 s, 320 bytes each.
        constexpr int64_t kFrameTicks = kTicksPerSecond / 600, kFrameBytes = 320;
        const uint64_t frames = uint64_t((limitTicks + kFrameTicks - 1) / kFrameTicks);
        return std::min(size, frames * kFrameBytes);
    }
    uint64_t at = 0;
    int64_t samples = 0;
    bool ac3 = false;
    for (bool first = true; at < size; first = false) {
        uint8_t h[5];
        const ssize_t got = ::pread(fd, h, sizeof h, off_t(at));
        if (got < 4)
            return size;
        if (first)
            ac3 = h[0] == 0x0B && h[1] == 0x77;
        if (ac3 && got < 5)
            return size;
        const std::optional<SoundFrame> f = ac3 ? ac3Frame(h) : mpegAudioFrame(h);
        if (!f || f->bytes == 0)
            return size;
        if (samples * kTicksPerSecond / f->rate >= limitTicks)
            return at;
        at += f->bytes;
        samples += f->samples;
    }
    return size;
}

} // namespace

RunResult runMultiplexer(const RunSpec& spec, const RunHooks& hooks) {
    RunResult result;
    Opened video, audio;
    halvoran::UniqueFd output;
    if (!openInput(spec.video, video, result.error) || !openInput(spec.audio, audio, result.error) ||
        !openOutput(spec, output, result.error))
        return result;

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        result.error = "Unknow error";
        return result;
    }
    halvoran::UniqueFd reportRead(pipeFds[0]), reportWrite(pipeFds[1]);

    // Everything the copy needs is made before fork.
    const std::string audioName = spec.audio.string();
    const uint64_t audioLength =
        soundCutAt(audio.fd.get(), audio.size, audioName.ends_with(".lpcm"), spec.limitTicks);
    ChildArgs args{video.fd.get(),      audio.fd.get(), output.get(),         reportWrite.get(),
                   spec.video.string(), audioName,      spec.output.string(), video.size,
                   audioLength,         spec.format,    spec.limitTicks};
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0)
        childMain(args, parent);
    if (pid < 0) {
        result.error = "Unknow error";
        return result;
    }
    ForkedChild child(pid);
    // The copy holds the files now; a failed run leaves nothing open here.
    video.fd.reset();
    audio.fd.reset();
    output.reset();
    reportWrite.reset();

    ProgressGate gate(hooks.clock ? hooks.clock : ProgressGate::Clock(steadyMs));
    ReportReader reader;
    for (bool eof = false; !eof;) {
        pollfd p{reportRead.get(), POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            char buffer[4096];
            ssize_t n = ::read(reportRead.get(), buffer, sizeof buffer);
            if (n > 0)
                reader.feed(buffer, size_t(n), hooks);
            else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                eof = true;
        }
        if (hooks.progress && gate.check(reader.latest) && !hooks.progress(reader.latest)) {
            child.kill();
            result.cancelled = true;
            break;
        }
    }
    const int status = child.wait();
    if (result.cancelled) {
        result.ok = true;
        return result;
    }
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (WIFSIGNALED(status) && hooks.log)
        hooks.log("the run ended on signal " + std::to_string(WTERMSIG(status)));
    if (!result.ok)
        result.error = reader.lastError.empty() ? "Unknow error" : reader.lastError;
    return result;
}

} // namespace rendorix::mplex
