#include "encode/WaveFile.h"

#include "base/Engine.h"
#include "base/EngineError.h"
#include "base/EngineLog.h"
#include "base/PptObjects.h"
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

std::mutex g_silenceMutex;
std::filesystem::path g_slience;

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

std::filesystem::path userDataFolder() {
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

// Creates the silence in `folder`; false (and nothing left behind) when the folder cannot take it.
bool createSilenceIn(const std::filesystem::path& folder, std::filesystem::path& made) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const auto file = folder / "slience.mp2";
    try {
        if (!CreateMp2File(file, DEFAULT_WAV_LEN))
            return false;
    } catch (const TextException&) {
        std::filesystem::remove(file, ec);
        return false;
    }
    made = file;
    return true;
}

int64_t frameCount(int64_t llMs) {
    return 1 + (llMs > 0 ? llMs * kFramesPerSecond / 1000 : 0);
}

} // namespace

uint64_t Mp2FileSize(int64_t llMs) {
    return uint64_t(frameCount(llMs)) * kFrameBytes + 1;
}

bool CreateMp2File(const std::filesystem::path& file, int64_t llMs) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    halvoran::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd) {
        RX_LOG("Faild to Create wav file.");
        return false;
    }
    // Frames go out a batch at a time; the closing zero byte follows the last one.
    constexpr size_t kBatch = 64;
    std::vector<uint8_t> batch(kBatch * kFrameBytes);
    for (size_t i = 0; i < kBatch; ++i)
        std::copy(kSilentFrame.begin(), kSilentFrame.end(), batch.begin() + i * kFrameBytes);
    const int64_t frames = frameCount(llMs);
    for (int64_t left = frames; left > 0;) {
        const size_t now = size_t(std::min<int64_t>(left, kBatch));
        if (!writeAll(fd.get(), batch.data(), now * kFrameBytes))
            throw TextException("Write wave file error !");
        left -= int64_t(now);
    }
    const uint8_t end = 0;
    if (!writeAll(fd.get(), &end, 1) || fd.reset() != 0)
        throw TextException("Write wave file error !");
    return true;
}

bool InitWaveUnit() {
    std::vector<std::filesystem::path> folders{programDataFolder(), userDataFolder()};

    std::lock_guard lock(g_silenceMutex);
    std::error_code ec;
    for (const auto& folder : folders) {
        if (std::filesystem::is_regular_file(folder / "slience.mp2", ec)) {
            g_slience = folder / "slience.mp2";
            return true;
        }
    }
    for (const auto& folder : folders) {
        std::filesystem::path made;
        if (createSilenceIn(folder, made)) {
            g_slience = made;
            RX_LOG("Shared silence: %s", made.c_str());
            return true;
        }
    }
    RX_FAILED("CreateMp2File(g_slience, DEFAULT_WAV_LEN)");
    return false;
}

std::filesystem::path SharedSilenceFile() {
    std::lock_guard lock(g_silenceMutex);
    return g_slience;
}

std::u16string SharedSilenceText() {
    return toUtf16(SharedSilenceFile().string());
}

} // namespace rendorix
