// What a television shows of a menu page, and text that stays readable on it.
//
// Sets overscan: the outer edge of the picture is commonly cut, so text belongs inside the
// title-safe area (the inner 80 %) and buttons and pictures inside the action-safe area (the
// inner 90 %). Both are shares of the picture a set shows: a 720-pixel line carries 704 pixels
// of 4:3 or 16:9 picture and 8 pixels of blanking on each side. A 16:9 frame is squeezed
// horizontally and stretched back by the set, and every page is scaled linearly into the frame,
// so the same shares hold on a layout canvas (720 x 540 or 720 x 405) and on the frame alike.
#pragma once

#include <QChar>
#include <QFontMetricsF>
#include <QRectF>
#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>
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

namespace detail {

inline bool endsRightToLeft(const QString& text) {
    for (qsizetype i = text.size(); i > 0; --i) {
        switch (text.at(i - 1).direction()) {
        case QChar::DirR:
        case QChar::DirAL:
            return true;
        case QChar::DirL:
            return false;
        default:
            break;
        }
    }
    return false;
}

} // namespace detail

// `text` fitted into `width`: unchanged when it fits, else cut and ended with an ellipsis. The
// cut lies where a line may break (after a space, between Chinese or Japanese characters) when
// that keeps at least half the room; otherwise between two letters, never inside one (a letter
// with its marks, or a character of two UTF-16 units, stays whole). After right-to-left text
// the ellipsis goes to the left end of the cut run, where that text is cut.
inline QString elideAtWord(const QString& text, const QFontMetricsF& metrics, qreal width) {
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    const QString ellipsis(QChar(0x2026));
    const qreal room = width - metrics.horizontalAdvance(ellipsis);

    QTextBoundaryFinder letters(QTextBoundaryFinder::Grapheme, text);
    qsizetype fits = 0;
    for (qsizetype at = letters.toNextBoundary(); at > 0; at = letters.toNextBoundary()) {
        if (metrics.horizontalAdvance(text.left(at)) > room)
            break;
        fits = at;
    }

    qsizetype word = fits < text.size() && text.at(fits).isSpace() ? fits : 0;
    if (word == 0) {
        QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
        lines.setPosition(fits);
        word = lines.isAtBoundary() ? fits : std::max<qsizetype>(lines.toPreviousBoundary(), 0);
    }
    const QString atWord = text.left(word).trimmed();
    const qsizetype cut =
        !atWord.isEmpty() && metrics.horizontalAdvance(atWord) >= room / 2.0 ? atWord.size() : fits;

    auto ended = [&](qsizetype length) {
        QString kept = text.left(length);
        while (!kept.isEmpty() && kept.back().isSpace())
            kept.chop(1);
        const bool rtl = detail::endsRightToLeft(kept);
        return kept + ellipsis + (rtl ? QString(QChar(0x200F)) : QString());
    };
    // Shaping may make the shortened text a little wider than its parts measured; step back.
    QString result = ended(cut);
    letters.setPosition(cut);
    for (qsizetype at = cut; metrics.horizontalAdvance(result) > width && at > 0;) {
        at = std::max<qsizetype>(letters.toPreviousBoundary(), 0);
        result = ended(at);
    }
    return result;
}

} // namespace halvoran::tv
