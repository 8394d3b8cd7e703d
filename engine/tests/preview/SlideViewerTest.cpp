// The slide viewer on the offscreen platform over decks of known slide pictures: thumbnails made
// lazily near the view, pictures that cannot be read told to the parent, titles edited in place,
// the notifications, and the picture helpers.
#include "preview/SlideViewer.h"
#include "base/PptObjects.h"
#include "rendorix/Rendorix.h"
#include "rendorix/ViewerEvent.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>
#include <QWidget>

#include <vector>

using namespace rendorix;
using rendorix::test::EngineTest;

namespace {

// The host's window, keeping what the viewer tells it.
class Host : public QWidget {
public:
    // The defaulted comparison lets a test compare the whole list at once, so a missing, extra or
    // misplaced note fails as well as a wrong value.
    struct Note {
        uint32_t message;
        intptr_t wParam, lParam;
        bool operator==(const Note&) const = default;
    };
    // Never cleared, as SetUp makes a new host for each test.
    std::vector<Note> notes;

protected:
    // Viewer messages are recorded and taken here, while other events go on to QWidget. A right
    // click passes a pointer to a ViewerClick in wParam, so its item number is stored instead,
    // which gives a plain value to compare.
    bool event(QEvent* e) override {
        if (const uint32_t m = viewerMessage(e)) {
            // The cast is valid only because viewerMessage has just returned a nonzero message for
            // this event.
            const auto* v = static_cast<ViewerEvent*>(e);
            notes.push_back({m,
                             m == CM_VIEWER_RCLICK
                                 ? static_cast<const ViewerClick*>(reinterpret_cast<void*>(v->wParam))->item
                                 : v->wParam,
                             v->lParam});
            return true;
        }
        return QWidget::event(e);
    }
};

// The remainders keep each channel within 0 to 255. Slides 0, 1 and 2 get (0, 200, 255), (40, 200,
// 225) and (80, 200, 195), so a thumbnail on the wrong item shows up in a single pixel.
QRgb colourOf(int slide) {
    return qRgb(40 * slide % 256, 200, 255 - 30 * slide % 256);
}

// Tests of the list make their deck first, which also selects it, and then create the viewer
// inside the host. Thumbnails are loaded only by the idle calls a test makes, so it decides how
// far loading has got.
class SlideViewerTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        initAndSetUp(1, 0, 100);
        m_host = std::make_unique<Host>();
        m_host->resize(200, 400);
        // A widget counts as visible only when its ancestors are, so openEditor would find nothing
        // in a host that was not shown.
        m_host->show();
    }
    void TearDown() override {
        ::DestroySlideViewer();
        // The viewer is destroyed before this because its list is a child of the host, and
        // deleting the host first would take the list away under the engine.
        m_host.reset();
        EngineTest::TearDown();
    }

    // Missing gives the slide a path at which nothing is written; Garbage writes a file there that
    // is no image.
    enum Picture { Good, Missing, Garbage };
    // A presentation whose slides have pictures of their own colour (or none, or a broken one).
    TPowerPoint* deck(const std::vector<Picture>& pictures) {
        // No such file exists; the slides are added by hand, so the deck needs only a name.
        TPowerPoint* ppt = AddPowerPoint(u"/nowhere/deck.odp");
        for (size_t s = 0; s < pictures.size(); ++s)
            addSlide(*ppt, int(s), pictures[s]);
        // The new presentation is at the end of the list, so its index is the count less one.
        EXPECT_EQ(SelectPowerPoint(g_para().lpPowerPointList->nCount - 1), 1);
        return ppt;
    }
    void addSlide(TPowerPoint& ppt, int s, Picture picture) {
        TSlide* slide = newSlide(*ppt.lpSlideList);
        copyText(slide->szTitle, QStringLiteral("Title %1").arg(s + 1).toStdU16String());
        // The presentation's id and the slide's index are both in the name, so two decks in one
        // test do not overwrite each other's pictures.
        const std::string file = (tempDir() / ("slide" + std::to_string(ppt.nID) + "-" + std::to_string(s) +
                                               (picture == Garbage ? ".png" : ".bmp")))
                                     .string();
        if (picture == Good) {
            QImage image(720, 540, QImage::Format_RGB32);
            image.fill(colourOf(s));
            EXPECT_TRUE(image.save(QString::fromStdString(file)));
        } else if (picture == Garbage) {
            QFile f(QString::fromStdString(file));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("not a picture");
        }
        // Stored for a missing picture too, so the viewer finds out only when it tries to load it.
        copyText(slide->BmpFile, file);
    }
    // Looked up by object name each time; null until create has run.
    QListWidget* list() const { return m_host->findChild<QListWidget*>("viewer class"); }
    void create() {
        void* ground = nullptr;
        ASSERT_NE(::CreateSlideViewer(&ground, m_host.get(), 200, 400, nullptr), nullptr);
        ASSERT_NE(ground, nullptr);
        ASSERT_NE(list(), nullptr);
    }
    // Returns how many idle calls answered 0, which is the number that still had work; the final
    // call that answers 1 is not counted. The limit keeps a viewer that never finishes from
    // hanging the test.
    int idleUntilDone(int most = 1000) {
        int steps = 0;
        while (steps < most && ::SlideViewerIdle() == 0)
            ++steps;
        return steps;
    }
    // The title editor the list has open, if any (closed ones linger until deleted).
    QLineEdit* openEditor() const {
        for (QLineEdit* e : list()->findChildren<QLineEdit*>())
            if (e->isVisible())
                return e;
        return nullptr;
    }
    // Rendered at the list's icon size, so the pixel positions in the tests lie within 122 by 92,
    // with (60, 45) near the middle.
    QImage iconOf(int item) const { return list()->item(item)->icon().pixmap(list()->iconSize()).toImage(); }

    std::unique_ptr<Host> m_host;
};

