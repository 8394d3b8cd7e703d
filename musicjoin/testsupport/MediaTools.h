// Making media with the ffmpeg program and reading audio back with FFmpeg's decoders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sonavex::testing {

// Runs a program with an argument vector (no shell), its output discarded. Returns its exit
// status, or -1 when it could not run or was killed.
int runProgram(const std::vector<std::string>& argv);

// Makes a file with ffmpeg unless it exists already: the arguments go between the input options
// and the output name. The file appears whole or not at all, so parallel tests may share it.
std::filesystem::path makeMedia(const std::filesystem::path& file, const std::vector<std::string>& arguments);

// A folder of its own under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

struct DecodedAudio {
    std::string codec;
    int sampleRate = 0;
    int channels = 0;
    std::vector<int16_t> samples; // interleaved

    int64_t frames() const { return channels ? int64_t(samples.size()) / channels : 0; }
    double seconds() const { return sampleRate ? double(frames()) / sampleRate : 0.0; }
    // Measures over [begin, end) seconds of one channel.
    double peak(double begin, double end, int channel = 0) const;      // 0 to 1
    double frequency(double begin, double end, int channel = 0) const; // Hz, from zero crossings
};

// Decodes the first audio stream of a file with FFmpeg, keeping its rate and channels.
DecodedAudio decodeAudio(const std::filesystem::path& file);

} // namespace sonavex::testing
