#include "disc/SlideIndex.h"
#include "disc/PaintBtn.h"
#include "encode/PptEncode.h"
#include "host/Stages.h"
#include "preview/SlideViewer.h"
#include "rendorix/Rendorix.h"
#include "support/MediaCheck.h"
#include "support/MenuClipTest.h"
#include "support/SubPictureCheck.h"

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
    TPowerPoint* deck(int count, bool menu, const std::u16string& title = u"Slide title") {
        TPowerPoint* ppt = AddPowerPoint(u"deck.pptx");
        for (int i = 0; i < count; ++i) {
            TSlide* slide = newSlide(*ppt->lpSlideList);
            copyText(slide->szTitle, title + u" " + toUtf16(std::to_string(i + 1)));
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
                canvas.save(QString::fromStdString(
                    (std::filesystem::path(folder) / (kind + std::to_string(page) + ".png")).string()));
        });
        return ppt;
    }
    std::map<std::string, Page> m_pages;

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
        int32_t thumbHeight;
    };
    const Case cases[] = {{0, {32, 177, 322}, 495, 60, 380, 120}, {1, {20, 130, 240}, 375, 40, 320, 90}};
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
        EXPECT_EQ(l.navY, c.navY);
        EXPECT_EQ(l.listY(0), c.listFirst);
        EXPECT_EQ(l.listY(8), c.listLast);
    }
}

TEST_F(SlideIndexPages, NineSlidesMakeOnePagePerKindWithoutPageButtons) {
    prepare(1, 0);
    deck(9, false);
    ASSERT_TRUE(stages().CreateSlideIndex());
    ASSERT_EQ(m_pages.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(work() / "p0-thumb1.m2v"));
    const float scale = 576.f / 540.f;
    const auto& thumbs = m_pages.at("thumb0").buttons;
    ASSERT_EQ(thumbs.size(), 9u);
    for (int s = 0; s < 9; ++s) {
        EXPECT_EQ(thumbs[size_t(s)].X, float(55 + 200 * (s % 3)));
        EXPECT_FLOAT_EQ(thumbs[size_t(s)].Y, float(32 + 145 * (s / 3) - 5) * scale);
        EXPECT_EQ(thumbs[size_t(s)].Width, 170.f);
        EXPECT_FLOAT_EQ(thumbs[size_t(s)].Height, 130.f * scale);
    }
    // The four nested outlines of the first thumbnail: dark then red in the highlight, blue then
    // yellow in the select; the inside stays clear so the thumbnail shows through.
    const Page& page = m_pages.at("thumb0");
    const int x = 54, y = int(27 * scale - 0.5f), w = 170, h = int(130 * scale + 0.5f);
    auto at = [](const std::vector<uint32_t>& overlay, int px, int py) {
        return overlay[size_t(py * 720 + px)];
    };
    for (int ring = 0; ring < 4; ++ring) {
        SCOPED_TRACE(ring);
        const uint32_t hl = ring == 0 ? 0xFF010101u : 0xFFFF1010u,
                       sel = ring == 0 ? 0xFF0000FFu : 0xFFFFFF00u;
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
    ASSERT_TRUE(stages().CreateSlideIndex());
    ASSERT_EQ(m_pages.size(), 6u);
    const float scale = 576.f / 540.f;
    const float navY = 495 * scale;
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

TEST_F(SlideIndexPages, ListPagesPreviewTheNextPageInGreyOnTheRight) {
    prepare(1, 1); // PAL 16:9
    TPowerPoint* ppt = deck(12, false);
    ppt->bThumbIndex = 0;
    ASSERT_TRUE(stages().CreateSlideIndex());
    ASSERT_EQ(m_pages.size(), 2u);
    const Page& first = m_pages.at("index0");
    ASSERT_EQ(first.buttons.size(), 10u); // nine entries and the next page
    const float scale = 576.f / 405.f;
    for (int s = 0; s < 9; ++s) {
        const RectF& r = first.buttons[size_t(s)];
        EXPECT_NEAR(r.X, 40.f, 1.f);
        EXPECT_NEAR(r.Y, float(40 + 35 * s) * scale, 2.f * scale);
        EXPECT_GT(r.Width, 60.f);
        EXPECT_LE(r.X + r.Width, 440.f);
    }
    EXPECT_FLOAT_EQ(first.buttons[9].Y, 375 * scale);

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
        const int top = 40 + 35 * s;
        if (s < 3)
            EXPECT_GT(greyIn(first.canvas, top, top + 30), 50) << s;
        else
            EXPECT_EQ(greyIn(first.canvas, top, top + 30), 0) << s;
    }
    EXPECT_EQ(greyIn(m_pages.at("index1").canvas, 40, 360), 0);
    expectClip("index0");
}

TEST_F(SlideIndexPages, ATitleRenamedInTheSlideViewerIsOnTheListPage) {
    prepare(1, 0);
    TPowerPoint* ppt = deck(3, false);
    ppt->bThumbIndex = 0;
    ASSERT_TRUE(stages().CreateSlideIndex());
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
    ASSERT_TRUE(stages().CreateSlideIndex());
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
    EXPECT_FALSE(stages().CreateSlideIndex());
    const std::string log = readLog();
    EXPECT_NE(log.find("Faild to load bmp file(CreateIndexThumnail):"), std::string::npos);
    EXPECT_NE(log.find("FAILED on CreateIndexThumnail()"), std::string::npos);
}

} // namespace
