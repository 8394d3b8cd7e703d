/*
 * Runs tone WAV files through the qvx_ conversion calls and decodes the output to compare codec,
 * rate, channels, length, pitch and level. The calls go in a fixed order: set up with source and
 * target, choose a format if it is not MP2, set the sample rate, start, then tear down. A second
 * test walks the same path with bad sources, rates and formats, and expects a negative result plus
 * a logged reason.
 */
#include "encode/AudioLib.h"
#include "rendorix/Rendorix.h"
#include "support/MediaCheck.h"
#include "support/TestSupport.h"

#include <cmath>
#include <fstream>

using namespace rendorix;
using namespace rendorix::test;

namespace {

// Samples are interleaved, so a frame is one sample per channel and `channels` must not be zero.
// The first and last tenth are left out to keep padding and edge effects from lowering the level:
// of 120000 frames, 12000 to 107999 are summed and the sum is divided by 96000.
double rms(const DecodedAudio& a, int channel) {
    double sum = 0;
    const size_t frames = a.samples.size() / size_t(a.channels);
    for (size_t i = frames / 10; i < frames - frames / 10; ++i)
        sum += a.samples[i * a.channels + channel] * a.samples[i * a.channels + channel];
    return std::sqrt(sum / double(frames - frames / 5));
}

struct WavCase {
    const char* name;
    int rate, channels, bits;
    bool rf64;
    double hz;
    int32_t format = RENDORIX_AUDIO_MP2;
};

struct FormatFacts {
    const char* extension;
    const char* codec;
    int frameSamples;
};

// The frame size feeds the upper limit on the decoded length. A value not listed gets the MP2
// facts.
FormatFacts factsOf(int32_t format) {
    switch (format) {
    case RENDORIX_AUDIO_AC3:
        return {"ac3", "ac3", 1536};
    case RENDORIX_AUDIO_PCM:
        return {"lpcm", "pcm_s16be", 1152};
    default:
        return {"mp2", "mp2", 1152};
    }
}

void PrintTo(const WavCase& c, std::ostream* os) {
    *os << c.name;
}

class Mp2Conversion : public EngineTest, public ::testing::WithParamInterface<WavCase> {};

TEST_P(Mp2Conversion, GivesA48kHzStereoMp2OfTheSameToneAndLength) {
    const WavCase& c = GetParam();
    initAndSetUp();
    const double seconds = 2.5;
    const FormatFacts facts = factsOf(c.format);
    const auto wav = tempDir() / "tone.wav", mp2 = tempDir() / (std::string("tone.") + facts.extension);
    writeToneWav(wav, c.rate, c.channels, c.bits, c.rf64, c.hz, seconds);

    ASSERT_EQ(qvx_InitConvertor(wav.c_str(), mp2.c_str()), 0);
    // MP2 rows skip this call, so they also prove that MP2 is what the converter makes when no
    // format is chosen.
    if (c.format != RENDORIX_AUDIO_MP2) {
        ASSERT_EQ(qvx_SetOutputFormat(c.format), 0);
    }
    ASSERT_EQ(qvx_SetSampleRate(DEF_SAMPRATE), 0);
    ASSERT_EQ(qvx_StartConvert(), 0) << readLog();
    qvx_UnInitConvertor();

    const DecodedAudio a = decodeAudio(mp2);
    ASSERT_EQ(a.error, "");
    EXPECT_EQ(a.codec, facts.codec);
    EXPECT_EQ(a.sampleRate, 48000);
    ASSERT_EQ(a.channels, 2);
    const double decodedSeconds = double(a.samples.size() / 2) / 48000;
    // The last frame is padded; the AC-3 encoder also puts out its look-ahead as one more frame.
    const int frames = c.format == RENDORIX_AUDIO_AC3 ? 2 : 1;
    // One sample may be lost to rounding. The upper limit depends on the format: 2.5 s may grow to
    // 2.524 s for MP2 (1152 / 48000) and to 2.564 s for AC-3 (2 x 1536 / 48000).
    EXPECT_GE(decodedSeconds, seconds - 1.0 / 48000);
    EXPECT_LE(decodedSeconds, seconds + frames * facts.frameSamples / 48000.0) << "within its frames";
    EXPECT_NEAR(toneFrequency(a), c.hz, c.hz * 0.01);
    // Mono sound plays on both speakers at its own level (0.5 amplitude: RMS 0.354).
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR(rms(a, ch), 0.5 / std::sqrt(2.0), 0.03) << ch;
}

const WavCase kWavCases[] = {
    {"Joiner48kStereo", 48000, 2, 16, false, 440},
    {"JoinerRf64", 44100, 2, 16, true, 1000},
    {"Narration44kMono", 44100, 1, 16, false, 1000},
    {"Narration22kMono8Bit", 22050, 1, 8, false, 600},
    {"Ac3Joiner48kStereo", 48000, 2, 16, false, 440, RENDORIX_AUDIO_AC3},
    {"Ac3Narration22kMono8Bit", 22050, 1, 8, false, 600, RENDORIX_AUDIO_AC3},
    {"PcmJoinerRf64", 44100, 2, 16, true, 1000, RENDORIX_AUDIO_PCM},
    {"PcmNarration44kMono", 44100, 1, 16, false, 1000, RENDORIX_AUDIO_PCM},
};
INSTANTIATE_TEST_SUITE_P(Wavs, Mp2Conversion, ::testing::ValuesIn(kWavCases),
                         [](const ::testing::TestParamInfo<WavCase>& p) {
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // each name must be unique in the suite.
                             return std::string(p.param.name);
                         });

class Mp2Failures : public EngineTest {};

TEST_F(Mp2Failures, BadInputIsRefusedWithAReason) {
    initAndSetUp();
    const auto notWav = tempDir() / "song.wav", mp2 = tempDir() / "out.mp2";
    std::ofstream(notWav) << "ID3 this is not a WAV file at all";
    struct Case {
        std::filesystem::path source;
        int32_t rate;
        const char* logged;
        int32_t format = RENDORIX_AUDIO_MP2;
    };
    // The rows with a refused rate or format also use the unreadable file, yet expect the message
    // about the setting: that check has to come before the WAV is opened.
    const Case cases[] = {
        {tempDir() / "missing.wav", 48000, "MP2: cannot open the WAV file"},
        {notWav, 48000, "MP2: cannot open the WAV file"},
        {notWav, 11025, "MP2: no MPEG audio at 11025 Hz."},
        {notWav, 44100, "AC-3: no DVD sound at 44100 Hz.", RENDORIX_AUDIO_AC3},
        {notWav, 48000, "AC-3: cannot open the WAV file", RENDORIX_AUDIO_AC3},
        {notWav, 48000, "PCM: cannot open the WAV file", RENDORIX_AUDIO_PCM},
        {notWav, 48000, "Sound: unknown format 9.", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        ASSERT_EQ(qvx_InitConvertor(c.source.c_str(), mp2.c_str()), 0);
        // Any of the three steps may refuse. The first negative value skips the later calls, but
        // the teardown still runs so that the next case can set up afresh.
        const int32_t chosen = c.format == RENDORIX_AUDIO_MP2 ? 0 : qvx_SetOutputFormat(c.format);
        const int32_t set = chosen < 0 ? chosen : qvx_SetSampleRate(c.rate);
        EXPECT_TRUE(set < 0 || qvx_StartConvert() < 0);
        qvx_UnInitConvertor();
        EXPECT_NE(readLog().find(c.logged), std::string::npos);
    }
    EXPECT_LT(qvx_StartConvert(), 0) << "no conversion set up";
    // An empty source name is refused at setup, whereas a missing file passes setup and fails
    // later.
    EXPECT_LT(qvx_InitConvertor("", mp2.c_str()), 0);
}

} // namespace
