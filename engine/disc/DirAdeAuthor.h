// The disc's navigation: titles, chapters and jumps of manual play, the authoring control tree
// in dvdauthor's vocabulary, the two filler clips, and the run of dvdauthor into VIDEO_TS.
//
// Four general registers carry all state between menus and titles:
//   g0  which menu the disc's title menu forwards to (0 the main menu, k presentation k's menu)
//   g1  1: entering a manual-play titleset menu opens its list index
//   g2  in a manual-play title the page (chapter) to show; in the automatic-play titleset menu
//       non-zero plays, zero goes back
//   g3  1: entering a manual-play titleset menu starts at its first page
#pragma once

#include "base/JobSettings.h"
#include "base/XmlNode.h"
#include "rendorix/Records.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace rendorix {

// Manual play as DVD titles: each title a run of builds ("pages") sharing the button list of
// the slide whose build opened it. lpTitleSet of a presentation points at one of these.
struct TTitle {
    std::vector<TBuild*> builds;
    const TButtonList* lpButtonList = nullptr;
};
struct TTitleSet {
    int32_t nPowerPoint = 0;
    std::vector<TTitle> titles;
};

constexpr int32_t kMaxBuildsPerTitle = 64;

const TTitleSet* titleSetOf(const TPowerPoint& ppt);
// Frees the grouping; the presentation's destruction calls it.
void releaseTitleSet(TPowerPoint& ppt);

// Logs the computed positions of every build; changes nothing. False when a count was zero.
bool CheckShowPosition(const TPowerPoint& ppt);
// Groups the builds into titles (lpTitleSet) and numbers them (nTitle, nTitlePos).
void CalculateTitleChapter(const JobSettings& job, TPowerPoint& ppt, int32_t index);
// The jump target of every slide button. An unknown action throws "INTERNAL ERROR !!!".
void CalculateJump(TPowerPoint& ppt);

// The filler clips of one authoring run, made on first use. The tree builders take them from
// here; tests may name their own.
struct AuthoringClips {
    RText blankMenu{};  // 16 black frames with silence
    RText endingPage{}; // the ending page with its three or four buttons
};
AuthoringClips& authoringClips();
bool DvdAuthor_BlankMenu(const JobSettings& job);
bool DvdAuthor_Endingpage(const JobSettings& job);

// The control tree, piece by piece, as DirAdeauthor assembles it. `i` is the presentation's
// index; each presentation must be the current one when its pieces are added.
void addVideoAudio(const JobSettings& job, TXmlNode& menusOrTitles);
bool CreateDvdAuthorXml_MainMenu(const JobSettings& job, TXmlNode& vmgmMenus);
bool CreateDvdAuthorXml_SlelectMode(const JobSettings& job, TXmlNode& vmgmMenus, int32_t i);
bool CreateDvdAuthorXml_AutoPlay(const JobSettings& job, TXmlNode& root, int32_t i);
bool CreateDvdAuthorXml_Index_m(const JobSettings& job, TXmlNode& titleset, int32_t i);
bool CreateDvdAuthorXml_Titles(const JobSettings& job, TXmlNode& titleset, int32_t i);

// The whole tree for every presentation (steps 1 and 2 of DirAdeauthor); null on failure.
std::unique_ptr<TXmlNode> CreateDvdAuthorXml(const JobSettings& job);

// The kit's authoring entry: writes the tree as dvdauthor's control file and runs
// `dvdauthor -x` on it, into the tree's dest folder (earlier files in its VIDEO_TS removed,
// an empty AUDIO_TS made, "QUORVEX" as provider identifier). 0 on success.
int32_t RunDvdAuthor(const JobSettings& job, const TXmlNode& root);

// The job's authoring stage; the diagnostic copy "dvdauthor.xml" stays in the working folder
// when the kit fails.
bool DirAdeauthor(const JobSettings& job);
// The job steps DirAdeauthor sends: one over every menu and the authoring, when there is a
// presentation to author.
int32_t AuthoringSteps(const JobSettings& job);

// The provider identifier written into VIDEO_TS.IFO and its backup.
constexpr const char* kProviderId = "QUORVEX";
bool WriteProviderId(const std::filesystem::path& videoTs);

} // namespace rendorix
