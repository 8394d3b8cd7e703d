// Slide index menus: pages of nine thumbnails or nine numbered titles, each entry a DVD button,
// with page navigation buttons; each page becomes a 16-frame menu clip
// "p<presentation>-thumb<k>.m2v" or "p<presentation>-index<k>.m2v" in the working folder.
#pragma once

#include "rendorix/Records.h"

#include <QFont>
#include <QImage>

#include <cstdint>
#include <functional>
#include <string>

namespace rendorix {

// Layout-space positions of the index pages for the current aspect.
struct IndexLayout {
    int32_t top = 32;          // first thumbnail row
    int32_t thumbHeight = 120; // thumbnails are 160 wide
    int32_t rowStep = 145;
    int32_t listTop = 60; // first list row
    int32_t listStep = 40;
    int32_t navY = 495; // row of the page navigation buttons

    int32_t thumbX(int32_t slot) const { return 60 + 200 * (slot % 3); }
    int32_t thumbY(int32_t slot) const { return top + rowStep * (slot / 3); }
    int32_t listY(int32_t slot) const { return listTop + listStep * slot; }
};

// Preparation: the layout for the aspect set up (4:3 or 16:9).
bool InitChapterIndex();
const IndexLayout& indexLayout();

// The current presentation's index pages: thumbnails when bThumbIndex, then titles when
// bListIndex.
bool CreateSlideIndex();
// The job steps CreateSlideIndex sends for a presentation (one covers all its pages).
int32_t SlideIndexSteps(const TPowerPoint& ppt);
bool CreateIndexThumnail();
bool CreateIndexText();

// The text font of the pages: the family named by the font hint when installed, else a
// sans-serif family of similar widths; `points` at 96 dots per inch.
QFont indexFont(double points, bool italic);

// Sees every finished page drawing (the layout canvas) before it is encoded: kind is "thumb" or
// "index", page counts from 0. For diagnostics and tests; empty by default.
using IndexPageObserver = std::function<void(const std::string& kind, int32_t page, const QImage& canvas)>;
void setIndexPageObserver(IndexPageObserver observer);

} // namespace rendorix
