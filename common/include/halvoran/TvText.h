// Text shortened to its place on a menu page the way a reader expects: at a word, never inside a
// letter, whatever the script.
#pragma once

#include <QChar>
#include <QFontMetricsF>
#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace halvoran::tv {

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
