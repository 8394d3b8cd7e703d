// Records shared by the wizard and the engine. The wizard addresses their fields by offset,
// so the layout is a binary interface: fields in this order, these widths, natural alignment.
// Pointers and handles are native (8 bytes); the asserts at the end pin the x86-64 layout.
#pragma once

#include <cstddef>
#include <cstdint>

#define RENDORIX_VERSION 1003
// Counted in UTF-16 units, not bytes: a text field takes 260 * 2 = 520 bytes, and changing the
// number moves the fields behind every such text.
#define RENDORIX_TEXT_LEN 260

extern "C" {

// Four bytes wide, unlike C++ bool, which takes one on x86-64; swapping the type would shift the
// fields that follow.
typedef int32_t BOOL32;
// An array type, so a text lies inside its record rather than behind a pointer, and it can't be
// assigned with =; its units have to be copied.
typedef char16_t RText[RENDORIX_TEXT_LEN];
typedef void* RHandle;

// Holds a position and a size, not two corners: the right edge is X + Width. Four floats make 16
// bytes with 4-byte alignment.
struct RectF {
    float X, Y, Width, Height;
};

struct PointF {
    float X, Y;
};

// Declared ahead because the lists and records point at each other; a pointer needs only the name
// of its type.
struct TSlide;
struct TBuild;
struct TButton;
struct TPowerPoint;

// The one list shape shared by all record lists: an array of owned record pointers.
#define RENDORIX_LIST_FIELDS(T)                                                                              \
    T** ppItems;                                                                                             \
    int32_t nCount;                                                                                          \
    int32_t nCapacity

// The pointer takes bytes 0 to 7 and the two counts 8 to 15, so there is no padding. The other
// lists begin with the same three fields at the same offsets.
struct TButtonList {
    RENDORIX_LIST_FIELDS(TButton);
};
struct TSlideList {
    RENDORIX_LIST_FIELDS(TSlide);
};
struct TPowerPointList {
    RENDORIX_LIST_FIELDS(TPowerPoint);
};
// The back pointer to the slide comes after the shared fields, at offset 16, so nCount stays at 8
// as in the other lists; the size grows from 16 to 24.
struct TBuildList {
    RENDORIX_LIST_FIELDS(TBuild);
    TSlide* lpOwner;
};

// Embedded by value in both TPowerPoint and tagParameter, so a change of its size moves the fields
// behind it in both.
struct TDvdMenu {
    BOOL32 bEnable;
    RText szMusicFile;
    RText szAudioTempFile;
    int32_t nAudioLength;
    RText szMenuBmp;
    // Buttons has room for eight, so a larger count would index past the end of the record.
    int32_t nButtons;
    RectF Buttons[8];
};

// TButton::Action: what a button does. Actions 8 to 12 come from the deck and do nothing on a
// disc; the step buttons of manual play are the engine's own.
enum RendorixButtonAction : int32_t {
    BUTTON_NONE = 0,
    BUTTON_NEXT_SLIDE = 1,
    BUTTON_PREVIOUS_SLIDE = 2,
    BUTTON_FIRST_SLIDE = 3,
    BUTTON_LAST_SLIDE = 4,
    BUTTON_END_SHOW = 6,
    BUTTON_JUMP_TO_SLIDE = 7, // LinkID names the slide
    BUTTON_RUN_PROGRAM = 8,
    BUTTON_RUN_MACRO = 9,
    BUTTON_OBJECT_VERB = 11,
    BUTTON_PLAY_SOUND = 12,
    // Negative, so the engine's own actions can't collide with the numbers above.
    BUTTON_STEP_NEXT = -102,
    BUTTON_STEP_PREVIOUS = -103,
};

struct TButton {
    RectF rcNormal;
    RectF rcMask;
    int32_t LinkID;
    int32_t Action;
    int32_t nJumpTitlePos;
    int32_t nJumpTitle;
};

struct TBuild {
    int32_t nAnimation;
    int32_t nPlay;
    int32_t nRehearsed;
    RText szMxvFile;
    RText szAudioFile;
    RText szAudioTempFile;
    int32_t nAudioLength;
    TSlide* lpVideoSlide;
    int32_t nTitlePos;
    int32_t nTitle;
    BOOL32 bVideoAfter; // the slide's movie plays after it: the next click starts the movie
    int64_t liStartPosition;
    TSlide* lpSlide;
    BOOL32 bStopsSounds; // its effects end the sounds playing when it starts
};

struct TSlide {
    int32_t SlideID;
    // Holds 256 units, four fewer than an RText, so a text that fills an RText doesn't fit here.
    char16_t szTitle[256];
    int32_t nTotalFrames;
    int32_t nMinFrames;
    BOOL32 bClickBuilds;
    int32_t nAnimSeconds;
    // nAnimSeconds ends at 532, so four bytes of padding precede this pointer at 536.
    TBuildList* lpBuildList;
    TButtonList* lpButtonList;
    RText szVideoFile;
    RectF VideoRect;
    BOOL32 bVideoLoop;
    int32_t reserved1;
    int32_t nThumbImage;
    int32_t nThumbState;
    int32_t nItemState;
    RText BmpFile;
    int32_t nIndex;
    int32_t nNumber;
};

struct TPowerPoint {
    int32_t nID;
    RText szFile;
    TDvdMenu DvdMenu;
    BOOL32 bAutoPlay;
    // Fills bytes 2228 to 2231, which puts the double behind it on 2232, a multiple of 8. Removing
    // it would leave the same gap as unnamed padding.
    int32_t reserved1;
    double fSlideDuration;
    BOOL32 bLoopMusic;
    BOOL32 bLoopAuto;
    // Eight texts take 8 * 520 = 4160 bytes, from 2248 to 6408, where the eight lengths begin.
    RText szMusicFiles[8];
    int32_t nMusicLengths[8];
    RText szAudioFile;
    int32_t nAudioLength;
    RText szMxvFile;
    RText szMpegFile;
    int32_t reserved2[2];
    BOOL32 bManualPlay;
    TSlideList* lpSlideList;
    BOOL32 bThumbIndex;
    BOOL32 bListIndex;
    RText szPlayFile;
    int32_t reserved3[2];
    int32_t nCurSlide;
    int32_t nCurBuild;
    // Untyped here; the encoder's frame source in Stages.cpp passes it to frameFileOf() to get the
    // frame file it reads.
    RHandle hFilePlay;
    int32_t nPlayMode;
    int32_t nSavedSlide;
    void* lpTitleSet;
    int32_t reserved4;
};

struct tagParameter {
    RText szAppPath;
    RText szTempPath;
    RText szDvdPath;
    RText reserved1;
    BOOL32 bEffect;
    BOOL32 bEndingpage;
    RHandle hwndPlay; // the engine's playback window, a QWidget*
    BOOL32 bOutMpegFile;
    int32_t nVideoFormat;
    int32_t nAspect;
    // nAspect ends at 2108, so four bytes of padding put this double on 2112.
    double fFrameRate;
    double fDelay;
    TDvdMenu DvdMenu;
    int32_t nCurPowerPoint;
    TPowerPointList* lpPowerPointList;
    TPowerPoint* lpPowerPoint;
    TSlideList* lpSlideList;
    RText szBgFile;
    RText szButtonPrev;
    RText szButtonNext;
    RText szButtonMenu;
    PointF PtPrev;
    PointF PtNext;
    int32_t nWidthSlide;
    int32_t nHeightSlide;
    // The frame reader is created with this number of pixels, so it has to be set before the
    // encoder rewinds the captured frames.
    int32_t nSlidePixels;
    int32_t nWidthMpeg;
    int32_t nHeightMpeg;
    int32_t nScreenWidth;
    int32_t nScreenHeight;
};

} // extern "C"

