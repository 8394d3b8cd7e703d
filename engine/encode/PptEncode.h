// The shared drawing objects of encoding: the layout canvas (NormalBmp), the encoder frame
// (EncoderBmpEx), the background picture, the highlight and select overlays and the button
// rectangle list; and the steps that put captured slides onto the canvas.
#pragma once

#include "base/JobSettings.h"
#include "encode/GdiPlusFunctions.h"
#include "rendorix/Records.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rendorix {

// The layout canvas: 720 x 540 (4:3) or 720 x 405 (16:9).
CBitMapEx& NormalBmp();
// The encoder frame: 720 x 576 (PAL) or 720 x 480 (NTSC).
CBitMapEx& EncoderBmpEx();
int32_t g_org_width();
int32_t g_org_height();

// nHeightMpeg / g_org_height: layout space to frame space, vertically.
float verticalScale();
RectF toFrameSpace(RectF layout);

// Full-frame overlays (nWidthMpeg x nHeightMpeg ARGB words) for the DVD sub-pictures.
std::vector<uint32_t>& HighlightImage();
std::vector<uint32_t>& SelectImage();
void clearOverlays();

// The frame-space rectangles of a clip's DVD buttons, in button order. Every rectangle must
// lie inside the frame's safe border; one outside it, or a 33rd, ends the job.
class ButtonRects {
public:
    static constexpr int32_t kMax = 32;

    void clear() { m_count = 0; }
    void append(const RectF& rect);
    void insertFront(const RectF& rect);
    // The mask rectangles of a slide's buttons, in list order.
    void appendMasks(const TButtonList& buttons);
    int32_t count() const { return m_count; }
    const RectF& operator[](int32_t i) const;

    // The range check; logs the rectangle when it fails.
    static bool inRange(const RectF& rect, int32_t frameHeight);

private:
    void check(const RectF& rect) const;

    RectF m_rects[kMax] = {};
    int32_t m_count = 0;
};

ButtonRects& g_ButtonRects();

// Where LoadNextBmp finds captured pictures: the current presentation's frame file.
struct CapturedFrames {
    // Back to the first record of the presentation's frame file. False, logged, when it cannot.
    std::function<bool(TPowerPoint& ppt)> rewind;
    // The next captured picture, nWidthSlide x nHeightSlide words 0xAARRGGBB, rows from the
    // top, valid until the next call; null, logged, when it cannot be read.
    std::function<const uint32_t*()> next;
    // True when the last picture read only repeated the one before it (optional).
    std::function<bool()> repeated;
};
void setCapturedFrames(CapturedFrames frames);

// The preparation's step: makes the canvas, the encoder frame and the overlays.
bool InitPptEncoder();
// Teardown: releases everything above.
void ExitPptEncoder();
// End of a job: releases the background picture.
void ReleaseEncoder();

// The layout background from a picture file, stretched to the canvas. An empty name means
// no background: the canvas stays black.
bool LoadBackgroundFile(const char16_t* file);
// Black canvas with the background picture on it.
bool LoadBackground();
// Rewinds the current presentation's frame file for a pass over all its frames.
bool BeginReadBmp();
// The next captured picture onto the canvas at the slide offsets.
bool LoadNextBmp();
// True when the picture LoadNextBmp put on the canvas repeated the one before it.
bool LastFrameRepeated();
// The canvas stretched into the encoder frame.
bool NormalBmp2EncoderBmp();

// Slide encoding of the current presentation: the automatic-play clip (or, with bOutMpegFile,
// the output MPEG file itself) and the manual-play clips. Runs on the job thread.
bool EnCodeSlide(const JobSettings& job);
// The job steps EnCodeSlide sends for a presentation: automatic play one a build and its
// multiplexing; manual play a build's clip, its multiplexing and its sub-picture.
int32_t EncodeSlideSteps(const JobSettings& job, const TPowerPoint& ppt);
// The automatic-play video: every build's captured frames, its last picture held to nPlay.
bool StartToEncodeAutoPlay(const JobSettings& job);
bool EnCodeSlideAuto(const JobSettings& job);
// The step buttons from the parameters, the layout background, the frame file rewound.
bool StartToEncodeManualPlay();
// The manual-play clips, one per build: its captured frames, then its last picture with the step
// and slide buttons held to max(16, nAnimation + 5) frames, multiplexed, with the DVD buttons
// (Next, Previous, the slide's own) shown from the last frame on.
bool EnCodeSlideManual(const JobSettings& job);

// Where an MPEG file is written while it is made; renamed to its own name only when complete,
// so a cancelled or failed job never leaves a partial file under the name the user asked for.
std::u16string partialMpegName(std::u16string_view mpegFile);

} // namespace rendorix
