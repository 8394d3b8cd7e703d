/*
 * Makes an MP4 in two passes. H264VideoOut first turns pictures into a video-only file: open(),
 * put() or putAgain() for each frame, then finish(). Pictures are converted on the caller's
 * thread, while the encoding is posted to an EncoderThread, whose tasks work on the codec, the
 * counters and the output until it is drained. WriteMp4File() then copies that stream without
 * encoding it again and adds AAC sound, chapters and captions in step with the video's timestamps.
 * Frame numbers are the common clock, and an unchanged picture is mostly stretched in time instead
 * of encoded again.
 */
#include "encode/Mp4File.h"

#include "base/EngineLog.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>

namespace rendorix {

namespace {
// Pictures (and repeats) waiting for the encoder; a 1080-line picture is 3 MB.
constexpr size_t kQueuedPictures = 6;

// libx264 and the MP4 muxer talk on standard error (the encoder's settings, "Starting second
// pass", "Qavg"), which is the command line's own channel for the user. Their warnings and errors
// belong in the job's log; their chatter nowhere.
void logLibraryMessage(void*, int level, const char* format, va_list args) {
    // FFmpeg's levels grow with chattiness, so warnings, errors and worse pass here, information
    // and debug lines do not.
    if (level > AV_LOG_WARNING)
        return;
    char text[512];
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(text, sizeof text, format, copy);
    va_end(copy);
    if (n <= 0)
        return;
    // vsnprintf answers the length the whole message needs: for 600 characters n is 600 while text
    // holds 511, hence the cap.
    std::string line(text, std::min<size_t>(size_t(n), sizeof text - 1));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (!line.empty())
        RX_LOG("FFmpeg: %s", line.c_str());
}

void routeLibraryMessagesToTheLog() {
    // The callback is global to the process; call_once sets it a single time even when writers are
    // opened on several threads.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(logLibraryMessage); });
}
} // namespace

bool IsVideoFileHeight(int32_t height) {
    return height == 720 || height == 1080;
}

// Each rate divides the sound's 48000 Hz evenly (1920, 1600 or 800 samples a frame), so the sound
// can end exactly with the last frame.
bool IsVideoFileRate(int32_t framesPerSecond) {
    return framesPerSecond == 25 || framesPerSecond == 30 || framesPerSecond == 60;
}

// The open functions also call this after a failed lookup, just for the reason it logs. libx264 is
// looked up by name because another H.264 encoder would not know the options open() sets.
bool CheckVideoFileEncoders() {
    if (!avcodec_find_encoder_by_name("libx264")) {
        RX_LOG("Failed to find the H.264 encoder: this system's FFmpeg (libavcodec) was built without "
               "libx264. Install Debian's libavcodec59, which has it, to write video files.");
        return false;
    }
    if (!avcodec_find_encoder(AV_CODEC_ID_AAC)) {
        RX_LOG("Failed to find an AAC encoder in this system's FFmpeg (libavcodec). Install Debian's "
               "libavcodec59 to write video files.");
        return false;
    }
    if (!av_guess_format("mp4", nullptr, nullptr)) {
        RX_LOG("Failed to find the MP4 writer in this system's FFmpeg (libavformat). Install Debian's "
               "libavformat59 to write video files.");
        return false;
    }
    return true;
}

namespace videolib {

// Runs after a success too: the file is then already closed and pb is null, so just the context is
// freed. On an early exit the file has to be closed here, because avformat_free_context() leaves
// pb alone.
void OutputFree::operator()(AVFormatContext* f) const {
    if (f && f->pb && !(f->oformat->flags & AVFMT_NOFILE))
        avio_closep(&f->pb);
    avformat_free_context(f);
}

namespace {

// Gives back a context with its file open, or null. The context is wrapped as soon as it exists,
// so a failed avio_open() frees it. The header is left to the caller, since streams must be added
// first.
Output openOutput(const std::filesystem::path& file) {
    AVFormatContext* raw = nullptr;
    if (int rc = avformat_alloc_output_context2(&raw, nullptr, "mp4", file.c_str()); rc < 0 || !raw) {
        RX_LOG("Faild to make an MP4 writer for %s: %s", file.c_str(), halvoran::av::errorText(rc).c_str());
        return nullptr;
    }
    Output output(raw);
    if (int rc = avio_open(&output->pb, file.c_str(), AVIO_FLAG_WRITE); rc < 0) {
        RX_LOG("Faild to open %s for writing: %s", file.c_str(), halvoran::av::errorText(rc).c_str());
        return nullptr;
    }
    return output;
}

// The writer is closed before the file goes: a failed or cancelled run leaves nothing behind.
void discard(Output& output, const std::filesystem::path& file) {
    output.reset();
    std::error_code ec;
    std::filesystem::remove(file, ec);
}

} // namespace

H264VideoOut::H264VideoOut(int32_t width, int32_t height, int32_t framesPerSecond)
    : m_width(width), m_height(height), m_fps(framesPerSecond) {}

H264VideoOut::~H264VideoOut() = default;

// Answers null at the first failure, with the new file discarded. The order is fixed: the codec is
// opened before its parameters are copied to the stream, and the stream exists before the header
// is written.
std::unique_ptr<H264VideoOut> H264VideoOut::open(const std::filesystem::path& file, int32_t width,
                                                 int32_t height, int32_t framesPerSecond,
                                                 bool encoderThread) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    routeLibraryMessagesToTheLog();
    auto out = std::make_unique<H264VideoOut>(width, height, framesPerSecond);
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) {
        CheckVideoFileEncoders();
        return nullptr;
    }
    out->m_output = openOutput(file);
    if (!out->m_output)
        return nullptr;
    out->m_codec.reset(avcodec_alloc_context3(codec));
    out->m_packet.reset(av_packet_alloc());
    out->m_held.reset(av_packet_alloc());
    if (!out->m_codec || !out->m_packet || !out->m_held) {
        RX_LOG("Faild to allocate the H.264 encoder.");
        discard(out->m_output, file);
        return nullptr;
    }
    AVCodecContext& c = *out->m_codec;
    c.width = width;
    c.height = height;
    c.pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one frame, so a picture's pts is simply its frame number.
    c.time_base = {1, framesPerSecond};
    c.framerate = {framesPerSecond, 1};
    c.sample_aspect_ratio = {1, 1};
    // drain() relies on packets coming out in picture order, which B-frames would break.
    c.max_b_frames = 0;
    // A key frame at least every five seconds of motion; a slide's start is one anyway.
    c.gop_size = 5 * framesPerSecond;
    // These label the stream; the scaler below is set to match, and the colours come out right
    // only if both agree.
    c.color_range = AVCOL_RANGE_MPEG;
    c.color_primaries = AVCOL_PRI_BT709;
    c.color_trc = AVCOL_TRC_BT709;
    c.colorspace = AVCOL_SPC_BT709;
    // MP4 keeps the encoder's parameter sets in its header, so the flag has to be set before
    // avcodec_open2().
    if (out->m_output->oformat->flags & AVFMT_GLOBALHEADER)
        c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "veryfast", 0);
    av_dict_set(&options, "tune", "stillimage", 0);
    av_dict_set(&options, "crf", std::to_string(kCrf).c_str(), 0);
    // A chapter's first frame is a true entry point (IDR), not only an I-frame.
    av_dict_set(&options, "forced-idr", "1", 0);
    // x264's figures at the end are for its own command line, not for the host's standard error.
    av_dict_set(&options, "x264-params", "log=0", 0);
    const int opened = avcodec_open2(&c, codec, &options);
    av_dict_free(&options);
    if (opened < 0) {
        RX_LOG("Faild to open the H.264 encoder (libx264) at %dx%d: %s", width, height,
               halvoran::av::errorText(opened).c_str());
        discard(out->m_output, file);
        return nullptr;
    }
    out->m_stream = avformat_new_stream(out->m_output.get(), nullptr);
    if (!out->m_stream || avcodec_parameters_from_context(out->m_stream->codecpar, &c) < 0) {
        RX_LOG("Faild to add the video stream to %s.", file.c_str());
        discard(out->m_output, file);
        return nullptr;
    }
    // Just a wish: avformat_write_header() may pick another time base, which is why writeHeld()
    // rescales.
    out->m_stream->time_base = c.time_base;
    if (int rc = avformat_write_header(out->m_output.get(), nullptr); rc < 0) {
        RX_LOG("Faild to start %s: %s", file.c_str(), halvoran::av::errorText(rc).c_str());
        discard(out->m_output, file);
        return nullptr;
    }
    // A word 0xAARRGGBB lies in memory as B, G, R, A on a little-endian machine, hence BGRA. The
    // size stays the same.
    out->m_scaler.reset(sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV420P,
                                       SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!out->m_scaler) {
        RX_LOG("Faild to make the picture converter for %dx%d.", width, height);
        discard(out->m_output, file);
        return nullptr;
    }
    // Full-range RGB in, limited-range BT.709 out. Brightness is left at 0, and 1 << 16 is 1.0 in
    // 16.16 fixed point, so contrast and saturation are unchanged.
    sws_setColorspaceDetails(out->m_scaler.get(), sws_getCoefficients(SWS_CS_DEFAULT), 1,
                             sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
    out->m_previous.assign(size_t(width) * size_t(height), 0u);
    // Made last, when all that its tasks use is in place. A capacity of 0 encodes inside put()
    // itself.
    out->m_encoder = std::make_unique<EncoderThread>(encoderThread ? kQueuedPictures : 0);
    return out;
}

