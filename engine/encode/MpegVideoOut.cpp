#include "encode/MpegVideoOut.h"

#include "base/EngineLog.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstring>

namespace rendorix::videolib {

namespace {

constexpr uint8_t kGopStartCode = 0xB8;
// Pictures (and repeats) waiting for the encoder: enough to ride out a slow GOP, few enough that
// a DVD job holds a few megabytes of them at most.
constexpr size_t kQueuedTasks = 8;

// The GOP header of a key packet sits behind the sequence header and its extensions.
long findGopHeader(const uint8_t* data, size_t size) {
    const size_t limit = size < 512 ? size : 512;
    for (size_t i = 0; i + 8 <= limit; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == kGopStartCode)
            return long(i);
    return -1;
}

} // namespace

void mpegOutVideoDefaults(MpegOutSettings& settings, int32_t profile, int32_t videoFormat) {
    settings = MpegOutSettings{};
    (void)profile; // DVD video is the only profile the engine writes
    settings.videoFormat = videoFormat == kVideoNtsc ? kVideoNtsc : kVideoPal;
    if (settings.videoFormat == kVideoNtsc) {
        settings.height = 480;
        settings.rateNum = 30000;
        settings.rateDen = 1001;
        settings.gopLength = 18;
    }
}

void mpegOutVideoSetAspect(MpegOutSettings& settings, int32_t aspect) {
    settings.aspect = aspect == 1 ? 1 : 0;
}

MpegVideoOut::MpegVideoOut(const MpegOutSettings& settings, int64_t frameCount)
    : m_settings(settings), m_frameCount(frameCount) {}

MpegVideoOut::~MpegVideoOut() = default;

std::unique_ptr<MpegVideoOut> MpegVideoOut::create(const MpegOutSettings& settings, int64_t frameCount) {
    if (settings.width <= 0 || settings.height <= 0 || settings.width % 16 || settings.height % 16 ||
        settings.rateNum <= 0 || settings.rateDen <= 0 || settings.gopLength <= 0 || frameCount < 0) {
        RX_LOG("MPEG video settings not usable: %dx%d, %d/%d fps, GOP %d, %lld frames.", settings.width,
               settings.height, settings.rateNum, settings.rateDen, settings.gopLength,
               (long long)frameCount);
        return nullptr;
    }
    return std::make_unique<MpegVideoOut>(settings, frameCount);
}

int MpegVideoOut::init(BufferedStream& out) {
    const MpegOutSettings& s = m_settings;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
    if (!codec)
        return AVERROR_ENCODER_NOT_FOUND;
    m_codec.reset(avcodec_alloc_context3(codec));
    m_packet.reset(av_packet_alloc());
    if (!m_codec || !m_packet)
        return AVERROR(ENOMEM);

    AVCodecContext* c = m_codec.get();
    c->width = s.width;
    c->height = s.height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{s.rateDen, s.rateNum};
    c->framerate = AVRational{s.rateNum, s.rateDen};
    c->gop_size = s.gopLength;
    // Without B pictures every GOP is closed, each frame gives its packet at once, and a GOP
    // of a repeated picture can be written again as it stands.
    c->max_b_frames = 0;
    c->flags |= AV_CODEC_FLAG_CLOSED_GOP;
    c->bit_rate = s.averageBitrate;
    c->rc_max_rate = s.maxBitrate;
    c->rc_min_rate = 0;
    c->rc_buffer_size = s.vbvBufferBits;
    c->field_order = AV_FIELD_PROGRESSIVE;
    c->thread_count = 0;
    c->thread_type = FF_THREAD_SLICE;
    const bool pal = s.videoFormat == kVideoPal;
    c->color_primaries = pal ? AVCOL_PRI_BT470BG : AVCOL_PRI_SMPTE170M;
    c->color_trc = pal ? AVCOL_TRC_GAMMA28 : AVCOL_TRC_SMPTE170M;
    c->colorspace = pal ? AVCOL_SPC_BT470BG : AVCOL_SPC_SMPTE170M;
    c->color_range = AVCOL_RANGE_MPEG;
    // The frame is always width x height pixels; the display aspect comes from the pixel shape.
    const int dar[2] = {s.aspect == 1 ? 16 : 4, s.aspect == 1 ? 9 : 3};
    av_reduce(&c->sample_aspect_ratio.num, &c->sample_aspect_ratio.den, int64_t(dar[0]) * s.height,
              int64_t(dar[1]) * s.width, 1 << 16);
    // Closed GOPs need a fixed GOP pattern: no extra I pictures on scene changes.
    av_opt_set_int(c, "sc_threshold", 1000000000, AV_OPT_SEARCH_CHILDREN);

    if (int rc = avcodec_open2(c, codec, nullptr); rc < 0) {
        RX_LOG("mpeg2video: %s.", halvoran::av::errorText(rc).c_str());
        return rc;
    }
    m_scaler.reset(sws_getContext(s.width, s.height, AV_PIX_FMT_BGRA, s.width, s.height, AV_PIX_FMT_YUV420P,
                                  SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!m_scaler)
        return AVERROR(EINVAL);
    m_previous.assign(size_t(s.width) * size_t(s.height), 0u);
    m_reuse = s.reuseStillGops;
    m_out = &out;
    m_encoder = std::make_unique<EncoderThread>(s.encoderThread ? kQueuedTasks : 0);
    return 0;
}

int MpegVideoOut::put(const uint32_t* pixels) {
    if (!m_out || m_finished || !pixels)
        return AVERROR(EINVAL);
    const size_t bytes = m_previous.size() * sizeof(uint32_t);
    if (m_havePrevious && std::memcmp(m_previous.data(), pixels, bytes) == 0)
        return m_encoder->post([this] { return putPrevious(); });

    // A picture of its own for every change: the encoder may still read the one before.
    SharedFrame frame = convert(pixels);
    if (!frame)
        return AVERROR(ENOMEM);
    std::memcpy(m_previous.data(), pixels, bytes);
    m_havePrevious = m_havePicture = true;
    return m_encoder->post(
        [this, frame = std::move(frame)]() mutable { return encodeNew(std::move(frame)); });
}

namespace {

MpegVideoOut::Picture newPicture(int width, int height) {
    MpegVideoOut::Picture frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    if (!frame)
        return nullptr;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    return frame;
}

} // namespace

MpegVideoOut::Picture MpegVideoOut::convert(const uint32_t* pixels) {
    if (!m_scaler || !pixels)
        return nullptr;
    Picture frame = newPicture(m_settings.width, m_settings.height);
    if (!frame)
        return nullptr;
    const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(pixels)};
    const int srcStride[1] = {m_settings.width * 4};
    sws_scale(m_scaler.get(), src, srcStride, 0, m_settings.height, frame->data, frame->linesize);
    return frame;
}

MpegVideoOut::Picture MpegVideoOut::copyOf(const AVFrame& picture) {
    Picture frame = newPicture(picture.width, picture.height);
    if (!frame || av_frame_copy(frame.get(), &picture) < 0)
        return nullptr;
    return frame;
}

int MpegVideoOut::putPicture(Picture picture) {
    if (!m_out || m_finished || !picture || picture->width != m_settings.width ||
        picture->height != m_settings.height || picture->format != AV_PIX_FMT_YUV420P)
        return AVERROR(EINVAL);
    // The next frame of words is no longer compared with the last one.
    m_havePrevious = false;
    m_havePicture = true;
    return m_encoder->post(
        [this, frame = std::move(picture)]() mutable { return encodeNew(std::move(frame)); });
}

int MpegVideoOut::putAgain() {
    if (!m_out || m_finished || !m_havePicture)
        return AVERROR(EINVAL);
    return m_encoder->post([this] { return putPrevious(); });
}

MpegVideoOut::Stats MpegVideoOut::stats() const {
    if (m_encoder)
        m_encoder->drain();
    return m_stats;
}

int MpegVideoOut::encodeNew(SharedFrame frame) {
    if (int rc = flushHeld(); rc < 0)
        return rc;
    m_cachedGop.reset();
    m_frame = std::move(frame);
    return encodeCurrent(true);
}

int MpegVideoOut::putPrevious() {
    const bool atGopStart = m_stats.frames % m_settings.gopLength == 0;
    if (m_reuse && (m_held > 0 || (atGopStart && m_cachedGop))) {
        if (++m_held < m_settings.gopLength)
            return 0;
        m_held = 0;
        m_queue.push_back(Pending{m_stats.frames, m_cachedGop, {}, true});
        m_stats.frames += m_settings.gopLength;
        ++m_stats.reusedGops;
        return writeReady();
    }
    return encodeCurrent(false);
}

int MpegVideoOut::flushHeld() {
    while (m_held > 0) {
        --m_held;
        if (int rc = encodeCurrent(false); rc < 0)
            return rc;
    }
    return 0;
}

void MpegVideoOut::stopReuse() {
    m_reuse = false;
    m_candidates.clear();
    m_cachedGop.reset();
}

int MpegVideoOut::encodeCurrent(bool changed) {
    // A GOP can be written again only when all its frames show one picture.
    if (changed)
        m_candidates.clear();
    if (m_reuse && m_stats.frames % m_settings.gopLength == 0)
        m_candidates.push_back(Candidate{m_stats.frames, {}});
    m_queue.push_back(Pending{m_stats.frames, nullptr, {}, false});
    ++m_stats.frames;
    ++m_stats.encodedFrames;
    m_frame->pts = m_encoderPts++;
    if (int rc = avcodec_send_frame(m_codec.get(), m_frame.get()); rc < 0)
        return rc;
    if (int rc = drainPackets(); rc < 0)
        return rc;
    return writeReady();
}

int MpegVideoOut::drainPackets() {
    for (;;) {
        const int rc = avcodec_receive_packet(m_codec.get(), m_packet.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return 0;
        if (rc < 0)
            return rc;
        takePacket(*m_packet);
        av_packet_unref(m_packet.get());
    }
}

void MpegVideoOut::takePacket(const AVPacket& packet) {
    auto waiting = std::find_if(m_queue.begin(), m_queue.end(), [](const Pending& p) { return !p.ready; });
    if (waiting == m_queue.end()) {
        // More packets than frames: nothing of the stream's order can be trusted for reuse.
        stopReuse();
        m_queue.push_back(Pending{m_stats.frames, nullptr, {}, false});
        waiting = std::prev(m_queue.end());
    }
    waiting->bytes.assign(packet.data, packet.data + packet.size);
    waiting->ready = true;
    // Reuse rests on an I picture exactly at every GOP start of the stream.
    const bool key = packet.flags & AV_PKT_FLAG_KEY;
    if (key != (waiting->streamIndex % m_settings.gopLength == 0))
        stopReuse();
    if (m_candidates.empty() || waiting->streamIndex < m_candidates.front().start)
        return;
    Candidate& candidate = m_candidates.front();
    candidate.packets.push_back(waiting->bytes);
    if (int64_t(candidate.packets.size()) == m_settings.gopLength) {
        if (gopFitsVbv(candidate.packets))
            m_cachedGop = std::make_shared<const Gop>(Gop{std::move(candidate.packets)});
        m_candidates.pop_front();
    }
}

int MpegVideoOut::writeReady() {
    while (!m_queue.empty() && m_queue.front().ready) {
        const Pending& p = m_queue.front();
        bool ok = true;
        if (p.again) {
            for (size_t i = 0; i < p.again->packets.size() && ok; ++i)
                ok = writeStamped(p.again->packets[i].data(), p.again->packets[i].size(),
                                  p.streamIndex + int64_t(i));
        } else {
            ok = writeStamped(p.bytes.data(), p.bytes.size(), p.streamIndex);
        }
        m_queue.pop_front();
        if (!ok)
            return AVERROR(EIO);
    }
    return 0;
}

// The encoder counts time codes by the frames it saw; the stream has more when GOPs were
// written again, so every GOP header gets the time code of its place in the stream.
bool MpegVideoOut::writeStamped(const uint8_t* data, size_t size, int64_t streamIndex) {
    const long at = findGopHeader(data, size);
    if (at < 0)
        return m_out->write(data, size);
    m_scratch.assign(data, data + size);
    const int64_t fps = (m_settings.rateNum + m_settings.rateDen / 2) / m_settings.rateDen;
    const int64_t n = streamIndex;
    const uint32_t pictures = uint32_t(n % fps), seconds = uint32_t(n / fps % 60),
                   minutes = uint32_t(n / (fps * 60) % 60), hours = uint32_t(n / (fps * 3600) % 24);
    uint8_t* p = m_scratch.data() + at + 4;
    uint32_t word = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    // drop_frame_flag(1) hours(5) minutes(6) marker(1) seconds(6) pictures(6), then the GOP flags.
    const uint32_t code = hours << 19 | minutes << 13 | 1u << 12 | seconds << 6 | pictures;
    word = (word & 0x7Fu) | code << 7;
    p[0] = uint8_t(word >> 24);
    p[1] = uint8_t(word >> 16);
    p[2] = uint8_t(word >> 8);
    p[3] = uint8_t(word);
    return m_out->write(m_scratch.data(), m_scratch.size());
}

// A GOP written again starts with a VBV buffer at least as full as when it was first made as
// long as no tail of it takes more bits than the maximum rate brings in meanwhile; then each
// copy leaves the buffer no emptier than it found it, and no copy can underflow.
bool MpegVideoOut::gopFitsVbv(const std::vector<Bytes>& gop) const {
    if (int64_t(gop.size()) != m_settings.gopLength)
        return false;
    const double bitsPerFrame = double(m_settings.maxBitrate) * m_settings.rateDen / m_settings.rateNum;
    double tail = 0;
    for (size_t i = gop.size(); i-- > 0;) {
        tail += 8.0 * double(gop[i].size());
        if (tail > bitsPerFrame * double(gop.size() - i))
            return false;
    }
    return true;
}

int MpegVideoOut::finish() {
    if (!m_out)
        return AVERROR(EINVAL);
    if (m_finished)
        return 0;
    // The encoder's thread is idle from here on: the rest runs on the caller's.
    if (int rc = m_encoder->drain(); rc < 0)
        return rc;
    if (int rc = flushHeld(); rc < 0)
        return rc;
    m_finished = true;
    if (int rc = avcodec_send_frame(m_codec.get(), nullptr); rc < 0)
        return rc;
    if (int rc = drainPackets(); rc < 0)
        return rc;
    if (int rc = writeReady(); rc < 0)
        return rc;
    if (!m_queue.empty()) {
        RX_LOG("MPEG video: the encoder kept %d frames back.", int(m_queue.size()));
        return AVERROR_BUG;
    }
    // The sequence end code: without it a multiplexer cannot tell that the last picture is
    // complete, and drops it.
    static constexpr uint8_t kSequenceEnd[] = {0x00, 0x00, 0x01, 0xB7};
    if (!m_out->write(kSequenceEnd, sizeof kSequenceEnd))
        return AVERROR(EIO);
    if (m_frameCount > 0 && m_stats.frames != m_frameCount)
        RX_LOG("MPEG video: %lld frames written, %lld announced.", (long long)m_stats.frames,
               (long long)m_frameCount);
    return 0;
}

} // namespace rendorix::videolib
