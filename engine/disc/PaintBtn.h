// DVD buttons: the step-button artwork and its badge on the layout canvas, the masks in the
// highlight and select overlays, and the menu clip made from a menu record.
//
// Every clip with buttons goes the same way: draw the artwork (canvas) and the masks
// (overlays), fill g_ButtonRects() in DVD button order, encode and multiplex the clip, then
// SpuMux() (SpuMux.h) turns the ".m1v" into the ".m2v" with the button sub-picture.
#pragma once

#include "base/JobSettings.h"
#include "rendorix/Records.h"

#include <QImage>

#include <cstdint>
#include <filesystem>

namespace rendorix {

// Size of a step button in layout pixels.
constexpr int32_t DVD_BTN_WIDTH = 24;
constexpr int32_t DVD_BTN_HEIGHT = 24;
// The same button in frame space: the height follows the vertical scale.
float g_dvd_btn_width();
float g_dvd_btn_height();

// The picture file drawn into a 24 x 24 button: the colour of its bottom-left pixel becomes
// fully transparent, every other pixel gets alpha 192. A null image when the file cannot be read.
QImage LoadBmpForButton(const std::filesystem::path& file);

// Preparation: loads the previous, next and menu step images named by the parameters (each
// only when named). Fails, logged, when a named image cannot be read.
bool InitDvdButton();
// Teardown: releases the images.
void ExitDvdButton();
// The loaded step images; null when the parameters name none.
const QImage* g_lpBmpPrevious();
const QImage* g_lpBmpNext();
const QImage* g_lpBmpMenu();

// Both overlays are allocated at the frame size.
bool OverlaysReady();

// A menu clip of DEF_MIN_FRAME copies of the encoder frame: writes `video` (".m0v"), multiplexes
// it with `audio` into the ".m1v" and sets `name` to that. All stage names are tracked as
// working files.
constexpr int32_t DEF_MIN_FRAME = 16;
bool EncodeStillClip(const JobSettings& job, const std::filesystem::path& video, const std::u16string& audio,
                     RText& name);

// The thin outline around a clickable area, on the layout canvas (layout space); menu pages
// ask for `thickness` rings so that an interlaced set shows the outline on both fields.
bool DrawDvdButtonBadge(float X, float Y, float Width, float Height, int32_t thickness = 1);
// The button mask in both overlays (frame space); pixels outside the frame are dropped. Its
// top and bottom edges are `edgeRows` lines high.
bool DrawDvdButtonMask(float X, float Y, float Width, float Height, int32_t edgeRows = 1);
inline bool DrawDvdButtonMask(const RectF& r, int32_t edgeRows = 1) {
    return DrawDvdButtonMask(r.X, r.Y, r.Width, r.Height, edgeRows);
}
// A menu page stays on screen with one button always highlighted: the edges of its masks are
// two lines high, since a line in one field of an interlaced set flickers.
constexpr int32_t MENU_MASK_EDGE_ROWS = 2;

// A build's last picture: the step buttons (artwork, badge and, with bRedrawSpu, their masks
// after clearing both overlays) and the badges and masks of the slide's own buttons. The step
// buttons are the manual-play encoder's; each is only needed when its flag is set.
bool DrawNavButtons(const TSlide* lpSlide, const TButton* lpBtnPrevStep, const TButton* lpBtnNextStep,
                    bool bPrevious, bool bNext, bool bRedrawSpu);

// A 16-frame menu clip from the menu's background picture and music, with one DVD button per
// menu rectangle. The menu's rectangles are converted to frame space in place. On success
// szMxvFile names the clip: "menuNN.m2v", or "menuNN.m1v" for a menu without buttons.
bool CreateMainMenuMxv(const JobSettings& job, TDvdMenu& DvdMenu, RText& szMxvFile);

} // namespace rendorix
