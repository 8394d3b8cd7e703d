/*
 * Produces silent sound files in the three job formats and keeps one shared silence per format for
 * clips without sound of their own. MakeSharedSilence looks for an existing file in the program
 * and user folders, creates one if there is none, and records its path under a mutex.
 * SharedSilenceFile then returns the path for the job's format, so both the job format and its
 * silence have to be settled first. The writers repeat one silent block as often as the length
 * asks.
 */
#include "encode/WaveFile.h"

#include "base/Engine.h"
#include "base/EngineError.h"
#include "base/EngineLog.h"
#include "base/PptObjects.h"
#include "encode/AudioLib.h"
#include "encode/SoundFormat.h"
#include "halvoran/UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace rendorix {

namespace {

constexpr size_t kFrameBytes = 384;
// At 24 ms a frame, 42 frames last 1008 ms, so a length counted with this rate does not come out
// short.
constexpr int64_t kFramesPerSecond = 42; // 24 ms per frame, rounded down

// MPEG-1 layer II, no CRC, 128 kbit/s, 48 kHz, stereo. Every sub-band's bit allocation is zero,
// so the frame carries no samples and decodes as silence. The rest of the frame is padding.
constexpr std::array<uint8_t, kFrameBytes> kSilentFrame = [] {
    std::array<uint8_t, kFrameBytes> frame{};
    frame[0] = 0xFF;
    frame[1] = 0xFD;
    frame[2] = 0x84;
    frame[3] = 0x00;
    return frame;
}();

// write may take only part of the data, so the loop goes on from where it stopped and retries
// after a signal. A result of zero counts as failure, which keeps the loop from spinning.
bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

constexpr int64_t kAc3FrameMs = 32;        // 1536 samples at 48 kHz
constexpr int64_t kPcmBytesPerMs = 48 * 4; // 48 kHz, two 16-bit channels

std::mutex g_silenceMutex;
// One shared silence per format, by RendorixAudioFormat.
std::filesystem::path g_slience[3];

// Returns a reference into the shared table, so callers hold g_silenceMutex while they use it. A
// format other than AC-3 or PCM shares the MPEG-1 layer II slot, in line with CreateSilenceFile.
std::filesystem::path& silenceOf(int32_t format) {
    return g_slience[format == RENDORIX_AUDIO_AC3 ? 1 : format == RENDORIX_AUDIO_PCM ? 2 : 0];
}

// Writes `frame` `count` times, a batch at a time.
bool writeRepeated(int fd, const uint8_t* frame, size_t frameBytes, int64_t count) {
    // Batches save system calls: 150 frames go out as 64, 64 and 22.
    constexpr size_t kBatch = 64;
    std::vector<uint8_t> batch(kBatch * frameBytes);
    for (size_t i = 0; i < kBatch; ++i)
        std::copy(frame, frame + frameBytes, batch.begin() + i * frameBytes);
    for (int64_t left = count; left > 0;) {
        const size_t now = size_t(std::min<int64_t>(left, kBatch));
        if (!writeAll(fd, batch.data(), now * frameBytes))
            return false;
        left -= int64_t(now);
    }
    return true;
}

halvoran::UniqueFd createNew(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    // O_EXCL makes the open fail if the old file could not be removed, so new data never lands in
    // an existing file.
    return halvoran::UniqueFd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
}

std::filesystem::path userDataFolder() {
    // An empty variable is treated like an unset one.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "halvoran";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local/share/halvoran";
    return std::filesystem::temp_directory_path() / "halvoran";
}

// The records name the program folder; a host that leaves it empty gets the folder of its program.
std::filesystem::path programDataFolder() {
    const std::string app = toUtf8(textOf(g_para().szAppPath));
    if (!app.empty())
        return app;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path(ec) : exe.parent_path();
}

std::filesystem::path silenceName(int32_t format) {
    return std::string("slience.") + AudioExtension(format);
}

// Creates the silence in `folder`; false (and nothing left behind) when the folder cannot take it.
bool createSilenceIn(const std::filesystem::path& folder, int32_t format, std::filesystem::path& made) {
    std::error_code ec;
    // An error here is not tested: a folder that cannot be made shows up when the file in it
    // cannot be created.
    std::filesystem::create_directories(folder, ec);
    const auto file = folder / silenceName(format);
    // Layer II write errors arrive as a TextException, those of the other formats as false. Both
    // remove the partial file, so a later search cannot find it and take it for finished silence.
    try {
        if (!CreateSilenceFile(file, DEFAULT_WAV_LEN, format)) {
            std::filesystem::remove(file, ec);
            return false;
        }
    } catch (const TextException&) {
        std::filesystem::remove(file, ec);
        return false;
    }
    made = file;
    return true;
}

int64_t frameCount(int64_t llMs) {
    // The extra frame covers the remainder lost in the division and gives zero or negative lengths
    // one frame. For 10000 ms this is 1 + 420 = 421 frames, or 10104 ms.
    return 1 + (llMs > 0 ? llMs * kFramesPerSecond / 1000 : 0);
}

} // namespace

