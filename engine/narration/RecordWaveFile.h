// The narration's WAV file while it is being recorded: a RIFF header with one "fmt " and one
// "data" chunk, whose sizes are brought up to date with every write. A recording that ends
// without a proper stop (the sound server gone, the program killed) still leaves a file whose
// header matches what it holds.
#pragma once

#include "halvoran/UniqueFd.h"
#include "halvoran/WaveHeader.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace rendorix {

struct PcmFormat {
    uint16_t channels = 2;
    uint32_t sampleRate = 48000;
    uint16_t bitsPerSample = 16;
    uint16_t blockAlign() const { return uint16_t(channels * bitsPerSample / 8); }
    uint32_t bytesPerSecond() const { return sampleRate * blockAlign(); }
};

class RecordWaveFile {
public:
    static constexpr size_t kHeaderBytes = halvoran::kRiffHeaderBytes;

    // Replaces any file of that name. False (and a log line) when it cannot be written.
    bool open(const std::filesystem::path& file, const PcmFormat& format);
    // Whole blocks only: a trailing partial block is kept back for the next write.
    bool write(const char* data, size_t size);
    // Final sizes; the file stays as it is. Safe to repeat.
    void close();

    bool isOpen() const { return bool(m_fd); }
    uint64_t dataBytes() const { return m_dataBytes; }

private:
    bool updateSizes();

    halvoran::UniqueFd m_fd;
    PcmFormat m_format;
    uint64_t m_dataBytes = 0;
    char m_partial[8] = {};
    size_t m_partialBytes = 0;
};

} // namespace rendorix
