/*
 * Builds, grows and frees the records that hold presentations, slides, builds and buttons. One set
 * of templates does the list work, and a macro turns it into listAdd, listGet, listRemove and
 * listClear for each record type. The new functions append what they make to the list they are
 * given, except for a presentation, which the caller adds. Destruction runs downwards: listClear
 * destroys each item, and destroying a slide or presentation clears its own lists first.
 */
#include "base/PptObjects.h"

#include "base/EngineError.h"
#include "base/EngineLog.h"
#include "disc/DirAdeAuthor.h"
#include "show/FrameToAvi.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace rendorix {

// At most capacity - 1 units are copied, so the terminator fits: with capacity 4, "slide" becomes
// "sli". With capacity 0 nothing is written, not even the terminator.
void copyText(char16_t* dst, size_t capacity, std::u16string_view src) {
    if (capacity == 0)
        return;
    size_t n = std::min(src.size(), capacity - 1);
    std::copy_n(src.data(), n, dst);
    dst[n] = 0;
}

void copyText(RText& dst, std::string_view utf8) {
    copyText(dst, toUtf16(utf8));
}

// The view points into the caller's text and is valid only as long as that text; null gives an
// empty view.
std::u16string_view textOf(const char16_t* text) {
    return text ? std::u16string_view(text) : std::u16string_view();
}

bool isSet(const char16_t* text) {
    return text && text[0] != 0;
}

// Small lists grow by 16 and larger ones by a quarter, so a list starting at 8 goes to 24, 40, 56,
// 72 and then 90.
int32_t grownCapacity(int32_t capacity) {
    return capacity <= 64 ? capacity + 16 : capacity + capacity / 4;
}

namespace {

// The general form has no body, so an item type needs its own specialisation before checkIndex can
// name it in the log.
template <class T> constexpr const char* className();
template <> constexpr const char* className<TButton>() {
    return "class TButton";
}
template <> constexpr const char* className<TBuild>() {
    return "class TBuild";
}
template <> constexpr const char* className<TSlide>() {
    return "class TSlide";
}
template <> constexpr const char* className<TPowerPoint>() {
    return "class TPowerPoint";
}

// The item arrays are shared with the wizard as plain pointers; they are owned here.
template <class T> void freeItems(T** items) {
    // Frees the pointer array alone; the items it points to are left as they are.
    std::unique_ptr<T*[]> owned(items);
}

// Makes room for one more item. It also serves a list without an array, as listClear leaves it,
// which starts again at 8.
template <class List, class T> void ensureCapacity(List& list) {
    if (list.ppItems && list.nCount < list.nCapacity)
        return;
    int32_t capacity = list.ppItems ? grownCapacity(list.nCapacity) : 8;
    auto items = std::make_unique<T*[]>(size_t(capacity));
    std::copy_n(list.ppItems, list.nCount, items.get());
    // The old array goes only after its pointers are copied and the new one is allocated, so a
    // failed allocation leaves the list unchanged.
    freeItems(list.ppItems);
    list.ppItems = items.release();
    list.nCapacity = capacity;
}

// Valid indexes run from 0 to nCount - 1, so an empty list throws for any index.
template <class List, class T> void checkIndex(const List& list, int32_t index) {
    if (index < 0 || index >= list.nCount) {
        RX_LOG("TList error : out of bounds [%s].", className<T>());
        throw TextException("TList: Faild to Get.");
    }
}

template <class List, class T> int32_t add(List& list, T* item) {
    ensureCapacity<List, T>(list);
    list.ppItems[list.nCount] = item;
    return list.nCount++;
}

// Ownership passes to the caller, as the item is unlinked but not destroyed. Removing index 1 from
// A, B, C leaves A, C and a null slot, with nCount 2.
template <class List, class T> T* remove(List& list, int32_t index) {
    checkIndex<List, T>(list, index);
    T* item = list.ppItems[index];
    std::copy(list.ppItems + index + 1, list.ppItems + list.nCount, list.ppItems + index);
    --list.nCount;
    list.ppItems[list.nCount] = nullptr;
    return item;
}

// Destroys the items from last to first, then resets the list so that it can be filled again. The
// list record itself stays.
template <class List, class T> void clear(List& list) {
    for (int32_t i = list.nCount - 1; i >= 0; --i)
        destroy(list.ppItems[i]);
    freeItems(list.ppItems);
    list.ppItems = nullptr;
    list.nCount = 0;
    list.nCapacity = 0;
}

template <class T> T* newZeroed() {
    return std::make_unique<T>().release();
} // value-initialised: all zero

} // namespace

