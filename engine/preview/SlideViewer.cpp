/*
 * Keeps a single process-wide Viewer record that ties a ground widget and a list to the slides of
 * the current presentation, and fills the list in two stages. fill() lists the slides with a
 * pending icon, then SlideViewerIdle() replaces those icons one per call, starting near the
 * current row. Signals from the list become GotoSlide calls, title changes or ViewerEvents to the
 * parent. Two flags link these paths: paused stops useless scans, and selecting keeps a selection
 * made by the host from acting like a click. The functions at the end measure, fit and draw
 * picture files and need no viewer.
 */
#include "preview/SlideViewer.h"

#include "base/Engine.h"
#include "base/EngineLog.h"
#include "base/Hints.h"
#include "base/PptObjects.h"
#include "rendorix/Rendorix.h"
#include "rendorix/ViewerEvent.h"

#include <QApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace rendorix {

namespace {

// Values from kLoaded upwards are final: SlideViewerIdle skips them, so a failed slide is not
// tried again until fill() sets it back to kNotLoaded.
enum ThumbState : int32_t { kNotLoaded = 0, kLoaded = 2, kFailed = 4 };
constexpr int kItemStep = 126; // vertical distance of two items

// Sizes and shared cells for one aspect ratio. A cell is the thumbnail plus one pixel on each side
// for the frame, so 120 x 90 gives 122 x 92.
struct Resources {
    QSize cell;  // 122 x 92, or 162 x 92 for 16:9
    QSize thumb; // 120 x 90, or 160 x 90
    QPixmap pending;
    QPixmap noPicture;
};
std::unique_ptr<Resources>& resources() {
    static std::unique_ptr<Resources> r;
    return r;
}

QColor windowColour() {
    return QApplication::palette().color(QPalette::Base);
}

// A small page with a brush on it, drawn rather than loaded: the cell of a slide still loading.
QPixmap pendingCell(QSize cell, QSize thumb) {
    QPixmap p(cell);
    p.fill(windowColour());
    QPainter g(&p);
    g.setPen(QApplication::palette().color(QPalette::Mid));
    g.drawRect(0, 0, cell.width() - 1, cell.height() - 1);
    // Centres the 48-pixel drawing: a 120-wide thumbnail gives x = 73 / 2 = 36, a 160-wide one 113
    // / 2 = 56.
    const int x = (thumb.width() - 48 + 1) / 2, y = (91 - 48) / 2;
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(0x70, 0x70, 0x70), 1.5));
    g.setBrush(Qt::white);
    g.drawPolygon(
        QPolygon({{x + 8, y + 4}, {x + 32, y + 4}, {x + 40, y + 12}, {x + 40, y + 44}, {x + 8, y + 44}}));
    g.setPen(QPen(QColor(0x8b, 0x5a, 0x2b), 3, Qt::SolidLine, Qt::RoundCap));
    g.drawLine(x + 16, y + 36, x + 34, y + 18);
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(0x2f, 0x6f, 0xd0));
    g.drawEllipse(QPointF(x + 15, y + 37), 4, 4);
    return p;
}