#undef RENDORIX_LIST_FIELDS

// x86-64 layout. A change here is a change of the binary interface and of RENDORIX_VERSION.
static_assert(sizeof(void*) == 8, "the records are laid out for a 64-bit build");
// The asserts pin sizes and selected offsets, not every field. Swapping two neighbours of one
// width, such as nWidthMpeg and nHeightMpeg, would still compile yet change what the wizard reads.
static_assert(sizeof(TDvdMenu) == 1700 && offsetof(TDvdMenu, nButtons) == 1568 &&
              offsetof(TDvdMenu, Buttons) == 1572);
static_assert(sizeof(TButton) == 48 && offsetof(TButton, nJumpTitle) == 44);
static_assert(sizeof(TButtonList) == 16 && sizeof(TSlideList) == 16 && sizeof(TPowerPointList) == 16);
static_assert(sizeof(TBuildList) == 24 && offsetof(TBuildList, nCount) == 8 &&
              offsetof(TBuildList, lpOwner) == 16);
static_assert(sizeof(TBuild) == 1624 && offsetof(TBuild, nAudioLength) == 1572 &&
              offsetof(TBuild, lpVideoSlide) == 1576 && offsetof(TBuild, nTitle) == 1588 &&
              offsetof(TBuild, liStartPosition) == 1600 && offsetof(TBuild, lpSlide) == 1608);
static_assert(sizeof(TSlide) == 1640 && offsetof(TSlide, nAnimSeconds) == 528 &&
              offsetof(TSlide, lpBuildList) == 536 && offsetof(TSlide, szVideoFile) == 552 &&
              offsetof(TSlide, BmpFile) == 1108 && offsetof(TSlide, nNumber) == 1632);
static_assert(sizeof(TPowerPoint) == 8600 && offsetof(TPowerPoint, DvdMenu) == 524 &&
              offsetof(TPowerPoint, fSlideDuration) == 2232 && offsetof(TPowerPoint, szMusicFiles) == 2248 &&
              offsetof(TPowerPoint, szMpegFile) == 7484 && offsetof(TPowerPoint, lpSlideList) == 8016 &&
              offsetof(TPowerPoint, szPlayFile) == 8032 && offsetof(TPowerPoint, hFilePlay) == 8568 &&
              offsetof(TPowerPoint, lpTitleSet) == 8584);
// The embedded menu begins at 2128 and takes 1700 bytes, hence nCurPowerPoint at 3828; its four
// bytes bring the list pointer to 3832, already aligned.
static_assert(sizeof(tagParameter) == 5984 && offsetof(tagParameter, bEndingpage) == 2084 &&
              offsetof(tagParameter, hwndPlay) == 2088 && offsetof(tagParameter, nAspect) == 2104 &&
              offsetof(tagParameter, fFrameRate) == 2112 && offsetof(tagParameter, DvdMenu) == 2128 &&
              offsetof(tagParameter, nCurPowerPoint) == 3828 &&
              offsetof(tagParameter, lpPowerPointList) == 3832 && offsetof(tagParameter, szBgFile) == 3856 &&
              offsetof(tagParameter, PtPrev) == 5936 && offsetof(tagParameter, nWidthSlide) == 5952 &&
              offsetof(tagParameter, nScreenHeight) == 5976);
