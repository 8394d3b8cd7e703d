// The video-file output: automatic play as H.264 (libx264) and AAC in an MP4 file with one
// chapter per slide, for the web and computers. It is made in two passes, as the MPEG file is:
// the pictures into a video-only work file while the builds are encoded (their sounds are laid
// into the track only then), then that stream, the presentation's sound in AAC and the chapters
// into the file, its index first (+faststart) so it plays while it downloads.
#pragma once

#include "encode/Captions.h"
#include "encode/EncoderThread.h"
#include "halvoran/AvHandles.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rendorix {

bool IsVideoFileHeight(int32_t height);
bool IsVideoFileRate(int32_t framesPerSecond);
// True when the system's FFmpeg has libx264, an AAC encoder and the MP4 muxer; else the missing
// one is logged with what to install.
bool CheckVideoFileEncoders();

namespace videolib {

struct OutputFree {
    void operator()(AVFormatContext* f) const;
};
using Output = std::unique_ptr<AVFormatContext, OutputFree>;

// H.264 at a constant quality that keeps slide text sharp, yuv420p, BT.709. A picture that
// repeats the one before it is not encoded again: the frame before lasts longer (at most a
// second, so a player meets a frame at least every second of a still slide). No B-frames: every
// frame's time is its own, which the held pictures rely on.
class H264VideoOut {
public:
    static constexpr int kCrf = 18;

    struct Stats {
        int64_t frames = 0;        // frames of the stream's time
        int64_t encodedFrames = 0; // frames that went through the encoder
    };

    // Null, with the reason logged, when the work file or the encoder cannot be opened.
    // `encoderThread`: the encoder on a thread of its own behind a queue of pictures, else in the
    // caller's thread (the same stream).
    static std::unique_ptr<H264VideoOut> open(const std::filesystem::path& file, int32_t width,
                                              int32_t height, int32_t framesPerSecond,
                                              bool encoderThread = true);
    // Use open(): a writer is usable only once it has opened its file and encoder.
    H264VideoOut(int32_t width, int32_t height, int32_t framesPerSecond);
    ~H264VideoOut();
    H264VideoOut(const H264VideoOut&) = delete;
    H264VideoOut& operator=(const H264VideoOut&) = delete;

    // One frame of width x height words 0xAARRGGBB, rows from the top, converted before the call
    // returns and encoded on the encoder's thread. False, logged, on failure (an earlier frame's
    // failure shows here).
    bool put(const uint32_t* pixels);
    // The frame put last, once more (a still held): no comparison needed.
    bool putAgain();
    // The next frame starts a chapter: it is encoded, as a key frame, so a jump lands on it.
    void markChapter() { m_chapterNext = true; }
    // Ends the stream and the file. False, logged, when it could not be completed.
    bool finish();

    // Of every frame put so far (it waits for the encoder to take them).
    Stats stats() const;

private:
    using SharedFrame = std::shared_ptr<AVFrame>;

    bool post(std::function<bool()> task);
    // On the encoder's thread.
    bool encode(const SharedFrame& frame, bool key);
    bool repeat(bool key);
    bool drain();
    bool writeHeld(int64_t endPts);

    int32_t m_width, m_height, m_fps;
    Output m_output;
    AVStream* m_stream = nullptr;
    halvoran::av::CodecContext m_codec;
    halvoran::av::Packet m_packet;
    halvoran::av::Packet m_held; // written once the next packet says how long it lasts
    bool m_holding = false;
    bool m_finished = false;

    // The caller's side: repeats noticed and pictures converted ahead of the encoder.
    halvoran::av::Scaler m_scaler;
    std::vector<uint32_t> m_previous;
    bool m_havePrevious = false;
    bool m_chapterNext = false;

    // The encoder's side.
    SharedFrame m_frame; // the last picture converted: encoded again when a repeat has to be
    int64_t m_lastEncodedPts = -1;
    Stats m_stats;

    // Last, so that it ends before anything its tasks use.
    std::unique_ptr<EncoderThread> m_encoder;
};

} // namespace videolib

struct Mp4Chapter {
    int64_t startFrame = 0;
    std::string title; // UTF-8
};

// A subtitle track (mov_text): cues in frames, and the language's three-letter code.
struct Mp4Captions {
    std::vector<captions::Cue> cues;
    std::string language = "und";
};

// The MP4 file `out`: the H.264 stream of `video` as it is, `wav` (any sound FFmpeg reads) in
// AAC cut or padded to `totalFrames`, the chapters (each to the next one's start, the last to
// the end) and, when `captions` is given, their subtitle track (not shown until a viewer picks it).
// `progress` gets a position from 0 to 100 now and then and answers false to cancel. False, logged, on
// failure or cancel; `out` is then removed.
bool WriteMp4File(const std::filesystem::path& video, const std::filesystem::path& wav,
                  const std::vector<Mp4Chapter>& chapters, int64_t totalFrames, int32_t framesPerSecond,
                  const std::filesystem::path& out, const std::function<bool(int32_t)>& progress,
                  const Mp4Captions* captions = nullptr);

} // namespace rendorix
