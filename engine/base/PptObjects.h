// Behaviour of the shared records: list growth, lookup, creation and destruction.
#pragma once

#include "rendorix/Records.h"

#include <string_view>

namespace rendorix {

// Bounded copy into a text field: truncates and always terminates.
void copyText(char16_t* dst, size_t capacity, std::u16string_view src);
template <size_t N> void copyText(char16_t (&dst)[N], std::u16string_view src) {
    copyText(dst, N, src);
}
void copyText(RText& dst, std::string_view utf8);
std::u16string_view textOf(const char16_t* text);
bool isSet(const char16_t* text);

// The capacity a full list grows to.
int32_t grownCapacity(int32_t capacity);

// Operations shared by every record list. Get and Remove throw the list error for a bad index.

#define RENDORIX_DECLARE_LIST(List, Item)                                                                    \
    int32_t listAdd(List& list, Item* item);                                                                 \
    Item* listGet(const List& list, int32_t index);                                                          \
    Item* listRemove(List& list, int32_t index);                                                             \
    void listClear(List& list);

RENDORIX_DECLARE_LIST(TButtonList, TButton)
RENDORIX_DECLARE_LIST(TBuildList, TBuild)
RENDORIX_DECLARE_LIST(TSlideList, TSlide)
RENDORIX_DECLARE_LIST(TPowerPointList, TPowerPoint)
#undef RENDORIX_DECLARE_LIST

// Creation: lists start with capacity 8.
TPowerPointList* newPowerPointList();
TPowerPoint* newPowerPoint(int32_t id, std::u16string_view file);
TSlide* newSlide(TSlideList& list); // appended, with one empty build
// The build the slide's movie plays after: the one before the click that starts it, else the
// first.
int32_t movieBuild(const TSlide& slide);
TBuild* newBuild(TBuildList& list); // appended, owned by the list's slide
TButton* newButton(TButtonList& list);

// Destruction of a record and everything it owns.
void destroy(TPowerPointList* list);
void destroy(TPowerPoint* ppt);
void destroy(TSlide* slide);
void destroy(TBuild* build);
void destroy(TButton* button);

} // namespace rendorix
