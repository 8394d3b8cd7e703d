/*
 * Makes test media by running ffmpeg as a child process and measures audio after decoding it in
 * this process. makeMedia() builds a file under a temporary name through runProgram() and renames
 * it into place once ffmpeg has succeeded. decodeAudio() turns the best audio stream into
 * interleaved 16-bit samples, on which peak() and frequency() then work by frame ranges. Failures
 * to make, open or find something are thrown as exceptions, so a test stops there with a message.
 */
#include "MediaTools.h"

#include "halvoran/AvHandles.h"

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable. It is handed on so that the child has
// the same environment as the test.
extern char** environ;

namespace sonavex::testing {

int runProgram(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // The array only points into the caller's strings, which outlive the call. The cast is needed
    // because posix_spawnp takes pointers to non-const characters.
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    // The argument array has to end with a null pointer, by which the child finds its end.
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // An empty standard input keeps the child from waiting on the terminal. Standard error is not
    // redirected, so ffmpeg's error messages still appear in the test's output.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // The program is searched for in PATH. The call returns the error number itself and does not
    // report through errno.
    int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return -1;
    int status = 0;
    // A signal may interrupt the wait; it is then repeated, as the child would otherwise stay
    // behind unreaped.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::filesystem::path makeMedia(const std::filesystem::path& file,
                                const std::vector<std::string>& arguments) {
    // Only the name is compared, not the arguments. Whoever changes the arguments must change the
    // file name too, or an older file is returned.
    if (std::filesystem::exists(file))
        return file;
    std::filesystem::create_directories(file.parent_path());
    // The extension stays last, for ffmpeg picks the container by it.
    auto temporary =
        file.parent_path() / (".tmp" + std::to_string(getpid()) + "-" + file.filename().string());
    std::vector<std::string> argv{"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.push_back(temporary.string());
    if (runProgram(argv) != 0) {
        std::filesystem::remove(temporary);
        throw std::runtime_error("ffmpeg could not make " + file.string());
    }
    // The temporary file is in the same folder, so the rename is one atomic step. If another
    // process finished the same file first, it is replaced whole.
    std::filesystem::rename(temporary, file);
    return file;
}

TempDir::TempDir() {
    // mkdtemp replaces the six X in place with a unique ending, so the string must be writable and
    // becomes the path only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "sonavex-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir() {
    // The overload with an error code does not report failures by throwing, which in a destructor
    // would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

double DecodedAudio::peak(double begin, double end, int channel) const {
    int64_t first = std::clamp<int64_t>(int64_t(begin * sampleRate), 0, frames());
    // The end is clamped to no less than the start, so a reversed window or one past the sound is
    // empty and has a peak of 0.
    int64_t last = std::clamp<int64_t>(int64_t(end * sampleRate), first, frames());
    int peak = 0;
    for (int64_t f = first; f < last; ++f)
        peak = std::max(peak, std::abs(int(samples[size_t(f * channels + channel)])));
    // Samples are widened to int before abs, so -32768 has a valid absolute value and gives
    // exactly 1.0.
    return peak / 32768.0;
}

double DecodedAudio::frequency(double begin, double end, int channel) const {
    int64_t first = std::clamp<int64_t>(int64_t(begin * sampleRate), 0, frames());
    int64_t last = std::clamp<int64_t>(int64_t(end * sampleRate), first, frames());
    // Rising crossings between the first and the last one give whole periods.
    int64_t firstCrossing = -1, lastCrossing = -1, crossings = 0;
    // Each sample is compared with the one before it, so the loop starts at the second of the
    // window.
    for (int64_t f = first + 1; f < last; ++f) {
        if (samples[size_t((f - 1) * channels + channel)] < 0 &&
            samples[size_t(f * channels + channel)] >= 0) {
            if (firstCrossing < 0)
                firstCrossing = f;
            lastCrossing = f;
            ++crossings;
        }
    }
    // One crossing bounds no whole period; silence has none, so both give 0 Hz.
    if (crossings < 2)
        return 0.0;
    // One second of 440 Hz at 48000 Hz with 440 crossings spans 439 periods, about 47891 frames,
    // and 439 * 48000 / 47891 is again 440. Dividing the crossings by the window's length would
    // count a partial period at its ends.
    return double(crossings - 1) * sampleRate / double(lastCrossing - firstCrossing);
}

DecodedAudio decodeAudio(const std::filesystem::path& file) {
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, file.c_str(), nullptr, nullptr) < 0)
        throw std::runtime_error("cannot open " + file.string());
    halvoran::av::Input format(raw);
    if (avformat_find_stream_info(format.get(), nullptr) < 0)
        throw std::runtime_error("no stream info");
    const AVCodec* codec = nullptr;
    int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (index < 0)
        throw std::runtime_error("no audio in " + file.string());
    halvoran::av::CodecContext context(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(context.get(), format->streams[index]->codecpar);
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        throw std::runtime_error("cannot open decoder");

    DecodedAudio audio;
    audio.codec = avcodec_get_name(context->codec_id);
    audio.sampleRate = context->sample_rate;
    audio.channels = context->ch_layout.nb_channels;
    halvoran::av::Packet packet(av_packet_alloc());
    halvoran::av::Frame frame(av_frame_alloc());
    halvoran::av::Resampler resampler;
    // Takes every frame the decoder has ready and stops when it wants more input. It runs after
    // each packet, because one packet may give several frames or none.
    auto drain = [&] {
        while (avcodec_receive_frame(context.get(), frame.get()) == 0) {
            // The converter is set up from the first decoded frame, which shows the real sample
            // format. Rate and layout are the same on both sides, so only the format changes.
            if (!resampler) {
                SwrContext* swr = nullptr;
                swr_alloc_set_opts2(&swr, &frame->ch_layout, AV_SAMPLE_FMT_S16, frame->sample_rate,
                                    &frame->ch_layout, AVSampleFormat(frame->format), frame->sample_rate, 0,
                                    nullptr);
                resampler.reset(swr);
                swr_init(resampler.get());
            }
            size_t used = audio.samples.size();
            // Room is made for the whole frame first, then cut to what the converter delivered; a
            // negative result counts as 0 and adds nothing.
            audio.samples.resize(used + size_t(frame->nb_samples) * size_t(audio.channels));
            auto* out = reinterpret_cast<uint8_t*>(audio.samples.data() + used);
            int got = swr_convert(resampler.get(), &out, frame->nb_samples,
                                  const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
            audio.samples.resize(used + size_t(std::max(got, 0)) * size_t(audio.channels));
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == index)
            avcodec_send_packet(context.get(), packet.get());
        av_packet_unref(packet.get());
        drain();
    }
    // A null packet tells the decoder that the input has ended, so that it gives out the frames it
    // still holds. Without it the end of the sound could be missing.
    avcodec_send_packet(context.get(), nullptr);
    drain();
    return audio;
}

} // namespace sonavex::testing
