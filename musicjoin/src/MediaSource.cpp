#include "MediaSource.h"

#include "halvoran/UniqueFd.h"
#include "sonavex/SonavexLog.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fcntl.h>

namespace sonavex {

namespace {

// FFmpeg has no MIDI decoder: there is no synthesiser to turn the notes into sound. Such a file
// is named as what it is, so that the user is not left with "invalid data".
bool isMidi(const std::filesystem::path& file) {
    halvoran::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return false;
    std::array<char, 12> head{};
    if (::read(fd.get(), head.data(), head.size()) != ssize_t(head.size()))
        return false;
    return std::memcmp(head.data(), "MThd", 4) == 0 ||
           (std::memcmp(head.data(), "RIFF", 4) == 0 && std::memcmp(head.data() + 8, "RMID", 4) == 0);
}

void logFailure(int error, const char* call, const std::filesystem::path& file, int line) {
    SVX_LOG("FAILED(hr=0x%x) in %s(\"%s\"): %s, FILE:%.*s, LINE:%d\n", unsigned(error), call, file.c_str(),
            halvoran::av::errorText(error).c_str(), int(unitName(__FILE__).size()), unitName(__FILE__).data(),
            line);
}

enum class OpenResult { Opened, NoAudio, Failed };

// Opens the file and finds its first audio stream that FFmpeg can decode.
OpenResult openInput(const std::filesystem::path& file, halvoran::av::Input& format, int& stream) {
    if (isMidi(file)) {
        std::string step = "GetAudioLength(\"" + file.string() +
                           "\"): a MIDI file holds notes, not sound, and no MIDI synthesiser is available;"
                           " convert it to WAV or MP3 first";
        SVX_FAILED(step.c_str());
        return OpenResult::Failed;
    }
    AVFormatContext* raw = nullptr;
    if (int error = avformat_open_input(&raw, file.c_str(), nullptr, nullptr); error < 0) {
        logFailure(error, "avformat_open_input", file, __LINE__);
        return OpenResult::Failed;
    }
    format.reset(raw);
    if (int error = avformat_find_stream_info(format.get(), nullptr); error < 0) {
        logFailure(error, "avformat_find_stream_info", file, __LINE__);
        return OpenResult::Failed;
    }
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* parameters = format->streams[i]->codecpar;
        if (parameters->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        if (!avcodec_find_decoder(parameters->codec_id)) {
            std::string step = "avcodec_find_decoder(\"" +
                               std::string(avcodec_get_name(parameters->codec_id)) + "\") for \"" +
                               file.string() + "\"";
            SVX_FAILED(step.c_str());
            return OpenResult::Failed;
        }
        stream = int(i);
        return OpenResult::Opened;
    }
    return OpenResult::NoAudio;
}

} // namespace

namespace {

// The end of the last packet of the stream, read from a point before the end or from the
// start, relative to the stream's start; nullopt when no packet of it lies there.
std::optional<int64_t> packetEnd(AVFormatContext* format, int index, int64_t from) {
    AVStream* stream = format->streams[index];
    if (av_seek_frame(format, -1, from, AVSEEK_FLAG_BACKWARD) < 0 && from > 0)
        return std::nullopt;
    halvoran::av::Packet packet(av_packet_alloc());
    if (!packet)
        return std::nullopt;
    int64_t end = AV_NOPTS_VALUE, first = AV_NOPTS_VALUE;
    while (av_read_frame(format, packet.get()) >= 0) {
        if (packet->stream_index == index && packet->pts != AV_NOPTS_VALUE) {
            if (first == AV_NOPTS_VALUE)
                first = packet->pts;
            end = std::max(end, packet->pts + std::max<int64_t>(packet->duration, 0));
        }
        av_packet_unref(packet.get());
    }
    if (end == AV_NOPTS_VALUE)
        return std::nullopt;
    int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : from == 0 ? first : 0;
    return av_rescale_q_rnd(std::max<int64_t>(end - start, 0), stream->time_base, {1, int(kUnitsPerSecond)},
                            AV_ROUND_DOWN);
}

} // namespace

std::optional<int64_t> measureAudioLength(const std::filesystem::path& file) {
    halvoran::av::Input format;
    int index = -1;
    if (openInput(file, format, index) != OpenResult::Opened)
        return std::nullopt;
    const AVStream* stream = format->streams[index];
    std::optional<int64_t> length;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration >= 0)
        length =
            av_rescale_q_rnd(stream->duration, stream->time_base, {1, int(kUnitsPerSecond)}, AV_ROUND_DOWN);
    // Some containers (ASF) keep one length for the whole file, which FFmpeg hands to every
    // stream; a video file's sound may well end before its picture. So where the file holds
    // more than its audio, or no length at all, the audio's own packets have the last word.
    if (!length || format->nb_streams > 1) {
        for (unsigned i = 0; i < format->nb_streams; ++i)
            format->streams[i]->discard = int(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        constexpr int64_t kTail = 30 * AV_TIME_BASE; // enough to hold the last packets of any stream
        std::optional<int64_t> end;
        if (format->duration != AV_NOPTS_VALUE && format->duration > 2 * kTail)
            end = packetEnd(format.get(), index, format->duration - kTail);
        if (!end)
            end = packetEnd(format.get(), index, 0);
        if (end && (!length || *end < *length))
            length = end;
        // An audio stream without a single packet is a sound of no length.
        if (!length && !end)
            length = 0;
    }
    return length;
}

bool AudioDecoder::open(const std::filesystem::path& file, int sampleRate) {
    m_file = file;
    m_sampleRate = sampleRate;
    switch (openInput(file, m_format, m_stream)) {
    case OpenResult::Opened:
        break;
    case OpenResult::NoAudio: {
        std::string step = "the audio stream of \"" + file.string() + "\"";
        SVX_FAILED(step.c_str());
        return false;
    }
    case OpenResult::Failed:
        return false;
    }
    const AVStream* stream = m_format->streams[m_stream];
    // Only the audio is wanted; the demuxer need not hand over the other streams' packets.
    for (unsigned i = 0; i < m_format->nb_streams; ++i)
        if (int(i) != m_stream)
            m_format->streams[i]->discard = AVDISCARD_ALL;

    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    m_codec.reset(avcodec_alloc_context3(decoder));
    m_frame.reset(av_frame_alloc());
    m_packet.reset(av_packet_alloc());
    if (!m_codec || !m_frame || !m_packet) {
        logFailure(AVERROR(ENOMEM), "avcodec_alloc_context3", file, __LINE__);
        return false;
    }
    if (int error = avcodec_parameters_to_context(m_codec.get(), stream->codecpar); error < 0) {
        logFailure(error, "avcodec_parameters_to_context", file, __LINE__);
        return false;
    }
    m_codec->pkt_timebase = stream->time_base;
    if (int error = avcodec_open2(m_codec.get(), decoder, nullptr); error < 0) {
        logFailure(error, "avcodec_open2", file, __LINE__);
        return false;
    }
    return true;
}

bool AudioDecoder::configure(const AVFrame* frame) {
    AVChannelLayout inLayout{};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels == 0)
        av_channel_layout_default(&inLayout,
                                  std::max(frame->ch_layout.nb_channels, m_codec->ch_layout.nb_channels));
    else if (int error = av_channel_layout_copy(&inLayout, &frame->ch_layout); error < 0) {
        logFailure(error, "av_channel_layout_copy", m_file, __LINE__);
        return false;
    }
    if (m_resampler && frame->format == m_inFormat && frame->sample_rate == m_inRate &&
        av_channel_layout_compare(&inLayout, &m_inLayout) == 0) {
        av_channel_layout_uninit(&inLayout);
        return true;
    }
    // A change of format midway: whatever the old resampler still holds is dropped with it.
    av_channel_layout_uninit(&m_inLayout);
    m_inLayout = inLayout;
    m_inFormat = frame->format;
    m_inRate = frame->sample_rate;

    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    SwrContext* raw = nullptr;
    int error = swr_alloc_set_opts2(&raw, &stereo, AV_SAMPLE_FMT_FLT, m_sampleRate, &m_inLayout,
                                    AVSampleFormat(m_inFormat), m_inRate, 0, nullptr);
    m_resampler.reset(raw);
    if (error < 0) {
        logFailure(error, "swr_alloc_set_opts2", m_file, __LINE__);
        return false;
    }
    // Mono goes to both sides at its own level, as a player would play it; the default mix
    // would lower it by 3 dB.
    if (m_inLayout.nb_channels == 1) {
        const double toBothSides[2] = {1.0, 1.0};
        if (error = swr_set_matrix(m_resampler.get(), toBothSides, 1); error < 0) {
            logFailure(error, "swr_set_matrix", m_file, __LINE__);
            return false;
        }
    }
    if (error = swr_init(m_resampler.get()); error < 0) {
        logFailure(error, "swr_init", m_file, __LINE__);
        return false;
    }
    return true;
}

