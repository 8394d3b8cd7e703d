/*
 * Converts a WAV file into a bare MP2, AC-3 or big-endian PCM stream: encoded packets are written
 * back to back, with no container around them. The qvx_ functions drive one shared convertor under
 * a mutex, so qvx_InitConvertor must come first, then format and rate, then qvx_StartConvert. Each
 * conversion pulls packets through decoder, resampler, sample FIFO and encoder into a buffered
 * output file. The FIFO sits in the middle because decoded blocks and encoder frames differ in
 * length. EncodeSilentAc3Frame uses the same encoder wrapper without any input file.
 */
#include "encode/AudioLib.h"

#include "base/EngineLog.h"
#include "encode/BufferedStream.h"
#include "halvoran/AvHandles.h"
#include "rendorix/Rendorix.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <memory>
#include <mutex>
#include <vector>

namespace rendorix {

namespace audiolib {

namespace {

// Fixed for the whole chain: resampler output, FIFO, scratch planes and encoder layout must agree
// on it.
constexpr int kChannels = 2;

struct FifoFree {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
using Fifo = std::unique_ptr<AVAudioFifo, FifoFree>;

// What each format is made with. The encoder is named where FFmpeg has more than one for the
// codec (AC-3: the floating-point one).
struct Target {
    int32_t format;
    const char* tag; // of the log lines
    const char* encoder;
    // Looked up only where no encoder name is given.
    AVCodecID codec;
    AVSampleFormat sampleFormat;
    // 0 leaves the codec context's own default, as for PCM, whose rate follows from the samples.
    int64_t bitRate;
    int frameSamples; // for encoders that take any number of samples
};

// Encoder and Conversion keep references to these rows, which works because the table lives as
// long as the program.
constexpr Target kTargets[] = {
    {RENDORIX_AUDIO_MP2, "MP2", nullptr, AV_CODEC_ID_MP2, AV_SAMPLE_FMT_S16, 224000, 0},
    {RENDORIX_AUDIO_AC3, "AC-3", "ac3", AV_CODEC_ID_AC3, AV_SAMPLE_FMT_FLTP, 192000, 0},
    {RENDORIX_AUDIO_PCM, "PCM", "pcm_s16be", AV_CODEC_ID_PCM_S16BE, AV_SAMPLE_FMT_S16, 0, 1152},
};

// Null for a format without a row; callers that dereference the result rely on the format having
// been checked before.
const Target* targetOf(int32_t format) {
    for (const Target& t : kTargets)
        if (t.format == format)
            return &t;
    return nullptr;
}

// An opened encoder of a target at 48 kHz stereo, with a frame buffer of its frame size.
class Encoder {
public:
    explicit Encoder(const Target& target) : m_target(target) {}

    // The error text on failure.
    int open(int32_t rate) {
        const AVCodec* codec = m_target.encoder ? avcodec_find_encoder_by_name(m_target.encoder)
                                                : avcodec_find_encoder(m_target.codec);
        if (!codec)
            return AVERROR_ENCODER_NOT_FOUND;
        m_context.reset(avcodec_alloc_context3(codec));
        m_frame.reset(av_frame_alloc());
        m_packet.reset(av_packet_alloc());
        if (!m_context || !m_frame || !m_packet)
            return AVERROR(ENOMEM);
        AVCodecContext* c = m_context.get();
        c->sample_fmt = m_target.sampleFormat;
        // The rate comes from the caller: MP2 may run at other rates than 48 kHz.
        c->sample_rate = rate;
        if (m_target.bitRate > 0)
            c->bit_rate = m_target.bitRate;
        av_channel_layout_default(&c->ch_layout, kChannels);
        if (int rc = avcodec_open2(c, codec, nullptr); rc < 0)
            return rc;
        m_frame->format = c->sample_fmt;
        // MP2 and AC-3 encoders dictate their frame size (1152 and 1536 samples). PCM reports 0
        // because it takes any number, so the table's 1152 is used; without it the frame would
        // have no samples and no buffer could be allocated.
        m_frame->nb_samples = c->frame_size > 0 ? c->frame_size : m_target.frameSamples;
        m_frame->sample_rate = c->sample_rate;
        if (int rc = av_channel_layout_copy(&m_frame->ch_layout, &c->ch_layout); rc < 0)
            return rc;
        // Format, sample count and layout must be set before this call, since they determine the
        // size of the buffer.
        return av_frame_get_buffer(m_frame.get(), 0);
    }

    AVCodecContext* context() const { return m_context.get(); }
    AVFrame* frame() const { return m_frame.get(); }
    int frameSamples() const { return m_frame->nb_samples; }

