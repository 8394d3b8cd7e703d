/*
 * Holds the pictures, overlays and button rectangles used to encode slides, all in one state
 * object that the functions here share. InitPptEncoder sizes the pictures from g_para() and
 * engine(), so those values must be set first. LoadBackground or LoadNextBmp fills the layout
 * picture, and NormalBmp2EncoderBmp stretches it to the MPEG size. BeginReadBmp must rewind the
 * captured frames before LoadNextBmp takes them one by one.
 */
#include "PptEncode.h"

#include "Engine.h"
#include "EngineError.h"
#include "EngineLog.h"
#include "PptObjects.h"
#include "Stages.h"

#include <QImageReader>

#include <optional>

namespace rendorix {

namespace {

// Two sizes meet here: `normal` and `background` have the layout size, 720 by the canvas height,
// while `encoder`, `highlight` and `select` have the MPEG frame size.
struct EncoderState {
    CBitMapEx normal;
    CBitMapEx encoder;
    std::optional<QImage> background; // g_image_bk, already canvas-sized
    std::vector<uint32_t> highlight;
    std::vector<uint32_t> select;
    ButtonRects buttons;
    CapturedFrames frames;
};

EncoderState& state() {
    static EncoderState s;
    return s;
}

} // namespace

CBitMapEx& NormalBmp() {
    return state().normal;
}
CBitMapEx& EncoderBmpEx() {
    return state().encoder;
}
int32_t g_org_width() {
    return 720;
}
int32_t g_org_height() {
    return engine().canvasHeight;
}

float verticalScale() {
    return float(g_para().nHeightMpeg) / float(g_org_height());
}

// Only Y and Height change. With a canvas height of 540 and an MPEG height of 480 the scale is
// about 0.889, so Y 90 becomes 80 and Height 45 becomes 40.
RectF toFrameSpace(RectF layout) {
    const float scale = verticalScale();
    layout.Y *= scale;
    layout.Height *= scale;
    return layout;
}

std::vector<uint32_t>& HighlightImage() {
    return state().highlight;
}
std::vector<uint32_t>& SelectImage() {
    return state().select;
}

// assign also resizes, so a changed MPEG size takes effect here, and pointers into the old pixels
// may no longer hold.
void clearOverlays() {
    const size_t pixels = size_t(g_para().nWidthMpeg) * size_t(g_para().nHeightMpeg);
    state().highlight.assign(pixels, 0u);
    state().select.assign(pixels, 0u);
}

// Keeps a margin of 4 pixels inside a frame 720 wide, hence the right limit of 716. For a frame
// height of 480 the bottom may reach 476: Y 468 with Height 8 just passes, Y 469 does not.
bool ButtonRects::inRange(const RectF& r, int32_t frameHeight) {
    const float right = r.X + r.Width, bottom = r.Y + r.Height;
    if (r.X >= 4 && r.Y >= 4 && r.Width >= 8 && r.Height >= 8 && right <= 716 &&
        bottom <= float(frameHeight - 4))
        return true;
    RX_LOG("Button out of range: x=%f, y=%f, width=%f, height=%f, right=%f, bottom=%f, MPEG height=%d", r.X,
           r.Y, r.Width, r.Height, right, bottom, frameHeight);
    return false;
}

// Both ways of adding call this before they change the list, so a refused rectangle leaves it as
// it was. The rectangle must already be in MPEG frame coordinates.
void ButtonRects::check(const RectF& rect) const {
    if (!inRange(rect, g_para().nHeightMpeg))
        throw TextException("ERROR !!");
    if (m_count >= kMax) {
        RX_LOG("Too many buttons: a clip has at most %d.", kMax);
        throw TextException("ERROR !!");
    }
}

void ButtonRects::append(const RectF& rect) {
    check(rect);
    m_rects[m_count++] = rect;
}

void ButtonRects::insertFront(const RectF& rect) {
    check(rect);
    // Moves from the back so that no entry is overwritten before it is copied: with two entries, 1
    // goes to 2, then 0 to 1. check has already made sure that slot m_count exists.
    for (int32_t i = m_count; i > 0; --i)
        m_rects[i] = m_rects[i - 1];
    m_rects[0] = rect;
    ++m_count;
}

// A mask that fails the check throws out of the loop, and the masks before it stay in the list.
void ButtonRects::appendMasks(const TButtonList& buttons) {
    for (int32_t i = 0; i < buttons.nCount; ++i)
        append(buttons.ppItems[i]->rcMask);
}

const RectF& ButtonRects::operator[](int32_t i) const {
    if (i < 0 || i >= m_count)
        throw TextException("TList: Faild to Get.");
    return m_rects[i];
}

ButtonRects& g_ButtonRects() {
    return state().buttons;
}

void setCapturedFrames(CapturedFrames frames) {
    state().frames = std::move(frames);
}

// Leaves a loaded background alone, so the picture may be loaded before or after this call.
bool InitPptEncoder() {
    auto& s = state();
    const auto& p = g_para();
    if (!s.normal.Instance(g_org_width(), g_org_height())) {
        RX_FAILED("NormalBmp.Instance(g_org_width, g_org_height)");
        return false;
    }
    if (!s.encoder.Instance(p.nWidthMpeg, p.nHeightMpeg)) {
        RX_FAILED("EncoderBmpEx.Instance(g_para.nWidthMpeg, g_para.nHeightMpeg)");
        return false;
    }
    clearOverlays();
    s.buttons.clear();
    return true;
}

// The captured frame reader stays set, so it need not be given again before the next
// InitPptEncoder.
void ExitPptEncoder() {
    auto& s = state();
    s.normal.Release();
    s.encoder.Release();
    s.background.reset();
    s.highlight = {};
    s.select = {};
    s.buttons.clear();
}

void ReleaseEncoder() {
    state().background.reset();
}

bool LoadBackgroundFile(const char16_t* file) {
    auto& s = state();
    // Dropped first, so after a failure there is no background and LoadBackground paints plain
    // black.
    s.background.reset();
    if (!file || !isSet(file)) {
        RX_LOG("No background picture: the layout background is black.");
        return true;
    }
    QImageReader reader(QString::fromStdU16String(std::u16string(textOf(file))));
    const QImage image = reader.read();
    if (image.isNull()) {
        RX_LOG("Background picture %s: %s", toUtf8(textOf(file)).c_str(),
               reader.errorString().toUtf8().constData());
        RX_FAILED("image.GetLastStatus()");
        return false;
    }
    QImage canvas(g_org_width(), g_org_height(), QImage::Format_ARGB32);
    if (canvas.isNull()) {
        RX_FAILED("graphics.GetLastStatus()");
        return false;
    }
    // Starts transparent, so see-through parts of the picture later show the black that
    // LoadBackground lays under them.
    canvas.fill(0u);
    QPainter painter;
    if (!painter.begin(&canvas)) {
        RX_FAILED("graphics.GetLastStatus()");
        return false;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Stretches to the whole canvas without keeping proportions. Doing it once here lets
    // LoadBackground draw the picture at its own size.
    painter.drawImage(QRectF(0, 0, g_org_width(), g_org_height()), image);
    // The painter must let go of the canvas before the canvas is moved away.
    painter.end();
    s.background = std::move(canvas);
    return true;
}

bool LoadBackground() {
    auto& s = state();
    QPainter* graphics = s.normal.GetGraphics();
    if (!graphics)
        throw TextException("lpGraphics == NULL");
    s.normal.Fill(0xFF000000u);
    if (s.background)
        graphics->drawImage(QRectF(0, 0, g_org_width(), g_org_height()), *s.background);
    return true;
}

bool BeginReadBmp() {
    auto& s = state();
    stages().StopPreview();
    // The position is reset ahead of the checks, so it is -1 even when this returns false.
    TPowerPoint* ppt = g_para().lpPowerPoint;
    if (ppt)
        ppt->nCurSlide = ppt->nCurBuild = -1;
    if (!ppt || !ppt->hFilePlay) {
        RX_LOG("The temporary frame file has not been created; it cannot be read.");
        return false;
    }
    if (!s.frames.rewind || !s.frames.next) {
        RX_LOG("No reader for captured frames in this build.");
        return false;
    }
    if (!s.frames.rewind(*ppt)) {
        RX_FAILED("SetFilePointerEx(g_lpPowerPoint->hFilePlay, li, NULL, FILE_BEGIN)");
        return false;
    }
    return true;
}

// The design's blit waited for a busy display surface and retried; a copy between two
// pictures in memory is never busy, so there is nothing to retry.
bool LoadNextBmp() {
    auto& s = state();
    const uint32_t* picture = s.frames.next ? s.frames.next() : nullptr;
    if (!picture) {
        RX_FAILED("LoadNextFrame()");
        return false;
    }
    if (!s.normal.Instanced())
        throw TextException("lpGraphics == NULL");
    const auto& p = g_para();
    const auto& e = engine();
    s.normal.CopyFrom(picture, p.nWidthSlide, p.nHeightSlide, p.nWidthSlide, e.slideOffsetX, e.slideOffsetY);
    return true;
}

bool NormalBmp2EncoderBmp() {
    auto& s = state();
    QPainter* graphics = s.encoder.GetGraphics();
    if (!graphics || !s.normal.Instanced())
        return false;
    const QPainter::CompositionMode mode = graphics->compositionMode();
    // Source mode replaces the target pixels, alpha included, so nothing of the frame before shows
    // through. The old mode is put back so that later drawing with this painter blends as before.
    graphics->setCompositionMode(QPainter::CompositionMode_Source);
    graphics->drawImage(QRectF(0, 0, s.encoder.Width(), s.encoder.Height()), s.normal.Image());
    graphics->setCompositionMode(mode);
    return true;
}

} // namespace rendorix
