#include "encode/Avi2Mpeg.h"

#include "base/Engine.h"
#include "base/EngineLog.h"
#include "base/PptObjects.h"
#include "encode/AudioLib.h"
#include "encode/PptEncode.h"
#include "halvoran/AvHandles.h"
#include "halvoran/WaveHeader.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

namespace rendorix {

namespace {

using Clock = std::chrono::steady_clock;
constexpr AVRational kUnits{1, 10000000}; // 100 ns, the unit of the movie's times
constexpr auto kStall = std::chrono::seconds(3);

// The reader's interrupt: a source that gives nothing for three seconds has ended, and a
// cancelled job stops reading at once.
struct Watchdog {
    // Starts at construction, and opening a file does not restart it, so opening and stream
    // detection together share one three-second allowance.
    Clock::time_point lastActivity = Clock::now();
    // Set once and not cleared. The read loop uses it to tell a stall from a cancel or a real read
    // error, since FFmpeg reports just a failed call.
    bool stalled = false;

    // FFmpeg calls this while it waits for input; a nonzero answer makes the blocking call give up
    // with an error. It must stay a plain static function because FFmpeg takes a C function
    // pointer with an opaque argument.
    static int check(void* self) {
        auto& w = *static_cast<Watchdog*>(self);
        if (engine().bCancel)
            return 1;
        if (Clock::now() - w.lastActivity > kStall) {
            w.stalled = true;
            return 1;
        }
        return 0;
    }
    void alive() { lastActivity = Clock::now(); }
};

std::string codecText(const AVCodecParameters& par) {
    return avcodec_get_name(par.codec_id);
}

// Gives an opened decoder for the stream, or an empty handle with the cause in `why`. The stream's
// parameters have to be copied into the context before it is opened, as many codecs need the size,
// layout or extra data from there.
halvoran::av::CodecContext openDecoder(const AVStream& stream, std::string& why) {
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (!codec) {
        why = "no decoder for " + codecText(*stream.codecpar);
        return {};
    }
    halvoran::av::CodecContext context(avcodec_alloc_context3(codec));
    if (!context) {
        why = "out of memory";
        return {};
    }
    int rc = avcodec_parameters_to_context(context.get(), stream.codecpar);
    if (rc >= 0) {
        // Tells the decoder the unit of the packets' times, which it needs when it has to work out
        // or adjust frame times itself.
        context->pkt_timebase = stream.time_base;
        // The machine also runs the video encoder; two decoding threads keep both busy.
        context->thread_count = 2;
        rc = avcodec_open2(context.get(), codec, nullptr);
    }
    if (rc < 0) {
        why = "the " + codecText(*stream.codecpar) + " decoder refused it: " + halvoran::av::errorText(rc);
        return {};
    }
    return context;
}

// The movie opened for reading: its picture stream with a decoder, its sound stream with one
// when it has a sound FFmpeg can decode, and its length.
struct MovieSource {
    // FFmpeg keeps the address of this member for as long as the input is open, so an opened
    // MovieSource must not be copied or moved. It is declared before `input` so that it is
    // destroyed after it.
    Watchdog watchdog;
    halvoran::av::Input input;
    // Stream indexes in the file; -1 means none. `audio` also returns to -1 when its decoder
    // cannot be opened, so a value of 0 or more means there is a working decoder.
    int video = -1, audio = -1;
    halvoran::av::CodecContext videoDecoder, audioDecoder;
    int64_t duration = 0;   // 100 ns
    int64_t videoStart = 0; // the picture stream's first time, in its time base
    // Why an existing sound stream was left out. It stays empty when the movie has no sound at
    // all, which lets the probe tell the two cases apart.
    std::string soundProblem;

