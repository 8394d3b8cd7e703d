/*
 * Draws DVD buttons in two separate places and makes still menu clips from them. Artwork and
 * outlines are painted on the layout canvas with QPainter, while the highlight and select masks
 * are written pixel by pixel into two frame-sized overlays. The step images live in one static
 * record that InitDvdButton fills before DrawNavButtons needs them and ExitDvdButton empties.
 * CreateMainMenuMxv runs the whole chain for a menu: paint the encoder frame, encode and multiplex
 * it, draw the masks, list the rectangles, then call SpuMux.
 */
#include "disc/PaintBtn.h"

#include "base/Engine.h"
#include "base/EngineLog.h"
#include "base/PptObjects.h"
#include "base/WorkFiles.h"
#include "disc/SpuMux.h"
#include "encode/ClipStage.h"
#include "encode/Mplex.h"
#include "encode/PptEncode.h"
#include "encode/VideoLib.h"
#include "encode/WaveFile.h"

#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace rendorix {

namespace {

// An empty optional means that no image was named or loaded. menuCounter numbers the menu clips
// and restarts with each InitDvdButton.
struct ButtonArt {
    std::optional<QImage> previous, next, menu;
    int32_t menuCounter = 0;
};

// One instance serves the whole process, so the pointers handed out by the getters below point
// into it.
ButtonArt& art() {
    static ButtonArt a;
    return a;
}

std::filesystem::path pathOf(const char16_t* text) {
    return std::filesystem::path(toUtf8(textOf(text)));
}

// Returns true with `into` empty when no file is named, so only a named but unreadable image
// counts as a failure. The reset comes first so that an image from an earlier run can't survive
// either case.
bool loadStepImage(const char16_t* file, std::optional<QImage>& into) {
    into.reset();
    if (!isSet(file))
        return true;
    QImage image = LoadBmpForButton(pathOf(file));
    if (image.isNull()) {
        RX_LOG("Faild to load button image %s", toUtf8(textOf(file)).c_str());
        return false;
    }
    into = std::move(image);
    return true;
}

// Mask colours: first for the top row and left column, second for the bottom row and right
// column, then the inside.
struct MaskColours {
    uint32_t first, second, inside;
};
constexpr MaskColours kHighlightMask{0xFFFFFFFFu, 0xFF010101u, 0x40FFC840u};
// Both edge colours are equal here, so the select mask has a uniform border where the highlight's
// differs between top left and bottom right.
constexpr MaskColours kSelectMask{0xFFFF0000u, 0xFFFF0000u, 0x40FF0F0Fu};

// `edgeRows` rows at the top in the first colour and as many at the bottom in the second.
void paintMask(std::vector<uint32_t>& overlay, int32_t width, int32_t height, int x, int y, int w, int h,
               const MaskColours& c, int edgeRows) {
    // Clips each pixel separately, so a button partly outside the frame still gets its visible
    // part and no index leaves the overlay.
    auto put = [&](int px, int py, uint32_t colour) {
        if (px >= 0 && py >= 0 && px < width && py < height)
            overlay[size_t(py) * size_t(width) + size_t(px)] = colour;
    };
    // The mask covers h + 2 rows, y to y + h + 1, and the limit of half of them keeps the two
    // edges from overlapping. With h = 2 and edgeRows = 5, edge becomes 2: rows y and y + 1 are
    // top, y + 2 and y + 3 bottom, and no inside is left. The inner max keeps the upper bound of
    // clamp from falling below its lower one.
    const int edge = std::clamp(edgeRows, 1, std::max(1, (h + 2) / 2));
    for (int px = x; px <= x + w; ++px)
        for (int row = 0; row < edge; ++row) {
            put(px, y + row, c.first);
            put(px, y + h + 1 - row, c.second);
        }
    // Starts and ends inside the edge rows, so the corners keep the colours of the top and bottom
    // edges.
    for (int py = y + edge; py <= y + h + 1 - edge; ++py) {
        put(x, py, c.first);
        for (int px = x + 1; px <= x + w - 1; ++px)
            put(px, py, c.inside);
        put(x + w, py, c.second);
    }
}

// Fails when the image, the button record or the canvas painter is missing, so a caller must ask
// only for a step whose image was loaded. The three strings are just the log labels of the steps.
// rcNormal places the artwork and badge on the canvas, rcMask the mask in the overlays.
bool drawStepButton(const QImage* image, const TButton* button, bool redrawSpu, const char* drawStep,
                    const char* badgeStep, const char* maskStep) {
    QPainter* graphics = NormalBmp().GetGraphics();
    if (!image || !button || !graphics) {
        RX_FAILED(drawStep);
        return false;
    }
    const RectF& r = button->rcNormal;
    graphics->drawImage(QRectF(r.X, r.Y, r.Width, r.Height), *image);
    if (!DrawDvdButtonBadge(r.X, r.Y, r.Width, r.Height)) {
        RX_FAILED(badgeStep);
        return false;
    }
    if (redrawSpu && !DrawDvdButtonMask(button->rcMask)) {
        RX_FAILED(maskStep);
        return false;
    }
    return true;
}

} // namespace

