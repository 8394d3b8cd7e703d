// The header of a linear PCM WAV file: the plain 44-byte RIFF header, or the 80-byte RF64 header
// (EBU Tech 3306) whose 64-bit sizes hold data past what RIFF's 32-bit fields can.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace halvoran {

constexpr size_t kRiffHeaderBytes = 44;
constexpr size_t kRf64HeaderBytes = 80;

// True when `dataBytes` of samples do not fit a plain RIFF header's sizes.
constexpr bool needsRf64(uint64_t dataBytes) {
    return dataBytes > std::numeric_limits<uint32_t>::max() - (kRiffHeaderBytes - 8);
}

// A plain header with sizes larger than its fields keeps their low 32 bits.
inline std::vector<uint8_t> waveHeader(uint32_t sampleRate, uint16_t channels, uint16_t bitsPerSample,
                                       uint64_t dataBytes, bool rf64) {
    constexpr uint32_t kFormatChunk = 16;
    constexpr uint32_t kDs64Chunk = 28;
    std::array<uint8_t, kRf64HeaderBytes> out{};
    size_t size = 0;
    const auto put = [&](uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out[size++] = uint8_t(value >> (8 * i));
    };
    const auto tag = [&](const char(&name)[5]) {
        for (int i = 0; i < 4; ++i)
            out[size++] = uint8_t(name[i]);
    };
    const uint16_t blockAlign = uint16_t(channels * bitsPerSample / 8);
    if (rf64) {
        tag("RF64");
        put(0xFFFFFFFF, 4);
        tag("WAVE");
        tag("ds64");
        put(kDs64Chunk, 4);
        put(4 + (8 + kDs64Chunk) + (8 + kFormatChunk) + 8 + dataBytes, 8);
        put(dataBytes, 8);
        put(blockAlign ? dataBytes / blockAlign : 0, 8);
        put(0, 4); // no table of other large chunks
    } else {
        tag("RIFF");
        put(uint32_t(kRiffHeaderBytes - 8 + dataBytes), 4);
        tag("WAVE");
    }
    tag("fmt ");
    put(kFormatChunk, 4);
    put(1, 2); // PCM
    put(channels, 2);
    put(sampleRate, 4);
    put(uint64_t(sampleRate) * blockAlign, 4);
    put(blockAlign, 2);
    put(bitsPerSample, 2);
    tag("data");
    put(rf64 ? 0xFFFFFFFF : uint32_t(dataBytes), 4);
    return {out.begin(), out.begin() + std::ptrdiff_t(size)};
}

} // namespace halvoran