    // A missing or undecodable picture, or an unknown length, fails the whole open with the cause
    // in `why`. Trouble with the sound does not: it goes to `soundProblem` and the movie opens
    // without it.
    bool open(const std::filesystem::path& file, std::string& why) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(file, ec)) {
            why = "the file does not exist";
            return false;
        }
        AVFormatContext* context = avformat_alloc_context();
        if (!context) {
            why = "out of memory";
            return false;
        }
        // Must be set before the open call, so that opening itself can be interrupted; this is why
        // the context is allocated by hand.
        context->interrupt_callback = {&Watchdog::check, &watchdog};
        // avformat_open_input frees the context when it fails.
        if (int rc = avformat_open_input(&context, file.c_str(), nullptr, nullptr); rc < 0) {
            why = "not a media file FFmpeg can read (" + halvoran::av::errorText(rc) + ")";
            return false;
        }
        // From here the handle owns the context, and the early returns below release it. `context`
        // stays usable as a plain pointer.
        input.reset(context);
        if (int rc = avformat_find_stream_info(context, nullptr); rc < 0) {
            why = "its streams cannot be read (" + halvoran::av::errorText(rc) + ")";
            return false;
        }
        // Compares by pixel area, so 1280x720 (921600) wins over 720x576 (414720). On equal areas
        // the earlier stream stays chosen.
        for (unsigned i = 0; i < context->nb_streams; ++i)
            if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                !(context->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
                // The best of the moving-picture streams, never a cover picture.
                if (video < 0 ||
                    context->streams[i]->codecpar->width * context->streams[i]->codecpar->height >
                        context->streams[video]->codecpar->width * context->streams[video]->codecpar->height)
                    video = int(i);
            }
        if (video < 0) {
            why = "it has no picture";
            return false;
        }
        const AVStream& picture = *context->streams[video];
        videoDecoder = openDecoder(picture, why);
        if (!videoDecoder)
            return false;
        // The picture stream's own length is preferred, because the container's may include sound
        // that runs longer. In a time base of 1/12800, a duration of 128000 becomes 100000000
        // units, which is 10 s.
        if (picture.duration != AV_NOPTS_VALUE && picture.duration > 0)
            duration = av_rescale_q(picture.duration, picture.time_base, kUnits);
        else if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
            duration = av_rescale_q(context->duration, AV_TIME_BASE_Q, kUnits);
        else {
            why = "its length is not known";
            return false;
        }
        videoStart = picture.start_time != AV_NOPTS_VALUE ? picture.start_time : 0;

        // Passing the picture stream as the related one makes FFmpeg prefer a sound from the same
        // programme. A negative result means no sound was found.
        audio = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, video, nullptr, 0);
        if (audio >= 0) {
            audioDecoder = openDecoder(*context->streams[audio], soundProblem);
            if (!audioDecoder)
                audio = -1;
        }
        return true;
    }

    const AVStream& videoStream() const { return *input->streams[video]; }
    const AVStream& audioStream() const { return *input->streams[audio]; }
};

// Whole output frames in a duration, cut down and not rounded; `fDelay` is one frame's length in
// ms and must be above zero. 10100000 units are 1010 ms, which at 40 ms gives 25.25 and so 25. The
// same sum turns a picture's time into its frame number, which keeps slots and total consistent.
int32_t framesOf(int64_t duration, double fDelay) {
    return int32_t(double(duration) * 0.0001 / fDelay);
}