// Takes one frame's picture as width x height words without row padding. One equal to the picture
// before becomes a repeat(); a new one is converted here and handed over as a frame of its own.
// With the thread in use, true means the task was queued: its error may show in a later call or in
// finish().
bool H264VideoOut::put(const uint32_t* pixels) {
    if (m_finished || !pixels)
        return false;
    const size_t bytes = m_previous.size() * sizeof(uint32_t);
    // m_havePrevious keeps a first picture of all zero words from matching the buffer's initial
    // zeros, when there is no frame yet to repeat.
    const bool repeated = m_havePrevious && std::memcmp(pixels, m_previous.data(), bytes) == 0;
    // The chapter mark is used up on either path, so a chapter that opens with an unchanged
    // picture still gets its key frame.
    const bool key = m_chapterNext;
    m_chapterNext = false;
    if (repeated)
        return post([this, key] { return repeat(key); });
    std::memcpy(m_previous.data(), pixels, bytes);
    m_havePrevious = true;
    // A picture of its own for every change: the encoder may still read the one before.
    SharedFrame frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    const AVCodecContext& c = *m_codec;
    if (frame) {
        frame->format = c.pix_fmt;
        frame->width = m_width;
        frame->height = m_height;
        frame->color_range = c.color_range;
        frame->colorspace = c.colorspace;
        frame->color_primaries = c.color_primaries;
        frame->color_trc = c.color_trc;
    }
    if (!frame || av_frame_get_buffer(frame.get(), 0) < 0) {
        RX_LOG("Faild to allocate a %dx%d picture.", m_width, m_height);
        return false;
    }
    const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(pixels)};
    const int srcStride[1] = {m_width * 4};
    sws_scale(m_scaler.get(), src, srcStride, 0, m_height, frame->data, frame->linesize);
    // m_frame is set inside the task so that it changes in queue order: a repeat posted later
    // finds the picture it is meant to repeat.
    return post([this, frame = std::move(frame), key] {
        m_frame = frame;
        return encode(m_frame, key);
    });
}

