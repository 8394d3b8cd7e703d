/*
 * Writes PCM sound to a WAV file in whole blocks, rewriting the header after each piece of data.
 * open() starts with a header for no data, write() appends and updates it, and close() writes it a
 * last time. The data count gives both the next write position and the sizes in the header.
 */
#include "narration/RecordWaveFile.h"

#include "base/EngineLog.h"
#include "halvoran/WaveHeader.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

namespace rendorix {

namespace {

// Carries on after short writes and interrupted calls. The offset is explicit, so rewriting the
// header does not disturb where data goes next.
bool writeAll(int fd, const void* data, size_t size, off_t offset) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, p, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
        offset += n;
    }
    return true;
}

// The RIFF size fields are 32 bits: about six hours of narration.
constexpr uint64_t kMostData = std::numeric_limits<uint32_t>::max() - RecordWaveFile::kHeaderBytes;

} // namespace

bool RecordWaveFile::open(const std::filesystem::path& file, const PcmFormat& format) {
    close();
    m_format = format;
    m_dataBytes = 0;
    m_partialBytes = 0;
    m_fd = halvoran::UniqueFd::open(file.string(), O_WRONLY | O_CREAT | O_TRUNC);
    if (!m_fd) {
        const std::error_code why(errno, std::generic_category());
        RX_LOG("Could not create the recording %s: %s", file.c_str(), why.message().c_str());
        return false;
    }
    if (!updateSizes()) {
        RX_LOG("Could not write the header of the recording %s.", file.c_str());
        // Dropping the descriptor makes isOpen() false, so a file without a header takes no sound.
        m_fd.reset();
        return false;
    }
    return true;
}

bool RecordWaveFile::write(const char* data, size_t size) {
    if (!m_fd)
        return false;
    // With 4-byte blocks, a write of 6 bytes stores 4 and keeps 2; a following write of 5
    // completes that block and keeps 3. A block must fit the 8 bytes of m_partial.
    const size_t block = m_format.blockAlign();
    // Complete a block left over from the last write first.
    while (m_partialBytes > 0 && size > 0) {
        m_partial[m_partialBytes++] = *data++;
        --size;
        if (m_partialBytes == block) {
            // Cleared before the nested call, which would otherwise enter this loop again.
            m_partialBytes = 0;
            if (!write(m_partial, block))
                return false;
        }
    }
    const size_t whole = size - size % block;
    const size_t rest = size - whole;
    size_t take = whole;
    // Sound past the size limit is dropped and the write still succeeds, so the recording runs on
    // with a full file.
    if (m_dataBytes + take > kMostData)
        take = size_t((kMostData - m_dataBytes) / block * block);
    if (take > 0) {
        if (!writeAll(m_fd.get(), data, take, off_t(kHeaderBytes + m_dataBytes))) {
            const std::error_code why(errno, std::generic_category());
            RX_LOG("Could not write the recording: %s", why.message().c_str());
            return false;
        }
        // Counted after the data is written, so the header does not claim bytes that failed to
        // reach the file.
        m_dataBytes += take;
        if (!updateSizes())
            return false;
    }
    // Either no bytes were left over or none remain to copy, so this cannot overrun the block.
    std::memcpy(m_partial + m_partialBytes, data + whole, rest);
    m_partialBytes += rest;
    return true;
}

bool RecordWaveFile::updateSizes() {
    const auto header = halvoran::waveHeader(m_format.sampleRate, m_format.channels, m_format.bitsPerSample,
                                             m_dataBytes, false);
    return writeAll(m_fd.get(), header.data(), header.size(), 0);
}

// A leftover partial block is not written, while the data count stays readable until the next
// open().
void RecordWaveFile::close() {
    if (!m_fd)
        return;
    updateSizes();
    if (m_fd.reset() != 0)
        RX_LOG("Closing the recording failed: %s", std::strerror(errno));
}

} // namespace rendorix