// The movie's sound, resampled to 48 kHz stereo and placed against the picture's start.
class SoundTrack {
public:
    // Sets up the resampler from the decoder's format to 16-bit interleaved stereo, then creates
    // the WAV. The decoder must already be open, as its sample format, rate and layout are read
    // here once.
    bool open(const std::filesystem::path& wav, const AVCodecContext& decoder) {
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO, source{};
        // A source without a stated layout gets the usual one for its channel count.
        if (av_channel_layout_copy(&source, &decoder.ch_layout) < 0 ||
            source.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&source, std::max(1, decoder.ch_layout.nb_channels));
        SwrContext* resampler = nullptr;
        const int rc = swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_S16, DEF_SAMPRATE, &source,
                                           decoder.sample_fmt, decoder.sample_rate, 0, nullptr);
        // The resampler has taken its own copy of the layout, so this one is released on success
        // and failure alike.
        av_channel_layout_uninit(&source);
        if (rc < 0)
            return false;
        m_resampler.reset(resampler);
        if (swr_init(resampler) < 0)
            return false;
        return m_wav.open(wav);
    }
    // `offset`: the frame's time after the picture's start, 100 ns.
    bool add(const AVFrame& frame, std::optional<int64_t> offset) {
        if (!m_started) {
            m_started = true;
            // A sound that starts after the picture waits for it; one that starts before it loses
            // what comes before the first picture.
            const int64_t lead = offset ? av_rescale(*offset, DEF_SAMPRATE, 10000000) : 0;
            if (lead > 0 && !m_wav.silence(size_t(lead)))
                return false;
            m_skip = lead < 0 ? -lead : 0;
        }
        // An upper bound that includes samples the resampler still holds from earlier calls;
        // `made` below is the true count. The buffer takes two values for each stereo sample.
        const int room = swr_get_out_samples(m_resampler.get(), frame.nb_samples);
        if (room < 0)
            return false;
        m_buffer.resize(size_t(room) * 2);
        uint8_t* out = reinterpret_cast<uint8_t*>(m_buffer.data());
        const int made = swr_convert(m_resampler.get(), &out, room,
                                     const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
        if (made < 0)
            return false;
        size_t from = 0;
        // The part to drop may span several frames. With 1500 to skip and 1024 made, this frame is
        // dropped whole and 476 remain for the next one.
        if (m_skip > 0) {
            from = size_t(std::min<int64_t>(m_skip, made));
            m_skip -= int64_t(from);
        }
        return m_wav.write(m_buffer.data() + from * 2, size_t(made) - from);
    }
    // Fetches the tail the resampler still holds by converting with no input, then completes the
    // WAV. A file that received no samples counts as a failure, so callers can treat false as no
    // usable sound.
    bool close() {
        if (m_resampler) {
            uint8_t* out = nullptr;
            m_buffer.resize(4096 * 2);
            out = reinterpret_cast<uint8_t*>(m_buffer.data());
            const int made = swr_convert(m_resampler.get(), &out, 4096, nullptr, 0);
            if (made > 0 && m_skip < made)
                m_wav.write(m_buffer.data() + m_skip * 2, size_t(made - m_skip));
        }
        return m_wav.close() && m_wav.bytes() > 0;
    }

private:
    halvoran::av::Resampler m_resampler;
    WavWriter m_wav;
    std::vector<int16_t> m_buffer;
    bool m_started = false;
    // Samples at 48 kHz still to be dropped from the front of the sound.
    int64_t m_skip = 0;
};

// Draws decoded pictures into their place on the encoder frame. Where the stream takes pictures in
// its own format and the movie lies inside the frame, each is scaled straight into the planes of a
// copy of the frame as the stream holds it (the still under the movie converted once), so no frame
// of words is converted per picture; otherwise into the frame of words.
class MoviePainter {
public:
    explicit MoviePainter(const RectF& rect) : m_rect(rect) {}

    // `encoder` may be null (words only).
    bool draw(const AVFrame& frame, tagEncoder* encoder) {
        CBitMapEx& target = EncoderBmpEx();
        if (!target.Instanced())
            return false;
        if (!m_scaler || frame.width != m_sourceWidth || frame.height != m_sourceHeight ||
            frame.format != m_sourceFormat) {
            if (!setUp(frame, target, encoder))
                return false;
        }
        if (m_base) {
            m_picture = videolib::MpegVideoOut::copyOf(*m_base);
            if (!m_picture)
                return false;
            uint8_t* planes[4] = {m_picture->data[0] + m_y * m_picture->linesize[0] + m_x,
                                  m_picture->data[1] + m_y / 2 * m_picture->linesize[1] + m_x / 2,
                                  m_picture->data[2] + m_y / 2 * m_picture->linesize[2] + m_x / 2, nullptr};
            int strides[4] = {m_picture->linesize[0], m_picture->linesize[1], m_picture->linesize[2], 0};
            return sws_scale(m_scaler.get(), frame.data, frame.linesize, 0, frame.height, planes, strides) ==
                   m_height;
        }
        uint32_t* into =
            m_inside ? target.Bits() + size_t(m_y) * size_t(target.Width()) + size_t(m_x) : m_pixels.data();
        uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(into), nullptr, nullptr, nullptr};
        int strides[4] = {(m_inside ? target.Width() : m_width) * 4, 0, 0, 0};
        if (sws_scale(m_scaler.get(), frame.data, frame.linesize, 0, frame.height, planes, strides) !=
            m_height)
            return false;
        if (!m_inside)
            target.CopyFrom(m_pixels.data(), m_width, m_height, m_width, m_x, m_y);
        return true;
    }

    // The picture drawn last, in the stream's format, for its first frame; null when it went into
    // the frame of words or was taken already.
    std::shared_ptr<AVFrame> takePicture() { return std::move(m_picture); }
    bool inStreamFormat() const { return m_base != nullptr; }