    // Sends the frame (null: the end) and hands every packet that comes out to `sink`.
    template <class Sink> int encode(const AVFrame* frame, Sink&& sink) {
        if (int rc = avcodec_send_frame(m_context.get(), frame); rc < 0)
            return rc;
        for (;;) {
            const int rc = avcodec_receive_packet(m_context.get(), m_packet.get());
            // EAGAIN means the encoder wants another frame, EOF that it is drained after a null
            // frame; both are a normal end of this round. One frame may yield no packet or
            // several.
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return 0;
            if (rc < 0)
                return rc;
            // The data belongs to the packet and is released right after, so the sink has to write
            // or copy it before returning.
            const bool taken = sink(m_packet->data, size_t(m_packet->size));
            av_packet_unref(m_packet.get());
            // EIO marks a refusal by the sink, which encodeFrame tells apart from codec errors.
            if (!taken)
                return AVERROR(EIO);
        }
    }

private:
    const Target& m_target;
    halvoran::av::CodecContext m_context;
    halvoran::av::Frame m_frame;
    halvoran::av::Packet m_packet;
};

// Decodes the WAV, converts to stereo in the encoder's sample format at the target rate and
// encodes whole frames; the last frame is padded with silence.
class Conversion {
public:
    Conversion(const std::string& source, const std::string& target, int32_t rate, const Target& format)
        : m_source(source), m_target(target), m_rate(rate), m_format(format), m_encoder(format) {}

    int32_t run() {
        // The order matters: the FIFO needs the encoder's frame size, and the resampler needs both
        // the decoder's input format and the encoder's layout. The target file is opened only once
        // all three are ready.
        if (!openInput() || !openEncoder() || !openResampler())
            return -1;
        videolib::BufferedStream out([](const std::string& text) { RX_LOG("%s", text.c_str()); });
        if (!out.open(m_target))
            return -1;
        m_out = &out;
        // Three stages of draining: decodeAll empties decoder and resampler into the FIFO,
        // encodePending(true) pads and encodes the remainder, and the null frame makes the encoder
        // release what it holds back. Swapping them would lose the end of the sound.
        const bool ok = decodeAll() && encodePending(true) && encodeFrame(nullptr);
        // Closed even after a failure, and its result counts, since buffered data may fail to
        // reach the disk only here.
        const bool closed = out.close();
        m_out = nullptr;
        if (!ok || !closed) {
            RX_LOG("%s: conversion of %s failed.", m_format.tag, m_source.c_str());
            return -1;
        }
        return 0;
    }

private:
    // Always returns false, so that a step can log and give up in one statement.
    bool fail(const char* what, int rc) {
        RX_LOG("%s: %s (%s): %s.", m_format.tag, what, m_source.c_str(), halvoran::av::errorText(rc).c_str());
        return false;
    }

    bool openInput() {
        const AVInputFormat* wav = av_find_input_format("wav");
        AVFormatContext* raw = nullptr;
        if (int rc = avformat_open_input(&raw, m_source.c_str(), wav, nullptr); rc < 0)
            return fail("cannot open the WAV file", rc);
        // Ownership passes to the handle only after success; avformat_open_input frees the context
        // itself when it fails.
        m_input.reset(raw);
        if (int rc = avformat_find_stream_info(raw, nullptr); rc < 0)
            return fail("unreadable WAV file", rc);
        // A negative result is an error code rather than an index, and is passed to fail() as
        // such.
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
        if (int rc = m_encoder.open(m_rate); rc < 0)
            return fail("encoder", rc);
        m_decoded.reset(av_frame_alloc());
        // Room for four frames is only a starting size; the FIFO grows when a write needs more.
        m_fifo.reset(av_audio_fifo_alloc(m_format.sampleFormat, kChannels, m_encoder.frameSamples() * 4));
        if (!m_decoded || !m_fifo)
            return fail("encoder", AVERROR(ENOMEM));
        return true;
    }

    bool openResampler() {
        AVChannelLayout in{};
        // A WAV header may give a channel count without saying which speakers they are. The
        // resampler needs a real layout, so the usual one for that count is assumed.
        if (m_decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&in, m_decoder->ch_layout.nb_channels);
        else if (int rc = av_channel_layout_copy(&in, &m_decoder->ch_layout); rc < 0)
            return fail("resampler", rc);
        SwrContext* raw = nullptr;
        const int rc =
            swr_alloc_set_opts2(&raw, &m_encoder.context()->ch_layout, m_format.sampleFormat, m_rate, &in,
                                m_decoder->sample_fmt, m_decoder->sample_rate, 0, nullptr);
        // Read before the uninit below, which clears the layout and its count.
        const int inChannels = in.nb_channels;
        av_channel_layout_uninit(&in);
        if (rc < 0)
            return fail("resampler", rc);
        m_resampler.reset(raw);
        // A mono voice belongs in both speakers at its own level, not 3 dB down.
        if (inChannels == 1) {
            // One gain per output channel for the single input channel, hence a stride of 1. The
            // matrix has to be set before swr_init, which builds the mixing from it.
            const double matrix[2] = {1.0, 1.0};
            if (int mrc = swr_set_matrix(raw, matrix, 1); mrc < 0)
                return fail("resampler", mrc);
        }
        if (int irc = swr_init(raw); irc < 0)
            return fail("resampler", irc);
        return true;
    }