TEST_F(SlideViewerTest, ThumbnailsComeOneAnIdleCallAndShowTheirSlides) {
    EXPECT_EQ(::GetSlideRecordSize(), int32_t(sizeof(TSlide)));
    TPowerPoint* ppt = deck({Good, Good, Good});
    create();
    ASSERT_EQ(list()->count(), 3);
    EXPECT_EQ(list()->iconSize(), QSize(122, 92));
    EXPECT_EQ(list()->item(1)->text(), "Title 2");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(::SlideViewerIdle(), 0) << i;
    EXPECT_EQ(::SlideViewerIdle(), 1) << "nothing left to load";
    for (int i = 0; i < 3; ++i) {
        // State 2 marks a slide whose thumbnail was loaded.
        EXPECT_EQ(listGet(*ppt->lpSlideList, i)->nThumbState, 2);
        EXPECT_EQ(iconOf(i).pixel(60, 45), colourOf(i)) << i;
        // Compares 0 with 1, 1 with 2 and 2 with 0, so no two of the three icons may share a
        // picture.
        EXPECT_NE(iconOf(i).pixel(60, 45), iconOf((i + 1) % 3).pixel(60, 45));
    }
    // Pictures that load are not reported; the host hears only of those that fail.
    EXPECT_TRUE(m_host->notes.empty());
}

TEST_F(SlideViewerTest, SlidesWithoutPicturesAreToldToTheParent) {
    TPowerPoint* ppt = deck({Good, Missing, Garbage});
    create();
    idleUntilDone();
    // wParam is the slide's index. lParam tells the two failures apart: 3 for the file that does
    // not exist, 2 for the one that cannot be read as an image.
    EXPECT_EQ(m_host->notes, (std::vector<Host::Note>{{CM_VIEWER_NOTHUMB, 1, 3}, {CM_VIEWER_NOTHUMB, 2, 2}}));
    EXPECT_EQ(listGet(*ppt->lpSlideList, 1)->nThumbState, 4);
    EXPECT_EQ(iconOf(1).pixel(30, 30), iconOf(2).pixel(30, 30)) << "both show the no-picture cell";
    EXPECT_NE(iconOf(1).pixel(30, 30), iconOf(0).pixel(30, 30));
    EXPECT_EQ(::SlideViewerIdle(), 1) << "a failed picture is not tried again";
}

