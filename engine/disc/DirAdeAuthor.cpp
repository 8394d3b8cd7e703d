/*
 * Builds the control tree of a DVD made from presentations and runs dvdauthor on it. DirAdeauthor
 * clears the shared clip names, CreateDvdAuthorXml fills the tree, and RunDvdAuthor writes the
 * disc. Presentation i, counted from 0, owns disc menu i+2, titleset 2i+1 for automatic play and
 * 2i+2 for manual play, and the jump commands rely on these numbers. Menus and titles pass state
 * in registers: g0 picks a presentation, g1 asks for the list index, g2 holds the page within a
 * title or starts automatic play, and g3 starts manual play. Titles must be numbered before jumps
 * are resolved, and both before a manual titleset is written.
 */
#include "disc/DirAdeAuthor.h"
#include "encode/SoundFormat.h"

#include "base/ChildProcess.h"
#include "base/Engine.h"
#include "base/EngineError.h"
#include "base/EngineLog.h"
#include "base/PptObjects.h"
#include "base/WorkFiles.h"
#include "disc/PaintBtn.h"
#include "disc/SlideIndex.h"
#include "disc/SpuMux.h"
#include "encode/Captions.h"
#include "encode/ClipStage.h"
#include "encode/PptEncode.h"
#include "encode/WaveFile.h"

#include <QPainter>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace rendorix {

namespace {

using namespace std::chrono_literals;

// addIndexPages and CreateDvdAuthorXml_Index_m both divide by this, so the offset of the list
// pages agrees with the number of thumbnail pages before them.
constexpr int32_t kPageEntries = 9;

// The attribute lets the compiler check the arguments against the format. The result is cut at 511
// characters, so long command strings are put together from several calls.
std::u16string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::u16string fmt(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return toUtf16(text);
}

std::u16string textU16(const char16_t* text) {
    return std::u16string(textOf(text));
}

// A bad index throws instead of returning null, so callers use the reference without a check.
TPowerPoint& powerPoint(const JobSettings& job, int32_t i) {
    if (i < 0 || size_t(i) >= job.decks.size())
        throw TextException("TList: Faild to Get.");
    return *job.decks[size_t(i)].record;
}

int32_t powerPointCount(const JobSettings& job) {
    return int32_t(job.decks.size());
}

// Two button lists are equal when they hold the same buttons in the same order; the jump
// targets are results, not part of a button.
bool sameButtons(const TButtonList* a, const TButtonList* b) {
    // A missing list counts as an empty one, so a slide without a list matches a slide with no
    // buttons.
    const int32_t na = a ? a->nCount : 0, nb = b ? b->nCount : 0;
    if (na != nb)
        return false;
    for (int32_t k = 0; k < na; ++k) {
        const TButton* x = a->ppItems[k];
        const TButton* y = b->ppItems[k];
        // The comparison covers the bytes before nJumpTitlePos. A field that should tell two
        // buttons apart has to be declared ahead of it.
        if (std::memcmp(x, y, offsetof(TButton, nJumpTitlePos)) != 0)
            return false;
    }
    return true;
}

bool hasVideo(const TSlide* slide) {
    return slide && isSet(slide->szVideoFile);
}

// Null when the slide has no builds; the slide itself must not be null.
const TBuild* firstBuild(const TSlide* slide) {
    return slide->lpBuildList && slide->lpBuildList->nCount > 0 ? slide->lpBuildList->ppItems[0] : nullptr;
}

// A missing slide or a slide without builds gives 0 and 0, which CreateDvdAuthorXml_Titles turns
// into a command that stays on the page.
void jumpToFirstBuild(TButton& button, const TSlide* slide) {
    const TBuild* build = slide ? firstBuild(slide) : nullptr;
    button.nJumpTitle = build ? build->nTitle : 0;
    button.nJumpTitlePos = build ? build->nTitlePos : 0;
}

TXmlNode& addPgc(TXmlNode& parent) {
    return parent.addChild(u"pgc");
}

void addText(TXmlNode& parent, const char16_t* name, std::u16string text) {
    parent.addChild(name).setText(std::move(text));
}

// An infinite pause holds the clip's last picture until the viewer chooses a button; without it
// play runs on.
void addVob(TXmlNode& pgc, const char16_t* file, bool pause) {
    TXmlNode& vob = pgc.addChild(u"vob");
    vob.addAttribute(u"file", textU16(file));
    if (pause)
        vob.addAttribute(u"pause", std::u16string(u"inf"));
}

// Where End Show and a -1 target go: the ending page when there is one, else the
// presentation's own menu, else the disc's title menu.
std::u16string endShowCommand(const JobSettings& job, int32_t i, int32_t endingTitle) {
    if (job.endingPage)
        return fmt("jump title %d;", endingTitle);
    // The call enters menu 1, whose pre command forwards by g0: the first presentation sets g0=1
    // and arrives at menu 2.
    if (powerPoint(job, i).DvdMenu.bEnable)
        return fmt("g0=%d;g1=0;g2=0;g3=0;call vmgm menu;", i + 1);
    return u"g0=0;g1=0;g2=0;g3=0;call vmgm menu;";
}

// The entry of a manual-play titleset: "play manually" (g3) starts at the first page, the list
// index (g1) opens the list pages when they follow the thumbnail pages.
std::u16string manualEntryDispatch(int32_t listMenu) {
    // g2 must be 1 before the jump, because title 1 sends a g2 below 1 back to the menu. Clearing
    // g3 makes the next visit to this menu show the index instead of starting play again.
    std::u16string pre = u"if (g3 == 1){g2=1;g3=0;jump title 1;}";
    // g1 stays set here, so coming back to the root menu leads to the list pages again until
    // another command clears it.
    if (listMenu > 0)
        pre += fmt("if (g1 == 1) {jump menu %d;}", listMenu);
    return pre;
}

// Adds one menu per page of one kind. `offset` is the number of menus already in the titleset, so
// page k is menu offset+k+1. With 20 slides and both kinds, the thumbnail pages are menus 1 to 3
// and the list pages 4 to 6: the first list page's next button jumps to 3+0+2=5, and the second's
// previous button to 3+1=4. Only the page that opens the titleset may carry the root entry and its
// dispatch.
void addIndexPages(const JobSettings& job, TXmlNode& menus, int32_t i, const TPowerPoint& ppt,
                   const char* kind, int32_t offset, bool entry, int32_t listMenu) {
    // The step buttons' pictures are the disc's, set up with the engine.
    const auto& p = g_para();
    const int32_t slides = ppt.lpSlideList->nCount;
    // Rounded up: 9 slides make one page, 10 make two, none make no page.
    const int32_t pages = (slides + kPageEntries - 1) / kPageEntries;
    for (int32_t k = 0; k < pages; ++k) {
        TXmlNode& pgc = addPgc(menus);
        if (k == 0 && entry) {
            pgc.addAttribute(u"entry", std::u16string(u"root"));
            addText(pgc, u"pre", manualEntryDispatch(listMenu));
        }
        TXmlNode& vob = pgc.addChild(u"vob");
        // The clip is only named here, not made: p0-thumb1.m2v is the second thumbnail page of the
        // first presentation.
        vob.addAttribute(u"file", toUtf16((job.workFolder / ("p" + std::to_string(i) + "-" + kind +
                                                             std::to_string(k) + ".m2v"))
                                              .string()));
        vob.addAttribute(u"pause", std::u16string(u"inf"));
        const int32_t last = std::min(slides, kPageEntries * (k + 1));
        for (int32_t s = kPageEntries * k; s < last; ++s) {
            // Needs the numbers from CalculateTitleChapter. g2 is set before the jump because the
            // title's pre command reads it to find the chapter; a slide without builds leads to
            // the first page of title 1.
            const TBuild* build = firstBuild(listGet(*ppt.lpSlideList, s));
            addText(pgc, u"button",
                    fmt("g2=%d; jump title %d;", build ? build->nTitlePos : 1, build ? build->nTitle : 1));
        }
        // The page buttons as the index pages draw them: next, previous, menu.
        if (k != pages - 1 && isSet(p.szButtonNext))
            addText(pgc, u"button", fmt("jump menu %d;", offset + k + 2));
        if (k > 0 && isSet(p.szButtonPrev))
            addText(pgc, u"button", fmt("jump menu %d;", offset + k));
        if (ppt.DvdMenu.bEnable)
            addText(pgc, u"button", u"jump vmgm menu;");
    }
}

// Drops the lines of dvdauthor's progress and keeps what explains a failure.
void logDvdAuthorMessages(const std::string& messages) {
    std::istringstream in(messages);
    std::string line;
    while (std::getline(in, line, '\n')) {
        // Progress is rewritten in place with carriage returns, so the text after the last one is
        // what a terminal would show. "STAT: a", a return and "ERR: b" on one line is logged as
        // "ERR: b".
        if (auto cr = line.find_last_of('\r'); cr != std::string::npos)
            line = line.substr(cr + 1);
        if (line.rfind("STAT:", 0) == 0 || line.empty())
            continue;
        RX_LOG("dvdauthor: %s", line.c_str());
    }
}

} // namespace

