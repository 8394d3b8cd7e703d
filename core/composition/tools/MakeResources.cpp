// Draws the pictures the product ships: menu backgrounds, menu-button and chapter-button
// templates, the navigation buttons, the capture wait screen and the layout demo slide.
// Usage: make-resources <resources folder>
#include <QDir>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// The page size that ribbon and vignette assume; a painter on a canvas of another size cannot use
// those two.
constexpr int kWidth = 720;
constexpr int kHeight = 540;
constexpr QRgb kMagenta = 0xFFFF00FF;
constexpr QRgb kBlack = 0xFF000000;

// A new QImage holds undefined pixels, so the fill is what makes every undrawn pixel count as
// uncovered when keyed() tests its alpha.
QImage transparentCanvas(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

// Colour-keyed pictures cannot hold soft edges: a half-covered pixel would show as a fringe of
// the key colour. Each pixel is either fully the drawing or fully the key, and no drawn pixel
// may be the key colour by accident.
QImage keyed(const QImage& drawing, QRgb key) {
    QImage out(drawing.size(), QImage::Format_RGB32);
    for (int y = 0; y < drawing.height(); ++y)
        for (int x = 0; x < drawing.width(); ++x) {
            // On a Format_ARGB32 canvas the colour is not multiplied by its alpha, so an edge
            // pixel that is kept retains its full brightness once the alpha is dropped.
            const QColor c = QColor::fromRgba(drawing.pixel(x, y));
            // Half coverage is the limit: alpha 127 becomes the key, alpha 128 becomes an opaque
            // pixel.
            QRgb rgb = c.alpha() < 128 ? key : (c.rgb() | 0xFF000000);
            // Flipping the lowest bit of each channel moves a clash by one step, too little to
            // see: magenta FF00FF becomes FE01FE, black 000000 becomes 010101.
            if (c.alpha() >= 128 && (rgb & 0xFFFFFF) == (key & 0xFFFFFF))
                rgb ^= 0x010101;
            out.setPixel(x, y, rgb);
        }
    return out;
}

// The format is passed on explicitly, since Qt would otherwise take it from the extension, and
// ".Hig" and ".Sel" name no image format. A quality of -1 means Qt's default.
bool save(const QImage& image, const QString& file, const char* format = "BMP", int quality = -1) {
    if (image.save(file, format, quality))
        return true;
    std::fprintf(stderr, "make-resources: cannot write %s\n", qPrintable(file));
    return false;
}

QPainter& smooth(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::TextAntialiasing);
    return p;
}

// The gradient's end points come from r itself, so the colours span exactly that rectangle.
// fillRect uses neither pen nor brush, so the painter's current ones survive.
void verticalGradient(QPainter& p, QRectF r, QColor top, QColor bottom) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(r, g);
}

// The colour falls to alpha 0 exactly at the radius, so the ellipse shows no rim. The painter is
// left without a pen and with the glow as its brush; whoever draws next must set their own.
void glow(QPainter& p, QPointF centre, qreal radius, QColor colour) {
    QRadialGradient g(centre, radius);
    g.setColorAt(0, colour);
    QColor edge = colour;
    edge.setAlpha(0);
    g.setColorAt(1, edge);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(centre, radius, radius);
}

// A soft band that follows a sine across the page, for aurora and sea swells.
void ribbon(QPainter& p, qreal baseY, qreal amplitude, qreal wavelength, qreal phase, qreal thickness,
            QColor colour) {
    QPainterPath path;
    // 72 steps over 720 pixels put a point every 10 pixels. Both loops run to i == steps
    // inclusive, so the band reaches the right edge of the page.
    const int steps = 72;
    for (int i = 0; i <= steps; ++i) {
        const qreal x = kWidth * i / qreal(steps);
        const qreal y = baseY + amplitude * std::sin(2 * M_PI * x / wavelength + phase);
        i == 0 ? path.moveTo(x, y) : path.lineTo(x, y);
    }
    // The lower edge is walked from right to left, so that the outline goes round the band instead
    // of crossing itself. Its smaller swing and shifted phase make the thickness vary along the
    // page.
    for (int i = steps; i >= 0; --i) {
        const qreal x = kWidth * i / qreal(steps);
        const qreal y =
            baseY + thickness + amplitude * 0.8 * std::sin(2 * M_PI * x / wavelength + phase + 0.6);
        path.lineTo(x, y);
    }
    path.closeSubpath();
    // The gradient covers the highest and lowest points the outline can reach, so the band fades
    // out before its edges. With baseY 150, amplitude 40 and thickness 90 it runs from y 110 to
    // 280 and is strongest at 186.5.
    QLinearGradient g(0, baseY - amplitude, 0, baseY + thickness + amplitude);
    QColor clear = colour;
    clear.setAlpha(0);
    g.setColorAt(0, clear);
    g.setColorAt(0.45, colour);
    g.setColorAt(1, clear);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(path);
}