#define RENDORIX_DEFINE_LIST(List, Item)                                                                     \
    int32_t listAdd(List& list, Item* item) {                                                                \
        return add<List, Item>(list, item);                                                                  \
    }                                                                                                        \
    Item* listGet(const List& list, int32_t index) {                                                         \
        checkIndex<List, Item>(list, index);                                                                 \
        return list.ppItems[index];                                                                          \
    }                                                                                                        \
    Item* listRemove(List& list, int32_t index) {                                                            \
        return remove<List, Item>(list, index);                                                              \
    }                                                                                                        \
    void listClear(List& list) {                                                                             \
        clear<List, Item>(list);                                                                             \
    }

RENDORIX_DEFINE_LIST(TButtonList, TButton)
RENDORIX_DEFINE_LIST(TBuildList, TBuild)
RENDORIX_DEFINE_LIST(TSlideList, TSlide)
RENDORIX_DEFINE_LIST(TPowerPointList, TPowerPoint)
#undef RENDORIX_DEFINE_LIST

template <class List> List* newList() {
    auto* list = newZeroed<List>();
    // The element type is taken from ppItems, and the array starts with null pointers.
    list->ppItems = std::make_unique<std::remove_pointer_t<decltype(list->ppItems)>[]>(8).release();
    list->nCapacity = 8;
    return list;
}

TPowerPointList* newPowerPointList() {
    return newList<TPowerPointList>();
}

TPowerPoint* newPowerPoint(int32_t id, std::u16string_view file) {
    auto* ppt = newZeroed<TPowerPoint>();
    ppt->nID = id;
    copyText(ppt->szFile, file);
    ppt->lpSlideList = newList<TSlideList>();
    return ppt;
}

TSlide* newSlide(TSlideList& list) {
    auto* slide = newZeroed<TSlide>();
    // Both numbers are read before listAdd raises nCount: the first slide gets index 0 and number
    // 1.
    slide->nIndex = list.nCount;
    slide->nNumber = list.nCount + 1;
    slide->lpBuildList = newList<TBuildList>();
    // Must be set before newBuild below, which copies the owner into the build's lpSlide.
    slide->lpBuildList->lpOwner = slide;
    slide->lpButtonList = newList<TButtonList>();
    listAdd(list, slide);
    newBuild(*slide->lpBuildList);
    return slide;
}

TBuild* newBuild(TBuildList& list) {
    auto* build = newZeroed<TBuild>();
    build->lpSlide = list.lpOwner;
    listAdd(list, build);
    return build;
}

TButton* newButton(TButtonList& list) {
    auto* button = newZeroed<TButton>();
    listAdd(list, button);
    return button;
}

// Deletes one record without following its pointers, so whatever it owns must be freed before.
// Null is accepted.
template <class T> void release(T* record) {
    std::unique_ptr<T> owned(record);
}

void destroy(TButton* button) {
    release(button);
}
void destroy(TBuild* build) {
    release(build);
}

// The lists are emptied first, then their records freed, and the slide last, since it holds the
// pointers to them.
void destroy(TSlide* slide) {
    if (!slide)
        return;
    if (slide->lpBuildList)
        listClear(*slide->lpBuildList);
    if (slide->lpButtonList)
        listClear(*slide->lpButtonList);
    release(slide->lpBuildList);
    release(slide->lpButtonList);
    release(slide);
}

void destroy(TPowerPoint* ppt) {
    if (!ppt)
        return;
    // Both calls take the presentation record, so they come before anything in it is freed.
    closePlayFile(*ppt);
    releaseTitleSet(*ppt);
    if (ppt->lpSlideList)
        listClear(*ppt->lpSlideList);
    release(ppt->lpSlideList);
    release(ppt);
}

void destroy(TPowerPointList* list) {
    if (!list)
        return;
    listClear(*list);
    release(list);
}

// Returns the index of the first build marked bVideoAfter. 0 can mean the first build is marked,
// none is, or there is no build list.
int32_t movieBuild(const TSlide& slide) {
    for (int32_t b = 0; slide.lpBuildList && b < slide.lpBuildList->nCount; ++b)
        if (slide.lpBuildList->ppItems[b]->bVideoAfter)
            return b;
    return 0;
}

} // namespace rendorix
