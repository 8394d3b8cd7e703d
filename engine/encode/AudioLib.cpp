#include "encode/AudioLib.h"

#include "encode/AvResources.h"
#include "base/EngineLog.h"
#include "encode/BufferedStream.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <memory>
#include <mutex>
#include <vector>

namespace rendorix {

namespace audiolib {

namespace {

constexpr int64_t kMp2Bitrate = 224000;
constexpr int kChannels = 2;

// Decodes the WAV, converts to interleaved 16-bit stereo at the target rate and encodes
// 1152-sample MP2 frames; the last frame is padded with silence.
class Conversion {
public:
    Conversion(const std::string& source, const std::string& target, int32_t rate)
        : m_source(source), m_target(target), m_rate(rate) {}

    int32_t run() {
        if (!openInput() || !openEncoder() || !openResampler())
            return -1;
        videolib::BufferedStream out([](const std::string& text) { RX_LOG("%s", text.c_str()); });
        if (!out.open(m_target))
            return -1;
        m_out = &out;
        const bool ok = decodeAll() && encodePending(true) && encodeFrame(nullptr);
        const bool closed = out.close();
        m_out = nullptr;
        if (!ok || !closed) {
            RX_LOG("MP2: conversion of %s failed.", m_source.c_str());
            return -1;
        }
        return 0;
    }

private:
    bool fail(const char* what, int rc) {
        RX_LOG("MP2: %s (%s): %s.", what, m_source.c_str(), av::errorText(rc).c_str());
        return false;
    }

    bool openInput() {
        const AVInputFormat* wav = av_find_input_format("wav");
        AVFormatContext* raw = nullptr;
        if (int rc = avformat_open_input(&raw, m_source.c_str(), wav, nullptr); rc < 0)
            return fail("cannot open the WAV file", rc);
        m_input.reset(raw);
        if (int rc = avformat_find_stream_info(raw, nullptr); rc < 0)
            return fail("unreadable WAV file", rc);
        m_stream = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (m_stream < 0)
            return fail("no sound in the WAV file", m_stream);
        const AVCodecParameters* par = raw->streams[m_stream]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        if (!codec)
            return fail("no decoder for the WAV samples", AVERROR_DECODER_NOT_FOUND);
        m_decoder.reset(avcodec_alloc_context3(codec));
        if (!m_decoder)
            return fail("decoder", AVERROR(ENOMEM));
        if (int rc = avcodec_parameters_to_context(m_decoder.get(), par); rc < 0)
            return fail("decoder", rc);
        if (int rc = avcodec_open2(m_decoder.get(), codec, nullptr); rc < 0)
            return fail("decoder", rc);
        if (m_decoder->sample_rate <= 0 || m_decoder->ch_layout.nb_channels <= 0)
            return fail("WAV without sample rate or channels", AVERROR_INVALIDDATA);
        return true;
    }

    bool openEncoder() {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MP2);
        if (!codec)
            return fail("no MP2 encoder", AVERROR_ENCODER_NOT_FOUND);
        m_encoder.reset(avcodec_alloc_context3(codec));
        if (!m_encoder)
            return fail("encoder", AVERROR(ENOMEM));
        AVCodecContext* c = m_encoder.get();
        c->sample_fmt = AV_SAMPLE_FMT_S16;
        c->sample_rate = m_rate;
        c->bit_rate = kMp2Bitrate;
        av_channel_layout_default(&c->ch_layout, kChannels);
        if (int rc = avcodec_open2(c, codec, nullptr); rc < 0)
            return fail("MP2 encoder", rc);
        m_frame.reset(av_frame_alloc());
        m_packet.reset(av_packet_alloc());
        m_decoded.reset(av_frame_alloc());
        if (!m_frame || !m_packet || !m_decoded)
            return fail("encoder", AVERROR(ENOMEM));
        m_frame->format = c->sample_fmt;
        m_frame->nb_samples = c->frame_size;
        m_frame->sample_rate = c->sample_rate;
        if (int rc = av_channel_layout_copy(&m_frame->ch_layout, &c->ch_layout); rc < 0)
            return fail("encoder", rc);
        if (int rc = av_frame_get_buffer(m_frame.get(), 0); rc < 0)
            return fail("encoder", rc);
        return true;
    }

    bool openResampler() {
        AVChannelLayout in{};
        if (m_decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&in, m_decoder->ch_layout.nb_channels);
        else if (int rc = av_channel_layout_copy(&in, &m_decoder->ch_layout); rc < 0)
            return fail("resampler", rc);
        SwrContext* raw = nullptr;
        const int rc = swr_alloc_set_opts2(&raw, &m_encoder->ch_layout, AV_SAMPLE_FMT_S16, m_rate, &in,
                                           m_decoder->sample_fmt, m_decoder->sample_rate, 0, nullptr);
        const int inChannels = in.nb_channels;
        av_channel_layout_uninit(&in);
        if (rc < 0)
            return fail("resampler", rc);
        m_resampler.reset(raw);
        // A mono voice belongs in both speakers at its own level, not 3 dB down.
        if (inChannels == 1) {
            const double matrix[2] = {1.0, 1.0};
            if (int mrc = swr_set_matrix(raw, matrix, 1); mrc < 0)
                return fail("resampler", mrc);
        }
        if (int irc = swr_init(raw); irc < 0)
            return fail("resampler", irc);
        return true;
    }