// Clear up to 0.55 of the 540 pixel radius, about 297 pixels from the centre. The corners lie 450
// pixels out and so get about 63 % of alpha: 150 gives roughly 94 there.
void vignette(QPainter& p, int alpha) {
    QRadialGradient g(QPointF(kWidth / 2.0, kHeight / 2.0), kWidth * 0.75);
    g.setColorAt(0.55, QColor(0, 0, 0, 0));
    g.setColorAt(1, QColor(0, 0, 0, alpha));
    p.fillRect(QRect(0, 0, kWidth, kHeight), g);
}

using Painter = std::function<void(QPainter&)>;

// Runs paint on a black page and saves the result as a bitmap. The inner block ends the painter
// before the image is saved, so that all drawing is finished by then.
bool menuTemplate(const QDir& dir, const char* name, const Painter& paint) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter p(&image);
        smooth(p);
        paint(p);
    }
    return save(image, dir.filePath(QStringLiteral("%1.bmp").arg(QLatin1String(name))));
}

bool menuTemplates(const QDir& dir) {
    // &= does not short-circuit, so one failed picture still lets the rest be drawn, and the
    // failure is kept in the result.
    bool ok = true;
    ok &= menuTemplate(dir, "Aurora", [](QPainter& p) {
        verticalGradient(p, QRectF(0, 0, kWidth, kHeight), QColor(6, 22, 38), QColor(4, 44, 52));
        ribbon(p, 150, 40, 900, 0.3, 90, QColor(40, 200, 150, 120));
        ribbon(p, 110, 55, 650, 2.0, 70, QColor(70, 150, 220, 90));
        ribbon(p, 190, 30, 1100, 4.1, 60, QColor(150, 110, 220, 70));
        glow(p, QPointF(600, 120), 260, QColor(60, 220, 170, 40));
        // The vignette comes last so that it darkens the ribbons and the glow as well as the sky.
        vignette(p, 150);
    });
    ok &= menuTemplate(dir, "Graphite", [](QPainter& p) {
        verticalGradient(p, QRectF(0, 0, kWidth, kHeight), QColor(46, 48, 52), QColor(22, 23, 26));
        p.setPen(QColor(255, 255, 255, 7));
        // A faint line on every third row gives the flat gradient a fine horizontal grain.
        for (int y = 0; y < kHeight; y += 3)
            p.drawLine(0, y, kWidth, y);
        glow(p, QPointF(620, 60), 330, QColor(255, 255, 255, 22));
        // The accent strip starts fully transparent at the left edge and reaches its full strength
        // at 35 % of the width, x 252.
        QLinearGradient accent(0, 0, kWidth, 0);
        accent.setColorAt(0, QColor(232, 120, 40, 0));
        accent.setColorAt(0.35, QColor(232, 120, 40, 220));
        accent.setColorAt(1, QColor(232, 160, 60, 220));
        p.fillRect(QRectF(0, 500, kWidth, 4), accent);
        vignette(p, 110);
    });
    ok &= menuTemplate(dir, "Linen", [](QPainter& p) {
        verticalGradient(p, QRectF(0, 0, kWidth, kHeight), QColor(226, 220, 206), QColor(200, 190, 170));
        p.setPen(QColor(120, 100, 70, 10));
        // Nearly transparent lines on every second column and row; where they cross, the tint
        // doubles, which reads as a weave.
        for (int x = 0; x < kWidth; x += 2)
            p.drawLine(x, 0, x, kHeight);
        for (int y = 0; y < kHeight; y += 2)
            p.drawLine(0, y, kWidth, y);
        // A dark band behind the title, so that a light title reads on this light page too.
        verticalGradient(p, QRectF(0, 0, kWidth, 80), QColor(92, 64, 44), QColor(70, 46, 30));
        p.fillRect(QRectF(0, 80, kWidth, 3), QColor(176, 136, 80));
        p.setPen(QPen(QColor(150, 120, 80, 110), 1.5));
        p.setBrush(Qt::NoBrush);
        // The outer frame keeps 18.5 pixels to the left, right and bottom edges (18.5 + 683 =
        // 701.5) and starts below the title band. The second frame runs 6 pixels inside it on all
        // four sides.
        p.drawRect(QRectF(18.5, 100.5, kWidth - 37, kHeight - 119));
        p.setPen(QPen(QColor(150, 120, 80, 60), 1));
        p.drawRect(QRectF(24.5, 106.5, kWidth - 49, kHeight - 131));
        glow(p, QPointF(560, 400), 300, QColor(255, 250, 235, 90));
    });
    ok &= menuTemplate(dir, "Midnight", [](QPainter& p) {
        verticalGradient(p, QRectF(0, 0, kWidth, kHeight), QColor(14, 16, 48), QColor(34, 18, 64));
        glow(p, QPointF(560, 140), 300, QColor(90, 110, 230, 70));
        // Light falling in from the upper right.
        for (int i = 0; i < 4; ++i) {
            QPainterPath beam;
            // Each beam starts 70 pixels further right, is 38 pixels wide at the top and 90 at the
            // bottom, and leans left on its way down. Its alpha at the top drops from 34 to 19
            // over the four.
            const qreal x = 420 + i * 70;
            beam.moveTo(x, 0);
            beam.lineTo(x + 38, 0);
            beam.lineTo(x - 200, kHeight);
            beam.lineTo(x - 290, kHeight);
            beam.closeSubpath();
            QLinearGradient g(0, 0, 0, kHeight);
            g.setColorAt(0, QColor(180, 190, 255, 34 - i * 5));
            g.setColorAt(1, QColor(180, 190, 255, 0));
            p.fillPath(beam, g);
        }
        // A fixed seed makes the generator yield the same sequence on each run. The unsigned
        // arithmetic wraps by definition, and the shift discards the low bits, which repeat after
        // short periods in such a generator.
        quint32 seed = 7;
        auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
        for (int i = 0; i < 70; ++i) {
            // Keeps the stars in the right part of the sky: x from 380 to 679, y from 40 to 299.
            const qreal x = 380 + next() % 300, y = 40 + next() % 260;
            glow(p, QPointF(x, y), 1.5 + (next() % 20) / 10.0,
                 QColor(230, 235, 255, 120 + int(next() % 100)));
        }
        vignette(p, 140);
    });
    ok &= menuTemplate(dir, "Ocean", [](QPainter& p) {
        verticalGradient(p, QRectF(0, 0, kWidth, kHeight), QColor(12, 70, 120), QColor(4, 28, 60));
        glow(p, QPointF(520, 0), 360, QColor(140, 210, 255, 60));
        // Painted from back to front: each swell sits 32 pixels lower than the last, is flatter
        // and longer, and is more opaque (alpha 70, 85, 100, 115), so the nearer ones cover the
        // farther.
        for (int i = 0; i < 4; ++i)
            ribbon(p, 380 + i * 32, 14 - i * 2, 520 + i * 90, i * 1.3, 80,
                   QColor(30, 130 + i * 15, 190, 70 + i * 15));
        vignette(p, 120);
    });
    ok &= menuTemplate(dir, "Sunset", [](QPainter& p) {
        QLinearGradient sky(0, 0, 0, kHeight);
        sky.setColorAt(0, QColor(40, 18, 56));
        sky.setColorAt(0.55, QColor(128, 44, 72));
        sky.setColorAt(1, QColor(210, 110, 60));
        p.fillRect(QRect(0, 0, kWidth, kHeight), sky);
        // A wide halo and a small bright core share one centre. The hills must be drawn after
        // them, as they cover the lower part of both.
        glow(p, QPointF(560, 430), 240, QColor(255, 190, 110, 120));
        glow(p, QPointF(560, 430), 70, QColor(255, 220, 160, 120));
        p.setPen(Qt::NoPen);
        QPainterPath hills;
        hills.moveTo(0, kHeight);
        hills.lineTo(0, 470);
        hills.cubicTo(180, 430, 300, 500, 470, 468);
        hills.cubicTo(580, 448, 660, 470, kWidth, 455);
        hills.lineTo(kWidth, kHeight);
        hills.closeSubpath();
        // At alpha 230 the hills let a little of the glow behind them through.
        p.fillPath(hills, QColor(44, 16, 40, 230));
        vignette(p, 100);
    });
    return ok;
}