float g_dvd_btn_width() {
    return float(DVD_BTN_WIDTH);
}

float g_dvd_btn_height() {
    return float(DVD_BTN_HEIGHT) * verticalScale();
}

QImage LoadBmpForButton(const std::filesystem::path& file) {
    QImageReader reader(QString::fromStdString(file.string()));
    const QImage source = reader.read();
    if (source.isNull())
        return {};
    QImage button(DVD_BTN_WIDTH, DVD_BTN_HEIGHT, QImage::Format_ARGB32);
    button.fill(0u);
    {
        // The inner scope ends the painter before the pixels are read and rewritten directly.
        QPainter painter(&button);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, DVD_BTN_WIDTH, DVD_BTN_HEIGHT), source);
    }
    // Taken after scaling and compared exactly, alpha included: a pixel that smoothing blended
    // with its neighbours no longer matches and stays visible.
    const QRgb transparent = button.pixel(0, DVD_BTN_HEIGHT - 1);
    for (int y = 0; y < DVD_BTN_HEIGHT; ++y) {
        auto* row = reinterpret_cast<QRgb*>(button.scanLine(y));
        for (int x = 0; x < DVD_BTN_WIDTH; ++x)
            row[x] = row[x] == transparent ? 0u : (row[x] & 0x00FFFFFFu) | 0xC0000000u;
    }
    return button;
}

bool InitDvdButton() {
    const auto& p = g_para();
    auto& a = art();
    a.menuCounter = 0;
    // Stops at the first image that fails; those after it are not loaded.
    return loadStepImage(p.szButtonPrev, a.previous) && loadStepImage(p.szButtonNext, a.next) &&
           loadStepImage(p.szButtonMenu, a.menu);
}

void ExitDvdButton() {
    auto& a = art();
    a.previous.reset();
    a.next.reset();
    a.menu.reset();
}

// The pointer is valid until the next InitDvdButton or ExitDvdButton, which reset the optional
// behind it.
const QImage* g_lpBmpPrevious() {
    return art().previous ? &*art().previous : nullptr;
}
const QImage* g_lpBmpNext() {
    return art().next ? &*art().next : nullptr;
}
const QImage* g_lpBmpMenu() {
    return art().menu ? &*art().menu : nullptr;
}

bool DrawDvdButtonBadge(float X, float Y, float Width, float Height, int32_t thickness) {
    QPainter* graphics = NormalBmp().GetGraphics();
    if (!graphics) {
        RX_FAILED("lpGraphics->GetLastStatus()");
        return false;
    }
    // Crisp one-pixel rings, the first around the area and any further ones outside it: the
    // canvas painter smooths everything else.
    graphics->save();
    // Changed between save and restore, so later drawing on the shared canvas keeps its own pen,
    // brush and smoothing.
    graphics->setRenderHint(QPainter::Antialiasing, false);
    graphics->setPen(QPen(QColor::fromRgba(0xFF0050EAu), 1));
    graphics->setBrush(Qt::NoBrush);
    // Each ring starts one pixel further out and is two wider. For X = 100 and Width = 24, the
    // first has its left side at 99 and width 26, the second 98 and 28.
    for (int32_t ring = 0; ring < std::max(thickness, 1); ++ring)
        graphics->drawRect(QRectF(X - 1 - ring, Y - 1 - ring, Width + 2 + 2 * ring, Height + 2 + 2 * ring));
    graphics->restore();
    return true;
}

