/*
 * Writes samples to a temporary file beside the target and gives it the target's name only at the
 * end. The calls must come in the order open, write as often as needed, commit. Open reserves room
 * for a header sized by the planned length, write appends behind it, and commit overwrites the
 * header with the real length before closing and renaming. The name of the temporary file doubles
 * as state: as long as it is set, the destructor removes that file.
 */
#include "WaveWriter.h"

#include "halvoran/WaveHeader.h"
#include "sonavex/SonavexLog.h"

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <random>

namespace sonavex {

namespace {

void logErrno(const char* call, const std::filesystem::path& file, int line) {
    // Saved first, because the calls that build the line may change errno.
    int error = errno;
    SVX_LOG("FAILED(hr=0x%x) in %s(\"%s\"): %s, FILE:%.*s, LINE:%d\n", unsigned(error), call, file.c_str(),
            std::strerror(error), int(unitName(__FILE__).size()), unitName(__FILE__).data(), line);
}

} // namespace

std::vector<uint8_t> waveHeader(uint32_t sampleRate, uint16_t channels, uint64_t dataBytes) {
    return halvoran::waveHeader(sampleRate, channels, 16, dataBytes, halvoran::needsRf64(dataBytes));
}

WaveWriter::~WaveWriter() {
    // Closed before the file is removed. The name is empty after a commit or a failed open, and
    // then nothing is deleted.
    m_fd.reset();
    if (m_temporary.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove(m_temporary, ignored);
}

bool WaveWriter::open(const std::filesystem::path& target, uint32_t sampleRate, uint64_t frames) {
    m_target = target;
    m_sampleRate = sampleRate;
    // Two channels of two bytes each: 48000 frames plan 192000 bytes.
    m_plannedBytes = frames * kChannels * sizeof(int16_t);
    m_dataBytes = 0;
    // A hidden name in the target's folder, so that the final rename cannot cross file systems.
    std::random_device random;
    // O_EXCL refuses a name that already exists, so no other file is overwritten. Only that
    // refusal is worth another random name; any other error ends the loop.
    for (int attempt = 0; attempt < 16 && !m_fd; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x", unsigned(random()));
        m_temporary = target.parent_path() / ("." + target.filename().string() + suffix + ".part");
        m_fd = halvoran::UniqueFd(::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!m_fd && errno != EEXIST)
            break;
    }
    if (!m_fd) {
        logErrno("open", m_temporary, __LINE__);
        m_temporary.clear(); // not ours to remove
        return false;
    }
    // The header is sized for the planned length now, so that the data never has to move.
    auto header = waveHeader(m_sampleRate, kChannels, m_plannedBytes);
    m_offset = 0;
    if (!writeAt(header.data(), header.size(), 0))
        return false;
    // Samples start right behind the header, at 44 or at 80.
    m_offset = off_t(header.size());
    return true;
}

bool WaveWriter::writeAt(const uint8_t* data, size_t size, off_t offset) {
    while (size > 0) {
        ssize_t n = ::pwrite(m_fd.get(), data, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A result of 0 sets no errno, so one is supplied for the log line.
            if (n == 0)
                errno = EIO;
            logErrno("pwrite", m_temporary, __LINE__);
            return false;
        }
        data += n;
        size -= size_t(n);
        offset += n;
    }
    return true;
}

bool WaveWriter::write(std::span<const int16_t> samples) {
    // The file is little-endian, as is every machine this runs on.
    static_assert(std::endian::native == std::endian::little);
    size_t bytes = samples.size_bytes();
    if (!writeAt(reinterpret_cast<const uint8_t*>(samples.data()), bytes, m_offset))
        return false;
    m_offset += off_t(bytes);
    m_dataBytes += bytes;
    return true;
}

bool WaveWriter::commit() {
    auto header = waveHeader(m_sampleRate, kChannels, m_dataBytes);
    // The samples already sit behind the planned header, so the final one must have the same size.
    // With 44 bytes planned, an 80-byte header would overwrite the first 36 bytes of sound.
    if (header.size() != waveHeader(m_sampleRate, kChannels, m_plannedBytes).size()) {
        SVX_FAILED("the WAV header: the data outgrew the planned length");
        return false;
    }
    if (!writeAt(header.data(), header.size(), 0))
        return false;
    // close() reports late write errors (a full disk on a network file system).
    if (::close(m_fd.release()) != 0) {
        logErrno("close", m_temporary, __LINE__);
        return false;
    }
    // Replaces an existing target in one step. If it fails, the temporary name stays set and the
    // destructor cleans up.
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        logErrno("rename", m_target, __LINE__);
        return false;
    }
    // Tells the destructor that there is nothing left to remove.
    m_temporary.clear();
    return true;
}

} // namespace sonavex