// Like put() without the comparison, for a caller that knows the picture is unchanged. It answers
// false when no picture has been put yet.
bool H264VideoOut::putAgain() {
    if (m_finished || !m_havePrevious)
        return false;
    const bool key = m_chapterNext;
    m_chapterNext = false;
    return post([this, key] { return repeat(key); });
}

// Turns a false into the queue's error -1, after which later tasks are dropped and later posts
// answer false too.
bool H264VideoOut::post(std::function<bool()> task) {
    return m_encoder->post([task = std::move(task)] { return task() ? 0 : -1; }) == 0;
}

H264VideoOut::Stats H264VideoOut::stats() const {
    // Tasks change these counts on the encoder's thread, so they are read once the queue has run
    // dry.
    if (m_encoder)
        m_encoder->drain();
    return m_stats;
}

// Counts a frame that shows m_frame again, and encodes it just for a chapter start or when a
// second has passed. At 25 frames a second, after an encoded frame 100, frames 101 to 124 are
// merely counted and frame 125 is encoded.
bool H264VideoOut::repeat(bool key) {
    if (!key && m_stats.frames - m_lastEncodedPts < m_fps) {
        ++m_stats.frames;
        return true;
    }
    return encode(m_frame, key);
}

bool H264VideoOut::encode(const SharedFrame& frame, bool key) {
    AVFrame& f = *frame;
    // Frames counted without being encoded leave gaps in the pts, which writeHeld() turns into
    // durations.
    f.pts = m_stats.frames;
    // Set both ways because repeat() sends the same frame object again: a key request from an
    // earlier use would otherwise stick.
    f.pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (int rc = avcodec_send_frame(m_codec.get(), &f); rc < 0) {
        RX_LOG("Faild to encode frame %lld as H.264: %s", static_cast<long long>(f.pts),
               halvoran::av::errorText(rc).c_str());
        return false;
    }
    m_lastEncodedPts = m_stats.frames;
    ++m_stats.frames;
    ++m_stats.encodedFrames;
    return drain();
}

// Takes out the packets that are ready. EAGAIN (the encoder wants more pictures) and EOF (it has
// been flushed) are the normal ends. One packet stays back in m_held, since its duration is
// unknown until the next one begins.
bool H264VideoOut::drain() {
    for (;;) {
        const int rc = avcodec_receive_packet(m_codec.get(), m_packet.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0) {
            RX_LOG("Faild to take a packet from the H.264 encoder: %s", halvoran::av::errorText(rc).c_str());
            return false;
        }
        // Without B-frames packets come in the order of their pictures: the one held lasts until
        // this one starts.
        if (m_holding && !writeHeld(m_packet->pts))
            return false;
        av_packet_move_ref(m_held.get(), m_packet.get());
        m_holding = true;
    }
}