    bool decodeAll() {
        av::Packet packet(av_packet_alloc());
        if (!packet)
            return fail("decoder", AVERROR(ENOMEM));
        for (;;) {
            const int rc = av_read_frame(m_input.get(), packet.get());
            if (rc == AVERROR_EOF)
                break;
            if (rc < 0)
                return fail("reading the WAV file", rc);
            if (packet->stream_index == m_stream) {
                const int sent = avcodec_send_packet(m_decoder.get(), packet.get());
                av_packet_unref(packet.get());
                if (sent < 0 && sent != AVERROR(EAGAIN))
                    return fail("decoding the WAV file", sent);
                if (!receiveDecoded())
                    return false;
            } else {
                av_packet_unref(packet.get());
            }
        }
        avcodec_send_packet(m_decoder.get(), nullptr);
        if (!receiveDecoded())
            return false;
        return resample(nullptr, 0); // what the resampler still holds
    }

    bool receiveDecoded() {
        for (;;) {
            const int rc = avcodec_receive_frame(m_decoder.get(), m_decoded.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return true;
            if (rc < 0)
                return fail("decoding the WAV file", rc);
            const bool ok =
                resample(const_cast<const uint8_t**>(m_decoded->extended_data), m_decoded->nb_samples);
            av_frame_unref(m_decoded.get());
            if (!ok)
                return false;
        }
    }

    bool resample(const uint8_t** in, int samples) {
        const int room = swr_get_out_samples(m_resampler.get(), samples);
        if (room < 0)
            return fail("resampling", room);
        const size_t start = m_pending.size();
        m_pending.resize(start + size_t(room) * kChannels);
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(m_pending.data() + start)};
        const int made = swr_convert(m_resampler.get(), out, room, in, samples);
        if (made < 0)
            return fail("resampling", made);
        m_pending.resize(start + size_t(made) * kChannels);
        return encodePending(false);
    }

    // Encodes every whole frame of pending samples; at the end also the padded rest.
    bool encodePending(bool last) {
        const size_t frameWords = size_t(m_encoder->frame_size) * kChannels;
        size_t used = 0;
        while (m_pending.size() - used >= frameWords || (last && m_pending.size() > used)) {
            if (int rc = av_frame_make_writable(m_frame.get()); rc < 0)
                return fail("encoder", rc);
            const size_t take = std::min(frameWords, m_pending.size() - used);
            auto* dst = reinterpret_cast<int16_t*>(m_frame->data[0]);
            std::copy_n(m_pending.data() + used, take, dst);
            std::fill(dst + take, dst + frameWords, int16_t(0));
            used += take;
            m_frame->pts = m_pts;
            m_pts += m_encoder->frame_size;
            if (!encodeFrame(m_frame.get()))
                return false;
        }
        m_pending.erase(m_pending.begin(), m_pending.begin() + ptrdiff_t(used));
        return true;
    }

    bool encodeFrame(const AVFrame* frame) {
        if (int rc = avcodec_send_frame(m_encoder.get(), frame); rc < 0)
            return fail("encoding MP2", rc);
        for (;;) {
            const int rc = avcodec_receive_packet(m_encoder.get(), m_packet.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return true;
            if (rc < 0)
                return fail("encoding MP2", rc);
            const bool written = m_out->write(m_packet->data, size_t(m_packet->size));
            av_packet_unref(m_packet.get());
            if (!written)
                return false;
        }
    }

    std::string m_source;
    std::string m_target;
    int32_t m_rate;
    av::Input m_input;
    int m_stream = -1;
    av::CodecContext m_decoder;
    av::CodecContext m_encoder;
    av::Resampler m_resampler;
    av::Frame m_decoded;
    av::Frame m_frame;
    av::Packet m_packet;
    std::vector<int16_t> m_pending;
    int64_t m_pts = 0;
    videolib::BufferedStream* m_out = nullptr;
};

bool mp2Rate(int32_t rate) {
    for (int32_t r : {48000, 44100, 32000, 24000, 22050, 16000})
        if (r == rate)
            return true;
    return false;
}

} // namespace

Mp2Convertor::Mp2Convertor(const char* wavFile, const char* mp2File) : m_source(wavFile), m_target(mp2File) {}

int32_t Mp2Convertor::setSampleRate(int32_t rate) {
    if (!mp2Rate(rate)) {
        RX_LOG("MP2: no MPEG audio at %d Hz.", rate);
        return -1;
    }
    m_rate = rate;
    return 0;
}

int32_t Mp2Convertor::convert() {
    return Conversion(m_source, m_target, m_rate).run();
}

} // namespace audiolib

namespace {
std::mutex g_convertorMutex;
std::unique_ptr<audiolib::Mp2Convertor> g_convertor;

template <typename F> int32_t withConvertor(F&& f) {
    std::lock_guard lock(g_convertorMutex);
    if (!g_convertor) {
        RX_LOG("MP2: the convertor is not initialised.");
        return -1;
    }
    return f(*g_convertor);
}
} // namespace

int32_t qvx_InitConvertor(const char* wavFile, const char* mp2File) {
    if (!wavFile || !mp2File || !*wavFile || !*mp2File) {
        RX_LOG("MP2: no source or target file.");
        return -1;
    }
    std::lock_guard lock(g_convertorMutex);
    g_convertor = std::make_unique<audiolib::Mp2Convertor>(wavFile, mp2File);
    return 0;
}

int32_t qvx_SetSampleRate(int32_t rate) {
    return withConvertor([rate](audiolib::Mp2Convertor& c) { return c.setSampleRate(rate); });
}

int32_t qvx_StartConvert() {
    return withConvertor([](audiolib::Mp2Convertor& c) { return c.convert(); });
}

int32_t qvx_UnInitConvertor() {
    std::lock_guard lock(g_convertorMutex);
    g_convertor.reset();
    return 0;
}

} // namespace rendorix
