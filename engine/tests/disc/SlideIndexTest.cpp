#include "disc/SlideIndex.h"
#include "disc/DirAdeAuthor.h"
#include "disc/PaintBtn.h"
#include "encode/PptEncode.h"
#include "host/JobStart.h"
#include "host/Stages.h"
#include "preview/SlideViewer.h"
#include "rendorix/Rendorix.h"
#include "support/MediaCheck.h"
#include "support/MenuClipTest.h"
#include "support/SubPictureCheck.h"

#include <halvoran/TvSafe.h>
#include <halvoran/TvText.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>

#include <cstdlib>
#include <map>

using namespace rendorix;
using namespace rendorix::test;

namespace {

struct Page {
    QImage canvas;
    std::vector<RectF> buttons; // frame space, in DVD order
    std::vector<uint32_t> highlight, select;
};

class SlideIndexPages : public MenuClips {
protected:
    void TearDown() override {
        setIndexPageObserver({});
        MenuClips::TearDown();
    }

    // A presentation of `count` slides with pictures and titles, selected; every finished page is
    // kept by kind and number, and written as a PNG when HALVORAN_INDEX_PNG names a folder.
    TPowerPoint* deck(int count, bool menu, const std::vector<std::u16string>& titles = {u"Slide title"}) {
        TPowerPoint* ppt = AddPowerPoint(u"deck.pptx");
        for (int i = 0; i < count; ++i) {
            TSlide* slide = newSlide(*ppt->lpSlideList);
            copyText(slide->szTitle,
                     titles[size_t(i) % titles.size()] + u" " + toUtf16(std::to_string(i + 1)));
            const auto file =
                picture("slide" + std::to_string(i) + ".png", QColor::fromHsv(i * 37 % 360, 160, 220), 720,
                        g_para().nAspect == 1 ? 405 : 540);
            copyText(slide->BmpFile, file.string());
        }
        ppt->DvdMenu.bEnable = menu ? 1 : 0;
        ppt->bThumbIndex = ppt->bListIndex = 1;
        selectPowerPoint(0);
        setIndexPageObserver([this](const std::string& kind, int32_t page, const QImage& canvas) {
            Page& p = m_pages[kind + std::to_string(page)];
            p.canvas = canvas.copy();
            p.highlight = HighlightImage();
            p.select = SelectImage();
            for (int32_t i = 0; i < g_ButtonRects().count(); ++i)
                p.buttons.push_back(g_ButtonRects()[i]);
            if (const char* folder = std::getenv("HALVORAN_INDEX_PNG"))
                keepPng(folder, m_pngPrefix + kind + std::to_string(page), p);
        });
        return ppt;
    }
    std::map<std::string, Page> m_pages;

    // The page as drawn, and the page in the frame with its highlight over it (every button
    // highlighted at once, as a look at the masks).
    static void keepPng(const char* folder, const std::string& name, const Page& page) {
        const auto file = [&](const std::string& suffix) {
            return QString::fromStdString(
                (std::filesystem::path(folder) / (name + suffix + ".png")).string());
        };
        page.canvas.save(file(""));
        const int frameHeight = int(page.highlight.size() / 720);
        if (frameHeight == 0)
            return;
        QImage frame = page.canvas.scaled(720, frameHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_ARGB32);
        QPainter painter(&frame);
        painter.drawImage(0, 0,
                          QImage(reinterpret_cast<const uchar*>(page.highlight.data()), 720, frameHeight,
                                 QImage::Format_ARGB32));
        painter.end();
        frame.save(file("-highlight"));
    }
    std::string m_pngPrefix; // tells the formats of one test apart

