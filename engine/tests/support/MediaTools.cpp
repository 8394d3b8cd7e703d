/*
 * Makes test media and measures it by running ffmpeg and ffprobe as child processes, all of them
 * through runTool, which waits for the program and can hand back its text. The generators write a
 * file and return, while the readers parse the captured text or measure a raw file the tool left
 * behind. The MPEG audio check at the end works in this process instead, pushing a file through
 * libavcodec's parser and decoder. No state is kept between calls; what passes from one step to
 * the next lies in files at the paths the caller gives.
 */
#include "support/MediaTools.h"

#include "base/ChildProcess.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace rendorix::test {

// The captured text passes through a temporary file, which is read back and removed even when the
// program fails, so the caller can show its error message. If that file cannot be created, nothing
// is run and `output` stays as it was.
bool runTool(const std::vector<std::string>& argv, std::string* output,
             const std::vector<std::pair<std::string, std::string>>& environment) {
    ChildProcess::Options options;
    options.environment = environment;
    std::filesystem::path capture;
    if (output) {
        // mkstemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/rendorix-tool-XXXXXX";
        int fd = ::mkstemp(pattern);
        if (fd < 0)
            return false;
        ::close(fd);
        capture = pattern;
        options.outputFile = capture;
    }
    ChildProcess child;
    bool ok = child.start(argv, options) && child.wait(std::chrono::minutes(2));
    if (output) {
        std::ifstream in(capture);
        std::stringstream s;
        s << in.rdbuf();
        *output = s.str();
        std::filesystem::remove(capture);
    }
    // The exit code has a meaning only after a normal exit, so WIFEXITED is tested first; a
    // program ended by a signal counts as a failure.
    return ok && WIFEXITED(child.exitStatus()) && WEXITSTATUS(child.exitStatus()) == 0;
}

std::filesystem::path makeVideo(const std::filesystem::path& file, double seconds) {
    // Options after the input apply to the output. The mpeg2video format writes the bare
    // elementary stream without a container, with a GOP of 15 pictures and up to two B pictures in
    // a row.
    runTool({"ffmpeg",     "-nostdin",   "-v",
             "error",      "-y",         "-f",
             "lavfi",      "-i",         "testsrc=size=720x576:rate=25:duration=" + std::to_string(seconds),
             "-c:v",       "mpeg2video", "-pix_fmt",
             "yuv420p",    "-b:v",       "4M",
             "-maxrate",   "8M",         "-bufsize",
             "1835k",      "-g",         "15",
             "-bf",        "2",          "-aspect",
             "4:3",        "-f",         "mpeg2video",
             file.string()});
    return file;
}

std::filesystem::path makeAudio(const std::filesystem::path& file, double seconds) {
    runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
             "sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds), "-ac", "2", "-c:a",
             "mp2", "-b:a", "192k", "-f", "mp2", file.string()});
    return file;
}

bool makeMovie(const std::filesystem::path& file, const MovieSpec& spec, std::string* output,
               const std::string& pictures) {
    char source[256];
    // The numbers are Y, Cb and Cr: red has luma 0.299 x 255 = 76, green 0.587 x 255 = 150. Read
    // as limited range they still give pure colours by clipping: red comes to about 70 + 203 =
    // 273, cut to 255, while its green and blue fall below 0. The single quotes keep the filter
    // parser from splitting the expressions at their commas.
    std::snprintf(
        source, sizeof source,
        "color=c=black:s=%dx%d:r=%g:d=%g,format=yuv420p,geq=lum='if(lt(T,1),76,150)':cb='if(lt(T,1),"
        "85,44)':cr='if(lt(T,1),255,21)'",
        spec.width, spec.height, spec.fps, spec.seconds);
    std::vector<std::string> argv{"ffmpeg", "-nostdin", "-v",
                                  "error",  "-y",       "-f",
                                  "lavfi",  "-i",       pictures.empty() ? std::string(source) : pictures};
    if (spec.toneHz > 0) {
        const std::string tone = "sine=frequency=" + std::to_string(spec.toneHz) +
                                 ":sample_rate=44100:duration=" + std::to_string(spec.seconds);
        // The tone is a second input, so its `-i` must come before the codec options, which belong
        // to the output file.
        argv.insert(argv.end(), {"-f", "lavfi", "-i", tone, "-c:a", "aac", "-ac", "1"});
    }
    argv.insert(argv.end(), spec.codec.begin(), spec.codec.end());
    argv.push_back(file.string());
    return runTool(argv, output);
}