// `endPts` is the first frame the held picture no longer covers: held at 100 with the next at 125,
// it lasts 25. The duration is worked out before the rescale, while both numbers are still in
// codec ticks.
bool H264VideoOut::writeHeld(int64_t endPts) {
    m_held->duration = std::max<int64_t>(1, endPts - m_held->pts);
    m_held->stream_index = m_stream->index;
    av_packet_rescale_ts(m_held.get(), m_codec->time_base, m_stream->time_base);
    m_holding = false;
    if (int rc = av_write_frame(m_output.get(), m_held.get()); rc < 0) {
        RX_LOG("Faild to write the H.264 stream: %s", halvoran::av::errorText(rc).c_str());
        return false;
    }
    av_packet_unref(m_held.get());
    return true;
}

// Works once: a second call, or a put() after it, answers false. The order matters: wait for the
// queue, flush the encoder, write the held packet, then the trailer.
bool H264VideoOut::finish() {
    if (m_finished)
        return false;
    m_finished = true;
    // The encoder's thread is idle from here on: the rest runs on the caller's.
    if (m_encoder->drain() < 0)
        return false;
    // A null frame tells the encoder that no more come, and drain() then collects what it held
    // back.
    if (avcodec_send_frame(m_codec.get(), nullptr) < 0 || !drain())
        return false;
    // The last picture lasts up to the frame count, so repeats at the end are kept: encoded at 125
    // with 140 frames counted, it gets 15.
    if (m_holding && !writeHeld(m_stats.frames))
        return false;
    if (int rc = av_write_trailer(m_output.get()); rc < 0) {
        RX_LOG("Faild to complete the H.264 stream: %s", halvoran::av::errorText(rc).c_str());
        return false;
    }
    // Closed here and not left to OutputFree, so that an error in writing the last buffered bytes
    // is seen.
    if (int rc = avio_closep(&m_output->pb); rc < 0) {
        RX_LOG("Faild to close the H.264 stream: %s", halvoran::av::errorText(rc).c_str());
        return false;
    }
    return true;
}

} // namespace videolib

namespace {

using videolib::Output;

struct FifoFree {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

constexpr int32_t kSampleRate = 48000;
constexpr int64_t kAacBitrate = 192000;

// The sound of the file: the presentation's track decoded, resampled to 48 kHz stereo, AAC,
// exactly as long as the video.
class AacTrack {
public:
    // `samples` is the exact length to produce, whatever the WAV holds. A stream is added to
    // `output`, so this must come before avformat_write_header(). A failure leaves a half-made
    // object, good only for destroying.
    bool open(const std::filesystem::path& wav, AVFormatContext& output, int64_t samples) {
        m_total = samples;
        AVFormatContext* raw = nullptr;
        if (int rc = avformat_open_input(&raw, wav.c_str(), nullptr, nullptr); rc < 0) {
            RX_LOG("Faild to open the sound %s: %s", wav.c_str(), halvoran::av::errorText(rc).c_str());
            return false;
        }
        m_input.reset(raw);
        if (avformat_find_stream_info(raw, nullptr) < 0 ||
            (m_streamIndex = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0)) < 0) {
            RX_LOG("Faild to find sound in %s.", wav.c_str());
            return false;
        }
        const AVCodecParameters* par = raw->streams[m_streamIndex]->codecpar;
        const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
        m_decoder.reset(decoder ? avcodec_alloc_context3(decoder) : nullptr);
        if (!m_decoder || avcodec_parameters_to_context(m_decoder.get(), par) < 0 ||
            avcodec_open2(m_decoder.get(), decoder, nullptr) < 0) {
            RX_LOG("Faild to open a decoder for %s.", wav.c_str());
            return false;
        }
        const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
        m_encoder.reset(encoder ? avcodec_alloc_context3(encoder) : nullptr);
        if (!m_encoder) {
            CheckVideoFileEncoders();
            return false;
        }
        AVCodecContext& c = *m_encoder;
        c.sample_rate = kSampleRate;
        c.sample_fmt = AV_SAMPLE_FMT_FLTP;
        c.bit_rate = kAacBitrate;
        c.time_base = {1, kSampleRate};
        av_channel_layout_default(&c.ch_layout, 2);
        if (output.oformat->flags & AVFMT_GLOBALHEADER)
            c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (int rc = avcodec_open2(&c, encoder, nullptr); rc < 0) {
            RX_LOG("Faild to open the AAC encoder: %s", halvoran::av::errorText(rc).c_str());
            return false;
        }
        m_stream = avformat_new_stream(&output, nullptr);
        if (!m_stream || avcodec_parameters_from_context(m_stream->codecpar, &c) < 0) {
            RX_LOG("Faild to add the sound stream.");
            return false;
        }
        m_stream->time_base = c.time_base;
        // A WAV's channels may carry no layout: they are then the usual ones for their number.
        AVChannelLayout inLayout{};
        if (m_decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&inLayout, m_decoder->ch_layout.nb_channels);
        else
            av_channel_layout_copy(&inLayout, &m_decoder->ch_layout);
        SwrContext* swr = nullptr;
        const int configured = swr_alloc_set_opts2(&swr, &c.ch_layout, c.sample_fmt, c.sample_rate, &inLayout,
                                                   m_decoder->sample_fmt, m_decoder->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        if (configured < 0 || !swr || swr_init(swr) < 0) {
            swr_free(&swr);
            RX_LOG("Faild to set up the sound's resampling to %d Hz.", kSampleRate);
            return false;
        }
        m_resampler.reset(swr);
        // frame_size is known once the encoder is open. The size given is a start, not a limit:
        // av_audio_fifo_write() enlarges the buffer when needed.
        m_fifo.reset(av_audio_fifo_alloc(c.sample_fmt, 2, c.frame_size * 4));
        m_decoded.reset(av_frame_alloc());
        m_converted.reset(av_frame_alloc());
        m_out.reset(av_frame_alloc());
        m_packet.reset(av_packet_alloc());
        m_readPacket.reset(av_packet_alloc());
        if (!m_fifo || !m_decoded || !m_converted || !m_out || !m_packet || !m_readPacket) {
            RX_LOG("Faild to allocate the sound's buffers.");
            return false;
        }
        return true;
    }