private:
    bool setUp(const AVFrame& frame, CBitMapEx& target, tagEncoder* encoder) {
        const AVRational sar = frame.sample_aspect_ratio;
        const RectF place =
            fitMovie(m_rect, frame.width, frame.height, sar.num > 0 ? av_q2d(sar) : 0.0, verticalScale());
        m_x = int(std::lround(place.X));
        m_y = int(std::lround(place.Y));
        m_width = std::max(1, int(std::lround(place.Width)));
        m_height = std::max(1, int(std::lround(place.Height)));
        // The bands beside a movie of another shape are black, as the show draws them.
        if (QPainter* painter = target.GetGraphics()) {
            const QPainter::CompositionMode mode = painter->compositionMode();
            painter->setCompositionMode(QPainter::CompositionMode_Source);
            painter->fillRect(QRectF(m_rect.X, m_rect.Y, m_rect.Width, m_rect.Height), QColor(0, 0, 0));
            painter->setCompositionMode(mode);
        }
        m_inside =
            m_x >= 0 && m_y >= 0 && m_x + m_width <= target.Width() && m_y + m_height <= target.Height();
        m_base.reset();
        if (m_inside && encoder && m_width >= 2 && m_height >= 2) {
            // The chroma planes have a sample for every two pixels each way: the place starts on
            // an even pixel and covers whole samples.
            m_x &= ~1;
            m_y &= ~1;
            m_width &= ~1;
            m_height &= ~1;
            m_base = qvx_ConvertBitmap(encoder, target.Bits());
        }
        m_scaler.reset(sws_getContext(frame.width, frame.height, AVPixelFormat(frame.format), m_width,
                                      m_height, m_base ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_BGRA, SWS_BILINEAR,
                                      nullptr, nullptr, nullptr));
        if (!m_scaler)
            return false;
        m_sourceWidth = frame.width;
        m_sourceHeight = frame.height;
        m_sourceFormat = frame.format;
        if (!m_inside)
            m_pixels.assign(size_t(m_width) * size_t(m_height), 0xFF000000u);
        return true;
    }

    RectF m_rect;
    halvoran::av::Scaler m_scaler;
    int m_sourceWidth = 0, m_sourceHeight = 0, m_sourceFormat = -1;
    int m_x = 0, m_y = 0, m_width = 0, m_height = 0;
    bool m_inside = false;
    std::vector<uint32_t> m_pixels;
    std::shared_ptr<AVFrame> m_base, m_picture;
};

// One conversion: the movie read to its end, its pictures spread over the output frames.
// Without an encoder it only decodes, which is how a movie is tested.
class MovieConversion {
public:
    MovieConversion(tagEncoder* encoder, const RectF& rect, double fDelay, std::function<bool()> frameWritten)
        : m_encoder(encoder), m_painter(rect), m_fDelay(fDelay), m_frameWritten(std::move(frameWritten)) {}

    // Runs the conversion once; counters and flags are not reset, so each movie needs a new
    // object. The order at the end matters: the sound is closed before settle() judges the result,
    // so the WAV is complete even if the movie is then refused.
    MovieFrames run(const std::filesystem::path& movie, const std::filesystem::path& wav, std::string& why) {
        MovieFrames result;
        if (!m_source.open(movie, why))
            return result;
        result.duration = m_source.duration;
        if (m_source.duration < kShortestMovie) {
            RX_LOG("视频文件太短：%lld", static_cast<long long>(m_source.duration));
            why = "it is too short (" + std::to_string(m_source.duration / 10000) + " ms)";
            return result;
        }
        m_total = framesOf(m_source.duration, m_fDelay);
        if (!m_source.soundProblem.empty())
            RX_LOG("The sound of %s is left out: %s", movie.c_str(), m_source.soundProblem.c_str());
        // An empty `wav` asks for no sound. Then `m_sound` stays empty and sound packets are
        // passed over undecoded.
        if (m_source.audio >= 0 && !wav.empty()) {
            m_sound.emplace();
            if (!m_sound->open(wav, *m_source.audioDecoder)) {
                RX_LOG("The sound of %s cannot be written to %s; the movie goes without it.", movie.c_str(),
                       wav.c_str());
                m_sound.reset();
            }
        }

        const bool ended = readAll();
        if (m_sound) {
            result.sound = m_sound->close();
            m_sound.reset();
        }
        result.completed = settle(ended, why);
        result.written = m_written;
        return result;
    }

private:
    // Reads to the end of the file; false when reading stopped before it (a damaged or stalled
    // source, a cancel, a failed frame).
    bool readAll() {
        halvoran::av::Packet packet(av_packet_alloc());
        halvoran::av::Frame frame(av_frame_alloc());
        if (!packet || !frame)
            return false;
        AVFormatContext* input = m_source.input.get();
        for (;;) {
            // Restarted before each read, so the time spent decoding, drawing and encoding the
            // last packet does not count as a stall.
            m_source.watchdog.alive();
            const int rc = av_read_frame(input, packet.get());
            if (rc == AVERROR_EOF)
                break;
            if (rc < 0) {
                if (m_source.watchdog.stalled)
                    RX_LOG("在三秒钟之内没有数据流，认为已经结束。");
                else if (!engine().bCancel)
                    RX_LOG("The movie cannot be read on: %s", halvoran::av::errorText(rc).c_str());
                return false;
            }
            const bool ok = decode(packet.get(), frame.get());
            av_packet_unref(packet.get());
            if (!ok)
                return false;
            // With the pictures complete and no sound being written, nothing further is needed.
            // While there is sound, reading goes on to the end of the file to collect it.
            if (m_done && !m_sound)
                return true;
        }
        // What the decoders still hold.
        return decode(nullptr, frame.get(), m_source.video) && decode(nullptr, frame.get(), m_source.audio);
    }