// The colours of a button's plain state and its corner radius. The body is 38 pixels high, so a
// radius of 19 gives fully round ends and 3 nearly square corners.
struct ButtonStyle {
    const char* name;
    QColor top, bottom, border;
    qreal radius;
};

// Colours and border width come from the arguments, so that one style can be drawn in several
// states; of s only the radius is used.
QImage menuButton(const ButtonStyle& s, QColor top, QColor bottom, QColor border, qreal borderWidth) {
    QImage image = transparentCanvas(300, 40);
    QPainter p(&image);
    smooth(p);
    const QRectF body = QRectF(0, 0, 300, 40).adjusted(1, 1, -1, -1);
    QLinearGradient g(body.topLeft(), body.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setPen(QPen(border, borderWidth));
    p.setBrush(g);
    // A pen straddles its outline, so the rectangle shrinks by half the border width. Borders of
    // 1.5 and 3 pixels then end at the same outer edge, and the button keeps its size in all
    // states.
    p.drawRoundedRect(body.adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2),
                      s.radius, s.radius);
    // A gloss on the upper half, kept clear of the label's first row of pixels.
    QLinearGradient gloss(0, 2, 0, 18);
    gloss.setColorAt(0, QColor(255, 255, 255, 90));
    gloss.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(gloss);
    // The gloss strip is 14 pixels high, so its corners take at most 7: a style radius of 19 is
    // cut to 7, while 3 stays 3.
    p.drawRoundedRect(QRectF(4, 3, 292, 14), std::min<qreal>(s.radius, 7), std::min<qreal>(s.radius, 7));
    return image;
}