// Null until CalculateTitleChapter has run. The pointer still belongs to the record and ends with
// the next releaseTitleSet.
const TTitleSet* titleSetOf(const TPowerPoint& ppt) {
    return static_cast<const TTitleSet*>(ppt.lpTitleSet);
}

// The record holds the set as a plain pointer, so this is where it is deleted, when `owned` leaves
// scope. The field is cleared, which makes a second call do nothing.
void releaseTitleSet(TPowerPoint& ppt) {
    std::unique_ptr<TTitleSet> owned(static_cast<TTitleSet*>(ppt.lpTitleSet));
    ppt.lpTitleSet = nullptr;
}

// Reports false for a presentation without slides or with a slide that has no builds. It changes
// nothing, and CreateDvdAuthorXml goes on whatever the result, so its use there is the log.
bool CheckShowPosition(const TPowerPoint& ppt) {
    RX_LOG("CheckShowPosition ... ");
    const TSlideList* slides = ppt.lpSlideList;
    const int32_t count = slides ? slides->nCount : 0;
    bool ok = count != 0;
    RX_LOG(count ? "ShowPosition.Count=%d" : "ShowPosition.Count=%d !!!!", count);
    for (int32_t s = 0; s < count; ++s) {
        const TBuildList* builds = slides->ppItems[s]->lpBuildList;
        const int32_t nb = builds ? builds->nCount : 0;
        if (nb == 0)
            ok = false;
        RX_LOG(nb ? "\t%d.PageList.Count=%d" : "\t%d.PageList.Count=%d !!!", s, nb);
        for (int32_t b = 0; b + 1 < nb; ++b)
            RX_LOG("\t\t%d.Title=%d, Chapter=%d", b, builds->ppItems[b]->nTitle,
                   builds->ppItems[b]->nTitlePos);
    }
    RX_LOG(ok ? "CheckShowPosition OK." : "============CheckShowPosition Return FAILD !!==========");
    return ok;
}