    bool decodeAll() {
        halvoran::av::Packet packet(av_packet_alloc());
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
        // A null packet switches the decoder to draining, so the next receiveDecoded collects the
        // frames it kept back.
        avcodec_send_packet(m_decoder.get(), nullptr);
        if (!receiveDecoded())
            return false;
        return resample(nullptr, 0); // what the resampler still holds
    }

    // Takes every frame the decoder has ready. True means that it needs more input or is drained;
    // false means a failure that is already logged.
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

    // Converts one decoded block, appends it to the FIFO and encodes the frames that are now
    // complete. A null input with 0 samples flushes the resampler's delayed samples.
    bool resample(const uint8_t** in, int samples) {
        // An upper bound that includes samples still buffered inside the resampler; the count
        // really made is often smaller.
        const int room = swr_get_out_samples(m_resampler.get(), samples);
        if (room < 0)
            return fail("resampling", room);
        const bool planar = av_sample_fmt_is_planar(m_format.sampleFormat);
        // Interleaved formats put both channels in one plane, planar ones use a plane each. With
        // room for 1200 samples, S16 takes 1200 * 2 * 2 = 4800 bytes in one plane, and FLTP 1200 *
        // 4 = 4800 bytes in each of two.
        const size_t planeBytes =
            size_t(room) * size_t(av_get_bytes_per_sample(m_format.sampleFormat)) * (planar ? 1 : kChannels);
        uint8_t* out[kChannels] = {};
        for (int plane = 0; plane < (planar ? kChannels : 1); ++plane) {
            // At least one byte, so that data() is not null when there is no room to reserve. The
            // vectors are members to keep their capacity from block to block.
            m_scratch[plane].resize(std::max<size_t>(planeBytes, 1));
            out[plane] = m_scratch[plane].data();
        }
        const int made = swr_convert(m_resampler.get(), out, room, in, samples);
        if (made < 0)
            return fail("resampling", made);
        if (made > 0 && av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(out), made) < made)
            return fail("resampling", AVERROR(ENOMEM));
        return encodePending(false);
    }

    // Encodes every whole frame of pending samples; at the end also the padded rest.
    bool encodePending(bool last) {
        const int frameSamples = m_encoder.frameSamples();
        AVFrame* frame = m_encoder.frame();
        // With frames of 1152 and 3000 samples pending, two frames are encoded and 696 samples
        // stay for the next block. If this is the last call, they go out as a third frame with 456
        // samples of silence behind them.
        for (int pending;
             (pending = av_audio_fifo_size(m_fifo.get())) >= frameSamples || (last && pending > 0);) {
            // The same frame is refilled each time, and the encoder may still hold a reference to
            // its buffer; writing without this could alter samples not yet encoded.
            if (int rc = av_frame_make_writable(frame); rc < 0)
                return fail("encoder", rc);
            const int take = std::min(frameSamples, pending);
            if (av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void**>(frame->data), take) < take)
                return fail("encoder", AVERROR_BUG);
            if (take < frameSamples)
                av_samples_set_silence(frame->data, take, frameSamples - take, kChannels,
                                       m_format.sampleFormat);
            frame->pts = m_pts;
            // Timestamps count samples, so they advance by a whole frame even when part of it is
            // padding: 0, 1152, 2304.
            m_pts += frameSamples;
            if (!encodeFrame(frame))
                return false;
        }
        return true;
    }

    bool encodeFrame(const AVFrame* frame) {
        const int rc = m_encoder.encode(
            frame, [this](const uint8_t* data, size_t size) { return m_out->write(data, size); });
        // A failed write has said so in the log already.
        return rc == AVERROR(EIO) ? false : rc < 0 ? fail("encoding", rc) : true;
    }

