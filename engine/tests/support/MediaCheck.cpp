/*
 * Decodes finished media files with FFmpeg so that tests can compare what is really in them, and
 * writes test tones to feed in. Both decoders open the file, pick the best stream of their type
 * and send its packets through one shared loop, which hands packets and frames to their callbacks.
 * Failures come back as text in the result's error field, next to whatever was gathered until
 * then, so callers look at that field first. The remaining helpers measure decoded pictures and
 * samples or scan the raw bytes.
 */
#include "support/MediaCheck.h"

#include <type_traits>

#include "halvoran/AvHandles.h"
#include "halvoran/WaveHeader.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libavutil/timecode.h>
}

#include <cmath>
#include <fstream>
#include <iterator>

namespace rendorix::test {

namespace {

// The decoder is declared after the input and is therefore released before it. The other members
// are fit for decoding only while error is empty.
struct Opened {
    halvoran::av::Input input;
    halvoran::av::CodecContext decoder;
    int stream = -1;
    std::string error;
};

// A format name forces the demuxer; with null FFmpeg probes the file, except for .lpcm files,
// which have nothing to probe.
Opened open(const std::filesystem::path& file, const char* format, AVMediaType type) {
    Opened o;
    AVFormatContext* raw = nullptr;
    // Linear PCM for the multiplexer has no header: 16-bit big-endian stereo at 48 kHz.
    AVDictionary* options = nullptr;
    if (!format && file.extension() == ".lpcm") {
        format = "s16be";
        av_dict_set(&options, "sample_rate", "48000", 0);
        av_dict_set(&options, "ch_layout", "stereo", 0);
    }
    const int opened =
        avformat_open_input(&raw, file.c_str(), format ? av_find_input_format(format) : nullptr, &options);
    // FFmpeg leaves the options it did not use in the dictionary, so it is freed on success and
    // failure alike.
    av_dict_free(&options);
    if (opened < 0) {
        o.error = "open: " + halvoran::av::errorText(opened);
        return o;
    }
    // Ownership is taken only now, since avformat_open_input frees the context itself when it
    // fails.
    o.input.reset(raw);
    if (int rc = avformat_find_stream_info(raw, nullptr); rc < 0) {
        o.error = "stream info: " + halvoran::av::errorText(rc);
        return o;
    }
    o.stream = av_find_best_stream(raw, type, -1, -1, nullptr, 0);
    if (o.stream < 0) {
        o.error = "no stream";
        return o;
    }
    const AVCodecParameters* par = raw->streams[o.stream]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    o.decoder.reset(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(o.decoder.get(), par);
    if (int rc = avcodec_open2(o.decoder.get(), codec, nullptr); rc < 0)
        o.error = "decoder: " + halvoran::av::errorText(rc);
    return o;
}

// Feeds every packet of the stream through the decoder, and finally the flush.
template <typename OnPacket, typename OnFrame>
std::string decodeAll(Opened& o, OnPacket onPacket, OnFrame onFrame) {
    halvoran::av::Packet packet(av_packet_alloc());
    halvoran::av::Frame frame(av_frame_alloc());
    // Takes out the frames that are ready. EAGAIN means the decoder wants another packet and EOF
    // that it is fully flushed; neither is an error.
    auto drain = [&]() -> std::string {
        for (;;) {
            const int rc = avcodec_receive_frame(o.decoder.get(), frame.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return {};
            if (rc < 0)
                return "decode: " + halvoran::av::errorText(rc);
            onFrame(*frame);
            av_frame_unref(frame.get());
        }
    };
    for (;;) {
        const int rc = av_read_frame(o.input.get(), packet.get());
        if (rc == AVERROR_EOF)
            break;
        if (rc < 0)
            return "read: " + halvoran::av::errorText(rc);
        bool decode = packet->stream_index == o.stream;
        if (decode) {
            // A packet callback that returns bool decides whether the packet is decoded; with one
            // that returns nothing, each packet of the stream is.
            if constexpr (std::is_same_v<decltype(onPacket(*packet)), bool>)
                decode = onPacket(*packet);
            else
                onPacket(*packet);
        }
        if (decode) {
            // The decoder is emptied after each packet, so it has room for the next one and does
            // not answer EAGAIN here.
            if (int sent = avcodec_send_packet(o.decoder.get(), packet.get()); sent < 0)
                return "send: " + halvoran::av::errorText(sent);
            if (auto e = drain(); !e.empty())
                return e;
        }
        av_packet_unref(packet.get());
    }
    // A null packet starts the flush. Without it the frames the decoder still holds back for
    // reordering would be missing at the end.
    avcodec_send_packet(o.decoder.get(), nullptr);
    return drain();
}

} // namespace

// Packet sizes are collected in coding order but picture types in output order, so with B pictures
// the same index in the two lists need not mean the same picture.
VideoStreamInfo decodeVideo(const std::filesystem::path& file,
                            const std::function<void(int, const uint32_t*)>& onPicture, const char* format) {
    VideoStreamInfo info;
    Opened o = open(file, format, AVMEDIA_TYPE_VIDEO);
    if (!o.error.empty()) {
        info.error = o.error;
        return info;
    }
    const AVStream* stream = o.input->streams[o.stream];
    info.codec = avcodec_get_name(stream->codecpar->codec_id);
    // The average rate is 0/0 when the container does not tell it; the stream's base rate is used
    // then.
    info.frameRate = stream->avg_frame_rate.num ? stream->avg_frame_rate : stream->r_frame_rate;
    halvoran::av::Scaler scaler;
    std::vector<uint32_t> argb;
    int index = 0;
    info.error = decodeAll(
        o, [&](const AVPacket& p) { info.packetBytes.push_back(p.size); },
        [&](const AVFrame& f) {
            const AVCodecContext* c = o.decoder.get();
            info.width = f.width;
            info.height = f.height;
            info.sampleAspect = f.sample_aspect_ratio;
            info.pixelFormat = av_get_pix_fmt_name(AVPixelFormat(f.format));
            // The rate limit and buffer size are read from the decoder once it has delivered a
            // frame, as it learns them from the stream's headers; both are in bits.
            for (int i = 0; i < c->nb_coded_side_data; ++i)
                if (c->coded_side_data[i].type == AV_PKT_DATA_CPB_PROPERTIES) {
                    const auto* cpb = reinterpret_cast<const AVCPBProperties*>(c->coded_side_data[i].data);
                    info.maxBitrate = cpb->max_bitrate;
                    info.vbvBufferBits = int(cpb->buffer_size);
                }
            // One interlaced picture is enough to mark the whole stream.
            info.interlaced = info.interlaced || f.interlaced_frame;
            info.pictureTypes.push_back(av_get_picture_type_char(f.pict_type));
            if (const AVFrameSideData* sd = av_frame_get_side_data(&f, AV_FRAME_DATA_GOP_TIMECODE)) {
                char text[AV_TIMECODE_STR_SIZE];
                av_timecode_make_mpeg_tc_string(text, *reinterpret_cast<const int64_t*>(sd->data));
                int h = 0, m = 0, s = 0, n = 0;
                // The separator before the frame number is skipped whatever it is, because
                // drop-frame time codes use a semicolon there.
                if (std::sscanf(text, "%d:%d:%d%*c%d", &h, &m, &s, &n) == 4) {
                    // Rounded to the nominal rate, so 30000/1001 gives 30. At 25 frames a second
                    // 00:01:02:05 becomes 62 * 25 + 5 = 1555.
                    const int64_t fps = (info.frameRate.num + info.frameRate.den / 2) / info.frameRate.den;
                    info.gopTimeCodes.push_back(((h * 60 + m) * 60 + s) * fps + n);
                }
            }
            if (onPicture) {
                // The call either reuses the context it is given or frees it and makes another, so
                // ownership is released to it and its result taken back.
                scaler.reset(sws_getCachedContext(scaler.release(), f.width, f.height,
                                                  AVPixelFormat(f.format), f.width, f.height, AV_PIX_FMT_BGRA,
                                                  SWS_BICUBIC, nullptr, nullptr, nullptr));
                // The buffer is used again for the next picture; a callback that wants to keep the
                // pixels has to copy them.
                argb.resize(size_t(f.width) * size_t(f.height));
                uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(argb.data())};
                const int stride[1] = {f.width * 4};
                sws_scale(scaler.get(), f.data, f.linesize, 0, f.height, dst, stride);
                onPicture(index, argb.data());
            }
            ++index;
        });
    return info;
}

// Compares red, green and blue and ignores alpha. Equal pictures would give infinity, so 99 is
// returned for them; a difference of 1 in every channel gives about 48.1 dB.
double psnrRgb(const uint32_t* a, const uint32_t* b, size_t pixels) {
    double sum = 0;
    for (size_t i = 0; i < pixels; ++i)
        for (int shift : {0, 8, 16}) {
            const double d = double((a[i] >> shift) & 0xFF) - double((b[i] >> shift) & 0xFF);
            sum += d * d;
        }
    const double mse = sum / (3.0 * double(pixels));
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The samples of all channels are stored interleaved as floats, with full scale at 1.0.
DecodedAudio decodeAudio(const std::filesystem::path& file) {
    DecodedAudio audio;
    Opened o = open(file, nullptr, AVMEDIA_TYPE_AUDIO);
    if (!o.error.empty()) {
        audio.error = o.error;
        return audio;
    }
    audio.codec = avcodec_get_name(o.input->streams[o.stream]->codecpar->codec_id);
    audio.streamId = o.input->streams[o.stream]->id;
    audio.error = decodeAll(
        o,
        [&](const AVPacket& p) {
            // Too short for a frame header: bytes after the last frame, which players skip.
            if (p.size >= 4)
                return true;
            ++audio.strayPackets;
            return false;
        },
        [&](const AVFrame& f) {
            audio.sampleRate = f.sample_rate;
            audio.channels = f.ch_layout.nb_channels;
            const auto format = AVSampleFormat(f.format);
            const bool planar = av_sample_fmt_is_planar(format);
            for (int i = 0; i < f.nb_samples; ++i)
                for (int ch = 0; ch < audio.channels; ++ch) {
                    // Planar audio has one plane per channel, indexed by the sample alone; packed
                    // audio has a single plane, where sample 3 of channel 1 in stereo is at 3 * 2
                    // + 1 = 7.
                    const int plane = planar ? ch : 0, at = planar ? i : i * audio.channels + ch;
                    float v = 0;
                    switch (av_get_packed_sample_fmt(format)) {
                    case AV_SAMPLE_FMT_S16:
                        v = reinterpret_cast<const int16_t*>(f.extended_data[plane])[at] / 32768.f;
                        break;
                    case AV_SAMPLE_FMT_FLT:
                        v = reinterpret_cast<const float*>(f.extended_data[plane])[at];
                        break;
                    // Samples in other formats are stored as silence, which keeps the count right.
                    default:
                        break;
                    }
                    audio.samples.push_back(v);
                }
        });
    return audio;
}

// Looks for the start code 00 00 01 B8 of an MPEG group header at every byte and returns one flag
// per group, in file order.
std::vector<bool> closedGopFlags(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<bool> flags;
    // Adding 8 on the left keeps the flag byte at i + 7 in range and avoids wrapping below zero
    // for files shorter than a header.
    for (size_t i = 0; i + 8 <= bytes.size(); ++i)
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0xB8)
            flags.push_back(bytes[i + 7] & 0x40); // the bit after the 25-bit time code
    return flags;
}

// Writes the same sine at half of full scale to each channel. Only 8 and 16 bits fit the sample
// loop, which writes one byte for 8 and two for anything else.
void writeToneWav(const std::filesystem::path& file, int rate, int channels, int bits, bool rf64, double hz,
                  double seconds) {
    const int frames = int(rate * seconds);
    const uint32_t dataBytes = uint32_t(frames * channels * bits / 8);
    std::ofstream out(file, std::ios::binary);
    // Writes the lowest byte first, as WAVE files need.
    auto put = [&](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.put(char(v >> (8 * i)));
    };
    const auto header =
        halvoran::waveHeader(uint32_t(rate), uint16_t(channels), uint16_t(bits), dataBytes, rf64);
    out.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    for (int i = 0; i < frames; ++i) {
        const double v = 0.5 * std::sin(2 * M_PI * hz * i / rate);
        for (int ch = 0; ch < channels; ++ch) {
            // 8-bit WAVE samples are unsigned with silence at 128, so this tone runs from 64 to
            // 192; 16-bit samples are signed.
            if (bits == 8)
                put(uint64_t(128 + std::lround(v * 127)), 1);
            else
                put(uint64_t(uint16_t(int16_t(std::lround(v * 32767)))), 2);
        }
    }
}

// Counts sign changes in the first channel, two for each period. One second at 48 kHz is measured
// from sample 4800 to 43200, or 0.8 s, where a 1000 Hz tone changes sign about 1600 times: 1600 /
// 2 / 0.8 = 1000.
double toneFrequency(const DecodedAudio& a) {
    const size_t frames = a.samples.size() / size_t(a.channels);
    // A tenth at each end is left out, so that silence or fading at the edges does not disturb the
    // count.
    const size_t from = frames / 10, to = frames - frames / 10;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i)
        if ((a.samples[(i - 1) * a.channels] < 0) != (a.samples[i * a.channels] < 0))
            ++crossings;
    return crossings / 2.0 / (double(to - from) / a.sampleRate);
}

// The largest magnitude over all channels, and 0 when there are no samples; a tone from
// writeToneWav comes to about 0.5.
float peakLevel(const DecodedAudio& audio) {
    float peak = 0;
    for (float v : audio.samples)
        peak = std::max(peak, std::fabs(v));
    return peak;
}

} // namespace rendorix::test