// Walks the builds in show order and decides for each whether it opens a title or becomes the next
// chapter of the current one. Five builds of one slide without a video give titles of 1 and 4
// builds when the job has an ending page, and of 1, 3 and 1 when it has none, as long as
// kMaxBuildsPerTitle allows it. Slides and their build lists must be present.
void CalculateTitleChapter(const JobSettings& job, TPowerPoint& ppt, int32_t index) {
    RX_LOG("Calculate Title & Chapter ...");
    releaseTitleSet(ppt);
    auto set = std::make_unique<TTitleSet>();
    set->nPowerPoint = index;
    const TSlideList& slides = *ppt.lpSlideList;
    const bool ending = job.endingPage;
    // The first two builds each open a title, so title 1 holds the first build alone. Buttons
    // belong to a whole title, and title 1 gets no Previous button; a second build in it would
    // have no way back.
    int32_t countdown = 2;
    const TSlide* previousSlide = nullptr;
    bool afterVideo = false; // the previous build is followed by its slide's video
    for (int32_t s = 0; s < slides.nCount; ++s) {
        TSlide* slide = listGet(slides, s);
        const TBuildList& builds = *slide->lpBuildList;
        for (int32_t b = 0; b < builds.nCount; ++b) {
            TBuild* build = listGet(builds, b);
            bool open = set->titles.empty();
            if (countdown != 0) {
                --countdown;
                open = true;
            } else if (!ending && s == slides.nCount - 1 && b == builds.nCount - 1) {
                // Without an ending page the last title gets no Next button, so the last build
                // must not share its title with builds that still need one.
                open = true;
            } else if (b == 0 && !sameButtons(slide->lpButtonList,
                                              previousSlide ? previousSlide->lpButtonList : nullptr)) {
                // A title carries one button list for all its chapters, so a slide whose buttons
                // differ cannot join it. Builds of one slide share the list, so checking the
                // slide's first build is enough.
                open = true;
            } else if (b == 1 && hasVideo(slide)) {
                open = true;
            } else if (afterVideo) {
                // A video is the last chapter of its title, also when its slide has one build,
                // so that every build's position is its chapter.
                open = true;
            } else if (int32_t(set->titles.back().builds.size()) >= kMaxBuildsPerTitle) {
                open = true;
            }
            if (open) {
                set->titles.emplace_back();
                // The list is borrowed from the slide that opens the title and stands for every
                // slide that joins it later.
                set->titles.back().lpButtonList = slide->lpButtonList;
            }
            TTitle& title = set->titles.back();
            title.builds.push_back(build);
            // Both numbers count from 1, as dvdauthor counts titles and chapters, and are read
            // after the build was added, so the sizes are the numbers themselves.
            build->nTitle = int32_t(set->titles.size());
            build->nTitlePos = int32_t(title.builds.size());
            // A slide's video follows its first build, however many builds come after, so the flag
            // is raised only there and the next build opens a title.
            afterVideo = b == 0 && hasVideo(slide);
        }
        previousSlide = slide;
    }
    // Ownership passes to the record here. An exception before this line frees the unfinished set
    // and leaves the record without one.
    ppt.lpTitleSet = set.release();
}

// Turns each button's action into a title and chapter. It reads the numbers CalculateTitleChapter
// stored in the builds, so it has to run after it. The results have two special values: 0 for no
// target and -1 for the end of the show.
void CalculateJump(TPowerPoint& ppt) {
    RX_LOG("Calculate jump ..");
    const TSlideList& slides = *ppt.lpSlideList;
    for (int32_t p = 0; p < slides.nCount; ++p) {
        const TSlide* slide = listGet(slides, p);
        const TButtonList& buttons = *slide->lpButtonList;
        for (int32_t k = 0; k < buttons.nCount; ++k) {
            TButton& button = *listGet(buttons, k);
            switch (button.Action) {
            // Steps need no target: their commands change g2 by one and enter the same title
            // again.
            case BUTTON_STEP_PREVIOUS:
            case BUTTON_STEP_NEXT:
            case BUTTON_NONE:
                break;
            case BUTTON_NEXT_SLIDE:
                // On the last slide there is no next one, so the target becomes 0 and the button
                // keeps the page.
                jumpToFirstBuild(button, p + 1 < slides.nCount ? listGet(slides, p + 1) : nullptr);
                break;
            case BUTTON_PREVIOUS_SLIDE:
                jumpToFirstBuild(button, p > 0 ? listGet(slides, p - 1) : nullptr);
                break;
            case BUTTON_FIRST_SLIDE:
                jumpToFirstBuild(button, nullptr);
                break;
            case BUTTON_LAST_SLIDE:
                jumpToFirstBuild(button, listGet(slides, slides.nCount - 1));
                break;
            case BUTTON_END_SHOW:
                button.nJumpTitle = button.nJumpTitlePos = -1;
                break;
            case BUTTON_JUMP_TO_SLIDE:
                // The first slide with the wanted SlideID wins. When none matches, the button
                // keeps the target values it already had.
                for (int32_t t = 0; t < slides.nCount; ++t)
                    if (const TSlide* target = listGet(slides, t); target->SlideID == button.LinkID) {
                        jumpToFirstBuild(button, target);
                        break;
                    }
                break;
            default:
                RX_LOG("No support actoion:%x", unsigned(button.Action));
                throw TextException("INTERNAL ERROR !!!");
            }
        }
    }
}

// One set of names shared by the functions here, so the blank menu and the ending page are encoded
// once and reused by every presentation. DirAdeauthor empties it at the start of a job.
AuthoringClips& authoringClips() {
    static AuthoringClips clips;
    return clips;
}

// An empty name means the clip is not made yet, and later calls return at once. Callers must check
// the result before they use the name.
bool DvdAuthor_BlankMenu(const JobSettings& job) {
    RText& name = authoringClips().blankMenu;
    if (isSet(name))
        return true;
    EncoderBmpEx().Fill(0xFF000000u);
    const auto video = job.workFolder / "BlankMenu.m0v";
    if (!EncodeStillClip(job, video, SharedSilenceText(), name)) {
        RX_FAILED("lpEncoder = qvx_BeginWrite(DvdAuthor_BlankMenu, DEF_MIN_FRAME)");
        // Cleared so that a failed attempt is not taken for a finished clip by the next call.
        name[0] = 0;
        return false;
    }
    return true;
}