    AVStream* stream() const { return m_stream; }

    // Encodes and writes sound up to `seconds` of the file (all of it with a negative value).
    bool writeUntil(AVFormatContext& output, double seconds) {
        // Whole AAC frames are written, so the sound may run ahead by part of a frame. For 1.0
        // second `until` is 48000 and, at 1024 samples a frame, 47 frames reach 48128.
        const int64_t until =
            seconds < 0 ? m_total : std::min<int64_t>(m_total, int64_t(seconds * kSampleRate));
        const int frameSize = m_encoder->frame_size;
        while (m_written < until) {
            // Counted from m_total, not from `until`, so that just the very last frame is short:
            // 192000 samples make 187 frames of 1024 and one of 512.
            const int64_t left = m_total - m_written;
            const int want = int(std::min<int64_t>(frameSize, left));
            // A call of decodeMore() may add nothing, hence the loop. Once the input has ended,
            // encodeFrame() fills up with silence.
            while (av_audio_fifo_size(m_fifo.get()) < want && !m_inputDone)
                if (!decodeMore())
                    return false;
            if (!encodeFrame(output, want))
                return false;
        }
        return true;
    }

    // Writes what is left of m_total, then flushes the encoder with a null frame.
    bool finish(AVFormatContext& output) {
        if (!writeUntil(output, -1))
            return false;
        return sendAndWrite(output, nullptr);
    }

private:
    // Reads one packet and puts its samples, resampled, into m_fifo. The end of the input counts
    // as success and sets m_inputDone; a packet of another stream is skipped.
    bool decodeMore() {
        const int rc = av_read_frame(m_input.get(), m_readPacket.get());
        if (rc == AVERROR_EOF) {
            m_inputDone = true;
            return true;
        }
        if (rc < 0) {
            RX_LOG("Faild to read the sound: %s", halvoran::av::errorText(rc).c_str());
            return false;
        }
        const bool ours = m_readPacket->stream_index == m_streamIndex;
        const int sent = ours ? avcodec_send_packet(m_decoder.get(), m_readPacket.get()) : 0;
        av_packet_unref(m_readPacket.get());
        if (sent < 0) {
            RX_LOG("Faild to decode the sound: %s", halvoran::av::errorText(sent).c_str());
            return false;
        }
        while (avcodec_receive_frame(m_decoder.get(), m_decoded.get()) >= 0) {
            // An upper bound that includes samples the resampler still holds; swr_convert()
            // answers how many it really made, and that many go to the fifo. The floor of 1 is
            // there because a frame of no samples gets no buffer.
            const int room = swr_get_out_samples(m_resampler.get(), m_decoded->nb_samples);
            av_frame_unref(m_converted.get());
            m_converted->format = m_encoder->sample_fmt;
            m_converted->sample_rate = kSampleRate;
            m_converted->nb_samples = std::max(room, 1);
            av_channel_layout_copy(&m_converted->ch_layout, &m_encoder->ch_layout);
            const int converted =
                av_frame_get_buffer(m_converted.get(), 0) < 0
                    ? -1
                    : swr_convert(m_resampler.get(), m_converted->data, m_converted->nb_samples,
                                  const_cast<const uint8_t**>(m_decoded->extended_data),
                                  m_decoded->nb_samples);
            av_frame_unref(m_decoded.get());
            if (converted < 0 ||
                av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(m_converted->data), converted) <
                    0) {
                RX_LOG("Faild to resample the sound.");
                return false;
            }
        }
        return true;
    }