    // Sends a packet (null: the end, for `stream`) and takes every frame it gives.
    bool decode(AVPacket* packet, AVFrame* frame, int stream = -1) {
        const int index = packet ? packet->stream_index : stream;
        AVCodecContext* decoder = index == m_source.video   ? m_source.videoDecoder.get()
                                  : index == m_source.audio ? m_source.audioDecoder.get()
                                                            : nullptr;
        if (!decoder || (index == m_source.audio && !m_sound) || (index == m_source.video && m_done))
            return true;
        int rc = avcodec_send_packet(decoder, packet);
        if (rc < 0 && rc != AVERROR_EOF) {
            // A damaged packet costs its picture, not the movie.
            RX_LOG("A damaged packet of the movie is skipped: %s", halvoran::av::errorText(rc).c_str());
            return true;
        }
        // One packet may give no frame, one or several, so frames are taken until the decoder asks
        // for more input (EAGAIN) or is at its end.
        while ((rc = avcodec_receive_frame(decoder, frame)) >= 0) {
            const bool ok = index == m_source.video ? picture(*frame) : sound(*frame);
            av_frame_unref(frame);
            if (!ok)
                return false;
            if (index == m_source.video && m_done)
                return true;
        }
        if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF)
            RX_LOG("A damaged picture or sound of the movie is skipped: %s",
                   halvoran::av::errorText(rc).c_str());
        return true;
    }

    // A frame's time relative to the first picture, in 100 ns, or nothing when FFmpeg has no time
    // for it. Each value is rescaled from its own stream's time base first, so sound and picture
    // can be compared. Negative means before the first picture.
    std::optional<int64_t> sinceStart(const AVFrame& frame, const AVStream& stream) const {
        const int64_t ts = frame.best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE)
            return std::nullopt;
        const int64_t start = av_rescale_q(m_source.videoStart, m_source.videoStream().time_base, kUnits);
        return av_rescale_q(ts, stream.time_base, kUnits) - start;
    }

    bool sound(const AVFrame& frame) {
        if (!m_sound->add(frame, sinceStart(frame, m_source.audioStream()))) {
            RX_LOG("The movie's sound cannot be converted; the movie goes without it.");
            m_sound.reset();
        }
        return true;
    }

    // One decoded picture: drawn and written for every output frame up to its own.
    bool picture(const AVFrame& frame) {
        m_source.watchdog.alive();
        // A picture without a time follows the one before it.
        const int64_t t = std::max<int64_t>(
            0, sinceStart(frame, m_source.videoStream()).value_or(m_lastTime + int64_t(m_fDelay * 10000)));
        m_lastTime = std::max(m_lastTime, t);
        const int32_t slot = framesOf(t, m_fDelay);
        if (slot >= m_written && m_written < m_total) {
            if (m_encoder && !m_painter.draw(frame, m_encoder)) {
                RX_LOG("The movie's picture cannot be drawn (%dx%d).", frame.width, frame.height);
                return false;
            }
            while (m_written <= slot && m_written < m_total)
                if (!writeFrame())
                    return false;
        }
        if (m_written >= m_total || t + 1000 >= m_source.duration)
            m_done = true;
        return true;
    }

    bool writeFrame() {
        if (m_encoder && !addFrame()) {
            RX_FAILED("qvx_AddBitmap(s_lpEncoder, EncoderBmpEx.Bits())");
            return false;
        }
        ++m_written;
        if (m_frameWritten && !m_frameWritten()) {
            RX_LOG("转换时被取消。");
            m_cancelled = true;
            return false;
        }
        return true;
    }

    // A picture in the stream's format goes once; its repeats go as "the same again".
    bool addFrame() {
        if (!m_painter.inStreamFormat())
            return qvx_AddBitmap(m_encoder, EncoderBmpEx().Bits());
        if (auto picture = m_painter.takePicture())
            return qvx_AddPicture(m_encoder, std::move(picture));
        return qvx_AddSameBitmap(m_encoder);
    }

    // Whether a movie whose reading ended (at its end when `ended`) counts as converted, with
    // the output held to the movie's length when it does.
    bool settle(bool ended, std::string& why) {
        // Copies as `long long`, to match the %lld in the log lines.
        const long long last = m_lastTime, length = m_source.duration;
        // Checked first, so that a cancel is not taken for a movie that breaks off and perhaps
        // counted as converted.
        if (m_cancelled || engine().bCancel) {
            why = "cancelled";
            return false;
        }
        if (m_written == 0) {
            why = "no picture of it could be decoded";
            return false;
        }
        if (!m_done) {
            // Pictures stopped before the movie's end: enough of it counts, as a stalled
            // playback did.
            if (!(m_lastTime > m_source.duration / 8 && m_written > 30)) {
                RX_LOG("转换不成功：%lld, %lld, 已经转换的帧数:%d", last, length, m_written);
                why = "it breaks off after " + std::to_string(m_lastTime / 10000) + " ms of " +
                      std::to_string(m_source.duration / 10000) + " ms";
                return false;
            }
            RX_LOG("但是认为转换是成功的：%lld, %lld, %d", last, length, m_written);
        } else if (!ended) {
            // The end was reached, and only the sound after it was lost.
            RX_LOG("The movie's sound after its last picture is cut.");
        }
        // Held to the movie's length: its sound runs that long.
        while (m_written < m_total)
            if (!writeFrame()) {
                why = "cancelled";
                return false;
            }
        return true;
    }

    tagEncoder* m_encoder;
    MoviePainter m_painter;
    double m_fDelay;
    std::function<bool()> m_frameWritten;
    MovieSource m_source;
    std::optional<SoundTrack> m_sound;
    // `m_total` is the number of output frames for the whole movie; `m_written` is also the number
    // of the next frame to write.
    int32_t m_total = 0, m_written = 0;
    // The latest picture time so far, in 100 ns. It never goes back, even when a picture's time
    // does.
    int64_t m_lastTime = 0;
    // `m_done` means no further pictures are needed, which is not the same as the file having been
    // read to its end.
    bool m_done = false, m_cancelled = false;
};