// Draws the page into the shared picture, marks its buttons in the overlays, encodes the still and
// multiplexes the button sub-picture into it. Picture, overlays and rectangle list are shared
// state, so each is reset before drawing; marks left from an earlier picture would end up in this
// one's buttons.
bool DvdAuthor_Endingpage(const JobSettings& job) {
    RText& name = authoringClips().endingPage;
    if (isSet(name))
        return true;
    NormalBmp().Fill(0xFF404040u);
    clearOverlays();
    auto& buttons = g_ButtonRects();
    buttons.clear();
    QPainter* graphics = NormalBmp().GetGraphics();
    if (!graphics)
        return false;

    // The designed rows at the title-safe left edge, in the index pages' readable text; the
    // heading's underline is a rule wide enough to show on both fields of an interlaced set.
    const IndexLayout& layout = indexLayout();
    // Draws one row of text at `y`. The heading gets an underline and nothing else; a button row
    // also gets a mask around the drawn text, converted to frame space, and an entry in the
    // rectangle list.
    auto draw = [&](int32_t hint, int y, uint32_t colour, bool button) {
        const QRectF row(layout.textLeft, y, layout.textRight - layout.textLeft, 40 - layout.entryGap);
        // Trimmed: the heading's text ends in a space, which the underline would reach past.
        const QRectF box = drawIndexText(*graphics, row, readableIndexFont(false), colour,
                                         QString::fromStdU16String(hintText(hint)).trimmed());
        if (!button) {
            graphics->fillRect(QRect(int(box.left()), int(std::ceil(box.bottom())) - layout.lineWidth,
                                     int(std::ceil(box.width())), layout.lineWidth),
                               QColor::fromRgba(colour));
            return true;
        }
        const RectF mask =
            toFrameSpace({float(box.x()), float(box.y()), float(box.width()), float(box.height())});
        if (!DrawDvdButtonMask(mask, MENU_MASK_EDGE_ROWS)) {
            RX_FAILED("DrawDvdButtonMask(rcText)");
            return false;
        }
        buttons.append(mask);
        return true;
    };
    bool ok = draw(ht_end_of_show, 60, 0xFFC0C0C0u, false);
    // The order of these rows is the order of the button commands CreateDvdAuthorXml_Titles writes
    // for the ending page. Moving one here means moving its command there.
    ok = ok && draw(ht_end_return_menu, 120, 0xFFFFFFFFu, true) &&
         draw(ht_end_previous_slide, 160, 0xFFFFFFFFu, true) &&
         draw(ht_end_show_again, 200, 0xFFFFFFFFu, true);
    // The same count decides there whether a fourth command is written, so buttons and commands
    // stay equal in number.
    if (ok && powerPointCount(job) >= 2)
        ok = draw(ht_end_main_menu, 240, 0xFFFFFFFFu, true);
    if (!ok)
        return false;
    if (!NormalBmp2EncoderBmp()) {
        RX_FAILED("NormalBmp2EncoderBmp()");
        return false;
    }
    const auto video = job.workFolder / "Endingpage.m0v";
    // The sub-picture is added only to a clip that was encoded. The rectangles are dropped
    // afterwards in either case, so the next picture does not inherit them.
    ok = EncodeStillClip(job, video, SharedSilenceText(), name) && SpuMux(job, name, 0);
    buttons.clear();
    if (!ok) {
        RX_FAILED("SpuMux(DvdAuthor_Endingpage, 0)");
        name[0] = 0;
        return false;
    }
    return true;
}

// Declares the streams for a group of menus or titles. Every aspect other than 4:3 is declared as
// 16:9, and sound is always declared as two channels at 48 kHz.
void addVideoAudio(const JobSettings& job, TXmlNode& menusOrTitles) {
    TXmlNode& video = menusOrTitles.addChild(u"video");
    video.addAttribute(u"format", std::u16string(job.tvStandard == RENDORIX_PAL ? u"pal" : u"ntsc"));
    video.addAttribute(u"aspect", std::u16string(job.aspect != RENDORIX_ASPECT_4_3 ? u"16:9" : u"4:3"));
    TXmlNode& audio = menusOrTitles.addChild(u"audio");
    audio.addAttribute(u"format", std::u16string(AuthoringAudioName(job.audioFormat)));
    audio.addAttribute(u"channels", std::u16string(u"2"));
    audio.addAttribute(u"samplerate", std::u16string(u"48khz"));
    audio.addAttribute(u"lang", std::u16string(u"en"));
}

// A titleset's captions, when the job has them: in automatic play the title's only sub-picture
// stream, in manual play the one after the pages' buttons. Declared with its language, so the
// remote's subtitle button names it.
void addCaptionStreams(const JobSettings& job, TXmlNode& titles, const TPowerPoint& ppt, bool manual) {
    if (!captions::PresentationHasCaptions(job, ppt))
        return;
    // Sub-picture elements are numbered by position. The bare first element stands for the
    // buttons' stream 0, so the captions that follow are declared as stream 1.
    if (manual)
        titles.addChild(u"subpicture");
    titles.addChild(u"subpicture").addAttribute(u"lang", toUtf16(captions::PresentationLanguage(job, ppt)));
}

// Writes menu 1 of the disc. It has to run before the presentations' menus are added, or every
// menu number in the commands would shift.
bool CreateDvdAuthorXml_MainMenu(const JobSettings& job, TXmlNode& vmgmMenus) {
    // The disc's main menu is the record's, as the host designed it.
    auto& p = g_para();
    const int32_t n = powerPointCount(job);
    std::u16string forward;
    // Presentation k, counted from 1, has menu k+1: g0 at 2 leads to menu 3. A g0 of 0 matches no
    // test, so the main menu itself is shown.
    for (int32_t k = 1; k <= n; ++k)
        forward += fmt("if (g0 == %d){jump menu %d;}", k, k + 1);
    TXmlNode& pgc = addPgc(vmgmMenus);
    pgc.addAttribute(u"entry", std::u16string(u"title"));
    if (!p.DvdMenu.bEnable) {
        // Menu 1 stays the disc's title menu, so every "jump menu" number holds. Without a
        // main menu it forwards, by default to the first presentation.
        RX_LOG("No main menu: forwarding ...");
        addText(pgc, u"pre", n >= 1 ? forward + u"jump menu 2;" : u"g0=0;g1=0;g2=0;g3=0;");
        if (!DvdAuthor_BlankMenu(job))
            return false;
        addVob(pgc, authoringClips().blankMenu, false);
        return true;
    }
    RX_LOG("Create Main Menu ...");
    addText(pgc, u"pre", n >= 1 ? forward : u"g0=0;g1=0;g2=0;g3=0;");
    TDvdMenu menu = p.DvdMenu; // the clip maker converts the rectangles in place
    RText clip{};
    if (!CreateMainMenuMxv(job, menu, clip)) {
        RX_FAILED("CreateMainMenuMxv(g_para.DvdMenu, szMxvFile)");
        return false;
    }
    addVob(pgc, clip, true);
    // The forwarding case sets g0 to 0 on purpose: a later return to menu 1 then shows the main
    // menu. With the presentation's own number there, menu 1 would forward straight back into the
    // presentation.
    for (int32_t i = 0; i < n; ++i) {
        // A presentation without a menu of its own is reached through its forwarding menu.
        if (powerPoint(job, i).DvdMenu.bEnable)
            addText(pgc, u"button", fmt("g0=%d;jump menu %d;", i + 1, i + 2));
        else
            addText(pgc, u"button", fmt("g0=0;jump menu %d;", i + 2));
    }
    return true;
}