// Relies on ffprobe printing codec_name before codec_type within a stream: the name is held in
// `codec` until the type tells whether it belongs to video or sound. With several streams of one
// kind, the last one's codec name is kept.
ProbeResult probe(const std::filesystem::path& file) {
    std::string text;
    runTool({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
             "format=format_name,duration:stream=codec_type,codec_name,nb_read_frames", "-of", "default=nw=1",
             file.string()},
            &text);
    ProbeResult r;
    std::istringstream lines(text);
    std::string line, codec, type;
    while (std::getline(lines, line)) {
        auto eq = line.find('=');
        // Error text is captured along with the fields, so lines without an equals sign are passed
        // over.
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "format_name")
            r.formatName = value;
        else if (key == "duration")
            r.duration = std::atof(value.c_str());
        else if (key == "codec_name")
            codec = value;
        else if (key == "codec_type") {
            type = value;
            if (type == "video") {
                ++r.videoStreams;
                r.videoCodec = codec;
            } else if (type == "audio") {
                ++r.audioStreams;
                r.audioCodec = codec;
            }
        } else if (key == "nb_read_frames" && type == "video")
            r.videoFrames = std::atoi(value.c_str());
    }
    return r;
}

double decodedSoundSeconds(const std::filesystem::path& file, const std::filesystem::path& scratch) {
    const std::filesystem::path raw = scratch / "decoded-sound.raw";
    if (!runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", file.string(), "-map", "0:a", "-f",
                  "s16le", "-ac", "2", "-ar", "48000", raw.string()}))
        return -1;
    std::error_code ec;
    const uintmax_t bytes = std::filesystem::file_size(raw, ec);
    // One second is 48000 samples x 2 channels x 2 bytes = 192000 bytes. This must be worked out
    // before the removal below, which overwrites `ec`.
    const double seconds = ec ? -1 : double(bytes) / (48000.0 * 4);
    std::filesystem::remove(raw, ec);
    return seconds;
}

std::vector<std::string> openDescriptors() {
    std::vector<std::string> fds;
    // Reading the folder takes a descriptor of its own, so the list includes that one as well.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // With the error code, a link that cannot be read gives an empty target instead of an
        // exception.
        auto target = std::filesystem::read_symlink(entry.path(), ec);
        fds.push_back(entry.path().filename().string() + " -> " + target.string());
    }
    return fds;
}