    // The page's clip is at its last stage and its sub-picture has the page's buttons in order.
    void expectClip(const std::string& name) {
        SCOPED_TRACE(name);
        const auto clip = work() / ("p0-" + name + ".m2v");
        ASSERT_TRUE(std::filesystem::exists(clip));
        for (const char* gone : {".m0v", ".m1v"})
            EXPECT_FALSE(std::filesystem::exists(work() / ("p0-" + name + gone)));
        const auto video = decodeVideo(clip, {}, nullptr);
        EXPECT_EQ(video.error, "");
        // FFmpeg's program-stream reader may hold the last picture back, as in the multiplexing tests.
        EXPECT_NEAR(double(video.pictureTypes.size()), 16.0, 1.0);
        const SubPicture spu = readSubPicture(clip, tempDir() / ("spu-" + name));
        ASSERT_EQ(spu.error, "");
        const auto& expected = m_pages.at(name).buttons;
        ASSERT_EQ(spu.buttons.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            const RectF& r = expected[i];
            const SpuButton& b = spu.buttons[i];
            EXPECT_EQ(b.name, int(i + 1));
            EXPECT_EQ(b.x0, int(r.X - 2.0f)) << i;
            EXPECT_EQ(b.y0, int(r.Y - 2.0f)) << i;
            EXPECT_EQ(b.x1, int(r.X + r.Width + 4.5f)) << i;
            EXPECT_EQ(b.y1, int(r.Y + r.Height + 4.5f)) << i;
        }
    }
};

TEST_F(SlideIndexPages, LayoutFollowsTheAspect) {
    struct Case {
        int32_t aspect;
        int32_t rows[3], navY, listFirst, listLast;
        int32_t thumbHeight, thumbWidth, textPixels;
    };
    // Heading, rows and page buttons inside the safe areas; text of 30 and 23 layout pixels is
    // 32 lines of a 576-line frame.
    const Case cases[] = {{0, {97, 228, 359}, 484, 94, 430, 112, 149, 30},
                          {1, {76, 171, 266}, 356, 72, 320, 78, 139, 23}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aspect);
        resetEngineForTesting();
        EngineLog::setFolderOverride(logFolder());
        initAndSetUp(1, c.aspect, 100);
        ASSERT_TRUE(stages().InitChapterIndex());
        const IndexLayout& l = indexLayout();
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(l.thumbY(row * 3 + 2), c.rows[row]);
        EXPECT_EQ(l.thumbX(0), 60);
        EXPECT_EQ(l.thumbX(4), 260);
        EXPECT_EQ(l.thumbX(8), 460);
        EXPECT_EQ(l.thumbHeight, c.thumbHeight);
        EXPECT_EQ(l.thumbWidth, c.thumbWidth);
        EXPECT_EQ(l.textPixels, c.textPixels);
        EXPECT_EQ(readableIndexFont(false).pixelSize(), c.textPixels);
        EXPECT_EQ(l.navY, c.navY);
        EXPECT_EQ(l.listY(0), c.listFirst);
        EXPECT_EQ(l.listY(8), c.listLast);
    }
}

