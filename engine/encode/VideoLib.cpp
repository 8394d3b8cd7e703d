/*
 * Opens, feeds and ends one video stream held in a tagEncoder, which carries either an H.264
 * writer or an MPEG-2 encoder together with the buffered stream it writes to. The begin call picks
 * the branch from the job, and the later calls tell the branches apart by whether h264 is set.
 * Converted pictures belong to the MPEG-2 branch alone. Ending takes ownership of the encoder, so
 * it is gone afterwards whatever the answer.
 */
#include "encode/VideoLib.h"

#include "base/Engine.h"
#include "base/EngineLog.h"
#include "base/PptObjects.h"

#include <system_error>

namespace rendorix {

EncoderPtr qvx_BeginWrite(const JobSettings& job, const std::filesystem::path& file, int32_t frames) {
    std::error_code ec;
    // The error code is not looked at: a file that was not there is no failure.
    std::filesystem::remove(file, ec);
    auto encoder = std::make_unique<tagEncoder>();
    if (job.videoFile()) {
        // The H.264 writer takes a whole number of frames per second, so the rate is rounded:
        // 29.97 becomes 30.
        encoder->h264 =
            videolib::H264VideoOut::open(file, job.frameWidth, job.frameHeight, int32_t(job.frameRate + 0.5));
        if (!encoder->h264) {
            RX_LOG("Faild to open the H.264 writer for %s.", file.c_str());
            return nullptr;
        }
        return encoder;
    }
    encoder->stream = std::make_unique<videolib::BufferedStream>(
        [](const std::string& text) { RX_LOG("%s", text.c_str()); });
    if (!encoder->stream->open(file, videolib::BufferedStream::kDefaultBuffer)) {
        RX_LOG("Faild to open_file_buf_write.");
        return nullptr;
    }
    videolib::mpegOutVideoDefaults(encoder->settings, videolib::kProfileDvd, job.tvStandard);
    videolib::mpegOutVideoSetAspect(encoder->settings, job.aspect);
    // A negative count is passed on as 0, the value for a length not known beforehand.
    encoder->handle = videolib::MpegVideoOut::create(encoder->settings, frames < 0 ? 0 : frames);
    if (!encoder->handle) {
        RX_LOG("Faild to mpegOutVideoNew.");
        // From here on a failure closes the stream and then deletes the file, so no half-begun
        // clip is left behind.
        encoder->stream->close();
        std::filesystem::remove(file, ec);
        return nullptr;
    }
    if (int rc = encoder->handle->init(*encoder->stream); rc != 0) {
        RX_LOG("Faild to mpegOutVideoInit [return=%d].", rc);
        encoder->stream->close();
        std::filesystem::remove(file, ec);
        return nullptr;
    }
    return encoder;
}

EncoderPtr qvx_BeginWrite(const JobSettings& job, const char16_t* file, int32_t frames) {
    return qvx_BeginWrite(job, std::filesystem::path(toUtf8(textOf(file))), frames);
}

bool qvx_AddBitmap(tagEncoder* encoder, const uint32_t* pixels) {
    if (encoder && encoder->h264)
        return encoder->h264->put(pixels);
    if (!encoder || !encoder->handle || encoder->handle->put(pixels) != 0) {
        RX_LOG("Faild to call mpegOutVideoPut .");
        return false;
    }
    return true;
}

void qvx_MarkChapter(tagEncoder* encoder) {
    if (encoder && encoder->h264)
        encoder->h264->markChapter();
}

bool qvx_AddSameBitmap(tagEncoder* encoder) {
    if (encoder && encoder->h264)
        return encoder->h264->putAgain();
    if (!encoder || !encoder->handle || encoder->handle->putAgain() != 0) {
        RX_LOG("Faild to call mpegOutVideoPut .");
        return false;
    }
    return true;
}

std::shared_ptr<AVFrame> qvx_ConvertBitmap(tagEncoder* encoder, const uint32_t* pixels) {
    if (!encoder || !encoder->handle)
        return nullptr;
    return encoder->handle->convert(pixels);
}

// The picture is handed over: it is moved into the encoder, and a caller that needs it again must
// keep its own reference.
bool qvx_AddPicture(tagEncoder* encoder, std::shared_ptr<AVFrame> picture) {
    if (!encoder || !encoder->handle || encoder->handle->putPicture(std::move(picture)) != 0) {
        RX_LOG("Faild to call mpegOutVideoPut .");
        return false;
    }
    return true;
}

bool qvx_EndWrite(EncoderPtr encoder) {
    if (!encoder)
        return false;
    if (encoder->h264) {
        const auto stats = encoder->h264->stats();
        RX_LOG("H.264 stream: %lld frames, %lld encoded.", static_cast<long long>(stats.frames),
               static_cast<long long>(stats.encodedFrames));
        return encoder->h264->finish();
    }
    bool ok = true;
    if (encoder->handle) {
        if (int rc = encoder->handle->finish(); rc != 0) {
            RX_LOG("Faild to end the MPEG video stream [return=%d].", rc);
            ok = false;
        }
        // The encoder was given a reference to the stream in init, so it is released before the
        // stream closes.
        encoder->handle.reset();
    }
    // The stream is closed even when finishing failed; either failure makes the whole clip count
    // as incomplete.
    if (encoder->stream && !encoder->stream->close())
        ok = false;
    if (!ok)
        RX_LOG("Faild to complete %s.", encoder->stream ? encoder->stream->path().c_str() : "");
    return ok;
}

} // namespace rendorix
