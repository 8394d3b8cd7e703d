// The engine's drawing surface: a 32-bit picture with a painter on it. Pixels are 0xAARRGGBB
// words, rows from the top, no row padding, so the buffer goes to the encoder as it is.
#pragma once

#include <QImage>
#include <QPainter>

#include <cstdint>
#include <memory>

namespace rendorix {

class CBitMapEx {
public:
    CBitMapEx() = default;
    ~CBitMapEx();
    CBitMapEx(const CBitMapEx&) = delete;
    CBitMapEx& operator=(const CBitMapEx&) = delete;

    // Allocates the picture (transparent black) and its painter; smooth scaling and
    // anti-aliased text. Logs and fails when it cannot.
    bool Instance(int32_t width, int32_t height);
    void Release();

    // The picture's own buffer: the painter draws into it, and copies of Image() never move it.
    uint32_t* Bits() { return m_pixels.get(); }
    const uint32_t* Bits() const { return m_pixels.get(); }
    QPainter* GetGraphics() { return m_painter.get(); }
    const QImage& Image() const { return m_image; }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    bool Instanced() const { return m_instanced; }

    void Fill(uint32_t argb);
    // Copies `width` x `height` words (rows of `stride` words) to (x, y), clipped to the picture.
    void CopyFrom(const uint32_t* pixels, int32_t width, int32_t height, int32_t stride, int32_t x,
                  int32_t y);

private:
    std::unique_ptr<uint32_t[]> m_pixels;
    QImage m_image; // over m_pixels
    std::unique_ptr<QPainter> m_painter;
    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_instanced = false;
};

} // namespace rendorix