// Adds menu i+2, so it must be called once for each presentation, in order, after the main menu.
bool CreateDvdAuthorXml_SlelectMode(const JobSettings& job, TXmlNode& vmgmMenus, int32_t i) {
    RX_LOG("Create PowerPoint Menu ...");
    TPowerPoint& ppt = powerPoint(job, i);
    const int32_t n = powerPointCount(job);
    TXmlNode& pgc = addPgc(vmgmMenus);
    if (!ppt.DvdMenu.bEnable) {
        // Straight into the presentation: automatic play plays (g2), manual play opens its index
        // when it has one, else its first page (g3).
        const bool index = ppt.bManualPlay && (ppt.bThumbIndex || ppt.bListIndex);
        // The third presentation (i = 2) goes to titleset 5 for automatic play or 6 for manual
        // play; automatic play wins when both are on. The g2 or g3 set here is what the titleset's
        // root menu tests on arrival.
        addText(pgc, u"pre",
                ppt.bAutoPlay ? fmt("g1=0;g2=1;g3=0;jump titleset %d menu;", 2 * i + 1)
                              : fmt("g1=0;g2=0;g3=%d;jump titleset %d menu;", index ? 0 : 1, 2 * i + 2));
        if (!DvdAuthor_BlankMenu(job))
            return false;
        addVob(pgc, authoringClips().blankMenu, false);
        return true;
    }
    // A copy, as for the main menu, so the record's rectangles stay as they are.
    TDvdMenu menu = ppt.DvdMenu;
    RText clip{};
    if (!CreateMainMenuMxv(job, menu, clip)) {
        RX_FAILED("CreateMainMenuMxv(g_lpPowerPoint->DvdMenu, szMxvFile)");
        return false;
    }
    addVob(pgc, clip, true);
    if (ppt.bAutoPlay)
        addText(pgc, u"button", fmt("g1=0;g2=1;g3=0;jump titleset %d menu;", 2 * i + 1));
    if (ppt.bManualPlay)
        addText(pgc, u"button", fmt("g1=0;g2=0;g3=1;jump titleset %d menu;", 2 * i + 2));
    // With all three registers at 0 the titleset's dispatch matches nothing and its first page,
    // the thumbnails, is shown.
    if (ppt.bThumbIndex)
        addText(pgc, u"button", fmt("g1=0;g2=0;g3=0;jump titleset %d menu;", 2 * i + 2));
    // g1 at 1 makes the dispatch skip to the list pages. When there are no thumbnail pages, the
    // list is the first menu and no dispatch is needed.
    if (ppt.bListIndex)
        addText(pgc, u"button", fmt("g1=1;g2=0;g3=0;jump titleset %d menu;", 2 * i + 2));
    // Next and previous wrap around. Of three presentations the last (i = 2) has next menu 2 with
    // g0=1 and previous menu 3 with g0=2, while the first goes back to menu 4 with g0=3.
    if (n > 1) {
        // g0 holds the presentation's number, one less than its menu's.
        const int32_t next = i == n - 1 ? 2 : i + 3;
        const int32_t prev = i == 0 ? n + 1 : i + 1;
        addText(pgc, u"button", fmt("g0=%d;g1=0;g2=0;g3=0;jump menu %d;", next - 1, next));
        addText(pgc, u"button", u"g0=0;g1=0;g2=0;g3=0;jump menu 1;");
        addText(pgc, u"button", fmt("g0=%d;g1=0;g2=0;g3=0;jump menu %d;", prev - 1, prev));
    }
    return true;
}

// The titleset is written even when automatic play is off, because manual play is addressed as
// 2i+2 and would move otherwise. Its title then holds the blank clip.
bool CreateDvdAuthorXml_AutoPlay(const JobSettings& job, TXmlNode& root, int32_t i) {
    RX_LOG("Create Playmode2 ...");
    const TPowerPoint& ppt = powerPoint(job, i);
    if (!DvdAuthor_BlankMenu(job))
        return false;
    TXmlNode& titleset = root.addChild(u"titleset");
    TXmlNode& menus = titleset.addChild(u"menus");
    addVideoAudio(job, menus);
    TXmlNode& menu = addPgc(menus);
    menu.addAttribute(u"entry", std::u16string(u"root"));
    // g2 says whether the viewer came to play. It is cleared on the way in, so pressing the menu
    // key during the show arrives here with 0 and goes on to the disc's menu.
    addText(menu, u"pre", u"if(g2 == 0){jump vmgm menu;} g2 = 0; jump title 1;");
    addVob(menu, authoringClips().blankMenu, false);
    TXmlNode& titles = titleset.addChild(u"titles");
    addVideoAudio(job, titles);
    if (ppt.bAutoPlay)
        addCaptionStreams(job, titles, ppt, false);
    TXmlNode& pgc = addPgc(titles);
    addVob(pgc, ppt.bAutoPlay ? ppt.szMxvFile : authoringClips().blankMenu, false);
    // At its end the title starts over from chapter 1 when looping, otherwise it returns to the
    // disc's menu.
    addText(pgc, u"post", ppt.bLoopAuto ? u"jump chapter 1;" : u"call vmgm menu;");
    return true;
}