std::string seconds(int64_t units) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", double(units) / 1e7);
    return text;
}

} // namespace

// Keeps room for the header with zero bytes, since the data length is not known until close()
// writes the real one over it.
bool WavWriter::open(const std::filesystem::path& file) {
    m_out.open(file, std::ios::binary | std::ios::trunc);
    std::array<char, halvoran::kRiffHeaderBytes> header{};
    m_out.write(header.data(), header.size());
    return bool(m_out);
}

// A frame here is one sample for both channels, 4 bytes. `m_bytes` gathers the data length that
// the header will state, so samples must go through here.
bool WavWriter::write(const int16_t* samples, size_t frames) {
    m_out.write(reinterpret_cast<const char*>(samples), std::streamsize(frames * 4));
    m_bytes += frames * 4;
    return bool(m_out);
}

// Writes in pieces of at most one second to keep the buffer small: 100000 frames go out as 48000,
// 48000 and 4000. Zero frames write nothing and succeed.
bool WavWriter::silence(size_t frames) {
    const std::vector<int16_t> zero(std::min<size_t>(frames, 48000) * 2, 0);
    for (size_t left = frames; left > 0;) {
        const size_t n = std::min<size_t>(left, 48000);
        if (!write(zero.data(), n))
            return false;
        left -= n;
    }
    return true;
}

