// Slide index menus: pages of nine thumbnails or nine numbered titles, each entry a DVD button,
// with page navigation buttons; each page becomes a 16-frame menu clip
// "p<presentation>-thumb<k>.m2v" or "p<presentation>-index<k>.m2v" in the working folder.
#pragma once

#include "base/JobSettings.h"
#include "rendorix/Records.h"

#include <QFont>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <functional>
#include <string>

namespace rendorix {

// Layout-space positions of the index pages for the current aspect. A television cuts the edge
// of the picture, so the text stays inside the title-safe area and the thumbnails and page
// buttons inside the action-safe area (halvoran/TvSafe.h); the text is large enough to read
// from a sofa and no rule is thin enough to flicker on an interlaced set.
struct IndexLayout {
    int32_t top = 97;          // first thumbnail row
    int32_t thumbHeight = 112; // thumbnails have the page's aspect
    int32_t rowStep = 131;
    int32_t listTop = 94; // first list row
    int32_t listStep = 42;
    int32_t navY = 484;      // row of the page navigation buttons
    int32_t headingY = 55;   // "Contents ..." above the entries
    int32_t textPixels = 30; // height of all text of the pages
    int32_t thumbWidth = 149;
    int32_t textLeft = 80, textRight = 640; // columns of the title-safe area
    int32_t lineWidth = 2;                  // of outlines and badges
    // Between the text boxes of two rows: a button's area reaches past its highlight (up to 5
    // frame lines below it), and must not take in a line of the next row's highlight.
    int32_t entryGap = 6;

    static constexpr int32_t kPreviewX = 450; // the grey preview of the next page's titles

    int32_t thumbX(int32_t slot) const { return 60 + 200 * (slot % 3); }
    int32_t thumbY(int32_t slot) const { return top + rowStep * (slot / 3); }
    int32_t listY(int32_t slot) const { return listTop + listStep * slot; }
    // The height a list entry may take, also where a script's font has tall lines.
    int32_t listLine() const { return listStep - entryGap; }
};

// Preparation: the layout for the aspect set up (4:3 or 16:9).
bool InitChapterIndex();
const IndexLayout& indexLayout();

// The current presentation's index pages: thumbnails when bThumbIndex, then titles when
// bListIndex.
bool CreateSlideIndex(const JobSettings& job);
// The job steps CreateSlideIndex sends for a presentation (one covers all its pages).
int32_t SlideIndexSteps(const JobSettings& job, const TPowerPoint& ppt);
bool CreateIndexThumnail(const JobSettings& job);
bool CreateIndexText(const JobSettings& job);

// The text font of the pages: the family named by the font hint when installed, else a
// sans-serif family of similar widths; `points` at 96 dots per inch.
QFont indexFont(double points, bool italic);
// The same family at the layout's text height, for the index pages and the ending page.
QFont readableIndexFont(bool italic);

// `text` drawn into the layout rectangle on one line, shortened with an ellipsis where it would
// not fit; the box the text takes, for its button.
QRectF drawIndexText(QPainter& painter, const QRectF& rect, const QFont& font, uint32_t colour,
                     const QString& text);

// Sees every finished page drawing (the layout canvas) before it is encoded: kind is "thumb" or
// "index", page counts from 0. For diagnostics and tests; empty by default.
using IndexPageObserver = std::function<void(const std::string& kind, int32_t page, const QImage& canvas)>;
void setIndexPageObserver(IndexPageObserver observer);

} // namespace rendorix