// Writes the menus of the manual-play titleset: thumbnail pages, then list pages, or a single
// blank menu when there is no index. Whichever comes first carries the root entry.
bool CreateDvdAuthorXml_Index_m(const JobSettings& job, TXmlNode& titleset, int32_t i) {
    RX_LOG("Create Index ...");
    const TPowerPoint& ppt = powerPoint(job, i);
    TXmlNode& menus = titleset.addChild(u"menus");
    addVideoAudio(job, menus);
    const int32_t pages = (ppt.lpSlideList->nCount + kPageEntries - 1) / kPageEntries;
    if (ppt.bManualPlay && pages > 0 && ppt.bThumbIndex) {
        // The list pages start right after the thumbnails, so their first menu is pages + 1 and
        // their offset is `pages`; both calls have to agree on this.
        addIndexPages(job, menus, i, ppt, "thumb", 0, true, ppt.bListIndex ? pages + 1 : 0);
        if (ppt.bListIndex)
            addIndexPages(job, menus, i, ppt, "index", pages, false, 0);
        return true;
    }
    if (ppt.bManualPlay && pages > 0 && ppt.bListIndex) {
        addIndexPages(job, menus, i, ppt, "index", 0, true, 0);
        return true;
    }
    if (!DvdAuthor_BlankMenu(job))
        return false;
    TXmlNode& pgc = addPgc(menus);
    pgc.addAttribute(u"entry", std::u16string(u"root"));
    // Without an index the root menu has nothing to show. It starts manual play when g3 asks for
    // it, and every other visit, such as stepping back before the first page, goes to the disc's
    // menu.
    addText(pgc, u"pre", ppt.bManualPlay ? manualEntryDispatch(0) + u"jump vmgm menu;" : u"jump vmgm menu;");
    addVob(pgc, authoringClips().blankMenu, false);
    return true;
}

// Writes the titles of manual play. g2 is the page within a title: a button changes it and jumps
// to the title's start, where the pre command chooses the chapter or moves to a neighbouring
// title. Each command that enters a title must therefore set g2 first.
bool CreateDvdAuthorXml_Titles(const JobSettings& job, TXmlNode& titleset, int32_t i) {
    RX_LOG("Create chapters ...");
    // The step buttons' pictures are the disc's, set up with the engine.
    const auto& p = g_para();
    const TPowerPoint& ppt = powerPoint(job, i);
    TXmlNode& titles = titleset.addChild(u"titles");
    addVideoAudio(job, titles);
    const TTitleSet* set = titleSetOf(ppt);
    if (ppt.bManualPlay && set && !set->titles.empty())
        addCaptionStreams(job, titles, ppt, true);
    // A titleset needs a title even when there is nothing to play, so a blank one is written that
    // leads back to the disc's menu.
    if (!ppt.bManualPlay || !set || set->titles.empty()) {
        RX_LOG("No chapters ...");
        if (!DvdAuthor_BlankMenu(job))
            return false;
        TXmlNode& pgc = addPgc(titles);
        addText(pgc, u"pre", u"call vmgm menu;");
        addVob(pgc, authoringClips().blankMenu, false);
        return true;
    }
    const int32_t T = int32_t(set->titles.size());
    const bool ending = job.endingPage;
    for (int32_t t = 1; t <= T; ++t) {
        const TTitle& title = set->titles[size_t(t - 1)];
        const int32_t nb = int32_t(title.builds.size());
        // Each movie follows its build as a clip and chapter of its own, so the title has nb + nv
        // chapters.
        const int32_t nv = int32_t(std::count_if(title.builds.begin(), title.builds.end(),
                                                 [](const TBuild* b) { return b->lpVideoSlide; }));
        TXmlNode& pgc = addPgc(titles);
        // Stepping back from the first page leaves g2 at 0. Title 3 then sets g2 to the number of
        // builds in title 2 and jumps there, which lands on that title's last build.
        std::u16string pre = t > 1 ? fmt("if (g2 < 1){g2=%d; jump title %d;}",
                                         int32_t(set->titles[size_t(t - 2)].builds.size()), t - 1)
                                   : u"if (g2 < 1) call menu;";
        // These tests must come before the "g2 > nb" test. In a title of three builds with a movie
        // after the third, Next from build 3 gives g2=4, which plays the movie at chapter 4; Next
        // from there gives 5, matches no chapter, and moves on to the next title with g2=1.
        for (int32_t m = 1; m <= nb + nv; ++m)
            pre += fmt(" if (g2 == %d)jump chapter %d;", m, m);
        pre += t < T || ending ? fmt(" if (g2 > %d){g2=1; jump title %d;}", nb, t + 1)
                               : fmt(" if (g2 > %d)call menu;", nb);
        addText(pgc, u"pre", pre);

        for (const TBuild* build : title.builds) {
            TXmlNode& vob = pgc.addChild(u"vob");
            vob.addAttribute(u"file", textU16(build->szMxvFile));
            const TSlide* video = build->lpVideoSlide;
            if (!video) {
                vob.addAttribute(u"pause", std::u16string(u"inf"));
                continue;
            }
            // The build's still waits even when the show loops the movie: a build that ran
            // straight into its movie would leave g2 at the build's chapter, and the movie's Next
            // would then play the movie again instead of going on to the next build.
            vob.addAttribute(u"pause", std::u16string(u"inf"));
            // The movie also holds at its end, so the viewer leaves it by a button and g2 stays in
            // step.
            addVob(pgc, video->szVideoFile, true);
        }

        // In the order of the clips' sub-picture buttons: Next, Previous, the slide's own.
        if (isSet(p.szButtonNext) && (t < T || ending))
            addText(pgc, u"button", fmt("g2+=1; jump title %d;", t));
        if (isSet(p.szButtonPrev) && t > 1)
            addText(pgc, u"button", fmt("g2-=1; jump title %d;", t));
        // The jump targets come from the list of the slide that opened the title.
        const TButtonList* buttons = title.lpButtonList;
        for (int32_t k = 0; buttons && k < buttons->nCount; ++k) {
            const TButton& b = *buttons->ppItems[k];
            if (b.Action == BUTTON_STEP_PREVIOUS) {
                addText(pgc, u"button", fmt("g2-=1; jump title %d;", t));
            } else if (b.Action == BUTTON_STEP_NEXT) {
                // Jumping to the title itself runs its pre command again, which sorts out the new
                // g2, including a value past the last chapter.
                addText(pgc, u"button", fmt("g2+=1; jump title %d;", t));
            } else if (b.Action == BUTTON_END_SHOW || b.nJumpTitle == -1 || b.nJumpTitlePos == -1) {
                // The ending page, when there is one, is the title after the T titles of the show,
                // hence T + 1.
                addText(pgc, u"button", endShowCommand(job, i, T + 1));
            } else if (b.nJumpTitle == 0 || b.nJumpTitlePos == 0) {
                // The page stays: g2 still holds it. A command that does not jump would let
                // the player leave the still (libdvdnav ends the program chain).
                RX_LOG("No Linked !");
                addText(pgc, u"button", fmt("jump title %d;", t));
            } else if (b.nJumpTitle == t) {
                // Within the title the chapter is reached directly, without the pre command. g2
                // still has to be set, or the next step would count from the old page.
                addText(pgc, u"button", fmt("g2=%d;jump chapter %d;", b.nJumpTitlePos, b.nJumpTitlePos));
            } else {
                // In another title the pre command there reads g2 and finds the chapter.
                addText(pgc, u"button", fmt("g2=%d;jump title %d;", b.nJumpTitlePos, b.nJumpTitle));
            }
        }
    }
    if (ending) {
        if (!DvdAuthor_Endingpage(job)) {
            RX_FAILED("DvdAuthor_Endingpage()");
            return false;
        }
        // The ending page must be added after the loop to become title T + 1, the number used by
        // the last title's pre command and by endShowCommand.
        TXmlNode& pgc = addPgc(titles);
        addVob(pgc, authoringClips().endingPage, true);
        addText(pgc, u"button", fmt("g0=%d;g1=0;g2=0;g3=0;call vmgm menu;", i + 1));
        // Sets g2 to the number of builds in the last title, so its pre command opens the show's
        // last build.
        addText(pgc, u"button", fmt("g2=%d; jump title %d;", int32_t(set->titles.back().builds.size()), T));
        addText(pgc, u"button", u"g2=1; jump title 1;");
        if (powerPointCount(job) >= 2)
            addText(pgc, u"button", u"g0=0;g1=0;g2=0;g3=0;call vmgm menu;");
    }
    return true;
}

