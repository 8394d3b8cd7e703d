// What the slide viewer tells the window it lives in: an event sent (synchronously) to the
// viewer's parent widget, standing in for a message sent to the parent window. The event's type
// is QEvent::User + the message number, so a host tells them apart with viewerMessage().
#pragma once

#include <QEvent>
#include <QPoint>

#include <cstdint>

namespace rendorix {

enum ViewerMessage : uint32_t {
    CM_VIEWER_RCLICK = 1027, // wParam: the ViewerClick record, valid during the send
    CM_VIEWER_DBLCLK = 1028, // wParam: the item; (0, -1) for Enter
    CM_VIEWER_NOTHUMB = 1095 // wParam: the item; lParam: 2 unreadable picture, 3 no picture file
};

// The right click's item, place in the list and keys held (bit 0 Alt, bit 1 Ctrl, bit 2 Shift).
struct ViewerClick {
    int32_t item;
    QPoint point;
    uint32_t keyFlags;
};

class ViewerEvent : public QEvent {
public:
    ViewerEvent(uint32_t message, intptr_t wParam, intptr_t lParam)
        : QEvent(Type(QEvent::User + int(message))), message(message), wParam(wParam), lParam(lParam) {}
    const uint32_t message;
    const intptr_t wParam;
    const intptr_t lParam;
};

// The viewer message an event carries, or 0 for any other event.
inline uint32_t viewerMessage(const QEvent* event) {
    const int t = int(event->type()) - int(QEvent::User);
    return (t == CM_VIEWER_RCLICK || t == CM_VIEWER_DBLCLK || t == CM_VIEWER_NOTHUMB) ? uint32_t(t) : 0;
}

} // namespace rendorix