// A red cross on a light ground, stretched over the cell: a slide without a picture.
QPixmap noPictureCell(QSize cell) {
    QPixmap p(96, 84);
    p.fill(QColor(0xf4, 0xf4, 0xf4));
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(0xd0, 0x20, 0x20), 6, Qt::SolidLine, Qt::RoundCap));
    g.drawLine(28, 22, 68, 62);
    g.drawLine(68, 22, 28, 62);
    g.end();
    return p.scaled(cell, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

bool makeResources() {
    auto r = std::make_unique<Resources>();
    const bool wide = g_para().nAspect == RENDORIX_ASPECT_16_9;
    r->cell = wide ? QSize(162, 92) : QSize(122, 92);
    r->thumb = wide ? QSize(160, 90) : QSize(120, 90);
    r->pending = pendingCell(r->cell, r->thumb);
    r->noPicture = noPictureCell(r->cell);
    resources() = std::move(r);
    return true;
}

class ViewerList;

// The process's viewer: the ground widget inside the host's window and the list inside it.
struct Viewer {
    QWidget* parent = nullptr;
    void* owner = nullptr;
    // QPointers, because the host's window owns these widgets: they turn null when it deletes
    // them, and the functions below test for that.
    QPointer<QWidget> ground;
    QPointer<ViewerList> list;
    // Row i of the list shows items[i]. The presentation owns the slides; fill() compares these
    // pointers to notice that they were replaced.
    std::vector<TSlide*> items;
    bool selecting = false;
    int next = 0;
    // Set when a search found nothing to load near the visible part; scrolling,
    // SelectInSlideViewer or a new listing clears it.
    bool paused = false;
    int32_t shownPresentation = -1;
    // -1 after ClearSlideViewer. No real count equals it, so the next fill() cannot take the old
    // listing for the current one.
    int32_t shownCount = -1;
};
std::unique_ptr<Viewer>& viewer() {
    static std::unique_ptr<Viewer> v;
    return v;
}

// sendEvent returns after the parent has handled the event, so the event and whatever wParam
// points to may live on the caller's stack.
void send(uint32_t message, intptr_t wParam, intptr_t lParam) {
    Viewer* v = viewer().get();
    if (v && v->parent) {
        ViewerEvent event(message, wParam, lParam);
        QCoreApplication::sendEvent(v->parent, &event);
    }
}

// Alt is 1, Control 2 and Shift 4; Control with Shift gives 6.
uint32_t keyFlags(Qt::KeyboardModifiers m) {
    return (m & Qt::AltModifier ? 1u : 0u) | (m & Qt::ControlModifier ? 2u : 0u) |
           (m & Qt::ShiftModifier ? 4u : 0u);
}

class ViewerList : public QListWidget {
public:
    explicit ViewerList(QWidget* ground) : QListWidget(ground) {
        setObjectName("viewer class");
        setViewMode(QListView::IconMode);
        setMovement(QListView::Static);
        setFlow(QListView::TopToBottom);
        setWrapping(false);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
        setUniformItemSizes(true);
        setSpacing(0);
        setFocusPolicy(Qt::StrongFocus);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        if (resources()) {
            setIconSize(resources()->cell);
            setGridSize(QSize(resources()->cell.width() + 40, kItemStep));
        }
        connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [] { resume(); });
        connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, [] { resume(); });
        connect(this, &QListWidget::currentRowChanged, this, [](int row) { focused(row); });
        connect(this, &QListWidget::itemDoubleClicked, this,
                [this](QListWidgetItem* item) { send(CM_VIEWER_DBLCLK, row(item), 0); });
        connect(this, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) { renamed(item); });
    }

    static void resume() {
        if (viewer())
            viewer()->paused = false;
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        // Enter is reported as a double click with wParam 0 and lParam -1, which sets it apart
        // from a real one carrying the row and 0. During a title edit the key goes to the base
        // class.
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && state() != EditingState) {
            send(CM_VIEWER_DBLCLK, 0, -1);
            return;
        }
        QListWidget::keyPressEvent(e);
    }
    void mousePressEvent(QMouseEvent* e) override {
        setFocus();
        QListWidget::mousePressEvent(e);
        // The base class handles the press first, so the host hears of the click after the list
        // has reacted to it. Row -1 stands for the empty area, and click is valid only during the
        // call.
        if (e->button() == Qt::RightButton) {
            QListWidgetItem* item = itemAt(e->position().toPoint());
            ViewerClick click{item ? row(item) : -1, e->position().toPoint(), keyFlags(e->modifiers())};
            send(CM_VIEWER_RCLICK, reinterpret_cast<intptr_t>(&click), 0);
        }
    }
    void wheelEvent(QWheelEvent* e) override {
        resume();
        QListWidget::wheelEvent(e);
    }