bool OverlaysReady() {
    const auto& p = g_para();
    const size_t pixels = size_t(p.nWidthMpeg) * size_t(p.nHeightMpeg);
    // The test for zero matters before a frame size is set: two empty overlays would otherwise
    // match a size of 0.
    return pixels != 0 && HighlightImage().size() == pixels && SelectImage().size() == pixels;
}

bool EncodeStillClip(const JobSettings& job, const std::filesystem::path& video, const std::u16string& audio,
                     RText& name) {
    const auto muxed = clipStageName(video, ClipStage::Muxed);
    if (!muxed)
        return false;
    // Tracked before anything is written, so files left by a failed encode or multiplex are known
    // as well.
    workFiles().trackFile(video);
    workFiles().trackFile(*muxed);
    workFiles().trackFile(*clipStageName(video, ClipStage::SubPicture));
    // Until multiplexing succeeds, `name` holds the video file, so after a failure it doesn't name
    // a finished clip.
    copyText(name, video.string());
    {
        EncoderPtr encoder = qvx_BeginWrite(job, video, DEF_MIN_FRAME);
        bool written = bool(encoder);
        // One still: the writer is told the later frames are the same picture.
        for (int i = 0; written && i < DEF_MIN_FRAME; ++i)
            written = i == 0 ? qvx_AddBitmap(encoder.get(), EncoderBmpEx().Bits())
                             : qvx_AddSameBitmap(encoder.get());
        // The encoder has to be ended before MplexMpeg reads the file it wrote.
        if (!written || !qvx_EndWrite(std::move(encoder))) {
            RX_FAILED("lpEncoder = qvx_BeginWrite(szMxvFile, DEF_MIN_FRAME)");
            return false;
        }
    }
    const std::u16string video16 = toUtf16(video.string()), muxed16 = toUtf16(muxed->string());
    if (!MplexMpeg(video16.c_str(), audio.c_str(), muxed16.c_str(), 0)) {
        RX_FAILED("MplexMpeg(szMxvFile, lpMp2File, szMxvFile, 0)");
        return false;
    }
    copyText(name, muxed->string());
    return true;
}

bool DrawDvdButtonMask(float X, float Y, float Width, float Height, int32_t edgeRows) {
    const auto& p = g_para();
    if (!OverlaysReady())
        return false;
    auto& highlight = HighlightImage();
    auto& select = SelectImage();
    // Grows the area slightly and cuts to whole pixels. A 24 x 24 button at 100, 50 gives x = 99,
    // y = 49, w = 25, h = 25, which paintMask fills as columns 99 to 124 and rows 49 to 75.
    const int x = int(X - 0.5f), y = int(Y - 0.5f), w = int(Width + 1.5f), h = int(Height + 1.5f);
    paintMask(highlight, p.nWidthMpeg, p.nHeightMpeg, x, y, w, h, kHighlightMask, edgeRows);
    paintMask(select, p.nWidthMpeg, p.nHeightMpeg, x, y, w, h, kSelectMask, edgeRows);
    return true;
}