// Writes three files per style that share a base name and differ only in extension. Black is the
// key here, so the area outside the rounded corners comes out black.
bool menuButtonTemplates(const QDir& dir) {
    const ButtonStyle styles[] = {
        {"Azure", QColor(224, 238, 252), QColor(168, 204, 240), QColor(70, 120, 190), 8},
        {"Champagne", QColor(250, 240, 214), QColor(222, 196, 140), QColor(150, 112, 50), 8},
        {"Mint", QColor(226, 246, 232), QColor(170, 222, 188), QColor(60, 140, 96), 19},
        {"Pearl", QColor(244, 244, 246), QColor(200, 202, 210), QColor(110, 114, 126), 19},
        {"Slate", QColor(234, 238, 244), QColor(190, 200, 216), QColor(60, 70, 90), 3},
    };
    const QColor highlight(255, 190, 40);
    bool ok = true;
    for (const ButtonStyle& s : styles) {
        const QString base = dir.filePath(QLatin1String(s.name));
        ok &= save(keyed(menuButton(s, s.top, s.bottom, s.border, 1.5), kBlack), base + ".bmp");
        // This state has a slightly lighter fill and a 3 pixel rim in the same highlight colour
        // for all styles.
        ok &= save(keyed(menuButton(s, s.top.lighter(104), s.bottom.lighter(112), highlight, 3), kBlack),
                   base + ".Hig", "BMP");
        // Swapping top and bottom turns the shading upside down, which makes the button look
        // pressed in.
        ok &= save(keyed(menuButton(s, s.bottom, s.top, s.border.darker(130), 2.5), kBlack), base + ".Sel",
                   "BMP");
    }
    return ok;
}

enum class Glyph { Previous, Next, Menu };

void drawGlyph(QPainter& p, QRectF box, Glyph glyph, QColor colour) {
    const QPointF c = box.center();
    // The glyph's measures are given for a box 24 units wide and scaled from there; the 23 pixel
    // boxes used below give about 0.96.
    const qreal s = box.width() / 24.0;
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    if (glyph == Glyph::Menu) {
        // Three bars, 4.5 units apart and centred on the box: i = -1 lies above the middle, 0 on
        // it and 1 below.
        for (int i = -1; i <= 1; ++i)
            p.drawRoundedRect(QRectF(c.x() - 6 * s, c.y() + i * 4.5 * s - 1.2 * s, 12 * s, 2.4 * s), 1, 1);
        return;
    }
    // The sign mirrors the triangle about the box's centre. For Next the base is at -3.5 and the
    // tip at +5.5; the uneven offsets keep the triangle's centre of gravity within half a unit of
    // the middle.
    const qreal dir = glyph == Glyph::Next ? 1 : -1;
    QPolygonF triangle;
    triangle << QPointF(c.x() - 3.5 * s * dir, c.y() - 6 * s) << QPointF(c.x() + 5.5 * s * dir, c.y())
             << QPointF(c.x() - 3.5 * s * dir, c.y() + 6 * s);
    p.drawPolygon(triangle);
}

