// The slide strip the wizard shows beside its preview: the slides of the current presentation as
// thumbnails with their titles, made lazily from the pictures the analysis exported (BmpFile),
// only near the visible part of the list and one per idle call, so a long deck stays smooth.
// Selecting a slide previews it, a title edited in place becomes the slide's title (which the
// list index pages show), and double clicks, right clicks and pictures that cannot be read are
// told to the parent widget as ViewerEvents. One viewer per process, on the host's thread.
#pragma once

#include "rendorix/Records.h"

#include <cstdint>

class QPainter;
class QWidget;

namespace rendorix {

// Shared drawing resources (the pending and no-picture cells) for the current aspect.
bool InitQvxSlideViewer();
void ExitSlideViewer();

// The viewer inside parent; returns the viewer and its ground widget through `ground`.
void* CreateSlideViewer(QWidget** ground, QWidget* parent, int32_t width, int32_t height, void* owner);
void DestroySlideViewer();
// Loads at most one thumbnail; true when there was nothing to do.
bool SlideViewerIdle();
void SlideViewerResize();
bool SlideViewerSetParent(QWidget* parent);
void SlideViewerEditTitle(int32_t item);

// The listing follows the current presentation.
void ReloadSlideViewer();
void ClearSlideViewer();
void SelectInSlideViewer(int32_t item);

// Picture helpers for the host. `painter` draws on the host's surface; mode 0 is fast, any other
// value smooth scaling.
bool DrawImageFile(QPainter* painter, const char16_t* path, int32_t x, int32_t y, int32_t width,
                   int32_t height, int32_t mode);
bool DrawImageFileFit(QPainter* painter, const char16_t* path, int32_t width, int32_t height);
// The picture's size and 1, or 0 for a file that is not a picture.
int32_t GetImageFileSize(const char16_t* path, int32_t* width, int32_t* height);

// Where a picture of iw x ih goes when fitted into w x h (x, y, width, height).
struct FitRect {
    int32_t x, y, width, height;
    bool operator==(const FitRect&) const = default;
};
FitRect fitPicture(int32_t iw, int32_t ih, int32_t w, int32_t h);

} // namespace rendorix