private:
    static void focused(int row) {
        Viewer* v = viewer().get();
        if (!v || row < 0)
            return;
        v->next = row;
        if (!v->selecting)
            GotoSlide(row); // previews the slide and tells the host
    }
    // Takes an edited title into the slide. An empty one becomes the text of hint 34 with its %d
    // replaced by the one-based number, so the third row gets 3. Titles are cut at 255 UTF-16
    // units.
    void renamed(QListWidgetItem* item) {
        Viewer* v = viewer().get();
        const int i = row(item);
        if (!v || i < 0 || i >= int(v->items.size()) || m_renaming)
            return;
        TSlide* slide = v->items[size_t(i)];
        std::u16string title = item->text().toStdU16String();
        if (title.empty()) {
            std::u16string format = hintText(34);
            const auto at = format.find(u"%d");
            if (at != std::u16string::npos)
                format.replace(at, 2, QString::number(i + 1).toStdU16String());
            title = format;
        }
        if (title.size() > 255)
            title.resize(255);
        copyText(slide->szTitle, title);
        // setText fires itemChanged again and would re-enter this method; the flag makes that
        // inner call return at once.
        m_renaming = true;
        item->setText(QString::fromStdU16String(title));
        m_renaming = false;
    }
    bool m_renaming = false;
};

class Ground : public QWidget {
public:
    explicit Ground(QWidget* parent) : QWidget(parent) {
        setObjectName("viewer ground class");
        setAutoFillBackground(true);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void focusInEvent(QFocusEvent*) override {
        if (Viewer* v = viewer().get(); v && v->list)
            v->list->setFocus();
    }
    void resizeEvent(QResizeEvent*) override {
        if (Viewer* v = viewer().get(); v && v->list)
            v->list->setGeometry(rect());
    }
};

QListWidgetItem* itemOf(int i) {
    Viewer* v = viewer().get();
    return v && v->list ? v->list->item(i) : nullptr;
}

QIcon iconOf(const QPixmap& pixmap) {
    QIcon icon;
    // The same picture whatever state the item is in: a selected slide is shown by its frame.
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Selected, QIcon::Active})
        icon.addPixmap(pixmap, mode);
    return icon;
}

// Lists the current presentation's slides with pending icons and resets their thumbnail state, so
// SlideViewerIdle loads them afresh. Without a current one, the listing is emptied if other
// presentations exist and left as it is if there are none.
void fill() {
    Viewer* v = viewer().get();
    if (!v || !v->list)
        return;
    const TPowerPoint* ppt = g_para().lpPowerPoint;
    if (!ppt && (!g_para().lpPowerPointList || g_para().lpPowerPointList->nCount == 0))
        return;
    const TSlideList* slides = ppt ? ppt->lpSlideList : nullptr;
    const int32_t count = slides ? slides->nCount : 0;
    // The same presentation and count are not listed again, unless its slides were made anew (a
    // capture that started over): the list must never point at slides that are gone.
    if (ppt && ppt->nID == v->shownPresentation && count == v->shownCount) {
        bool same = int(v->items.size()) == count;
        for (int i = 0; same && i < count; ++i)
            same = v->items[size_t(i)] == slides->ppItems[i];
        if (same)
            return;
    }
    // A change of the current row during the rebuild would otherwise reach focused() and start a
    // preview.
    const QSignalBlocker quiet(v->list);
    v->list->clear();
    v->items.clear();
    for (int i = 0; i < count; ++i) {
        TSlide* slide = listGet(*slides, i);
        slide->nThumbImage = 0;
        slide->nThumbState = kNotLoaded;
        slide->nItemState = 0;
        auto* item = new QListWidgetItem(iconOf(resources()->pending),
                                         QString::fromStdU16String(std::u16string(textOf(slide->szTitle))));
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(slide)));
        v->list->addItem(item);
        v->items.push_back(slide);
    }
    v->shownPresentation = ppt ? ppt->nID : -1;
    v->shownCount = count;
    v->next = 0;
    v->paused = false;
}

// The thumbnail of a slide drawn into a cell, or why not: 2 unreadable, 3 no file.
int makeThumbnail(const TSlide& slide, QPixmap& cell) {
    const QString file = QString::fromStdU16String(std::u16string(textOf(slide.BmpFile)));
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return 3;
    QImageReader reader(file);
    const QSize thumb = resources()->thumb;
    // Set before reading, so that a decoder able to scale need not produce the full picture first.
    // The proportions are not kept: the picture takes the whole thumbnail.
    reader.setScaledSize(thumb);
    const QImage picture = reader.read();
    if (picture.isNull())
        return 2;
    cell = QPixmap(resources()->cell);
    cell.fill(windowColour());
    QPainter g(&cell);
    g.drawImage(QRect(QPoint(1, 1), thumb), picture);
    // Framed like the pending cell, so that a white slide stands out from the list.
    g.setPen(QApplication::palette().color(QPalette::Mid));
    g.drawRect(0, 0, cell.width() - 1, cell.height() - 1);
    return 0;
}

} // namespace

