// Test media made and read by FFmpeg's programs, and dvdauthor, as child processes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace rendorix::test {

// Runs a program to its end; its standard output and error land in `output` when given.
// True when it exited 0.
bool runTool(const std::vector<std::string>& argv, std::string* output = nullptr,
             const std::vector<std::pair<std::string, std::string>>& environment = {});

// An MPEG-2 video elementary stream of `seconds`, DVD-sized (PAL 720x576 at 25 fps).
std::filesystem::path makeVideo(const std::filesystem::path& file, double seconds);
// An MPEG-1 layer II stream, 48 kHz stereo, of `seconds` (a tone, so it is not silence).
std::filesystem::path makeAudio(const std::filesystem::path& file, double seconds);

// A movie whose pictures tell where in it they are: red (ARGB 0xFFFF0000) for its first second,
// green (0xFF00FF00) after it; with a tone unless toneHz is 0.
struct MovieSpec {
    double seconds = 2;
    double fps = 25;
    int width = 160, height = 120;
    int toneHz = 1000;
    std::vector<std::string> codec{"-c:v", "mpeg4"};
};
// `pictures`: another lavfi picture source instead of the colours (benchmarks).
bool makeMovie(const std::filesystem::path& file, const MovieSpec& spec, std::string* output = nullptr,
               const std::string& pictures = {});

struct ProbeResult {
    std::string formatName;
    double duration = 0;
    int videoStreams = 0;
    int audioStreams = 0;
    std::string videoCodec, audioCodec;
    int videoFrames = 0; // decoded by FFmpeg
};
ProbeResult probe(const std::filesystem::path& file);
// Seconds of sound FFmpeg's decoder gets out of the file's sound stream, as 48 kHz stereo (the
// samples pass through `scratch`), or -1 when it cannot decode it.
double decodedSoundSeconds(const std::filesystem::path& file, const std::filesystem::path& scratch);

// Descriptors this process holds open.
std::vector<std::string> openDescriptors();

// `ffmpeg -target pal-dvd` (or ntsc-dvd) encoding the video pictures of `inputs`, played one after
// the other, for the benchmarks. FFmpeg reads them back from the files, so the decoding is timed
// on its own too and the encoding is the difference.
struct FfmpegReference {
    bool ok = false;
    int64_t frames = 0;
    double decodeSeconds = 0; // decoding the pictures alone
    double encodeSeconds = 0; // decoding and encoding, less decoding alone
};
FfmpegReference ffmpegTargetDvd(const std::vector<std::filesystem::path>& inputs, bool pal,
                                const std::filesystem::path& scratch);

} // namespace rendorix::test

namespace rendorix::test {

// What FFmpeg's MPEG audio decoder makes of a whole file, fed through its parser.
struct MpegAudioFrames {
    int frames = 0;
    int sampleRate = 0;
    int channels = 0;
    int64_t bitRate = 0;
    int64_t samples = 0; // per channel
    bool allSilent = true;
    int errors = 0;     // packets the decoder refused
    int strayBytes = 0; // bytes after the last frame, too few for a frame header
};
MpegAudioFrames decodeMpegAudio(const std::filesystem::path& file);

} // namespace rendorix::test