TEST_F(SlideIndexPages, NineSlidesMakeOnePagePerKindWithoutPageButtons) {
    prepare(1, 0);
    deck(9, false);
    ASSERT_TRUE(stages().CreateSlideIndex(currentJobSettings()));
    ASSERT_EQ(m_pages.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(work() / "p0-thumb1.m2v"));
    const float scale = 576.f / 540.f;
    const auto& thumbs = m_pages.at("thumb0").buttons;
    ASSERT_EQ(thumbs.size(), 9u);
    for (int s = 0; s < 9; ++s) {
        EXPECT_EQ(thumbs[size_t(s)].X, float(55 + 200 * (s % 3)));
        EXPECT_FLOAT_EQ(thumbs[size_t(s)].Y, float(97 + 131 * (s / 3) - 5) * scale);
        EXPECT_EQ(thumbs[size_t(s)].Width, 159.f);
        EXPECT_FLOAT_EQ(thumbs[size_t(s)].Height, 122.f * scale);
    }
    // The four nested outlines of the first thumbnail: two dark then two red in the highlight,
    // two blue then two yellow in the select (each colour two lines high, for an interlaced
    // set); the inside stays clear so the thumbnail shows through.
    const Page& page = m_pages.at("thumb0");
    const int x = 54, y = int(92 * scale - 0.5f), w = 159, h = int(122 * scale + 0.5f);
    auto at = [](const std::vector<uint32_t>& overlay, int px, int py) {
        return overlay[size_t(py * 720 + px)];
    };
    for (int ring = 0; ring < 4; ++ring) {
        SCOPED_TRACE(ring);
        const uint32_t hl = ring < 2 ? 0xFF010101u : 0xFFFF1010u, sel = ring < 2 ? 0xFF0000FFu : 0xFFFFFF00u;
        const int rx = x + ring, ry = y + ring, rw = w - 2 * ring, rh = h - 2 * ring;
        for (auto [px, py] : {std::pair{rx, ry},
                              {rx + rw - 1, ry},
                              {rx, ry + rh},
                              {rx + rw - 1, ry + rh},
                              {rx, ry + rh / 2},
                              {rx + rw - 1, ry + rh / 2},
                              {rx + rw / 2, ry}}) {
            EXPECT_EQ(at(page.highlight, px, py), hl) << px << "," << py;
            EXPECT_EQ(at(page.select, px, py), sel) << px << "," << py;
        }
    }
    EXPECT_EQ(at(page.highlight, x + 4, y + 4), 0u);
    EXPECT_EQ(at(page.highlight, x + w, y + 10), 0u); // just right of the outer outline
    EXPECT_EQ(m_pages.at("index0").buttons.size(), 9u);
    expectClip("thumb0");
    expectClip("index0");
    EXPECT_NE(readLog().find("Index page thumb0: Contents 1 (page 1 ~ 9)"), std::string::npos);
}

TEST_F(SlideIndexPages, NineteenSlidesMakePagesOfNineNineAndOneWithPageButtonsInOrder) {
    prepare(1, 0);
    deck(19, true);
    ASSERT_TRUE(stages().CreateSlideIndex(currentJobSettings()));
    ASSERT_EQ(m_pages.size(), 6u);
    const float scale = 576.f / 540.f;
    const float navY = 484 * scale;
    struct Expect {
        const char* page;
        size_t entries;
        std::vector<float> navX; // next 420, previous 276, menu 348
    };
    const Expect expected[] = {
        {"thumb0", 9, {420, 348}}, {"thumb1", 9, {420, 276, 348}}, {"thumb2", 1, {276, 348}},
        {"index0", 9, {420, 348}}, {"index1", 9, {420, 276, 348}}, {"index2", 1, {276, 348}},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.page);
        const auto& buttons = m_pages.at(e.page).buttons;
        ASSERT_EQ(buttons.size(), e.entries + e.navX.size());
        for (size_t i = 0; i < e.navX.size(); ++i) {
            const RectF& r = buttons[e.entries + i];
            EXPECT_EQ(r.X, e.navX[i]);
            EXPECT_FLOAT_EQ(r.Y, navY);
            EXPECT_EQ(r.Width, 24.f);
            EXPECT_FLOAT_EQ(r.Height, 24.f * scale);
        }
    }
    const std::string log = readLog();
    EXPECT_NE(log.find("Index page thumb2: Contents 3 (page 19 ~ 19)"), std::string::npos);
    EXPECT_NE(log.find("Index page index1: Contents 2 (page 10 ~ 18)"), std::string::npos);
    expectClip("thumb1");
    expectClip("index2");
}

