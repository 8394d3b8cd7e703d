// The engine's video writer: one MPEG-2 video elementary stream (a ".m0v" clip) per call
// sequence qvx_BeginWrite, qvx_AddBitmap for every frame, qvx_EndWrite. The video format and
// the display aspect are the job's (its TV standard and aspect). In a video-file job
// (SetVideoFile) the stream is H.264 at the job's frame size and rate in a video-only work file
// instead.
#pragma once

#include "base/JobSettings.h"
#include "encode/BufferedStream.h"
#include "encode/Mp4File.h"
#include "encode/MpegVideoOut.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace rendorix {

struct tagEncoder {
    videolib::MpegOutSettings settings;
    std::unique_ptr<videolib::BufferedStream> stream;
    std::unique_ptr<videolib::MpegVideoOut> handle;
    std::unique_ptr<videolib::H264VideoOut> h264;
};

using EncoderPtr = std::unique_ptr<tagEncoder>;

// Deletes `file` and starts a stream of `frames` frames (0: not known beforehand). Null, with
// the failing step logged, when it cannot.
EncoderPtr qvx_BeginWrite(const JobSettings& job, const std::filesystem::path& file, int32_t frames);
EncoderPtr qvx_BeginWrite(const JobSettings& job, const char16_t* file, int32_t frames);
// One frame of nWidthMpeg x nHeightMpeg words 0xAARRGGBB, rows from the top.
bool qvx_AddBitmap(tagEncoder* encoder, const uint32_t* pixels);
// The next frame starts a chapter (a video file's slide): a key frame. Nothing for MPEG-2.
void qvx_MarkChapter(tagEncoder* encoder);
// The frame added last, once more: for a caller that knows the picture has not changed since (a
// still held), which spares comparing it.
bool qvx_AddSameBitmap(tagEncoder* encoder);
// The stream's own picture (YUV 4:2:0) of a frame of words, for a caller that draws into its
// planes and adds it with qvx_AddPicture; null for a video file, whose writer takes words only.
std::shared_ptr<AVFrame> qvx_ConvertBitmap(tagEncoder* encoder, const uint32_t* pixels);
// A picture from qvx_ConvertBitmap (or a copy of one, drawn on) as the next frame.
bool qvx_AddPicture(tagEncoder* encoder, std::shared_ptr<AVFrame> picture);
// Ends the stream and closes the file. False when the stream could not be completed on disk.
bool qvx_EndWrite(EncoderPtr encoder);

} // namespace rendorix