uint64_t Mp2FileSize(int64_t llMs) {
    // Has to match what CreateMp2File writes, including its closing byte: 10000 ms gives 421 * 384
    // + 1 = 161665 bytes.
    return uint64_t(frameCount(llMs)) * kFrameBytes + 1;
}

bool CreateMp2File(const std::filesystem::path& file, int64_t llMs) {
    halvoran::UniqueFd fd = createNew(file);
    if (!fd) {
        RX_LOG("Faild to Create wav file.");
        return false;
    }
    // The closing zero byte follows the last frame.
    const uint8_t end = 0;
    if (!writeRepeated(fd.get(), kSilentFrame.data(), kFrameBytes, frameCount(llMs)) ||
        !writeAll(fd.get(), &end, 1) || fd.reset() != 0)
        throw TextException("Write wave file error !");
    return true;
}

bool CreateSilenceFile(const std::filesystem::path& file, int64_t llMs, int32_t format) {
    if (format != RENDORIX_AUDIO_AC3 && format != RENDORIX_AUDIO_PCM)
        return CreateMp2File(file, llMs);
    const int64_t ms = std::max<int64_t>(llMs, 0);
    std::vector<uint8_t> frame;
    int64_t count = 0;
    if (format == RENDORIX_AUDIO_AC3) {
        if (!audiolib::EncodeSilentAc3Frame(frame))
            return false;
        // Rounds up to whole frames and adds one: 1000 ms needs 32 frames, so 33 are written,
        // lasting 1056 ms.
        count = 1 + (ms + kAc3FrameMs - 1) / kAc3FrameMs;
    } else {
        // Whole milliseconds of zero samples; a 48 kHz millisecond is a whole number of samples.
        frame.assign(kPcmBytesPerMs, 0);
        // The block is one millisecond, 192 bytes, so the count is the length itself; zero still
        // writes one block.
        count = std::max<int64_t>(ms, 1);
    }
    halvoran::UniqueFd fd = createNew(file);
    if (!fd) {
        RX_LOG("Faild to Create wav file.");
        return false;
    }
    if (!writeRepeated(fd.get(), frame.data(), frame.size(), count) || fd.reset() != 0) {
        RX_LOG("Faild to write %s.", file.c_str());
        return false;
    }
    return true;
}

bool InitWaveUnit() {
    // Only the layer II silence is made here; PrepareJobSound asks for the job's own format.
    if (!MakeSharedSilence(RENDORIX_AUDIO_MP2)) {
        RX_FAILED("CreateMp2File(g_slience, DEFAULT_WAV_LEN)");
        return false;
    }
    return true;
}

bool MakeSharedSilence(int32_t format) {
    std::vector<std::filesystem::path> folders{programDataFolder(), userDataFolder()};
    const auto name = silenceName(format);

    // Held through the search and the creation, so two threads cannot remove and write the same
    // file at once.
    std::lock_guard lock(g_silenceMutex);
    std::error_code ec;
    // Both folders are searched before anything is created, so a file already in the user folder
    // is used without trying to write to the program folder.
    for (const auto& folder : folders) {
        if (std::filesystem::is_regular_file(folder / name, ec)) {
            silenceOf(format) = folder / name;
            return true;
        }
    }
    for (const auto& folder : folders) {
        std::filesystem::path made;
        if (createSilenceIn(folder, format, made)) {
            silenceOf(format) = made;
            RX_LOG("Shared silence: %s", made.c_str());
            return true;
        }
    }
    return false;
}

// Returns a copy taken under the lock. The path is empty until MakeSharedSilence has succeeded for
// the job's format.
std::filesystem::path SharedSilenceFile() {
    const int32_t format = JobAudioFormat();
    std::lock_guard lock(g_silenceMutex);
    return silenceOf(format);
}

std::u16string SharedSilenceText() {
    return toUtf16(SharedSilenceFile().string());
}

} // namespace rendorix