// Each list row, and each grey preview of the next page's rows, is the row drawn for its slide's
// own number, a full stop and a space: the second page goes on from 10.
TEST_F(SlideIndexPages, ListRowsCarryTheirSlidesOwnNumbers) {
    prepare(1, 0);
    TPowerPoint* ppt = deck(19, false, {u"Example of a talent card"});
    ppt->bThumbIndex = 0;
    ASSERT_TRUE(stages().CreateSlideIndex(currentJobSettings()));
    const IndexLayout& layout = indexLayout();
    struct Row {
        const char* page;
        int slot;
        bool preview; // the grey column of the next page
        const char16_t* text;
    };
    const Row rows[] = {
        {"index0", 0, false, u"1. Example of a talent card 1"},
        {"index0", 8, false, u"9. Example of a talent card 9"},
        {"index0", 0, true, u"10. Example of a talent card 10"},
        {"index1", 0, false, u"10. Example of a talent card 10"},
        {"index1", 8, false, u"18. Example of a talent card 18"},
        {"index1", 0, true, u"19. Example of a talent card 19"},
        {"index2", 0, false, u"19. Example of a talent card 19"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(QString::fromStdU16String(row.text).toStdString());
        const QImage& page = m_pages.at(row.page).canvas;
        const QRectF rect = row.preview
                                ? QRectF(IndexLayout::kPreviewX, layout.listY(row.slot),
                                         layout.textRight - IndexLayout::kPreviewX, layout.listLine())
                                : QRectF(layout.textLeft, layout.listY(row.slot),
                                         IndexLayout::kPreviewX - 10 - layout.textLeft, layout.listLine());
        const QRect area = rect.toAlignedRect().adjusted(0, 0, 0, 3);
        // The row as the same drawing makes it on an empty page.
        auto drawn = [&](const std::u16string& text) {
            QImage expected = page.copy();
            QPainter painter(&expected);
            painter.fillRect(area, QColor::fromRgba(0xFFE0E0E0u));
            drawIndexText(painter, rect, readableIndexFont(row.preview),
                          row.preview ? 0xFF808080u : 0xFF010101u, QString::fromStdU16String(text));
            painter.end();
            int differ = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    differ += qGray(expected.pixel(x, y)) / 32 != qGray(page.pixel(x, y)) / 32;
            return differ;
        };
        EXPECT_LE(drawn(row.text), 10);
        // A row numbered within its page, or with no space, reads differently.
        std::u16string unspaced = row.text;
        unspaced.erase(unspaced.find(u' '), 1);
        EXPECT_GT(drawn(unspaced), 50);
    }
}

TEST_F(SlideIndexPages, ListPagesPreviewTheNextPageInGreyOnTheRight) {
    prepare(1, 1); // PAL 16:9
    TPowerPoint* ppt = deck(12, false);
    ppt->bThumbIndex = 0;
    ASSERT_TRUE(stages().CreateSlideIndex(currentJobSettings()));
    ASSERT_EQ(m_pages.size(), 2u);
    const Page& first = m_pages.at("index0");
    ASSERT_EQ(first.buttons.size(), 10u); // nine entries and the next page
    const float scale = 576.f / 405.f;
    for (int s = 0; s < 9; ++s) {
        const RectF& r = first.buttons[size_t(s)];
        EXPECT_NEAR(r.X, 80.f, 1.f);
        EXPECT_NEAR(r.Y, float(72 + 31 * s) * scale, 2.f * scale);
        EXPECT_GT(r.Width, 60.f);
        EXPECT_LE(r.X + r.Width, 440.f);
    }
    EXPECT_FLOAT_EQ(first.buttons[9].Y, 356 * scale);

    // Grey italic text right of x = 450 in the rows of slots 0 to 2 only; nothing there on the last page.
    auto greyIn = [](const QImage& canvas, int top, int bottom) {
        int grey = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 450; x < 720; ++x) {
                const QRgb c = canvas.pixel(x, y);
                if (qRed(c) == qGreen(c) && qGreen(c) == qBlue(c) && qRed(c) < 0xC0)
                    ++grey;
            }
        return grey;
    };
    for (int s = 0; s < 9; ++s) {
        const int top = 72 + 31 * s;
        if (s < 3)
            EXPECT_GT(greyIn(first.canvas, top, top + 27), 50) << s;
        else
            EXPECT_EQ(greyIn(first.canvas, top, top + 27), 0) << s;
    }
    EXPECT_EQ(greyIn(m_pages.at("index1").canvas, 40, 360), 0);
    expectClip("index0");
}