struct ChapterStyle {
    const char* name;
    QColor body, rim, glyph;
    bool square;
};

void chapterButton(QPainter& p, QRectF box, const ChapterStyle& s, Glyph glyph) {
    // A body with alpha 0 means no button face at all, only the glyph on whatever lies beneath.
    if (s.body.alpha() != 0) {
        QLinearGradient g(box.topLeft(), box.bottomLeft());
        g.setColorAt(0, s.body.lighter(135));
        g.setColorAt(1, s.body.darker(115));
        p.setPen(QPen(s.rim, 1.4));
        p.setBrush(g);
        if (s.square)
            p.drawRoundedRect(box.adjusted(0.7, 0.7, -0.7, -0.7), 5, 5);
        else
            p.drawEllipse(box.adjusted(0.7, 0.7, -0.7, -0.7));
    }
    drawGlyph(p, box, glyph, s.glyph);
}

bool chapterButtonTemplates(const QDir& dir) {
    const ChapterStyle styles[] = {
        {"Azure Circle", QColor(40, 110, 200), QColor(220, 235, 255), QColor(250, 250, 250), false},
        {"Copper Circle", QColor(200, 110, 50), QColor(255, 225, 190), QColor(250, 250, 250), false},
        {"Emerald Square", QColor(30, 150, 90), QColor(210, 245, 225), QColor(250, 250, 250), true},
        {"Graphite Square", QColor(60, 64, 72), QColor(200, 204, 212), QColor(245, 245, 245), true},
        {"Silver Circle", QColor(205, 208, 214), QColor(90, 94, 104), QColor(40, 44, 54), false},
    };
    bool ok = true;
    for (const ChapterStyle& s : styles) {
        // "Previous" fills the square at (0, 0). "Next" sits half a pixel into the square at
        // (25, 0), so it looks the same whether it is cut at x 25 or at x 26.
        QImage image = transparentCanvas(50, 24);
        {
            QPainter p(&image);
            smooth(p);
            chapterButton(p, QRectF(0.5, 0.5, 23, 23), s, Glyph::Previous);
            chapterButton(p, QRectF(25.5, 0.5, 23, 23), s, Glyph::Next);
        }
        // Columns 24 and 49 are touched by neither button, so they come out as pure key colour.
        ok &= save(keyed(image, kMagenta), dir.filePath(QStringLiteral("%1.bmp").arg(QLatin1String(s.name))));
    }
    return ok;
}

// The navigation buttons of the menu pages: 0 next, 1 menu, 2 previous. Dark with a light rim, so
// they read on light and dark backgrounds alike; the bottom-left pixel is the key colour.
bool navigationButtons(const QDir& dir) {
    const ChapterStyle style{"", QColor(38, 46, 60), QColor(225, 230, 240), QColor(245, 245, 245), false};
    // The position in this array becomes the file name, so reordering it would put another picture
    // under the same number.
    const Glyph glyphs[] = {Glyph::Next, Glyph::Menu, Glyph::Previous};
    bool ok = true;
    for (int j = 0; j < 3; ++j) {
        QImage image = transparentCanvas(24, 24);
        {
            QPainter p(&image);
            smooth(p);
            // The round body leaves the canvas corners uncovered, which is what keeps the
            // bottom-left pixel the key colour.
            chapterButton(p, QRectF(0.5, 0.5, 23, 23), style, glyphs[j]);
        }
        ok &= save(keyed(image, kMagenta), dir.filePath(QStringLiteral("%1.bmp").arg(j)));
    }
    return ok;
}

// The point is the left end of the text's baseline, not its top-left corner, so the letters stand
// above it. The painter's font and pen stay changed afterwards.
void wordmark(QPainter& p, QPointF at, int pixelSize, QColor colour) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Light);
    font.setLetterSpacing(QFont::PercentageSpacing, 112);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(at, QStringLiteral("HALVORAN"));
}

