// The wizard's presentation entries and its project commands, free of any dialog so that the
// wizard and the command-line converter share them.
#pragma once

#include "halvoran/HalvoranPrjRWUnt.h"
#include "halvoran/HalvoranRWUnt.h"
#include "halvoran/WizardTypes.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <vector>

namespace halvoran {

struct TButtonRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const TButtonRect&) const = default;
};

inline constexpr int kMaxMenuButtons = 8;
inline constexpr int32_t kInitialAutoDuration = 6;

// One listed presentation, or the DVD main menu.
struct TPPTMenu {
    int32_t index = 0;
    QString fileName;
    TMenuValues menu;
    QString convertedMusic; // menu music as a wave file in the working folder, set by the run
    int32_t convertedLength = 0;
    int32_t buttonCount = 0;
    std::array<TButtonRect, kMaxMenuButtons> buttonRects{};
    int32_t autoDuration = kInitialAutoDuration;
    TPlayFlags flags{true, true, true, true, false};
    QStringList music;                   // automatic play's background music (at most 8)
    std::vector<TBuildTime> buildTimes;  // build durations set in the play-mode dialog
    std::vector<TBuildMusic> buildMusic; // manual play's music of single builds
};

TPPTMenu NewPresentationEntry(const QString& path, const TSettingsValues& settings, int32_t outputIndex);
TPPTMenu NewMainMenuEntry(const TSettingsValues& settings);

// Background kind as a saved project records it: template when one is chosen, else image when
// one is set, else colour.
int32_t SelectTypeFor(const TMenuValues& menu);

// The video layout's previous and next buttons: placed once the user (or the standard layout)
// has given them a position. The standard puts them at the layout's bottom right, inside the
// TV-safe area.
bool StepButtonsPlaced(const TSettingsValues& settings);
void PlaceStepButtons(TSettingsValues& settings, bool wide);

// The largest number of presentations an output takes; -1 for no limit.
int MaxPresentations(int32_t outputIndex);

// A menu title made safe as a file's base name inside the output folder: a title comes from
// the user or from someone else's project, and must never lead out of that folder.
// Long titles are cut to kMaxOutputBaseNameBytes of UTF-8.
QString OutputBaseName(const QString& title);
inline constexpr int kMaxOutputBaseNameBytes = 240;

// The project the wizard is working on: its presentations, main menu and page choices.
class TWizardProject {
public:
    explicit TWizardProject(TReadWrite& settings);

    // Asked before a presentation already listed is added again for MPEG output.
    using ConfirmDuplicate = std::function<bool(const QString& path)>;

    // Refused for anything but an absolute path to an existing regular file, beyond the
    // output's limit, or for a duplicate the callback declines (no callback: accepted).
    // Leaves the project flags alone; the caller decides what adding means.
    bool AddPresentation(const QString& path, const ConfirmDuplicate& confirmDuplicate = {});

    // Reads the project at path and makes it the current one: output kind, options and TV
    // standard from the project, folders from the settings, each stored presentation that can
    // be added with its menu, flags and slide duration, and with two or more the main menu.
    // NotFound when there is no such file; Failed with a message when it cannot be read or is
    // not a project; the project is unchanged then.
    TProjectResult OpenProject(const QString& path, const ConfirmDuplicate& confirmDuplicate = {});

    // Saves under name, else under the current project name. Failed, and nothing changed,
    // when there is no name or the file cannot be written.
    TProjectResult SaveProject(const QString& name = {});

    // An empty project with the page choices of the settings; the main menu keeps its values.
    void NewProject();

    // The project file record for the current state, as SaveProject writes it.
    TPrjRW CollectProject() const;

    // Page choices from the settings: folders, output kind, options and TV standard.
    void ReloadFromSettings();

    QString projectFileName;
    bool projectActive = false;
    bool projectModified = false;

    int32_t outputIndex = oiDvd;
    bool endingPage = true;
    // Captions from the speaker notes; their language a two-letter code, empty for the deck's.
    bool captions = false;
    QString captionsLanguage;
    bool effect = true;
    bool pal = false;
    bool wide = false; // 16:9
    int32_t audioFormat = afStandard;
    // A video file (MP4) per presentation instead of MPEG files, with outputIndex oiMpeg: its
    // height (720 or 1080; 0 for MPEG) and frames per second.
    int32_t videoHeight = 0;
    int32_t videoFps = 25;
    QString outputFolder;
    QString workFolder;

    std::vector<TPPTMenu> presentations;
    TPPTMenu mainMenu;

private:
    TReadWrite& m_settings;
};

} // namespace halvoran