    std::string m_source;
    std::string m_target;
    int32_t m_rate;
    const Target& m_format;
    halvoran::av::Input m_input;
    int m_stream = -1;
    halvoran::av::CodecContext m_decoder;
    Encoder m_encoder;
    halvoran::av::Resampler m_resampler;
    halvoran::av::Frame m_decoded;
    Fifo m_fifo;
    std::vector<uint8_t> m_scratch[kChannels];
    int64_t m_pts = 0;
    // Points to the stream local to run() and is set only while that stream is open.
    videolib::BufferedStream* m_out = nullptr;
};

// The three MPEG-1 rates and their halves from MPEG-2.
bool mp2Rate(int32_t rate) {
    for (int32_t r : {48000, 44100, 32000, 24000, 22050, 16000})
        if (r == rate)
            return true;
    return false;
}

} // namespace

Mp2Convertor::Mp2Convertor(const char* wavFile, const char* mp2File) : m_source(wavFile), m_target(mp2File) {}

// The check uses the format chosen at the time of the call, and a later change of format does not
// repeat it, so set the format first. A refused rate leaves the previous one in force.
int32_t Mp2Convertor::setSampleRate(int32_t rate) {
    // A DVD carries AC-3 and linear PCM at 48 kHz only.
    if (m_format == RENDORIX_AUDIO_MP2 && !mp2Rate(rate)) {
        RX_LOG("MP2: no MPEG audio at %d Hz.", rate);
        return -1;
    }
    if (m_format != RENDORIX_AUDIO_MP2 && rate != DEF_SAMPRATE) {
        RX_LOG("%s: no DVD sound at %d Hz.", targetOf(m_format)->tag, rate);
        return -1;
    }
    m_rate = rate;
    return 0;
}

// Only formats with a row in the table are stored, because setSampleRate and convert dereference
// the row they look up. A refused format leaves the previous one in force.
int32_t Mp2Convertor::setOutputFormat(int32_t format) {
    if (!targetOf(format)) {
        RX_LOG("Sound: unknown format %d.", format);
        return -1;
    }
    m_format = format;
    return 0;
}

// Each call builds a new Conversion, so no codec state or timestamp carries over from an earlier
// run.
int32_t Mp2Convertor::convert() {
    return Conversion(m_source, m_target, m_rate, *targetOf(m_format)).run();
}

// Yields one encoded packet of stereo silence at DEF_SAMPRATE. If the encoder cannot be opened,
// `frame` keeps its old contents; after that point it is cleared first.
bool EncodeSilentAc3Frame(std::vector<uint8_t>& frame) {
    Encoder encoder(*targetOf(RENDORIX_AUDIO_AC3));
    if (int rc = encoder.open(DEF_SAMPRATE); rc < 0) {
        RX_LOG("AC-3: encoder: %s.", halvoran::av::errorText(rc).c_str());
        return false;
    }
    AVFrame* silent = encoder.frame();
    // The sample format must match the AC-3 row of the table, since the frame's buffer was laid
    // out from it.
    av_samples_set_silence(silent->data, 0, silent->nb_samples, kChannels, AV_SAMPLE_FMT_FLTP);
    frame.clear();
    // The encoder may hold the first frame back; a later one is the same.
    for (int i = 0; i < 3 && frame.empty(); ++i) {
        // Only the timestamp moves on between attempts (0, 1536, 3072); the samples stay silent,
        // so the buffer needs no refilling.
        silent->pts = int64_t(i) * silent->nb_samples;
        const int rc = encoder.encode(silent, [&frame](const uint8_t* data, size_t size) {
            frame.assign(data, data + size);
            return true;
        });
        if (rc < 0) {
            RX_LOG("AC-3: encoding silence: %s.", halvoran::av::errorText(rc).c_str());
            return false;
        }
    }
    return !frame.empty();
}

} // namespace audiolib

namespace {
std::mutex g_convertorMutex;
std::unique_ptr<audiolib::Mp2Convertor> g_convertor;

// Runs `f` on the current convertor with the lock held throughout. A conversion therefore blocks
// the other qvx_ calls until it ends, and `f` must not call one of them, as the mutex is not
// recursive.
template <typename F> int32_t withConvertor(F&& f) {
    std::lock_guard lock(g_convertorMutex);
    if (!g_convertor) {
        RX_LOG("MP2: the convertor is not initialised.");
        return -1;
    }
    return f(*g_convertor);
}
} // namespace

// A second call replaces the earlier convertor along with its format and rate, so both have to be
// set again. The files are not opened until the conversion starts.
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

int32_t qvx_SetOutputFormat(int32_t format) {
    return withConvertor([format](audiolib::Mp2Convertor& c) { return c.setOutputFormat(format); });
}

int32_t qvx_StartConvert() {
    return withConvertor([](audiolib::Mp2Convertor& c) { return c.convert(); });
}

// Succeeds also when there is no convertor; during a conversion it waits for the end rather than
// stopping it.
int32_t qvx_UnInitConvertor() {
    std::lock_guard lock(g_convertorMutex);
    g_convertor.reset();
    return 0;
}

} // namespace rendorix
