/*
 * Turns a picture file into a QImage, or into nothing when it is missing or unreadable. A .bmp
 * file is read where it lies; any other picture is decoded, written as a bitmap into the working
 * folder and read back from there.
 */
#include "composition/Log.h"
#include "halvoran/composition/Composition.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>

Q_LOGGING_CATEGORY(lcComposition, "halvoran.composition")

namespace halvoran::composition {

std::optional<QImage> loadImage(const QString& name, const QString& workingDir) {
    if (name.isEmpty())
        return std::nullopt;
    const QFileInfo info(name);
    if (!info.isFile()) {
        qCWarning(lcComposition, "LoadImage: %s is invalid.", qUtf8Printable(name));
        return std::nullopt;
    }
    if (info.suffix().toLower() == QLatin1String("bmp")) {
        QImage image(name, "BMP");
        if (image.isNull()) {
            qCWarning(lcComposition, "LoadImage: %s is invalid.", qUtf8Printable(name));
            return std::nullopt;
        }
        return image;
    }
    // Decoded by content, so a picture with a misleading extension still loads.
    QImageReader reader(name);
    reader.setAutoTransform(true);
    QImage decoded = reader.read();
    if (decoded.isNull()) {
        qCWarning(lcComposition, "LoadImage: %s is invalid: %s", qUtf8Printable(name),
                  qUtf8Printable(reader.errorString()));
        return std::nullopt;
    }
    // Only the last extension is dropped: "a.b.png" becomes "a.b.bmp". A picture "a.b.jpg" maps to
    // the same bitmap, so the later one overwrites the earlier.
    const QString bitmap = QDir(workingDir).filePath(info.completeBaseName() + QStringLiteral(".bmp"));
    // Format_RGB32 has no alpha channel, so transparency ends here.
    if (!decoded.convertToFormat(QImage::Format_RGB32).save(bitmap, "BMP")) {
        qCWarning(lcComposition, "LoadImage: cannot write %s", qUtf8Printable(bitmap));
        return std::nullopt;
    }
    QImage image(bitmap, "BMP");
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace halvoran::composition
