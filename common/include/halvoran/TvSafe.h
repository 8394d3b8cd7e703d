// What a television shows of a menu page.
//
// Sets overscan: the outer edge of the picture is commonly cut, so text belongs inside the
// title-safe area (the inner 80 %) and buttons and pictures inside the action-safe area (the
// inner 90 %). Both are shares of the picture a set shows: a 720-pixel line carries 704 pixels
// of 4:3 or 16:9 picture and 8 pixels of blanking on each side. A 16:9 frame is squeezed
// horizontally and stretched back by the set, and every page is scaled linearly into the frame,
// so the same shares hold on a layout canvas (720 x 540 or 720 x 405) and on the frame alike.
#pragma once

#include <QRectF>

#include <cmath>

namespace halvoran::tv {

struct SafeAreas {
    QRectF title;  // text
    QRectF action; // buttons and pictures
};

// The safe areas of a page `width` x `height` pixels that fills the frame.
inline SafeAreas safeAreas(double width, double height) {
    const double picture = width * 704.0 / 720.0, blanking = (width - picture) / 2.0;
    auto inner = [&](double share) {
        return QRectF(blanking + picture * (1.0 - share) / 2.0, height * (1.0 - share) / 2.0, picture * share,
                      height * share);
    };
    return {inner(0.8), inner(0.9)};
}

// Text height readable from a sofa: a 24-point line (32 pixels at 96 dots per inch) on a
// 576-line picture, as the same share of a page `height` pixels high.
inline int readableTextPixels(double height) {
    return int(std::ceil(height * 32.0 / 576.0));
}

// A horizontal rule on a page `height` pixels high that the frame of `frameLines` lines shows
// on two lines at least: a rule on one line lies in one field only and flickers on an
// interlaced set.
inline int interlaceSafeLineWidth(double height, double frameLines) {
    return int(std::ceil(2.0 * height / frameLines - 1e-9));
}

} // namespace halvoran::tv
