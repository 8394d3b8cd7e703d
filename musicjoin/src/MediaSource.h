// Reading the audio of a media file: its length, and its samples as the mixer wants them.
#pragma once

#include "halvoran/AvHandles.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace sonavex {

// 100-ns units, the unit of every time inside the joiner.
constexpr int64_t kUnitsPerSecond = 10'000'000;
constexpr int64_t kUnitsPerMs = 10'000;

// The length of the file's first audio stream in 100-ns units. A file that cannot be read logs
// why; a file without audio fails without a text; a MIDI file says that it cannot be decoded.
std::optional<int64_t> measureAudioLength(const std::filesystem::path& file);

// The first audio stream of a file as interleaved 32-bit float stereo at one sample rate.
class AudioDecoder {
public:
    static constexpr int kChannels = 2;

    AudioDecoder() = default;
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;
    ~AudioDecoder() { av_channel_layout_uninit(&m_inLayout); }

    // Logs and returns false when the file cannot be opened or has no audio.
    bool open(const std::filesystem::path& file, int sampleRate);

    // Fills dst (frames × 2 floats) from the stream. Returns the frames written, fewer than asked
    // only at the end of the stream, or -1 after logging a failure.
    int64_t read(std::span<float> dst);
    // Drops frames from the front of the stream; false after logging a failure.
    bool skip(int64_t frames);

private:
    bool fill(size_t frames);
    bool decodeMore();
    bool convert(const AVFrame* frame);
    bool configure(const AVFrame* frame);

    std::filesystem::path m_file;
    halvoran::av::Input m_format;
    halvoran::av::CodecContext m_codec;
    halvoran::av::Resampler m_resampler;
    halvoran::av::Frame m_frame;
    halvoran::av::Packet m_packet;
    int m_stream = -1;
    int m_sampleRate = 0;
    // What the resampler was set up for; a stream may change it midway.
    int m_inFormat = -1, m_inRate = 0;
    AVChannelLayout m_inLayout{};
    bool m_demuxEnded = false, m_ended = false;
    std::vector<float> m_pending; // converted frames not yet handed out, from m_pendingPos on
    size_t m_pendingPos = 0;
};

} // namespace sonavex