TEST_F(SlideIndexPages, ATitleRenamedInTheSlideViewerIsOnTheListPage) {
    prepare(1, 0);
    TPowerPoint* ppt = deck(3, false);
    ppt->bThumbIndex = 0;
    ASSERT_TRUE(stages().CreateSlideIndex(currentJobSettings()));
    const QImage before = m_pages.at("index0").canvas;

    QWidget host;
    host.resize(200, 400);
    host.show();
    void* ground = nullptr;
    ASSERT_NE(::CreateSlideViewer(&ground, &host, 200, 400, nullptr), nullptr);
    ::SlideViewerEditTitle(1);
    QLineEdit* editor = nullptr;
    for (QLineEdit* e : host.findChildren<QLineEdit*>())
        if (e->isVisible())
            editor = e;
    ASSERT_NE(editor, nullptr);
    editor->setText("Quarterly figures");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(editor, &enter);
    QApplication::processEvents();
    EXPECT_EQ(textOf(ppt->lpSlideList->ppItems[1]->szTitle), u"Quarterly figures");
    ::DestroySlideViewer();

    m_pages.clear();
    ASSERT_TRUE(stages().CreateSlideIndex(currentJobSettings()));
    const QImage after = m_pages.at("index0").canvas;
    ASSERT_EQ(after.size(), before.size());
    // The page changed in the second entry's row alone.
    const IndexLayout& layout = indexLayout();
    int changed = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (after.pixel(x, y) != before.pixel(x, y)) {
                ++changed;
                EXPECT_TRUE(y >= layout.listY(1) && y < layout.listY(2)) << x << "," << y;
            }
    EXPECT_GT(changed, 100);
}

TEST_F(SlideIndexPages, TitlesInOtherScriptsRenderWithRealGlyphs) {
    prepare(1, 0);
    // A glyph missing from every font is drawn as the same empty box; real glyphs differ from it.
    auto render = [](const QString& text) {
        QImage image(64, 40, QImage::Format_ARGB32);
        image.fill(0xFFFFFFFFu);
        QPainter painter(&image);
        painter.setFont(indexFont(16, false));
        painter.setPen(Qt::black);
        painter.drawText(QRectF(0, 0, 64, 40), Qt::AlignLeft | Qt::AlignTop, text);
        return image;
    };
    const QImage missing = render(QString(QChar(0xFFFF)));
    for (const char16_t* sample : {u"Ж", u"Ω", u"ש", u"ع", u"日", u"あ", u"한", u"ก", u"क"}) {
        EXPECT_NE(render(QString::fromStdU16String(sample)), missing) << toUtf8(sample);
    }
}

TEST_F(SlideIndexPages, AMissingSlidePictureEndsTheThumbnailIndex) {
    prepare(1, 0);
    TPowerPoint* ppt = deck(2, false);
    copyText(ppt->lpSlideList->ppItems[1]->BmpFile, (tempDir() / "gone.png").string());
    EXPECT_FALSE(stages().CreateSlideIndex(currentJobSettings()));
    const std::string log = readLog();
    EXPECT_NE(log.find("Faild to load bmp file(CreateIndexThumnail):"), std::string::npos);
    EXPECT_NE(log.find("FAILED on CreateIndexThumnail()"), std::string::npos);
}

// Titles of every kind, long enough to need shortening in a list row.
const std::vector<std::u16string> kLongTitles = {
    u"OUR Talent approach – why we do what we do and how it grows",
    u"Donaudampfschifffahrtsgesellschaftskapitänsmützenabzeichenhersteller",
    u"הגישה שלנו לכישרון ולמה אנחנו עושים את מה שאנחנו עושים כל יום",
    u"我们的人才理念以及我们为什么要做我们每天所做的事情和它如何成长",
};

bool inside(const QRectF& area, int x, int y) {
    return x >= std::floor(area.left()) && x + 1 <= std::ceil(area.right()) && y >= std::floor(area.top()) &&
           y + 1 <= std::ceil(area.bottom());
}

