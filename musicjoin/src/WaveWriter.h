// Writes 16-bit PCM into a WAV file that appears under its name only when it is complete.
#pragma once

#include "halvoran/UniqueFd.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace sonavex {

// The header for that much sample data: the plain 44-byte RIFF header when the sizes fit in its
// 32-bit fields, else an 80-byte RF64 header (EBU Tech 3306) with 64-bit sizes.
std::vector<uint8_t> waveHeader(uint32_t sampleRate, uint16_t channels, uint64_t dataBytes);

class WaveWriter {
public:
    static constexpr uint16_t kChannels = 2;

    WaveWriter() = default;
    WaveWriter(const WaveWriter&) = delete;
    WaveWriter& operator=(const WaveWriter&) = delete;
    // Removes the unfinished file of a write that was not committed.
    ~WaveWriter();

    // Starts a file for the given number of stereo frames beside the target, under a temporary
    // name. Logs and returns false on failure.
    bool open(const std::filesystem::path& target, uint32_t sampleRate, uint64_t frames);
    bool write(std::span<const int16_t> samples);
    // Completes the header and renames the file to the target.
    bool commit();

private:
    bool writeAt(const uint8_t* data, size_t size, off_t offset);

    halvoran::UniqueFd m_fd;
    std::filesystem::path m_target, m_temporary;
    uint32_t m_sampleRate = 0;
    uint64_t m_dataBytes = 0, m_plannedBytes = 0;
    off_t m_offset = 0;
};

} // namespace sonavex