bool InitQvxSlideViewer() {
    if (!makeResources()) {
        RX_FAILED("InitThumbnail()");
        return false;
    }
    return true;
}

void ExitSlideViewer() {
    DestroySlideViewer();
    resources().reset();
}

void* CreateSlideViewer(QWidget** ground, QWidget* parent, int32_t width, int32_t height, void* owner) {
    if (!resources())
        makeResources();
    auto v = std::make_unique<Viewer>();
    v->parent = parent;
    v->owner = owner;
    Viewer* raw = v.get();
    // The record is installed before any widget exists, because the widgets' event handlers and
    // fill() find it through viewer().
    viewer() = std::move(v);
    raw->ground = new Ground(parent);
    raw->ground->setGeometry(0, 0, width, height);
    raw->ground->show();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    raw->list = new ViewerList(raw->ground);
    raw->list->show();
    fill();
    QApplication::restoreOverrideCursor();
    SlideViewerResize();
    if (ground)
        *ground = raw->ground;
    return raw;
}

void DestroySlideViewer() {
    // The widgets belong to the host's window and go with it.
    viewer().reset();
}

// Loads one thumbnail and returns false, or returns true when there is nothing to do for now. The
// search begins at next and wraps: with ten slides and next at 7 it looks at 7, 8, 9, then 0 to 6.
bool SlideViewerIdle() {
    Viewer* v = viewer().get();
    if (!v || !v->list || v->items.empty() || v->paused)
        return true;
    // Assumed until the search finds a slide. If it finds none, later calls return at once instead
    // of scanning the list again.
    v->paused = true;
    const int count = int(v->items.size());
    const int height = v->list->viewport()->height();
    int taken = -1;
    for (int k = 0; k < count; ++k) {
        const int i = (v->next + k) % count;
        if (v->items[size_t(i)]->nThumbState >= kLoaded)
            continue;
        // The rectangle is in viewport coordinates. With a viewport 400 high, a row is near if it
        // ends at most 90 pixels above the top and starts no lower than 1200, so about two screens
        // are loaded ahead.
        const QRect r = v->list->visualItemRect(v->list->item(i));
        if (r.bottom() + 90 >= 0 && r.top() <= 3 * height) {
            taken = i;
            break;
        }
    }
    if (taken < 0)
        return true;
    v->paused = false;
    v->next = taken;
    TSlide* slide = v->items[size_t(taken)];
    QPixmap cell;
    const int failure = makeThumbnail(*slide, cell);
    QListWidgetItem* item = v->list->item(taken);
    // setIcon fires itemChanged too, which would run renamed() as if the title had been edited.
    const QSignalBlocker quiet(v->list);
    if (failure == 0) {
        item->setIcon(iconOf(cell));
        // Picture numbers: 0 is the pending cell, 1 the no-picture cell, and slide i has i + 2.
        slide->nThumbImage = taken + 2;
        slide->nThumbState = kLoaded;
    } else {
        item->setIcon(iconOf(resources()->noPicture));
        slide->nThumbImage = 1;
        slide->nThumbState = kFailed;
        // Sent last, when the slide's state is already final; failure is 2 for an unreadable
        // picture and 3 for a missing file.
        send(CM_VIEWER_NOTHUMB, taken, failure);
    }
    return false;
}

void SlideViewerResize() {
    Viewer* v = viewer().get();
    if (!v || !v->ground || !v->parent)
        return;
    v->ground->setGeometry(v->parent->contentsRect());
    if (v->list)
        v->list->setGeometry(v->ground->rect());
}

bool SlideViewerSetParent(QWidget* parent) {
    Viewer* v = viewer().get();
    if (!v || !v->ground || !parent)
        return false;
    v->parent = parent;
    v->ground->setParent(parent);
    SlideViewerResize();
    // QWidget::setParent hides the widget, so it has to be shown again.
    v->ground->show();
    v->ground->update();
    if (v->list)
        v->list->viewport()->update();
    return true;
}

