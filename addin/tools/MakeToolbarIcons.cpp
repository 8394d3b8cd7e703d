// Draws the toolbar button's pictures (the product's icon, a disc under a slide with a play mark)
// at the office's two toolbar sizes. The office reads bitmaps for add-on buttons, not SVG.
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <utility>

namespace {

QImage draw(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The icon's drawing is laid out on a 128-unit square.
    p.scale(size / 128.0, size / 128.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x3a, 0x5f));
    p.drawRoundedRect(QRectF(4, 4, 120, 120), 18, 18);
    const QPointF centre(64, 68);
    const std::pair<double, QColor> rings[] = {{42.0, QColor(0xd8, 0xde, 0xe8)},
                                               {36.0, QColor(0xa9, 0xb8, 0xcc)},
                                               {11.0, QColor(0x1f, 0x3a, 0x5f)},
                                               {5.0, QColor(0xd8, 0xde, 0xe8)}};
    for (const auto& [radius, colour] : rings) {
        p.setBrush(colour);
        p.drawEllipse(centre, radius, radius);
    }
    p.setPen(QPen(QColor(0x3d, 0x6d, 0xa8), 3));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(18, 14, 56, 38), 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3d, 0x6d, 0xa8));
    p.drawRect(QRectF(25, 21, 30, 5));
    p.setBrush(QColor(0x8a, 0xa0, 0xbd));
    p.drawRect(QRectF(25, 31, 40, 3));
    p.drawRect(QRectF(25, 38, 34, 3));
    QPainterPath play;
    play.moveTo(84, 30);
    play.lineTo(104, 42);
    play.lineTo(84, 54);
    play.closeSubpath();
    p.fillPath(play, QColor(0xf2, 0xb1, 0x34));
    return image;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-toolbar-icons FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    for (int size : {16, 26}) {
        const QString file = folder + QStringLiteral("/halvoran-%1.png").arg(size);
        if (!draw(size).save(file, "PNG")) {
            std::fprintf(stderr, "make-toolbar-icons: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
