/*
 * Turns caption text into a DVD subtitle stream inside a clip that is already multiplexed.
 * AddCaptionStream converts cue frames to ticks and has DrawCaptionPicture render the text;
 * AddSubtitleStream saves the pictures as PNG files, lists them in a control tree for RunSpuMux
 * and moves the result over the clip. The new stream goes to a second file first, so a failure
 * before that last move leaves the clip untouched.
 */
#include "disc/CaptionStream.h"

#include "base/EngineLog.h"
#include "base/WorkFiles.h"
#include "base/XmlNode.h"
#include "disc/SpuMux.h"
#include "halvoran/TvSafe.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace rendorix {

namespace {

// Two opaque colours and the transparent ground are all a picture may hold, which is why
// antialiasing is off for font and painter: blended edges would add more colours than a
// sub-picture has.
constexpr QRgb kLetters = 0xFFFFFFFFu;
constexpr QRgb kOutline = 0xFF101010u;

} // namespace

QImage DrawCaptionPicture(std::u16string_view text, int32_t width, int32_t height, bool wide) {
    QImage picture(width, height, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    const QStringList lines =
        QString::fromUtf16(text.data(), qsizetype(text.size())).split(u'\n', Qt::SkipEmptyParts);
    if (lines.isEmpty() || width <= 0 || height <= 0)
        return picture;
    // Drawn in square pixels, then squeezed into the frame's: 704 of its 720 pixels carry the
    // picture's 4:3 or 16:9.
    const double squareWidth = height * (wide ? 16.0 / 9.0 : 4.0 / 3.0) * 720.0 / 704.0;
    // For 720 x 576 at 4:3 the square width is 785.45, so the squeeze is 0.9167. The safe area is
    // divided by it because the painter's scale multiplies it back.
    const double squeeze = width / squareWidth;
    const QRectF frameSafe = halvoran::tv::safeAreas(width, height).title;
    const QRectF safe(frameSafe.left() / squeeze, frameSafe.top(), frameSafe.width() / squeeze,
                      frameSafe.height());
    const double outline = halvoran::tv::interlaceSafeLineWidth(height, height);

    QFont font(QStringLiteral("Sans"));
    font.setPixelSize(halvoran::tv::readableTextPixels(height));
    font.setStyleStrategy(QFont::NoAntialias);
    double widest = 0;
    for (const QString& line : lines)
        widest = std::max(widest, QFontMetricsF(font).horizontalAdvance(line));
    const double room = safe.width() - 2 * outline;
    // Scales by the widest line, rounded down: 30 pixels with a line of 800 in a room of 600 gives
    // 22. The floor of 8 pixels wins over fitting.
    if (widest > room)
        font.setPixelSize(std::max(8, int(std::floor(font.pixelSize() * room / widest))));
    const QFontMetricsF metrics(font);

    std::vector<QPainterPath> paths;
    QRectF block;
    double baseline = 0;
    for (const QString& line : lines) {
        QPainterPath& path = paths.emplace_back();
        path.addText(0, 0, font, line);
        // Centres the drawn shape, not the advance width. The lift depends on the whole block, so
        // painting waits for a second loop.
        path.translate(safe.center().x() - path.boundingRect().center().x(), baseline);
        block |= path.boundingRect();
        baseline += metrics.lineSpacing();
    }
    // The outline and a line of room (a sub-picture starts and ends on even lines) inside the
    // area's bottom edge.
    const double lift = block.bottom() + outline + 1 - safe.bottom();
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    painter.scale(squeeze, 1.0);
    for (QPainterPath& path : paths) {
        path.translate(0, -lift);
        // The pen is twice the outline because its inner half is covered by the fill, which
        // therefore has to come second.
        painter.strokePath(
            path, QPen(QColor::fromRgba(kOutline), 2 * outline, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.fillPath(path, QColor::fromRgba(kLetters));
    }
    return picture;
}

bool AddSubtitleStream(const JobSettings& job, const std::filesystem::path& clip, int32_t stream,
                       const std::vector<TimedPicture>& pictures) {
    // Nothing to add counts as success, and the clip is not rewritten.
    if (pictures.empty())
        return true;
    std::filesystem::path output = clip;
    output += ".captions";
    TXmlNode tree(u"subpictures");
    tree.addAttribute(u"mode", u"dvd");
    tree.addAttribute(u"stream", unsigned(stream));
    TXmlNode& streamNode = tree.addChild(u"stream");
    streamNode.addAttribute(u"infile", toUtf16(clip.string()));
    streamNode.addAttribute(u"outfile", toUtf16(output.string()));
    std::vector<std::filesystem::path> files;
    for (size_t i = 0; i < pictures.size(); ++i) {
        const auto png = workFile(job.workFolder, "caption-" + std::to_string(i) + ".png");
        if (!pictures[i].picture.save(QString::fromStdString(png.string()), "PNG")) {
            RX_LOG("Faild to write the caption picture %s", png.c_str());
            return false;
        }
        files.push_back(png);
        TXmlNode& spu = streamNode.addChild(u"spu");
        spu.addAttribute(u"start", unsigned(pictures[i].start));
        if (pictures[i].end)
            spu.addAttribute(u"end", unsigned(*pictures[i].end));
        spu.addAttribute(u"image", toUtf16(png.string()));
    }
    // The pictures are needed only while RunSpuMux runs, so they are removed whether or not it
    // succeeded.
    const bool added = RunSpuMux(job, tree);
    std::error_code ec;
    for (const auto& file : files)
        std::filesystem::remove(file, ec);
    if (!added) {
        RX_FAILED("RunSpuMux(captions)");
        return false;
    }
    return moveIntoPlace(output, clip);
}

bool AddCaptionStream(const JobSettings& job, const std::filesystem::path& clip, int32_t stream,
                      const std::vector<captions::Cue>& cues, bool holdLast) {
    // There are 90 ticks in a millisecond: frame 25 at 40 ms is 90000. Each time is rounded from
    // its own frame number, so errors do not add up.
    const auto ticks = [&](int64_t frame) {
        return int64_t(std::llround(double(frame) * job.frameMs * 90.0));
    };
    std::vector<TimedPicture> pictures;
    for (size_t i = 0; i < cues.size(); ++i) {
        TimedPicture picture;
        picture.start = ticks(cues[i].start);
        // With `holdLast` the last picture gets no end, and AddSubtitleStream then leaves the
        // attribute out.
        if (!holdLast || i + 1 < cues.size())
            picture.end = ticks(cues[i].end);
        picture.picture = DrawCaptionPicture(cues[i].text, job.frameWidth, job.frameHeight,
                                             job.aspect == RENDORIX_ASPECT_16_9);
        pictures.push_back(std::move(picture));
    }
    RX_LOG("Captions: %d sub-pictures into %s", int(pictures.size()), clip.c_str());
    return AddSubtitleStream(job, clip, stream, pictures);
}

} // namespace rendorix