bool insideAny(const std::vector<QRectF>& areas, int x, int y) {
    return std::any_of(areas.begin(), areas.end(), [&](const QRectF& a) { return inside(a, x, y); });
}

// Where a page breaks what a television needs: something other than the background outside
// the title-safe area that is not one of `actionItems` (thumbnails and page buttons, which may
// reach into the action-safe area), or anything at all outside the action-safe area.
std::string outsideSafeAreas(const QImage& page, QRgb background, const std::vector<QRectF>& actionItems) {
    const halvoran::tv::SafeAreas safe = halvoran::tv::safeAreas(page.width(), page.height());
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            if ((page.pixel(x, y) | 0xFF000000u) == (background | 0xFF000000u) || inside(safe.title, x, y))
                continue;
            if (!inside(safe.action, x, y) || !insideAny(actionItems, x, y))
                return std::to_string(x) + "," + std::to_string(y);
        }
    return {};
}

// A horizontal rule that the frame shows on fewer than two lines (it would lie in one field and
// flicker on an interlaced set): `minimum` pixels side by side, each in a column run of one
// colour, set off from the pixels above and below, less than two frame lines high after the
// page is scaled by `scale` into the frame.
std::string thinRule(const QImage& page, float scale, int minimum = 24) {
    std::vector<int> runHeight(size_t(page.width()) * size_t(page.height()), 0);
    for (int x = 0; x < page.width(); ++x)
        for (int y = 0; y < page.height();) {
            int end = y + 1;
            while (end < page.height() && page.pixel(x, end) == page.pixel(x, y))
                ++end;
            for (int i = y; i < end; ++i)
                runHeight[size_t(i) * size_t(page.width()) + size_t(x)] = end - y;
            y = end;
        }
    for (int y = 1; y + 1 < page.height(); ++y) {
        int run = 0;
        for (int x = 0; x < page.width(); ++x) {
            const bool thin = float(runHeight[size_t(y) * size_t(page.width()) + size_t(x)]) * scale < 1.99f;
            run = thin ? run + 1 : 0;
            if (run >= minimum)
                return std::to_string(x) + "," + std::to_string(y);
        }
    }
    return {};
}

