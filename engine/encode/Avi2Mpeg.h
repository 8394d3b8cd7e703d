// Media file transcoding (Avi2Mpeg): a slide's movie, decoded by FFmpeg's libraries, drawn into
// its rectangle of the encoder frame over the slide's picture and written through the engine's
// video writer at the disc's frame rate, one output frame for each frame period of the movie;
// its sound goes to a 48 kHz stereo WAV that the caller turns into the job's sound format.
//
// The design played the movie through a media graph and took pictures as they came; here the
// movie is read as fast as it decodes, and the graph's stall rule becomes a rule for a movie
// that ends early (a truncated file) or a source that stops answering for three seconds.
#pragma once

#include "encode/VideoLib.h"
#include "rendorix/Records.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace rendorix {

// A movie shorter than this (0.1 s in 100 ns units) is not converted.
constexpr int64_t kShortestMovie = 1000000;

// What a first look at a movie tells, without decoding it.
struct MovieProbe {
    bool convertible = false;
    std::string reason;   // why not, or what it is ("h264 640x360, 2.00 s, sound aac 44100 Hz")
    int64_t duration = 0; // 100 ns units
    int32_t frames = 0;   // output frames at the job's frame rate: truncate(duration / fDelay)
    bool sound = false;
};

// Opens the movie and looks at its streams and length; for the job's frame period `fDelay`.
MovieProbe ProbeMovie(const std::filesystem::path& movie, double fDelay);

// A 16-bit stereo 48 kHz WAV (44-byte header, as every WAV this unit writes) whose sizes are
// written when it closes.
class WavWriter {
public:
    static constexpr size_t kHeader = 44;
    bool open(const std::filesystem::path& file);
    bool write(const int16_t* samples, size_t frames);
    bool silence(size_t frames);
    bool close();
    uint64_t bytes() const { return m_bytes; }

private:
    std::ofstream m_out;
    uint64_t m_bytes = 0;
};

// Where the movie's picture goes inside `rect` (encoder-frame pixels) when its shape is kept as
// the slide shows it: the frame's pixels are taller than the canvas's by `verticalScale`, and
// the movie's own pixels may not be square (`sampleAspect`, 0 when unknown). Centred.
RectF fitMovie(const RectF& rect, int width, int height, double sampleAspect, double verticalScale);

// The outcome of writing a movie's frames.
struct MovieFrames {
    bool completed = false;
    int64_t duration = 0; // 100 ns units
    int32_t written = 0;  // frames handed to the writer
    bool sound = false;   // a WAV was written
};

// Writes the movie's frames into an open video writer, drawn into `rect` of the encoder frame
// (EncoderBmpEx, which holds the slide's picture; the movie's last picture stays in it), and its
// sound to `wav` when that is not empty. `frameWritten` is called after every frame; false from
// it cancels. Logs why a movie is not completed.
MovieFrames WriteMovieFrames(const std::filesystem::path& movie, tagEncoder* encoder, const RectF& rect,
                             double frameMs, const std::filesystem::path& wav,
                             const std::function<bool()>& frameWritten);

// The design's entry: the movie into its own video stream lpMpegFile, its sound into lpWavFile
// (emptied when the movie has none), its length in milliseconds into llVideoLen. 1 when the
// conversion completed. `frameWritten` as above; without it progress goes to the current step,
// one position every 8 frames.
int32_t Avi2Mpeg(const JobSettings& job, const char16_t* lpMovFile, const char16_t* lpMpegFile,
                 RText& lpWavFile, float x, float y, float width, float height, int64_t& llVideoLen,
                 const std::function<bool()>& frameWritten = {});

// Any sound FFmpeg reads (the job's converted music) as a 16-bit stereo 48 kHz WAV, for mixing.
bool DecodeSoundToWav(const std::filesystem::path& sound, const std::filesystem::path& wav);

// Whether a movie can be converted, and why not or what it is, for the TestStream export: it is
// opened, looked at and read through as a conversion would read it.
bool TestMovie(const std::filesystem::path& movie, std::string& answer);

} // namespace rendorix