bool WavWriter::close() {
    if (!m_out.is_open())
        return false;
    // The place kept at the start holds a plain header only.
    const auto h = halvoran::waveHeader(DEF_SAMPRATE, 2, 16, m_bytes, false);
    m_out.seekp(0);
    m_out.write(reinterpret_cast<const char*>(h.data()), std::streamsize(h.size()));
    m_out.close();
    // Stream errors stay set, so this also reports a write that failed earlier, as well as a
    // failed flush on closing.
    return !m_out.fail();
}

// Gives the largest centred area of the movie's shape inside `rect`, which is returned unchanged
// if a size is not positive. With a 720x480 box and a vertical scale of 0.8, the height is 600 in
// square pixels; a 1920x1080 movie becomes 720x405 there, so 324 rows in the frame, placed 78
// down.
RectF fitMovie(const RectF& rect, int width, int height, double sampleAspect, double verticalScale) {
    if (width <= 0 || height <= 0 || rect.Width <= 0 || rect.Height <= 0)
        return rect;
    // In canvas pixels, which are square on the screen, the movie keeps its display shape.
    const double shape = double(width) * (sampleAspect > 0 ? sampleAspect : 1.0) / double(height);
    const double boxWidth = rect.Width, boxHeight = rect.Height / verticalScale;
    double w = boxWidth, h = boxWidth / shape;
    // Too tall at full width, so the height decides. In the same 720x480 box a 600x1200 movie
    // would need 1440 of 600, and so becomes 300 wide, placed 210 in.
    if (h > boxHeight) {
        h = boxHeight;
        w = boxHeight * shape;
    }
    const double frameHeight = h * verticalScale;
    return RectF{float(rect.X + (rect.Width - w) / 2), float(rect.Y + (rect.Height - frameHeight) / 2),
                 float(w), float(frameHeight)};
}

// Looks at the headers and stream details without converting pictures. `reason` has two uses: the
// cause when the movie is refused, otherwise a description such as "h264 1920x1080, 12.50 s, no
// sound". Length and frame count are filled in even for a movie that is too short.
MovieProbe ProbeMovie(const std::filesystem::path& movie, double fDelay) {
    MovieProbe probe;
    MovieSource source;
    if (!source.open(movie, probe.reason))
        return probe;
    probe.duration = source.duration;
    probe.frames = framesOf(source.duration, fDelay);
    probe.sound = source.audio >= 0;
    const AVCodecParameters& picture = *source.videoStream().codecpar;
    probe.reason = codecText(picture) + " " + std::to_string(picture.width) + "x" +
                   std::to_string(picture.height) + ", " + seconds(source.duration) + ", ";
    if (probe.sound)
        probe.reason += "sound " + codecText(*source.audioStream().codecpar) + " " +
                        std::to_string(source.audioStream().codecpar->sample_rate) + " Hz";
    else
        probe.reason += source.soundProblem.empty() ? "no sound" : "sound left out: " + source.soundProblem;
    if (source.duration < kShortestMovie) {
        probe.reason = "it is too short (" + seconds(source.duration) + ")";
        return probe;
    }
    probe.convertible = true;
    return probe;
}

MovieFrames WriteMovieFrames(const std::filesystem::path& movie, tagEncoder* encoder, const RectF& rect,
                             double frameMs, const std::filesystem::path& wav,
                             const std::function<bool()>& frameWritten) {
    std::string why;
    MovieConversion conversion(encoder, rect, frameMs, frameWritten);
    MovieFrames result = conversion.run(movie, wav, why);
    RX_LOG("%s", result.completed ? "Completed" : "No Completed");
    if (!result.completed)
        RX_LOG("The movie %s is not converted: %s.", movie.c_str(), why.c_str());
    return result;
}