// Every page kind of a deck with long titles, in every format: text only inside the
// title-safe area, thumbnails and page buttons inside the action-safe area, in the picture and
// in the sub-picture highlight; list text at the readable height; no one-line rules; and the
// buttons read back from the clips cover what is drawn for them.
TEST_F(SlideIndexPages, EveryPageKeepsTextAndButtonsWhereATelevisionShowsThem) {
    struct Format {
        const char* name;
        int32_t format, aspect;
        const char* png;
    };
    const Format formats[] = {{"PAL 4:3", 1, 0, "pal-4x3-"},
                              {"PAL 16:9", 1, 1, "pal-16x9-"},
                              {"NTSC 4:3", 0, 0, "ntsc-4x3-"},
                              {"NTSC 16:9", 0, 1, "ntsc-16x9-"}};
    for (const Format& f : formats) {
        SCOPED_TRACE(f.name);
        resetEngineForTesting();
        EngineLog::setFolderOverride(logFolder());
        m_pages.clear();
        m_pngPrefix = f.png;
        prepare(f.format, f.aspect);
        deck(19, true, kLongTitles);
        AddPowerPoint(u"second.pptx"); // a main menu, so the ending page has all four buttons
        selectPowerPoint(0);
        g_para().bEndingpage = 1;
        ASSERT_TRUE(stages().CreateSlideIndex(currentJobSettings()));
        ASSERT_EQ(m_pages.size(), 6u);

        // The ending page, as authoring makes it once per job.
        authoringClips() = AuthoringClips{};
        ASSERT_TRUE(DvdAuthor_Endingpage(currentJobSettings()));
        Page& ending = m_pages["ending"];
        ending.canvas = NormalBmp().Image().copy();
        ending.highlight = HighlightImage();
        ending.select = SelectImage();
        if (const char* folder = std::getenv("HALVORAN_INDEX_PNG"))
            keepPng(folder, m_pngPrefix + "ending", ending);

        const IndexLayout& layout = indexLayout();
        const int height = ending.canvas.height(), frameHeight = g_para().nHeightMpeg;
        const float scale = verticalScale();
        const halvoran::tv::SafeAreas frameSafe = halvoran::tv::safeAreas(720, frameHeight);
        EXPECT_GE(layout.textPixels * frameHeight / height, 32 * frameHeight / 576);

        for (auto& [name, page] : m_pages) {
            SCOPED_TRACE(name);
            const bool endingPage = name == "ending";
            const QRgb background = endingPage ? 0xFF404040u : 0xFFE0E0E0u;
            // The buttons as the clip's sub-picture has them, in frame space.
            const auto clip = endingPage ? std::filesystem::path(toUtf8(textOf(authoringClips().endingPage)))
                                         : work() / ("p0-" + name + ".m2v");
            const SubPicture spu = readSubPicture(clip, tempDir() / ("spu-" + name));
            ASSERT_EQ(spu.error, "");
            ASSERT_FALSE(spu.buttons.empty());
            std::vector<QRectF> actionItems, buttonAreas;
            for (size_t i = 0; i < spu.buttons.size(); ++i) {
                const SpuButton& b = spu.buttons[i];
                const QRectF layoutArea(b.x0, b.y0 / scale, b.x1 - b.x0, (b.y1 - b.y0) / scale);
                buttonAreas.push_back(layoutArea);
                const bool pageButton = b.x1 - b.x0 < 40;
                if (pageButton || name.starts_with("thumb")) {
                    // With the badge around a page button.
                    actionItems.push_back(layoutArea.adjusted(-layout.lineWidth, -layout.lineWidth,
                                                              layout.lineWidth, layout.lineWidth));
                    // Drawn inside the action-safe area, the highlight included.
                    const QRectF frameArea(b.x0 + 1, b.y0 + 1, b.x1 - b.x0 - 3, b.y1 - b.y0 - 3);
                    EXPECT_TRUE(frameSafe.action.contains(frameArea)) << "button " << i + 1;
                }
            }
            EXPECT_EQ(outsideSafeAreas(page.canvas, background, actionItems), "") << "on the page";

            // The highlight in frame space: page buttons and thumbnails in the action-safe area,
            // the masks of text entries in the title-safe area.
            const QImage highlight(reinterpret_cast<const uchar*>(page.highlight.data()), 720, frameHeight,
                                   QImage::Format_ARGB32);
            std::vector<QRectF> frameItems;
            for (const QRectF& a : actionItems)
                frameItems.push_back(QRectF(a.x(), a.y() * scale, a.width(), a.height() * scale));
            EXPECT_EQ(outsideSafeAreas(highlight, 0u, frameItems), "") << "in the highlight";

            // What lies between the heading and the page buttons belongs to a button, apart from
            // the grey preview and the ending page's heading.
            const int from = endingPage ? 110 : layout.listTop, to = endingPage ? height : layout.navY - 4;
            const int right = name.starts_with("index") ? IndexLayout::kPreviewX : 720;
            for (int y = from; y < to; ++y) {
                for (int x = 0; x < right; ++x) {
                    if ((page.canvas.pixel(x, y) | 0xFF000000u) != background) {
                        ASSERT_TRUE(insideAny(buttonAreas, x, y))
                            << "drawn outside every button at " << x << "," << y;
                    }
                }
            }

            EXPECT_EQ(thinRule(page.canvas, scale), "") << "on the page";
            EXPECT_EQ(thinRule(highlight, 1.f), "") << "in the highlight";
            const QImage select(reinterpret_cast<const uchar*>(page.select.data()), 720, frameHeight,
                                QImage::Format_ARGB32);
            EXPECT_EQ(thinRule(select, 1.f), "") << "in the select picture";
        }

        // List text as high as a 24-point line on a 576-line picture: the ink of the first entry
        // ("1. OUR Talent ..." has capitals and descenders) spans most of that height.
        const QImage& list = m_pages.at("index0").canvas;
        int top = height, bottom = -1;
        for (int y = layout.listY(0); y < layout.listY(1); ++y)
            for (int x = layout.textLeft; x < IndexLayout::kPreviewX; ++x)
                if (qGray(list.pixel(x, y)) < 100) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        EXPECT_GE(bottom - top + 1, halvoran::tv::readableTextPixels(height) * 85 / 100);
    }
}