void SlideViewerEditTitle(int32_t item) {
    Viewer* v = viewer().get();
    if (!v || !v->list || item < 0 || item >= int(v->items.size()))
        return;
    v->list->setFocus();
    v->list->editItem(v->list->item(item));
}

void ReloadSlideViewer() {
    fill();
}

void ClearSlideViewer() {
    Viewer* v = viewer().get();
    if (!v || !v->list)
        return;
    const QSignalBlocker quiet(v->list);
    v->list->clear();
    v->items.clear();
    v->shownCount = -1;
    v->shownPresentation = -1;
}

// Selects a row without the GotoSlide a user's click would cause. focused() still moves next to
// the row, so thumbnails load from there. An index outside the list is ignored.
void SelectInSlideViewer(int32_t index) {
    Viewer* v = viewer().get();
    QListWidgetItem* item = itemOf(index);
    if (!v || !item)
        return;
    v->selecting = true;
    v->list->scrollToItem(item, QAbstractItemView::EnsureVisible);
    v->list->setCurrentItem(item);
    item->setSelected(true);
    v->selecting = false;
    v->paused = false;
}

// A picture that fits is centred unscaled; a larger one is shrunk to the tighter side. 1600 x 1000
// into 800 x 600 is limited by the width: the height is (800 * 1000 + 800) / 1600 = 500, centred
// at y = 50. Adding half the divisor rounds to the nearest pixel, the 64-bit products cannot
// overflow, and the minimum of 1 keeps a very thin picture visible.
FitRect fitPicture(int32_t iw, int32_t ih, int32_t w, int32_t h) {
    if (iw <= w && ih <= h)
        return {(w - iw) >> 1, (h - ih) >> 1, iw, ih};
    if (int64_t(w) * ih == int64_t(h) * iw)
        return {0, 0, w, h};
    if (int64_t(h) * iw <= int64_t(w) * ih) {
        const int32_t width = std::max<int32_t>(1, int32_t((int64_t(h) * iw + ih / 2) / ih));
        return {(w - width) >> 1, 0, width, h};
    }
    const int32_t height = std::max<int32_t>(1, int32_t((int64_t(w) * ih + iw / 2) / iw));
    return {0, (h - height) >> 1, w, height};
}

bool DrawImageFile(QPainter* painter, const char16_t* path, int32_t x, int32_t y, int32_t width,
                   int32_t height, int32_t mode) {
    if (!painter || !path)
        return false;
    const QImage picture(QString::fromStdU16String(std::u16string(path)));
    if (picture.isNull())
        return false;
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, mode != 0);
    painter->drawImage(QRect(x, y, width, height), picture);
    painter->restore();
    return true;
}

// Clears the area, then draws the picture fitted and centred. For a missing or unreadable file the
// cross fills the area and the result is false, so false does not mean that nothing was drawn.
bool DrawImageFileFit(QPainter* painter, const char16_t* path, int32_t width, int32_t height) {
    if (!painter)
        return false;
    painter->fillRect(0, 0, width, height, windowColour());
    const QImage picture(path ? QString::fromStdU16String(std::u16string(path)) : QString());
    if (picture.isNull()) {
        const QPixmap cross = resources() ? resources()->noPicture : noPictureCell(QSize(96, 84));
        painter->drawPixmap(QRect(0, 0, width, height), cross);
        return false;
    }
    const FitRect r = fitPicture(picture.width(), picture.height(), width, height);
    painter->drawImage(QRect(r.x, r.y, r.width, r.height), picture);
    return true;
}

// Both sizes are zeroed first, so a caller that ignores the result sees 0 x 0 after a failure.
int32_t GetImageFileSize(const char16_t* path, int32_t* width, int32_t* height) {
    if (width)
        *width = 0;
    if (height)
        *height = 0;
    if (!path)
        return 0;
    QImageReader reader(QString::fromStdU16String(std::u16string(path)));
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid())
        return 0;
    if (width)
        *width = size.width();
    if (height)
        *height = size.height();
    return 1;
}

} // namespace rendorix
