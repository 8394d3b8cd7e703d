/*
 * Keeps one pixel buffer that a QImage wraps and a QPainter draws on, so drawing and direct word
 * access reach the same memory. Instance builds the three in that order and Release takes them
 * down in reverse; a failed Instance leaves the surface empty.
 */
#include "encode/GdiPlusFunctions.h"

#include "base/EngineLog.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace rendorix {

CBitMapEx::~CBitMapEx() {
    Release();
}

bool CBitMapEx::Instance(int32_t width, int32_t height) {
    Release();
    if (width <= 0 || height <= 0) {
        RX_LOG("Faild to Instance[CBitMapEx][CreateDDSurface].");
        return false;
    }
    try {
        // make_unique zeroes the words, which gives the transparent black start.
        m_pixels = std::make_unique<uint32_t[]>(size_t(width) * size_t(height));
    } catch (const std::bad_alloc&) {
        m_pixels.reset();
    }
    // This QImage constructor borrows the memory without owning it, so the buffer must outlive the
    // image.
    if (m_pixels)
        m_image = QImage(reinterpret_cast<uchar*>(m_pixels.get()), width, height, qsizetype(width) * 4,
                         QImage::Format_ARGB32);
    if (m_image.isNull()) {
        m_pixels.reset();
        RX_LOG("Faild to Instance[CBitMapEx][CreateDDSurface].");
        return false;
    }
    m_painter = std::make_unique<QPainter>();
    if (!m_painter->begin(&m_image)) {
        m_painter.reset();
        m_image = QImage();
        m_pixels.reset();
        RX_LOG("Faild to new Graphics [CBitMapEx][GetDC].");
        return false;
    }
    m_painter->setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing |
                              QPainter::TextAntialiasing);
    m_width = width;
    m_height = height;
    m_instanced = true;
    return true;
}

void CBitMapEx::Release() {
    // The painter must end before its image goes, and the image before the buffer it points into.
    if (m_painter)
        m_painter->end();
    m_painter.reset();
    m_image = QImage();
    m_pixels.reset();
    m_width = m_height = 0;
    m_instanced = false;
}

// Overwrites the words directly, alpha included, with no blending.
void CBitMapEx::Fill(uint32_t argb) {
    if (m_instanced)
        std::fill_n(Bits(), size_t(m_width) * size_t(m_height), argb);
}

void CBitMapEx::CopyFrom(const uint32_t* pixels, int32_t width, int32_t height, int32_t stride, int32_t x,
                         int32_t y) {
    if (!m_instanced || !pixels)
        return;
    // A 100-wide source at x = -10 on a 50-wide picture gives left 0 and right 50: each row copies
    // 50 words, starting at source column 10.
    const int32_t left = std::max(x, 0), top = std::max(y, 0);
    const int32_t right = std::min(x + width, m_width), bottom = std::min(y + height, m_height);
    if (left >= right || top >= bottom)
        return;
    uint32_t* bits = Bits();
    for (int32_t row = top; row < bottom; ++row)
        std::memcpy(bits + size_t(row) * size_t(m_width) + size_t(left),
                    pixels + size_t(row - y) * size_t(stride) + size_t(left - x), size_t(right - left) * 4);
}

} // namespace rendorix