bool DrawNavButtons(const TSlide* lpSlide, const TButton* lpBtnPrevStep, const TButton* lpBtnNextStep,
                    bool bPrevious, bool bNext, bool bRedrawSpu) {
    // Cleared once, before the first button, because the masks of all buttons collect in the same
    // overlays. Without bRedrawSpu the overlays stay as they are.
    if (bRedrawSpu)
        clearOverlays();
    if (bPrevious &&
        !drawStepButton(g_lpBmpPrevious(), lpBtnPrevStep, bRedrawSpu,
                        "NormalBmp.GetGraphics()->DrawImage(g_lpBmpPrevious, g_lpBtnPrevStep->rcNormal)",
                        "DrawDvdButtonBadge(g_lpBtnPrevStep->rcNormal)",
                        "DrawDvdButtonMask(g_lpBtnPrevStep->rcMask)"))
        return false;
    if (bNext && !drawStepButton(g_lpBmpNext(), lpBtnNextStep, bRedrawSpu,
                                 "NormalBmp.GetGraphics()->DrawImage(g_lpBmpNext, g_lpBtnNextStep->rcNormal)",
                                 "DrawDvdButtonBadge(g_lpBtnNextStep->rcNormal)",
                                 "DrawDvdButtonMask(g_lpBtnNextStep->rcMask)"))
        return false;
    // The slide's own buttons get no artwork here, only an outline and a mask. A null slide or
    // list simply has none. g_ButtonRects() is left to the caller.
    const TButtonList* buttons = lpSlide ? lpSlide->lpButtonList : nullptr;
    for (int32_t i = 0; buttons && i < buttons->nCount; ++i) {
        const TButton* button = listGet(*buttons, i);
        const RectF& r = button->rcNormal;
        if (!DrawDvdButtonBadge(r.X, r.Y, r.Width, r.Height)) {
            RX_FAILED("DrawDvdButtonBadge(lpSlide->Buttons(i)->rcNormal)");
            return false;
        }
        if (bRedrawSpu && !DrawDvdButtonMask(button->rcMask)) {
            RX_FAILED("DrawDvdButtonMask(lpSlide->Buttons(i)->rcMask)");
            return false;
        }
    }
    return true;
}

bool CreateMainMenuMxv(const JobSettings& job, TDvdMenu& DvdMenu, RText& szMxvFile) {
    char name[32];
    // Two digits: after menu99 the count goes on with menu00.
    std::snprintf(name, sizeof name, "menu%02d.m0v", art().menuCounter++ % 100);
    const auto video = job.workFolder / name;

    clearOverlays();
    // A menu picture that cannot be read leaves a black menu, never the previous clip's picture.
    CBitMapEx& frame = EncoderBmpEx();
    frame.Fill(0xFF000000u);
    if (isSet(DvdMenu.szMenuBmp)) {
        QImageReader reader(QString::fromStdU16String(std::u16string(textOf(DvdMenu.szMenuBmp))));
        const QImage picture = reader.read();
        if (picture.isNull())
            RX_LOG("Faild to load menu picture %s: %s", toUtf8(textOf(DvdMenu.szMenuBmp)).c_str(),
                   reader.errorString().toUtf8().constData());
        else if (QPainter* graphics = frame.GetGraphics())
            graphics->drawImage(QRectF(0, 0, job.frameWidth, job.frameHeight), picture);
    }

    // A menu without music is multiplexed with the shared silence, so the clip has an audio input
    // either way.
    const std::u16string audio = isSet(DvdMenu.szAudioTempFile)
                                     ? std::u16string(textOf(DvdMenu.szAudioTempFile))
                                     : SharedSilenceText();
    if (!EncodeStillClip(job, video, audio, szMxvFile))
        return false;

    auto& buttons = g_ButtonRects();
    buttons.clear();
    // Limits the index to Buttons[0] to Buttons[7]; a negative count gives a menu without buttons.
    const int32_t count = std::clamp(DvdMenu.nButtons, 0, 8);
    for (int32_t i = 0; i < count; ++i) {
        RectF& r = DvdMenu.Buttons[i];
        // The record itself changes, so passing the same record again would convert its rectangles
        // a second time.
        r = toFrameSpace(r);
        if (!DrawDvdButtonMask(r, MENU_MASK_EDGE_ROWS)) {
            RX_FAILED(
                "DrawDvdButtonMask(DvdMenu.Buttons[i].X, DvdMenu.Buttons[i].Y, DvdMenu.Buttons[i].Width, "
                "DvdMenu.Buttons[i].Height)");
            return false;
        }
        buttons.append(r);
    }
    // Reads the clip name set by EncodeStillClip, so it must follow the encode, the masks and the
    // filled list. The list is emptied whatever the result, so the next clip doesn't inherit these
    // buttons.
    const bool ok = SpuMux(job, szMxvFile, 0);
    buttons.clear();
    if (!ok) {
        RX_FAILED("SpuMux(szMxvFile, 0)");
        return false;
    }
    return true;
}

} // namespace rendorix
