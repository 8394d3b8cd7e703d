// The MPEG-2 video encoder the engine writes its clips with, over libavcodec's mpeg2video.
// Its calls follow the shape of a classic encoder library: fill a settings block
// with defaults for a video format, adjust it, make an encoder for a frame count, start it on
// an output stream, put frames, finish. Frames are 32-bit 0xAARRGGBB words, rows from the top.
//
// The stream is DVD video: 720 x 576 at 25 or 720 x 480 at 30000/1001 frames per second,
// 4:2:0, progressive, closed GOPs of at most 15 (PAL) or 18 (NTSC) pictures, at most 8 Mbit/s
// with a 1835008-bit VBV buffer, and the display-aspect flag at 4:3 or 16:9.
#pragma once

#include "encode/BufferedStream.h"
#include "encode/EncoderThread.h"
#include "halvoran/AvHandles.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace rendorix::videolib {

constexpr int32_t kVideoNtsc = 0;
constexpr int32_t kVideoPal = 1;
constexpr int32_t kProfileDvd = 4;

// The settings block.
struct MpegOutSettings {
    int32_t videoFormat = kVideoPal;
    int32_t aspect = 0; // 0: 4:3, 1: 16:9 (anamorphic)
    int32_t width = 720;
    int32_t height = 576;
    int32_t rateNum = 25;
    int32_t rateDen = 1;
    int32_t gopLength = 15;
    int64_t averageBitrate = 6000000;
    int64_t maxBitrate = 8000000;
    int32_t vbvBufferBits = 1835008;
    // A picture repeated over whole GOPs writes the GOP it first made again instead of
    // encoding it again (slides are mostly still).
    bool reuseStillGops = true;
    // The encoder on a thread of its own behind a queue of pictures; without, it runs in the
    // caller's thread. The stream is the same.
    bool encoderThread = true;
};

// Defaults for a profile (kProfileDvd) and a video format (kVideoPal or kVideoNtsc).
void mpegOutVideoDefaults(MpegOutSettings& settings, int32_t profile, int32_t videoFormat);
// The display aspect: 0 for 4:3, 1 for 16:9.
void mpegOutVideoSetAspect(MpegOutSettings& settings, int32_t aspect);

class MpegVideoOut {
public:
    struct Stats {
        int64_t frames = 0;        // frames in the stream
        int64_t encodedFrames = 0; // frames that went through the encoder
        int64_t reusedGops = 0;    // GOPs written again for a repeated picture
    };

    // `frameCount` is how many frames will come, or 0 when that is not known.
    static std::unique_ptr<MpegVideoOut> create(const MpegOutSettings& settings, int64_t frameCount);
    MpegVideoOut(const MpegOutSettings& settings, int64_t frameCount);
    ~MpegVideoOut();
    MpegVideoOut(const MpegVideoOut&) = delete;
    MpegVideoOut& operator=(const MpegVideoOut&) = delete;

    // Opens the encoder writing into `out`. 0, or a negative error number.
    int init(BufferedStream& out);
    // One frame of width x height words, converted before the call returns and encoded on the
    // encoder's thread. 0, or a negative error number (an earlier frame's failure shows here).
    int put(const uint32_t* pixels);
    // The last frame put, once more, without comparing it: for a caller that knows its picture has
    // not changed. 0, or a negative error number (also when no frame was put yet).
    int putAgain();

    // A picture in the stream's own format (YUV 4:2:0, width x height), for a caller that draws
    // into its planes: a frame of words converted as put() converts it, or a copy of such a
    // picture. Null when out of memory.
    using Picture = std::shared_ptr<AVFrame>;
    Picture convert(const uint32_t* pixels);
    static Picture copyOf(const AVFrame& picture);
    // Such a picture as the next frame; the caller no longer touches it. 0, or a negative error
    // number.
    int putPicture(Picture picture);
    // Writes everything still pending. 0, or a negative error number.
    int finish();

    // Of every frame put so far (it waits for the encoder to take them).
    Stats stats() const;

private:
    using Bytes = std::vector<uint8_t>;
    struct Gop {
        std::vector<Bytes> packets;
    };
    // Output waits in stream order: the encoder hands a frame's packet out one frame late,
    // and a GOP written again may have to wait behind it.
    struct Pending {
        int64_t streamIndex = 0;
        std::shared_ptr<const Gop> again; // a GOP written again, or else one encoder packet:
        Bytes bytes;
        bool ready = false;
    };
    struct Candidate {
        int64_t start = 0;
        std::vector<Bytes> packets;
    };

    using SharedFrame = Picture;

    // On the encoder's thread.
    int encodeNew(SharedFrame frame);
    int putPrevious();
    int encodeCurrent(bool changed);
    int flushHeld();
    int drainPackets();
    void takePacket(const AVPacket& packet);
    int writeReady();
    bool writeStamped(const uint8_t* data, size_t size, int64_t streamIndex);
    bool gopFitsVbv(const std::vector<Bytes>& gop) const;
    void stopReuse();

    MpegOutSettings m_settings;
    int64_t m_frameCount;
    BufferedStream* m_out = nullptr;
    halvoran::av::CodecContext m_codec;
    halvoran::av::Packet m_packet;
    bool m_finished = false;

    // The caller's side: repeats noticed and pictures converted ahead of the encoder.
    halvoran::av::Scaler m_scaler;
    std::vector<uint32_t> m_previous; // the last picture put, to notice repeats
    bool m_havePrevious = false;      // m_previous is the last frame
    bool m_havePicture = false;       // a frame was put

    // The encoder's side.
    SharedFrame m_frame; // the picture being encoded, and encoded again while it repeats
    bool m_reuse = false;
    int64_t m_encoderPts = 0;
    int32_t m_held = 0; // repeats of the cached GOP's picture waiting at a GOP start
    std::deque<Pending> m_queue;
    std::deque<Candidate> m_candidates; // GOPs of one picture being collected
    std::shared_ptr<const Gop> m_cachedGop;
    Bytes m_scratch;
    Stats m_stats;

    // Last, so that it ends before anything its tasks use.
    std::unique_ptr<EncoderThread> m_encoder;
};

} // namespace rendorix::videolib