    // `samples` from the buffer, silence where the track ended early.
    bool encodeFrame(AVFormatContext& output, int samples) {
        av_frame_unref(m_out.get());
        m_out->nb_samples = samples;
        m_out->format = m_encoder->sample_fmt;
        m_out->sample_rate = kSampleRate;
        av_channel_layout_copy(&m_out->ch_layout, &m_encoder->ch_layout);
        if (av_frame_get_buffer(m_out.get(), 0) < 0)
            return false;
        // Silence goes in first and the samples over it: with 300 left in the fifo and 1024
        // wanted, the other 724 stay silent.
        av_samples_set_silence(m_out->data, 0, samples, 2, m_encoder->sample_fmt);
        const int got = av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void**>(m_out->data), samples);
        if (got < 0)
            return false;
        // The time base is 1/48000 second, so a sample count is a timestamp. m_written grows by
        // what was asked for, not by what the fifo gave, which keeps the length exact.
        m_out->pts = m_written;
        m_written += samples;
        return sendAndWrite(output, m_out.get());
    }

    // A null `frame` flushes the encoder. One frame may give no packet or several, hence the loop;
    // av_interleaved_write_frame() takes over the packet's data and leaves m_packet blank for the
    // next.
    bool sendAndWrite(AVFormatContext& output, AVFrame* frame) {
        if (int rc = avcodec_send_frame(m_encoder.get(), frame); rc < 0) {
            RX_LOG("Faild to encode the sound as AAC: %s", halvoran::av::errorText(rc).c_str());
            return false;
        }
        while (avcodec_receive_packet(m_encoder.get(), m_packet.get()) >= 0) {
            m_packet->stream_index = m_stream->index;
            av_packet_rescale_ts(m_packet.get(), m_encoder->time_base, m_stream->time_base);
            if (int rc = av_interleaved_write_frame(&output, m_packet.get()); rc < 0) {
                RX_LOG("Faild to write the sound: %s", halvoran::av::errorText(rc).c_str());
                return false;
            }
        }
        return true;
    }

    halvoran::av::Input m_input;
    int m_streamIndex = -1;
    halvoran::av::CodecContext m_decoder, m_encoder;
    halvoran::av::Resampler m_resampler;
    std::unique_ptr<AVAudioFifo, FifoFree> m_fifo;
    halvoran::av::Frame m_decoded, m_converted, m_out;
    halvoran::av::Packet m_packet, m_readPacket;
    AVStream* m_stream = nullptr;
    int64_t m_total = 0, m_written = 0;
    bool m_inputDone = false;
};

// A chapter runs to the start of the next, the last to `totalFrames`, and one without length is
// left out: starts 0, 100, 100 and 250 of 300 frames give 0-100, 100-250 and 250-300, with ids 1,
// 3 and 4.
bool addChapters(AVFormatContext& output, const std::vector<Mp4Chapter>& chapters, int64_t totalFrames,
                 int32_t fps) {
    for (size_t i = 0; i < chapters.size(); ++i) {
        const int64_t end = i + 1 < chapters.size() ? chapters[i + 1].startFrame : totalFrames;
        if (end <= chapters[i].startFrame)
            continue;
        // Allocated with FFmpeg's functions because avformat_free_context() frees the array and
        // its chapters.
        auto* grown = static_cast<AVChapter**>(
            av_realloc_array(output.chapters, output.nb_chapters + 1, sizeof(AVChapter*)));
        if (!grown)
            return false;
        output.chapters = grown;
        AVChapter* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (!chapter)
            return false;
        output.chapters[output.nb_chapters++] = chapter;
        chapter->id = int64_t(i) + 1;
        chapter->time_base = {1, fps};
        chapter->start = chapters[i].startFrame;
        chapter->end = end;
        av_dict_set(&chapter->metadata, "title", chapters[i].title.c_str(), 0);
    }
    return true;
}