FfmpegReference ffmpegTargetDvd(const std::vector<std::filesystem::path>& inputs, bool pal,
                                const std::filesystem::path& scratch) {
    FfmpegReference r;
    if (inputs.empty())
        return r;
    // FFmpeg's concat protocol reads the files as one run of bytes, their names separated by bars.
    std::string joined = "concat:";
    for (size_t i = 0; i < inputs.size(); ++i)
        joined += (i ? "|" : "") + inputs[i].string();
    // Only the pictures: the sound would be encoded too and is no part of the comparison.
    const std::vector<std::string> head = {"ffmpeg", "-nostdin", "-hide_banner", "-y",
                                           "-i",     joined,     "-an",          "-sn"};
    // Measures wall time, including the start of the process and the reading of its output.
    auto timed = [](const std::vector<std::string>& argv, std::string& output, double& seconds) {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = runTool(argv, &output);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return ok;
    };
    std::vector<std::string> decode = head, encode = head;
    for (const char* a : {"-f", "null", "-"})
        decode.emplace_back(a);
    const auto out = scratch / "ffmpeg-target-dvd.mpg";
    for (const std::string& a :
         {std::string("-target"), std::string(pal ? "pal-dvd" : "ntsc-dvd"), out.string()})
        encode.push_back(a);
    std::string decodeOutput, encodeOutput;
    double both = 0;
    // A failed decode skips the encode and leaves `ok` false.
    if (!timed(decode, decodeOutput, r.decodeSeconds) || !timed(encode, encodeOutput, both))
        return r;
    std::error_code ec;
    std::filesystem::remove(out, ec);
    // If both together take 12 s and decoding alone 4 s, encoding is 8 s. The clamp covers timing
    // noise that would make the difference negative.
    r.encodeSeconds = std::max(0.0, both - r.decodeSeconds);
    // The last progress line says how many pictures went through.
    const auto at = decodeOutput.rfind("frame=");
    if (at != std::string::npos)
        r.frames = std::atoll(decodeOutput.c_str() + at + 6); // leading blanks skipped
    r.ok = r.frames > 0;
    return r;
}

} // namespace rendorix::test

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace rendorix::test {

MpegAudioFrames decodeMpegAudio(const std::filesystem::path& file) {
    // One deleter for four FFmpeg types, chosen by overload. Three of the free functions want the
    // address of a pointer and get that of the local parameter.
    struct Free {
        void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
        void operator()(AVCodecParserContext* p) const { av_parser_close(p); }
        void operator()(AVPacket* p) const { av_packet_free(&p); }
        void operator()(AVFrame* f) const { av_frame_free(&f); }
    };
    MpegAudioFrames result;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MP2);
    std::unique_ptr<AVCodecContext, Free> ctx(avcodec_alloc_context3(codec));
    std::unique_ptr<AVCodecParserContext, Free> parser(av_parser_init(codec->id));
    std::unique_ptr<AVPacket, Free> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, Free> frame(av_frame_alloc());
    if (!ctx || !parser || !packet || !frame || avcodec_open2(ctx.get(), codec, nullptr) < 0) {
        // -1 marks a decoder that could not be set up, as opposed to a count of refused packets.
        result.errors = -1;
        return result;
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    // FFmpeg's bit readers may read beyond the end of the data, so zeroed padding follows it;
    // `size` leaves the padding out.
    bytes.resize(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    const size_t size = bytes.size() - AV_INPUT_BUFFER_PADDING_SIZE;

    // One packet may yield no frame or several, so this takes frames until the decoder has none
    // ready.
    auto receive = [&] {
        while (avcodec_receive_frame(ctx.get(), frame.get()) == 0) {
            ++result.frames;
            result.sampleRate = frame->sample_rate;
            result.channels = frame->ch_layout.nb_channels;
            result.samples += frame->nb_samples;
            const int bytesPerSample = av_get_bytes_per_sample(AVSampleFormat(frame->format));
            const bool planar = av_sample_fmt_is_planar(AVSampleFormat(frame->format));
            const int planes = planar ? result.channels : 1;
            // Planar samples have one plane per channel, interleaved ones a single plane for all.
            // For 1152 stereo samples of 16 bits that is two planes of 2304 bytes, or one of 4608.
            const size_t planeBytes =
                size_t(frame->nb_samples) * bytesPerSample * (planar ? 1 : result.channels);
            for (int p = 0; p < planes; ++p)
                for (size_t i = 0; i < planeBytes; ++i)
                    if (frame->extended_data[p][i] != 0)
                        result.allSilent = false;
        }
    };
    // The parser takes as much as it wants and may return no frame yet. The loop ends only after a
    // call with nothing left, because that empty call makes the parser release what it still
    // holds.
    for (size_t at = 0;;) {
        uint8_t* out = nullptr;
        int outSize = 0;
        const int left = int(size - at);
        const int used = av_parser_parse2(parser.get(), ctx.get(), &out, &outSize, bytes.data() + at, left,
                                          AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (used < 0)
            break;
        at += size_t(used);
        // An MPEG audio header is 4 bytes, so a shorter piece cannot be a frame; it is counted
        // instead of sent to the decoder.
        if (outSize > 0 && outSize < 4) {
            result.strayBytes += outSize;
        } else if (outSize > 0) {
            // The packet only borrows the parser's bytes, and freeing it later does not free them.
            packet->data = out;
            packet->size = outSize;
            if (avcodec_send_packet(ctx.get(), packet.get()) < 0)
                ++result.errors;
            receive();
            if (ctx->bit_rate)
                result.bitRate = ctx->bit_rate;
        }
        if (left == 0)
            break;
    }
    // A null packet starts draining, so the last `receive` gets any frames the decoder still holds
    // back.
    avcodec_send_packet(ctx.get(), nullptr);
    receive();
    return result;
}

} // namespace rendorix::test