int32_t Avi2Mpeg(const JobSettings& job, const char16_t* lpMovFile, const char16_t* lpMpegFile,
                 RText& lpWavFile, float x, float y, float width, float height, int64_t& llVideoLen,
                 const std::function<bool()>& frameWritten) {
    llVideoLen = 0;
    const std::filesystem::path movie(toUtf8(textOf(lpMovFile))), wav(toUtf8(textOf(lpWavFile)));
    SetRunMessage(ht_mediafile, {std::u16string(textOf(lpMovFile))});
    EncoderPtr encoder = qvx_BeginWrite(job, lpMpegFile, 0);
    if (!encoder) {
        RX_FAILED("s_lpEncoder = qvx_BeginWrite(lpMpegFile, 0)");
        lpWavFile[0] = 0;
        return 0;
    }
    int32_t written = 0;
    const MovieFrames frames =
        WriteMovieFrames(movie, encoder.get(), RectF{x, y, width, height}, job.frameMs, wav, [&] {
            if (frameWritten)
                return frameWritten();
            return ++written % 8 != 0 || SendSubProgress(written / 8);
        });
    const bool ended = qvx_EndWrite(std::move(encoder));
    if (!frames.sound) {
        std::error_code ec;
        std::filesystem::remove(wav, ec);
        lpWavFile[0] = 0;
    }
    if (!frames.completed || !ended)
        return 0;
    llVideoLen = frames.duration / 10000;
    return 1;
}

// Decodes the best sound stream of a file to the 48 kHz stereo WAV, using the same SoundTrack as
// movies but without the stall watchdog or the cancel check.
bool DecodeSoundToWav(const std::filesystem::path& sound, const std::filesystem::path& wav) {
    AVFormatContext* context = nullptr;
    // The job's linear PCM has no header to find it by: 16-bit big-endian stereo at 48 kHz.
    const AVInputFormat* raw = nullptr;
    AVDictionary* options = nullptr;
    if (sound.extension() == ".lpcm") {
        raw = av_find_input_format("s16be");
        av_dict_set(&options, "sample_rate", "48000", 0);
        av_dict_set(&options, "ch_layout", "stereo", 0);
    }
    const int opened = avformat_open_input(&context, sound.c_str(), raw, &options);
    // The open call leaves the options it did not use in the dictionary, so it is freed whether
    // opening worked or not.
    av_dict_free(&options);
    if (int rc = opened; rc < 0) {
        RX_LOG("The sound %s cannot be read: %s", sound.c_str(), halvoran::av::errorText(rc).c_str());
        return false;
    }
    halvoran::av::Input input(context);
    std::string why;
    const int index = avformat_find_stream_info(context, nullptr) < 0
                          ? -1
                          : av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    halvoran::av::CodecContext decoder =
        index >= 0 ? openDecoder(*context->streams[index], why) : halvoran::av::CodecContext{};
    SoundTrack track;
    if (!decoder || !track.open(wav, *decoder)) {
        RX_LOG("The sound %s cannot be decoded: %s", sound.c_str(),
               why.empty() ? "no sound in it" : why.c_str());
        return false;
    }
    halvoran::av::Packet packet(av_packet_alloc());
    halvoran::av::Frame frame(av_frame_alloc());
    bool ok = packet && frame;
    // Takes the frames that are ready and stops for good once a write fails. The offset 0 means
    // there is no picture to line up with: no silence is put in front and nothing is dropped.
    const auto drain = [&] {
        while (ok && avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            ok = track.add(*frame, 0);
            av_frame_unref(frame.get());
        }
    };
    while (ok && av_read_frame(context, packet.get()) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(decoder.get(), packet.get()) >= 0)
            drain();
        av_packet_unref(packet.get());
    }
    // The null packet brings out the frames the decoder still holds; without it the end of the
    // sound would be missing.
    if (ok && avcodec_send_packet(decoder.get(), nullptr) >= 0)
        drain();
    // close() stands first so that it runs even after a failure, and the header gets written.
    return track.close() && ok;
}

bool TestMovie(const std::filesystem::path& movie, std::string& answer) {
    // 40 ms, or 25 frames a second, stands in when no frame length is set, since the frame counts
    // divide by it.
    const double fDelay = g_para().fDelay > 0 ? g_para().fDelay : 40.0;
    MovieProbe probe = ProbeMovie(movie, fDelay);
    // A first look cannot see a file that breaks off: it is read through as a conversion reads
    // it, without drawing or encoding.
    if (probe.convertible) {
        std::string why;
        // No encoder means the empty rectangle is never used, and the empty WAV path leaves the
        // sound out, so reading can stop at the last needed picture.
        MovieConversion check(nullptr, RectF{}, fDelay, {});
        if (!check.run(movie, {}, why).completed) {
            probe.convertible = false;
            probe.reason = why;
        }
    }
    answer = (probe.convertible ? "can be converted: " : "cannot be converted: ") + probe.reason;
    RX_LOG("TestStream: %s %s", movie.c_str(), answer.c_str());
    return probe.convertible;
}

} // namespace rendorix