// Shown stretched on the private display while a show is captured; a status text goes over it.
bool waitScreen(const QString& file) {
    // No fill is needed, as the gradient covers every pixel of this canvas. Its size differs from
    // the menu pages, so the coordinates are written out.
    QImage image(1280, 720, QImage::Format_RGB32);
    {
        QPainter p(&image);
        smooth(p);
        verticalGradient(p, QRectF(0, 0, 1280, 720), QColor(18, 26, 40), QColor(8, 12, 20));
        glow(p, QPointF(640, 340), 520, QColor(60, 110, 170, 70));
        p.setPen(QPen(QColor(120, 170, 230, 110), 2));
        p.drawLine(QPointF(440, 420), QPointF(840, 420));
        wordmark(p, QPointF(1060, 670), 22, QColor(200, 215, 235, 140));
    }
    return save(image, file, "JPG", 92);
}

// The sample slide the layout dialog places in its preview frame.
bool demoSlide(const QString& file) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    {
        QPainter p(&image);
        smooth(p);
        verticalGradient(p, QRectF(0, 0, kWidth, kHeight), QColor(250, 250, 252), QColor(228, 232, 240));
        p.fillRect(QRectF(0, 0, kWidth, 96), QColor(30, 70, 130));
        p.fillRect(QRectF(0, 96, kWidth, 6), QColor(240, 150, 40));
        QFont title(QStringLiteral("DejaVu Sans"));
        title.setPixelSize(40);
        title.setBold(true);
        p.setFont(title);
        p.setPen(QColor(250, 250, 250));
        p.drawText(QRectF(60, 0, 600, 96), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Quarterly Review"));
        QFont body(QStringLiteral("DejaVu Sans"));
        body.setPixelSize(24);
        p.setFont(body);
        const char* bullets[] = {"Sales up in every region", "Two new products launched",
                                 "Customer rating 4.6 of 5"};
        for (int i = 0; i < 3; ++i) {
            // Bullets sit at y 160, 220 and 280. drawText takes a baseline, so the text is set 9
            // pixels lower to bring its letters level with the dot.
            const qreal y = 160 + i * 60;
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(240, 150, 40));
            p.drawEllipse(QPointF(72, y), 7, 7);
            p.setPen(QColor(40, 44, 56));
            p.drawText(QPointF(95, y + 9), QLatin1String(bullets[i]));
        }
        const int bars[] = {90, 140, 120, 190};
        for (int i = 0; i < 4; ++i) {
            // Bars grow upwards from y 470 at 1.2 pixels per unit: 90 is 108 pixels high and
            // starts at y 362, 190 is 228 high and starts at 242.
            const QRectF bar(420 + i * 60, 470 - bars[i] * 1.2, 40, bars[i] * 1.2);
            QLinearGradient g(bar.topLeft(), bar.bottomLeft());
            g.setColorAt(0, QColor(70, 130, 210));
            g.setColorAt(1, QColor(30, 70, 130));
            p.fillRect(bar, g);
        }
        p.setPen(QPen(QColor(120, 126, 140), 2));
        // A 2 pixel pen centred on y 471 covers 470 to 472, so the axis touches the foot of the
        // bars without overlapping them.
        p.drawLine(QPointF(405, 471), QPointF(670, 471));
    }
    return save(image, file);
}

} // namespace

// Exits with 0 when all pictures were written, 1 when a folder or picture failed and 2 for wrong
// usage.
int main(int argc, char** argv) {
    // The platform has to be chosen before QGuiApplication is constructed. Offscreen lets the tool
    // run without a display; a value already set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Checked after the application exists, because QGuiApplication removes the options it
    // understands itself from argc and argv.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-resources <resources folder>\n");
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    // Saving an image does not create folders, so they must exist first; mkpath also succeeds for
    // one that is already there.
    for (const char* folder : {"MenuTemplate", "MenuButtonTemplate", "ButtonTemplate", "MenuButton"}) {
        if (!root.mkpath(QLatin1String(folder))) {
            std::fprintf(stderr, "make-resources: cannot create %s\n", folder);
            return 1;
        }
    }
    bool ok = menuTemplates(QDir(root.filePath("MenuTemplate")));
    ok &= menuButtonTemplates(QDir(root.filePath("MenuButtonTemplate")));
    ok &= chapterButtonTemplates(QDir(root.filePath("ButtonTemplate")));
    ok &= navigationButtons(QDir(root.filePath("MenuButton")));
    ok &= waitScreen(root.filePath("wait.jpg"));
    ok &= demoSlide(root.filePath("frameFront.bmp"));
    return ok ? 0 : 1;
}
