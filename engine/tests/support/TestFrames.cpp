/*
 * Paints one of three synthetic scenes through the frame's own painter. drawScene picks the scene
 * and brackets it with save and restore, so pens, brushes and fonts set for one picture do not
 * leak into the next. The moving scenes derive their shift from the index alone, so frames can be
 * drawn singly and in any order.
 */
#include "support/TestFrames.h"

#include <QFont>
#include <QLinearGradient>

namespace rendorix::test {

namespace {

void drawStill(QPainter& p, int w, int h) {
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor(20, 40, 110));
    sky.setColorAt(1, QColor(90, 140, 210));
    p.fillRect(0, 0, w, h, sky);
    p.fillRect(40, h / 4, w - 80, h / 2, QColor(250, 250, 245));
    p.setPen(QColor(30, 30, 30));
    QFont title("DejaVu Sans");
    title.setPixelSize(36);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRect(40, h / 4 + 10, w - 80, 50), Qt::AlignCenter, "Quarterly results");
    QFont body("DejaVu Sans");
    body.setPixelSize(20);
    p.setFont(body);
    for (int i = 0; i < 4; ++i)
        p.drawText(70, h / 4 + 100 + i * 30, QString("- point number %1 of the slide").arg(i + 1));
    p.setBrush(QColor(200, 60, 50));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(w - 140, h / 2 + 40), 50, 50);
}

void drawBars(QPainter& p, int w, int h, int index) {
    static const QColor colours[] = {Qt::white,   Qt::yellow, Qt::cyan, Qt::green,
                                     Qt::magenta, Qt::red,    Qt::blue};
    // The bars move 6 pixels a frame and wrap at the width: at w = 720 a bar is 102 wide and frame
    // 121 is shifted by 726 % 720 = 6. w must be at least 7, or bar becomes 0.
    const int bar = w / 7, shift = (index * 6) % w;
    // Starting one width to the left keeps the left edge covered at the largest shift, w - 1.
    for (int x = -w; x < w; x += bar)
        p.fillRect(x + shift, 0, bar, h, colours[((x + w) / bar) % 7]);
    p.fillRect(0, h - 60, w, 60, QColor(16, 16, 16));
    p.setPen(Qt::white);
    QFont font("DejaVu Sans");
    font.setPixelSize(32);
    p.setFont(font);
    p.drawText(QRect(0, h - 60, w, 60), Qt::AlignCenter, QString("frame %1").arg(index));
}

void drawText(QPainter& p, int w, int h, int index) {
    p.fillRect(0, 0, w, h, QColor(255, 255, 250));
    p.setPen(QColor(10, 10, 60));
    QFont font("DejaVu Sans");
    font.setPixelSize(22);
    p.setFont(font);
    const int line = 30, offset = (index * 3) % line;
    for (int y = -line, n = index * 3 / line; y < h + line; y += line, ++n)
        p.drawText(30, y - offset + line,
                   QString("Line %1: the quick brown fox jumps over the lazy dog").arg(n));
}

} // namespace

// Every scene first covers the whole picture with opaque colour.
void drawScene(CBitMapEx& frame, Scene scene, int index) {
    QPainter& p = *frame.GetGraphics();
    p.save();
    const int w = frame.Width(), h = frame.Height();
    switch (scene) {
    case Scene::Still:
        drawStill(p, w, h);
        break;
    case Scene::Bars:
        drawBars(p, w, h, index);
        break;
    case Scene::Text:
        drawText(p, w, h, index);
        break;
    }
    p.restore();
}

} // namespace rendorix::test
