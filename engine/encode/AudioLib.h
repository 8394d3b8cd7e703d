// The WAV to MPEG-1 layer II converter: 48 kHz stereo at 224 kbit/s. Any PCM WAV is accepted;
// other sample rates, mono and sample formats are converted on the way. One conversion at a
// time, set up by qvx_InitConvertor and released by qvx_UnInitConvertor. Paths are UTF-8.
// Negative results are failures.
#pragma once

#include <cstdint>
#include <string>

namespace rendorix {

constexpr int32_t DEF_SAMPRATE = 48000;

int32_t qvx_InitConvertor(const char* wavFile, const char* mp2File);
int32_t qvx_SetSampleRate(int32_t rate);
// Converts the whole file; on return with 0 the MP2 file is complete.
int32_t qvx_StartConvert();
int32_t qvx_UnInitConvertor();

namespace audiolib {

// One conversion, as the calls above drive it.
class Mp2Convertor {
public:
    Mp2Convertor(const char* wavFile, const char* mp2File);
    int32_t setSampleRate(int32_t rate);
    int32_t convert();

private:
    std::string m_source;
    std::string m_target;
    int32_t m_rate = DEF_SAMPRATE;
};

} // namespace audiolib
} // namespace rendorix