// A 3GPP timed-text sample description (TS 26.245): centred at the bottom, white on nothing,
// one font; the player picks its own face for "Sans-Serif".
std::vector<uint8_t> timedTextDescription() {
    std::vector<uint8_t> d = {0,    0,    0,    0,               // display flags
                              1,    0xFF,                        // centred, at the bottom
                              0,    0,    0,    0,               // background: transparent
                              0,    0,    0,    0,   0, 0, 0, 0, // text box: the track's
                              0,    0,    0,    0,               // default style: from the first character
                              0,    1,                           // font 1
                              0,    18,                          // plain, 18 points
                              0xFF, 0xFF, 0xFF, 0xFF};           // white
    const std::string font = "Sans-Serif";
    // The length of the font table box, which counts its own field: 4 for the length, 4 for the
    // type, 2 for the number of fonts, 2 for the font's id, 1 for the name's length and 10 for the
    // name make 23.
    const uint32_t size = uint32_t(4 + 4 + 2 + 2 + 1 + font.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        d.push_back(uint8_t(size >> shift));
    for (char c : std::string("ftab"))
        d.push_back(uint8_t(c));
    // One font, with the id 1 that the default style above refers to.
    d.insert(d.end(), {0, 1, 0, 1, uint8_t(font.size())});
    d.insert(d.end(), font.begin(), font.end());
    return d;
}

// The track's samples: each cue's text, and an empty one before the first when it starts later.
// The MP4 writer ends each cue with an empty sample of its own that lasts until the next cue.
class CaptionTrack {
public:
    // Keeps a pointer to the cues, so `captions` has to outlive the track. Without this call
    // m_stream stays null and writeUntil() answers true at once, which lets WriteMp4File() call it
    // when there are no captions.
    bool open(AVFormatContext& output, const Mp4Captions& captions, int32_t fps) {
        m_cues = &captions.cues;
        m_stream = avformat_new_stream(&output, nullptr);
        m_packet.reset(av_packet_alloc());
        const std::vector<uint8_t> description = timedTextDescription();
        if (!m_stream || !m_packet)
            return false;
        AVCodecParameters& par = *m_stream->codecpar;
        par.codec_type = AVMEDIA_TYPE_SUBTITLE;
        par.codec_id = AV_CODEC_ID_MOV_TEXT;
        // The stream's codecpar frees this, so it comes from FFmpeg's allocator; FFmpeg asks for
        // zeroed padding behind extradata.
        par.extradata = static_cast<uint8_t*>(av_mallocz(description.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!par.extradata)
            return false;
        std::memcpy(par.extradata, description.data(), description.size());
        par.extradata_size = int(description.size());
        m_stream->time_base = {1, fps};
        // Kept apart from the stream's time base, which avformat_write_header() may change.
        m_timeBase = {1, fps};
        av_dict_set(&m_stream->metadata, "language", captions.language.c_str(), 0);
        return true;
    }

    // Writes the samples that start at or before `frame`.
    bool writeUntil(AVFormatContext& output, int64_t frame) {
        while (m_stream && m_next < m_cues->size()) {
            const captions::Cue& cue = (*m_cues)[m_next];
            // With a first cue at 50 to 120, a call for frame 0 writes an empty sample from 0 to
            // 50, and the cue waits for a call with frame 50 or later. m_next stays put after the
            // empty sample, and m_cursor, now 50, keeps it from being written twice.
            const bool gap = m_next == 0 && cue.start > m_cursor;
            const int64_t start = gap ? m_cursor : cue.start, end = gap ? cue.start : cue.end;
            if (start > frame)
                return true;
            if (!writeSample(output, start, end, gap ? std::string() : toUtf8(cue.text)))
                return false;
            m_cursor = end;
            if (!gap)
                ++m_next;
        }
        return true;
    }

private:
    bool writeSample(AVFormatContext& output, int64_t start, int64_t end, const std::string& text) {
        // The length has to fit the two bytes in front of the text, so a longer text fails the
        // file.
        if (text.size() > 0xFFFF || av_new_packet(m_packet.get(), int(text.size() + 2)) < 0)
            return false;
        // High byte first: 300 bytes of text give 1 and 44. An empty text is just two zero bytes.
        m_packet->data[0] = uint8_t(text.size() >> 8);
        m_packet->data[1] = uint8_t(text.size());
        std::memcpy(m_packet->data + 2, text.data(), text.size());
        m_packet->pts = m_packet->dts = start;
        m_packet->duration = end - start;
        m_packet->flags |= AV_PKT_FLAG_KEY;
        m_packet->stream_index = m_stream->index;
        av_packet_rescale_ts(m_packet.get(), m_timeBase, m_stream->time_base);
        if (int rc = av_interleaved_write_frame(&output, m_packet.get()); rc < 0) {
            RX_LOG("Faild to write the captions: %s", halvoran::av::errorText(rc).c_str());
            return false;
        }
        return true;
    }

    const std::vector<captions::Cue>* m_cues = nullptr;
    AVStream* m_stream = nullptr;
    AVRational m_timeBase{1, 25};
    halvoran::av::Packet m_packet;
    size_t m_next = 0;
    int64_t m_cursor = 0;
};

} // namespace

// `video` has to hold a single video stream, such as H264VideoOut makes. `progress` gets whole
// percents and cancels by answering false. A cancel, or a failure once `out` is open, discards
// `out`.
bool WriteMp4File(const std::filesystem::path& video, const std::filesystem::path& wav,
                  const std::vector<Mp4Chapter>& chapters, int64_t totalFrames, int32_t framesPerSecond,
                  const std::filesystem::path& out, const std::function<bool(int32_t)>& progress,
                  const Mp4Captions* captions) {
    routeLibraryMessagesToTheLog();
    std::error_code ec;
    // Removed before `video` is opened, so the two must be different files.
    std::filesystem::remove(out, ec);
    AVFormatContext* raw = nullptr;
    if (int rc = avformat_open_input(&raw, video.c_str(), nullptr, nullptr); rc < 0) {
        RX_LOG("Faild to open the video stream %s: %s", video.c_str(), halvoran::av::errorText(rc).c_str());
        return false;
    }
    halvoran::av::Input input(raw);
    if (input->nb_streams != 1 || input->streams[0]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
        RX_LOG("Faild to find the video stream in %s.", video.c_str());
        return false;
    }
    AVStream* in = input->streams[0];

    Output output = videolib::openOutput(out);
    if (!output)
        return false;
    AVStream* stream = avformat_new_stream(output.get(), nullptr);
    if (!stream || avcodec_parameters_copy(stream->codecpar, in->codecpar) < 0) {
        RX_LOG("Faild to add the video stream to %s.", out.c_str());
        videolib::discard(output, out);
        return false;
    }
    // The tag belongs to the input's container; 0 lets the MP4 writer pick its own.
    stream->codecpar->codec_tag = 0;
    stream->time_base = in->time_base;
    stream->sample_aspect_ratio = {1, 1};
    AacTrack sound;
    // For example, 100 frames at 25 a second make 192000 samples.
    const int64_t samples = av_rescale(totalFrames, kSampleRate, framesPerSecond);
    // Streams and chapters have to be in place before avformat_write_header(), so all are set up
    // here, and sound and captions are written in the loop below.
    if (!sound.open(wav, *output, samples) || !addChapters(*output, chapters, totalFrames, framesPerSecond)) {
        RX_FAILED("AacTrack.open(szSoundWav)");
        videolib::discard(output, out);
        return false;
    }
    CaptionTrack text;
    if (captions && !text.open(*output, *captions, framesPerSecond)) {
        RX_LOG("Faild to add the captions to %s.", out.c_str());
        videolib::discard(output, out);
        return false;
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0);
    const int started = avformat_write_header(output.get(), &options);
    av_dict_free(&options);
    if (started < 0) {
        RX_LOG("Faild to start %s: %s", out.c_str(), halvoran::av::errorText(started).c_str());
        videolib::discard(output, out);
        return false;
    }

    halvoran::av::Packet packet(av_packet_alloc());
    const double seconds = double(totalFrames) / framesPerSecond;
    int32_t reported = -1;
    bool ok = packet != nullptr;
    while (ok) {
        const int rc = av_read_frame(input.get(), packet.get());
        if (rc == AVERROR_EOF)
            break;
        if (rc < 0) {
            RX_LOG("Faild to read the video stream: %s", halvoran::av::errorText(rc).c_str());
            ok = false;
            break;
        }
        const double at = double(packet->dts) * av_q2d(in->time_base);
        // The floor of 0.001 avoids a division by zero when there are no frames.
        const auto position = int32_t(std::clamp(at / std::max(seconds, 0.001) * 100.0, 0.0, 100.0));
        // Reporting just a changed percent keeps `progress` from being called for each packet.
        if (position != reported) {
            reported = position;
            if (!progress(position)) {
                ok = false;
                break;
            }
        }
        // The sound goes in beside the pictures of its time, so players read the file in order.
        ok = sound.writeUntil(*output, at) &&
             text.writeUntil(*output, av_rescale_q(packet->dts, in->time_base, {1, framesPerSecond}));
        packet->stream_index = stream->index;
        // The writer may have changed the output's time base when the header was written, so
        // timestamps are converted even for a plain copy.
        av_packet_rescale_ts(packet.get(), in->time_base, stream->time_base);
        packet->pos = -1;
        if (ok && av_interleaved_write_frame(output.get(), packet.get()) < 0) {
            RX_LOG("Faild to write the video stream into %s.", out.c_str());
            ok = false;
        }
        // Needed when a failure above skipped the write; after a write the packet is already
        // blank.
        av_packet_unref(packet.get());
    }
    // Sound and captions may reach past the last video packet, whose picture can last many frames,
    // so both are completed before the trailer.
    ok = ok && sound.finish(*output) && text.writeUntil(*output, totalFrames);
    if (ok) {
        // The index moves to the front here: the whole file is read and written once more.
        if (int rc = av_write_trailer(output.get()); rc < 0) {
            RX_LOG("Faild to complete %s: %s", out.c_str(), halvoran::av::errorText(rc).c_str());
            ok = false;
        }
    }
    // Closed before the answer is given, so that a failure to write the last bytes still counts
    // and the file is discarded.
    if (ok && avio_closep(&output->pb) < 0) {
        RX_LOG("Faild to close %s.", out.c_str());
        ok = false;
    }
    if (!ok)
        videolib::discard(output, out);
    return ok;
}

} // namespace rendorix