TEST_F(SlideViewerTest, TitlesEditedInPlaceBecomeTheSlidesTitles) {
    TPowerPoint* ppt = deck({Good, Good, Good});
    create();
    // Goes the way a user would: opens the editor on the item, replaces the text and confirms with
    // Return. The key is sent directly, so the title has been handled when sendEvent returns.
    auto edit = [&](int item, const QString& text) {
        ::SlideViewerEditTitle(item);
        QLineEdit* editor = openEditor();
        ASSERT_NE(editor, nullptr);
        editor->setText(text);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(editor, &enter);
        // The closed editor goes away as the event loop would take it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    };
    edit(0, "Budget 2027");
    EXPECT_EQ(textOf(listGet(*ppt->lpSlideList, 0)->szTitle), u"Budget 2027");
    // An empty text is not kept: the title falls back to one made from the slide's number, index 1
    // giving "Slide 2". The list item has to change along with the slide.
    edit(1, "");
    EXPECT_EQ(textOf(listGet(*ppt->lpSlideList, 1)->szTitle), u"Slide 2") << "the title of hint 34";
    EXPECT_EQ(list()->item(1)->text(), "Slide 2");
    // Longer than the title field holds, so 300 characters are cut to 255.
    edit(2, QString(300, 'x'));
    EXPECT_EQ(textOf(listGet(*ppt->lpSlideList, 2)->szTitle).size(), 255u);
    // An index past the last item opens no editor.
    ::SlideViewerEditTitle(3);
    EXPECT_EQ(openEditor(), nullptr);
}

TEST_F(SlideViewerTest, TheListFollowsTheCurrentPresentation) {
    TPowerPoint* ppt = deck({Good, Good});
    create();
    // The item's address shows whether the list was filled again, as refilling would make new
    // items even when their texts are the same.
    QListWidgetItem* first = list()->item(0);
    ASSERT_EQ(SelectPowerPoint(0), 1);
    EXPECT_EQ(list()->item(0), first) << "the same presentation and count are not listed again";
    // The slide is added behind the viewer's back; selecting the same presentation again makes it
    // notice that the count went from 2 to 3.
    addSlide(*ppt, 2, Good);
    ASSERT_EQ(SelectPowerPoint(0), 1);
    EXPECT_EQ(list()->count(), 3);
    // Slides made anew with the same count (a capture that started over) are listed anew.
    TSlide* gone = listRemove(*ppt->lpSlideList, 2);
    addSlide(*ppt, 2, Good); // made while the old one still exists: another address
    ASSERT_EQ(SelectPowerPoint(0), 1);
    // Destroyed only after the selection, since until then the list item still holds this slide's
    // address.
    destroy(gone);
    // Each item carries its slide's address in the user role, which is how a replaced slide can be
    // noticed although the count stayed at 3.
    EXPECT_EQ(list()->item(2)->data(Qt::UserRole).value<void*>(), ppt->lpSlideList->ppItems[2]);
    // Index -1 selects no presentation, which empties the list.
    ASSERT_EQ(SelectPowerPoint(-1), 1);
    EXPECT_EQ(list()->count(), 0);
}

TEST_F(SlideViewerTest, ClicksAndKeysReachTheParent) {
    deck({Good, Good, Good});
    create();
    // visualItemRect answers in viewport coordinates, so the mouse events are sent to the viewport
    // and not to the list itself.
    const QPoint second = list()->visualItemRect(list()->item(1)).center();
    QMouseEvent press(QEvent::MouseButtonPress, second, list()->viewport()->mapToGlobal(second),
                      Qt::RightButton, Qt::RightButton, Qt::ControlModifier);
    QApplication::sendEvent(list()->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, second, list()->viewport()->mapToGlobal(second),
                        Qt::RightButton, Qt::NoButton, Qt::ControlModifier);
    QApplication::sendEvent(list()->viewport(), &release);
    // The signal is emitted directly, which tests the viewer's answer to a double click without
    // depending on click timing.
    emit list()->itemDoubleClicked(list()->item(2));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(list(), &enter);
    // Return is told with the same message as a double click, but with -1 in lParam where the
    // double click has 0. The press and release together must give just one right-click note.
    EXPECT_EQ(m_host->notes,
              (std::vector<Host::Note>{
                  {CM_VIEWER_RCLICK, 1, 0}, {CM_VIEWER_DBLCLK, 2, 0}, {CM_VIEWER_DBLCLK, 0, -1}}));
    // GotoSlide selects the slide in the list.
    ASSERT_EQ(::GotoSlide(2), 1);
    EXPECT_EQ(list()->currentRow(), 2);
}

TEST_F(SlideViewerTest, AHundredSlidesLoadOnlyNearTheView) {
    deck(std::vector<Picture>(100, Good));
    create();
    // The host is 400 pixels high and an icon 92, so about four slides fit. More than 3 shows that
    // the view was filled, fewer than 30 that loading stopped long before the hundredth slide.
    const int first = idleUntilDone();
    EXPECT_GT(first, 3);
    EXPECT_LT(first, 30) << "only the slides near the view";
    list()->verticalScrollBar()->setValue(list()->verticalScrollBar()->maximum());
    const int more = idleUntilDone();
    EXPECT_GT(more, 3) << "scrolling resumes the loading";
    EXPECT_EQ(listGet(*g_para().lpSlideList, 99)->nThumbState, 2);
    // The jump to the end passes over the middle, and slides passed that way stay unloaded.
    EXPECT_EQ(listGet(*g_para().lpSlideList, 50)->nThumbState, 0);
}

TEST_F(SlideViewerTest, PicturesAreFittedIntoTheirArea) {
    struct Case {
        int iw, ih, w, h;
        FitRect expected;
    };
    // A picture is shrunk to fit but not enlarged, and centred: 100x50 in 80x80 becomes 80x40 with
    // (80 - 40) / 2 = 20 above it, while 40x30 keeps its size at (20, 25). 1000x1 would shrink to
    // less than one row, so its height is held at 1, with 79 / 2 = 39 above it.
    for (const Case& c : {Case{100, 50, 80, 80, {0, 20, 80, 40}}, Case{40, 30, 80, 80, {20, 25, 40, 30}},
                          Case{160, 90, 80, 45, {0, 0, 80, 45}}, Case{50, 100, 80, 80, {20, 0, 40, 80}},
                          Case{1000, 1, 80, 80, {0, 39, 80, 1}}})
        EXPECT_EQ(fitPicture(c.iw, c.ih, c.w, c.h), c.expected) << c.iw << "x" << c.ih;

    const QString file = QString::fromStdString((tempDir() / "wide.png").string());
    QImage picture(100, 50, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(file));
    int32_t w = 0, h = 0;
    EXPECT_EQ(::GetImageFileSize(file.toStdU16String().c_str(), &w, &h), 1);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(100, 50));
    EXPECT_EQ(::GetImageFileSize(u"/no/such.png", &w, &h), 0);
    QImage canvas(80, 80, QImage::Format_RGB32);
    // Black is neither the picture's red nor the expected window colour, so the checks below can
    // tell an unpainted area from a painted one.
    canvas.fill(Qt::black);
    {
        QPainter painter(&canvas);
        EXPECT_EQ(::DrawImageFileFit(&painter, file.toStdU16String().c_str(), 80, 80), 1);
    }
    // The 100x50 picture fills rows 20 to 59 of the canvas, so (40, 40) lies inside it and (40,
    // 10) in the band above.
    EXPECT_EQ(canvas.pixel(40, 40), qRgb(255, 0, 0));
    EXPECT_NE(canvas.pixel(40, 10), qRgb(255, 0, 0)) << "above the fitted picture: the window colour";
    EXPECT_NE(canvas.pixel(40, 10), qRgb(0, 0, 0));
    {
        QPainter painter(&canvas);
        EXPECT_EQ(::DrawImageFileFit(&painter, u"/no/such.png", 80, 80), 0);
        EXPECT_EQ(::DrawImageFile(&painter, u"/no/such.png", 0, 0, 10, 10, 0), 0);
        EXPECT_EQ(::DrawImageFile(&painter, file.toStdU16String().c_str(), 0, 0, 10, 10, 1), 1);
    }
    // This point lay in the band above the fitted picture, so its red comes from the last
    // DrawImageFile call.
    EXPECT_EQ(canvas.pixel(5, 5), qRgb(255, 0, 0));
}

} // namespace