// A table of titles, each shortened into a list row: it ends inside its box, with an ellipsis
// at a word where there is one, and never cut inside a letter.
TEST_F(SlideIndexPages, LongTitlesEndInsideTheirBoxAtAWord) {
    prepare(1, 0);
    ASSERT_TRUE(stages().InitChapterIndex());
    const IndexLayout& layout = indexLayout();
    const QRectF box(layout.textLeft, 10, IndexLayout::kPreviewX - 10 - layout.textLeft, layout.listStep);
    const QFont font = readableIndexFont(false);
    auto repeat = [](const std::u16string& part, int times) {
        std::u16string text;
        for (int i = 0; i < times; ++i)
            text += part;
        return text;
    };
    struct Case {
        const char* name;
        std::u16string title;
        bool shortened;
        bool atWord; // the cut follows a word, as a space or a Chinese character ends one
    };
    const Case cases[] = {
        {"short", u"Agenda", false, false},
        {"long with spaces", kLongTitles[0], true, true},
        {"long without spaces", kLongTitles[1], true, false},
        {"right to left", kLongTitles[2], true, true},
        {"Chinese", kLongTitles[3], true, true},
        {"marks without spaces", u"Caf" + repeat(u"e\u0301", 60), true, false},
        {"characters of two units", repeat(u"\U0001D400", 60), true, false},
        {"letters with marks",
         u"Cafe\u0301 cre\u0300me bru\u0302le\u0301e a\u0300 la fac\u0327on de grand-me\u0300re, "
         u"servie tie\u0300de",
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString title = QString::fromStdU16String(u"1." + c.title);
        const QString text = halvoran::tv::elideAtWord(title, QFontMetricsF(font), box.width());
        EXPECT_LE(QFontMetricsF(font).horizontalAdvance(text), box.width());
        QString kept = text;
        kept.remove(QChar(0x200F));
        ASSERT_EQ(kept.endsWith(QChar(0x2026)), c.shortened) << text.toStdString();
        if (c.shortened) {
            kept.chop(1);
            ASSERT_TRUE(title.startsWith(kept)) << text.toStdString();
            ASSERT_GT(kept.size(), 2);
            // Not inside a letter: no lone surrogate, no mark cut off from its letter.
            const QChar next = title.at(kept.size());
            EXPECT_FALSE(next.isLowSurrogate());
            EXPECT_NE(next.category(), QChar::Mark_NonSpacing);
            if (c.atWord) {
                EXPECT_TRUE(next.isSpace() || next.script() == QChar::Script_Han) << text.toStdString();
            }
            // Most of the room is used.
            EXPECT_GT(QFontMetricsF(font).horizontalAdvance(text), box.width() / 2);
        }

        // Drawn, its ink stays inside the box and ends before its edge.
        QImage image(720, 80, QImage::Format_ARGB32);
        image.fill(0xFFFFFFFFu);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        drawIndexText(painter, box, font, 0xFF010101u, title);
        painter.end();
        int inkRight = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != 0xFFFFFFFFu) {
                    ASSERT_TRUE(box.contains(QPointF(x + 0.5, y + 0.5))) << x << "," << y;
                    inkRight = std::max(inkRight, x);
                }
        EXPECT_GT(inkRight, box.left() + (c.shortened ? box.width() / 2 : 20.0));
        // A letter cut by the box's edge would reach it; the ellipsis ends clear of it.
        EXPECT_LT(inkRight, box.right() - 1.0);
    }
}

} // namespace