bool AudioDecoder::convert(const AVFrame* frame) {
    if (frame && !configure(frame))
        return false;
    if (!m_resampler)
        return true; // flushing a stream that never produced a frame
    int room = swr_get_out_samples(m_resampler.get(), frame ? frame->nb_samples : 0);
    if (room <= 0)
        return true;
    // Keep the buffer from growing with the stream: drop what has been handed out.
    if (m_pendingPos > 0) {
        m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(m_pendingPos));
        m_pendingPos = 0;
    }
    size_t used = m_pending.size();
    m_pending.resize(used + size_t(room) * kChannels);
    auto* out = reinterpret_cast<uint8_t*>(m_pending.data() + used);
    const uint8_t** in = frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr;
    int converted = swr_convert(m_resampler.get(), &out, room, in, frame ? frame->nb_samples : 0);
    if (converted < 0) {
        m_pending.resize(used);
        logFailure(converted, "swr_convert", m_file, __LINE__);
        return false;
    }
    m_pending.resize(used + size_t(converted) * kChannels);
    return true;
}

// Moves the stream on by one decoded frame, or to its end.
bool AudioDecoder::decodeMore() {
    for (;;) {
        int error = avcodec_receive_frame(m_codec.get(), m_frame.get());
        if (error == 0) {
            bool ok = convert(m_frame.get());
            av_frame_unref(m_frame.get());
            return ok;
        }
        if (error == AVERROR_EOF) {
            m_ended = true;
            return convert(nullptr);
        }
        if (error != AVERROR(EAGAIN)) {
            logFailure(error, "avcodec_receive_frame", m_file, __LINE__);
            return false;
        }
        if (m_demuxEnded) {
            // EAGAIN after the flush packet cannot happen; guard against spinning anyway.
            m_ended = true;
            return convert(nullptr);
        }
        error = av_read_frame(m_format.get(), m_packet.get());
        if (error == AVERROR_EOF || error == AVERROR_INVALIDDATA) {
            // Damaged data at the end of a file ends the stream there, as a player would.
            m_demuxEnded = true;
            if (int sent = avcodec_send_packet(m_codec.get(), nullptr); sent < 0 && sent != AVERROR_EOF) {
                logFailure(sent, "avcodec_send_packet", m_file, __LINE__);
                return false;
            }
            continue;
        }
        if (error < 0) {
            logFailure(error, "av_read_frame", m_file, __LINE__);
            return false;
        }
        if (m_packet->stream_index == m_stream) {
            error = avcodec_send_packet(m_codec.get(), m_packet.get());
            // A damaged packet is skipped: a moment of silence rather than a failed join.
            if (error < 0 && error != AVERROR_INVALIDDATA) {
                av_packet_unref(m_packet.get());
                logFailure(error, "avcodec_send_packet", m_file, __LINE__);
                return false;
            }
        }
        av_packet_unref(m_packet.get());
    }
}

bool AudioDecoder::fill(size_t frames) {
    while (!m_ended && (m_pending.size() - m_pendingPos) / kChannels < frames)
        if (!decodeMore())
            return false;
    return true;
}

int64_t AudioDecoder::read(std::span<float> dst) {
    size_t wanted = dst.size() / kChannels;
    if (!fill(wanted))
        return -1;
    size_t frames = std::min(wanted, (m_pending.size() - m_pendingPos) / kChannels);
    std::copy_n(m_pending.begin() + std::ptrdiff_t(m_pendingPos), frames * kChannels, dst.begin());
    m_pendingPos += frames * kChannels;
    return int64_t(frames);
}

bool AudioDecoder::skip(int64_t frames) {
    // Decoding from the start and dropping is exact to the sample; seeking in compressed
    // streams is not, and a part's start is a short way into a music file.
    while (frames > 0) {
        size_t step = size_t(std::min<int64_t>(frames, 1 << 16));
        if (!fill(step))
            return false;
        size_t available = std::min(step, (m_pending.size() - m_pendingPos) / kChannels);
        m_pendingPos += available * kChannels;
        frames -= int64_t(available);
        if (available < step && m_ended)
            return true;
    }
    return true;
}

} // namespace sonavex
