// Reading the engine's media back with FFmpeg's demuxers and decoders, for the tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

namespace rendorix::test {

struct VideoStreamInfo {
    std::string codec;
    int width = 0;
    int height = 0;
    AVRational frameRate{0, 1};
    AVRational sampleAspect{0, 1};
    std::string pixelFormat;
    int64_t maxBitrate = 0;            // from the sequence header
    int vbvBufferBits = 0;             // from the sequence header
    std::vector<char> pictureTypes;    // 'I', 'P', 'B' in display order
    std::vector<int> packetBytes;      // one coded picture each, in stream order
    std::vector<int64_t> gopTimeCodes; // frames since the start, from each GOP header
    bool interlaced = false;
    std::string error;
};

// Decodes an MPEG video elementary stream (or, with `format` null, the video of any file FFmpeg
// recognises, such as a program stream); `frame` sees every decoded picture as width x height
// words 0xAARRGGBB.
VideoStreamInfo decodeVideo(const std::filesystem::path& file,
                            const std::function<void(int index, const uint32_t* argb)>& frame = {},
                            const char* format = "mpegvideo");

// PSNR of the red, green and blue channels of two pictures of `pixels` words.
double psnrRgb(const uint32_t* a, const uint32_t* b, size_t pixels);

struct DecodedAudio {
    std::string codec;
    // The container's stream id: in a program stream 0x1c0 on for MPEG audio, and for the
    // substreams of private stream 1 (0xbd) 0x80 on for AC-3 and 0xa0 on for linear PCM.
    int streamId = 0;
    int sampleRate = 0;
    int channels = 0;
    std::vector<float> samples; // interleaved
    int strayPackets = 0;       // packets too short to hold a frame, not decoded
    std::string error;
};
DecodedAudio decodeAudio(const std::filesystem::path& file);
// A tone's frequency from the zero crossings of the first channel, away from the ends.
double toneFrequency(const DecodedAudio& audio);

// The largest absolute sample: 0 for silence.
float peakLevel(const DecodedAudio& audio);

// A PCM WAV as the joiner (16-bit, RIFF or RF64) or the narration recorder (8 or 16-bit,
// mono or stereo) writes it, holding a sine tone.
void writeToneWav(const std::filesystem::path& file, int rate, int channels, int bits, bool rf64, double hz,
                  double seconds);

// The `closed_gop` flag of every GOP header in an elementary stream.
std::vector<bool> closedGopFlags(const std::filesystem::path& file);

} // namespace rendorix::test
