// The WAV to DVD sound converter: 48 kHz stereo as MPEG-1 layer II at 224 kbit/s (the
// default), AC-3 at 192 kbit/s, or linear PCM (16-bit big-endian samples without a header, as
// the multiplexer reads it). Any PCM WAV is accepted; other sample rates, mono and sample
// formats are converted on the way. One conversion at a time, set up by qvx_InitConvertor and
// released by qvx_UnInitConvertor. Paths are UTF-8. Negative results are failures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rendorix {

constexpr int32_t DEF_SAMPRATE = 48000;

int32_t qvx_InitConvertor(const char* wavFile, const char* mp2File);
int32_t qvx_SetSampleRate(int32_t rate);
// The target's format (RendorixAudioFormat, MP2 when never called).
int32_t qvx_SetOutputFormat(int32_t format);
// Converts the whole file; on return with 0 the MP2 file is complete.
int32_t qvx_StartConvert();
int32_t qvx_UnInitConvertor();

namespace audiolib {

// One conversion, as the calls above drive it.
class Mp2Convertor {
public:
    Mp2Convertor(const char* wavFile, const char* mp2File);
    int32_t setSampleRate(int32_t rate);
    int32_t setOutputFormat(int32_t format);
    int32_t convert();

private:
    std::string m_source;
    std::string m_target;
    int32_t m_rate = DEF_SAMPRATE;
    int32_t m_format = 0;
};

// One AC-3 frame (1536 samples, 32 ms) of digital silence at 48 kHz stereo and 192 kbit/s, as
// the converter encodes it. Every such frame is the same, so silence of any length is copies.
bool EncodeSilentAc3Frame(std::vector<uint8_t>& frame);

} // namespace audiolib
} // namespace rendorix