// Returns the finished tree, or null when a step fails or the job is cancelled. Each presentation
// adds one menu and two titlesets, in that order, which is what keeps the computed menu and
// titleset numbers true.
std::unique_ptr<TXmlNode> CreateDvdAuthorXml(const JobSettings& job) {
    auto root = std::make_unique<TXmlNode>(u"dvdauthor");
    root->addAttribute(u"dest", toUtf16(job.outputFolder.string()));
    TXmlNode& menus = root->addChild(u"vmgm").addChild(u"menus");
    addVideoAudio(job, menus);
    if (!CreateDvdAuthorXml_MainMenu(job, menus)) {
        RX_FAILED("CreateDvdAuthorXml_MainMenu(lpNodeMenu)");
        return nullptr;
    }
    for (int32_t i = 0; i < powerPointCount(job); ++i) {
        selectPowerPoint(i);
        TPowerPoint& ppt = powerPoint(job, i);
        if (!CreateDvdAuthorXml_SlelectMode(job, menus, i)) {
            RX_FAILED("CreateDvdAuthorXml_SlelectMode(lpNodeMenu, i)");
            return nullptr;
        }
        if (ppt.bManualPlay) {
            // The order matters: numbers first, then jump targets made from them, then the index
            // pages and titles that print both.
            CalculateTitleChapter(job, ppt, i);
            CheckShowPosition(ppt);
            CalculateJump(ppt);
            if (!ppt.lpTitleSet) {
                RX_FAILED("g_lpPowerPoint->lpTitleSet");
                return nullptr;
            }
        }
        if (!CreateDvdAuthorXml_AutoPlay(job, *root, i)) {
            RX_FAILED("CreateDvdAuthorXml_AutoPlay(lpXml)");
            return nullptr;
        }
        TXmlNode& titleset = root->addChild(u"titleset");
        if (!CreateDvdAuthorXml_Index_m(job, titleset, i)) {
            RX_FAILED("CreateDvdAuthorXml_Index_m(lpNodeTitleSet)");
            return nullptr;
        }
        if (!CreateDvdAuthorXml_Titles(job, titleset, i)) {
            RX_FAILED("CreateDvdAuthorXml_Titles(lpNodeTitleSet)");
            return nullptr;
        }
        // Checked once per presentation, after its clips are made; a cancelled job returns null
        // like a failed one.
        if (engine().bCancel) {
            RX_LOG("Canceled !!!");
            return nullptr;
        }
    }
    return root;
}

bool WriteProviderId(const std::filesystem::path& videoTs) {
    // The video manager's provider identifier: 32 bytes at 0x40 of VIDEO_TS.IFO and its backup.
    char field[32] = {};
    // The field starts as zeros, so a shorter identifier is padded. kProviderId must not be longer
    // than the 32 bytes of the field.
    std::memcpy(field, kProviderId, std::strlen(kProviderId));
    for (const char* name : {"VIDEO_TS.IFO", "VIDEO_TS.BUP"}) {
        // Opening for both reading and writing keeps the contents and fails when the file is
        // missing. Both files get the same bytes, so the backup still matches.
        std::fstream file(videoTs / name, std::ios::in | std::ios::out | std::ios::binary);
        char magic[12] = {};
        if (!file || !file.read(magic, sizeof magic) || std::memcmp(magic, "DVDVIDEO-VMG", 12) != 0) {
            RX_LOG("Not a video manager: %s", (videoTs / name).c_str());
            return false;
        }
        // The stream has just been read, and a file stream needs a seek before it may be written;
        // this one also sets the place.
        file.seekp(0x40);
        // The flush brings out a write error here, where it can still be reported.
        if (!file.write(field, sizeof field) || !file.flush()) {
            RX_LOG("Faild to write the provider identifier into %s", (videoTs / name).c_str());
            return false;
        }
    }
    return true;
}

