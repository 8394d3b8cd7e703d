// The pictures the product ships, checked for what the composition and the engine expect of them.
#include "halvoran/composition/Composition.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <gtest/gtest.h>

#include <cmath>

using namespace halvoran::composition;

namespace {

// The folder arrives as a string-literal macro, so the build must define it before this compiles.
const QString kResources = QStringLiteral(HALVORAN_RESOURCES_DIR);
// The alpha byte is full because QImage::pixel() reports RGB32 pixels as opaque; a bare 0x00FF00FF
// would never compare equal.
constexpr QRgb kMagenta = 0xFFFF00FF;
constexpr QRgb kBlack = 0xFF000000;

// Callers name the format because suffixes such as .Sel and .Hig say nothing about it. A failed
// read is recorded but does not stop the test: the caller gets a null image of size 0 x 0.
QImage read(const QString& file, const char* format) {
    QImageReader reader(file, format);
    QImage image = reader.read();
    EXPECT_FALSE(image.isNull()) << file.toStdString() << ": " << reader.errorString().toStdString();
    return image.convertToFormat(QImage::Format_RGB32);
}

// Each channel is made linear before weighting, so black gives 0 and white 1.
double luminance(QColor c) {
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// The lighter colour goes on top, so argument order does not matter. Black against white gives
// 1.05 / 0.05 = 21, equal colours give 1.
double contrast(QColor a, QColor b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(Resources, TemplateFolders) {
    const Templates t = Templates::scan(kResources);
    EXPECT_GE(t.menu.size(), 4);
    EXPECT_GE(t.menuButton.size(), 4);
    EXPECT_GE(t.chapterButton.size(), 4);
    for (const QString& file : t.menu)
        EXPECT_EQ(read(file, "bmp").size(), QSize(720, 540)) << file.toStdString();
}

TEST(Resources, MenuButtonTemplates) {
    for (const QString& file : Templates::scan(kResources).menuButton) {
        SCOPED_TRACE(file.toStdString());
        const QFileInfo info(file);
        for (const QString& variant :
             {QStringLiteral(".bmp"), QStringLiteral(".Sel"), QStringLiteral(".Hig")}) {
            // The scan lists one file per template; the selected and highlighted pictures are its
            // siblings with the same base name.
            const QImage image = read(info.dir().filePath(info.completeBaseName() + variant), "bmp");
            ASSERT_EQ(image.size(), QSize(300, 40)) << variant.toStdString();
            EXPECT_EQ(image.pixel(0, 0), kBlack) << "corners show the page";
            // The label sits at (10, 10), near-black on presentation menus and red on the main menu.
            const QColor body = image.pixelColor(150, 20);
            EXPECT_NE(body.rgb(), kBlack);
            EXPECT_GE(contrast(body, QColor(1, 0, 0)), 7.0) << variant.toStdString();
            // Pure red has luminance 0.2126, so a lighter body needs about 2.5 * 0.2626 - 0.05 =
            // 0.61. That is stricter than the near-black check above, which is met from about
            // 0.30.
            EXPECT_GE(contrast(body, QColor(255, 0, 0)), 2.5) << variant.toStdString();
        }
    }
}

TEST(Resources, ChapterButtonTemplates) {
    for (const QString& file : Templates::scan(kResources).chapterButton) {
        SCOPED_TRACE(file.toStdString());
        const QImage image = read(file, "bmp");
        // The rightmost cut starts at 26 and is 24 wide, so it ends exactly at 50.
        ASSERT_GE(image.width(), 50);
        // The set-up cuts "next" at x 25, the layout dialog at x 26; both must get the whole picture.
        for (int x : {0, 25, 26}) {
            // copy() fills whatever lies outside the picture with zero pixels, so a picture under
            // 24 rows high fails the key colour check.
            const QImage square = image.copy(x, 0, 24, 24);
            EXPECT_EQ(square.pixel(0, 23), kMagenta) << "bottom-left is the key colour, cut at " << x;
            EXPECT_NE(square.pixel(12, 12), kMagenta) << "cut at " << x;
        }
    }
}

TEST(Resources, NavigationButtonsAndPictures) {
    for (int j = 0; j < 3; ++j) {
        const QImage image =
            read(QDir(kResources).filePath(QStringLiteral("MenuButton/%1.bmp").arg(j)), "bmp");
        ASSERT_EQ(image.size(), QSize(24, 24));
        EXPECT_EQ(image.pixel(0, 23), kMagenta);
        EXPECT_NE(image.pixel(12, 12), kMagenta);
    }
    const QImage wait = read(QDir(kResources).filePath(QStringLiteral("wait.jpg")), "jpeg");
    EXPECT_GE(wait.width(), 720);
    const QImage slide = read(QDir(kResources).filePath(QStringLiteral("frameFront.bmp")), "bmp");
    // Multiplying across tests 4:3 exactly, without rounding. A null image would pass as 0 = 0,
    // but read() has then already reported it.
    EXPECT_EQ(slide.width() * 3, slide.height() * 4);
}

} // namespace