// Clears the earlier disc's files, writes the tree to a control file and runs dvdauthor on it
// under a deadline. Returns 0 on success and -1 for any failure, cancelling included.
int32_t RunDvdAuthor(const JobSettings& job, const TXmlNode& root) {
    const std::u16string* dest16 = root.attribute(u"dest");
    if (root.name() != u"dvdauthor" || !dest16 || dest16->empty()) {
        RX_LOG("\nUnknow error !");
        RX_LOG("dvdauthor: the control tree names no output folder.");
        return -1;
    }
    const std::filesystem::path dest(toUtf8(*dest16));
    const std::filesystem::path videoTs = dest / "VIDEO_TS";
    std::error_code ec;
    // Only the files of an earlier disc go; folders and anything else the user keeps there stay.
    for (const auto& entry : std::filesystem::directory_iterator(videoTs, ec)) {
        // A missing folder makes the iterator empty, so a first run passes. A file that cannot be
        // deleted is logged and does not stop the run.
        std::error_code removeError;
        if (entry.is_regular_file(removeError) && !std::filesystem::remove(entry.path(), removeError))
            RX_LOG("Faild to delete %s: %s", entry.path().c_str(), removeError.message().c_str());
    }
    std::filesystem::create_directories(dest / "AUDIO_TS", ec);
    if (ec) {
        RX_LOG("Faild to create %s: %s", (dest / "AUDIO_TS").c_str(), ec.message().c_str());
        return -1;
    }

    const auto control = workFile(job.workFolder, "dvdauthor-control.xml");
    if (!writeXmlFile(root, control)) {
        RX_LOG("Faild to write %s", control.c_str());
        return -1;
    }
    ChildProcess dvdauthor;
    ChildProcess::Options options;
    options.captureErrors = true;
    // dvdauthor takes its default video standard from this variable, so it has to agree with the
    // format attributes in the tree.
    options.environment = {{"VIDEO_FORMAT", job.tvStandard == RENDORIX_PAL ? "PAL" : "NTSC"}};
    if (!dvdauthor.start({"dvdauthor", "-x", control.string()}, options)) {
        RX_LOG("Faild to start dvdauthor");
        RX_LOG("\nUnknow error !");
        return -1;
    }
    // Authoring copies every clip once: a generous floor and time for the clips' size.
    uintmax_t bytes = 0;
    // Adds up the clips over the whole tree; a std::function because it calls itself. A clip named
    // in several places counts each time, and one whose size cannot be read counts as nothing,
    // which only changes the time allowed.
    std::function<void(const TXmlNode&)> addSizes = [&](const TXmlNode& node) {
        if (node.name() == u"vob")
            if (const std::u16string* file = node.attribute(u"file")) {
                std::error_code sizeError;
                const auto size = std::filesystem::file_size(toUtf8(*file), sizeError);
                if (!sizeError)
                    bytes += size;
            }
        for (const auto& child : node.children())
            addSizes(*child);
    };
    addSizes(root);
    // One millisecond for every 1000 bytes, about a megabyte a second: 4,000,000,000 bytes allow
    // 4000 seconds on top of the 300.
    const auto deadline = std::chrono::steady_clock::now() + 300s + std::chrono::milliseconds(bytes / 1000);
    const auto end = dvdauthor.waitOrStop(deadline, [] { return engine().bCancel != 0; });
    const std::string messages = dvdauthor.errorText();
    logDvdAuthorMessages(messages);
    const int status = dvdauthor.exitStatus();
    // Cancelling and running out of time are tested before the exit status, because a process that
    // was stopped would otherwise be reported as a dvdauthor error.
    if (end == ChildProcess::WaitEnd::Cancelled) {
        RX_LOG("dvdauthor cancelled");
        return -1;
    }
    if (end == ChildProcess::WaitEnd::TimedOut) {
        RX_LOG("dvdauthor timed out");
        return -1;
    }
    // A process ended by a signal has no exit code, so it fails here and is logged as -1. The
    // general line is written only when dvdauthor gave no "ERR:" message of its own.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        if (messages.find("ERR:") == std::string::npos)
            RX_LOG("\nUnknow error !");
        RX_LOG("\nerror code = %d", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        return -1;
    }
    // Comes last because it changes files that dvdauthor has just written.
    return WriteProviderId(videoTs) ? 0 : -1;
}

// Runs the authoring as one step of the job's progress. It returns true for a job without
// presentations, before the step is opened.
bool DirAdeauthor(const JobSettings& job) {
    // A job over no presentations has nothing to put on a disc, and dvdauthor refuses a disc
    // without titles; the job still runs to its end.
    const int32_t decks = powerPointCount(job);
    if (decks == 0) {
        RX_LOG("No presentation to author.");
        return true;
    }
    RX_LOG("Begin to dvdauthor ...");
    // One step for the menus' clips and dvdauthor: about two units a menu (clip and
    // sub-picture), one for the ending page's pair, and dvdauthor's run.
    StepScope step;
    // Three presentations give 2 * 4 + 2 + 1 = 11 units.
    if (!step.open(2 * (decks + 1) + 2 + 1, ht_image)) {
        RX_FAILED("SetRunMessageEx(1, ht_image)");
        return false;
    }
    // The clip names belong to one job. Left over, they would make DvdAuthor_BlankMenu and
    // DvdAuthor_Endingpage return at once with an earlier job's files.
    authoringClips() = AuthoringClips{};
    const std::unique_ptr<TXmlNode> root = CreateDvdAuthorXml(job);
    if (!root)
        return false;
    if (RunDvdAuthor(job, *root) != 0) {
        // The tree is kept in the work folder so that a failed run can be examined; failing to
        // write it does not change the result.
        const auto copy = job.workFolder / "dvdauthor.xml";
        if (writeDiagnosticCopy(*root, copy))
            RX_LOG("The control tree is kept in %s", copy.c_str());
        RX_FAILED("DvdAuthor(lpXml)");
        return false;
    }
    return step.close();
}

// Must agree with DirAdeauthor, which opens one step, or none when there are no presentations.
int32_t AuthoringSteps(const JobSettings& job) {
    return job.decks.empty() ? 0 : 1;
}

} // namespace rendorix
