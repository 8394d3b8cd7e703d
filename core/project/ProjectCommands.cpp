/*
 * Holds the state of one wizard project and moves it between the user's settings, the lists in
 * memory and a project file. Settings supply the first values of a project and of each new entry,
 * and what a file stored is then laid over them. Opening a file sends each stored name through the
 * same gate as adding one by hand, so the path rules and the output's limit hold for both. Opening
 * and saving change the file name and the flags only once the read or write has succeeded.
 */
#include "halvoran/ProjectCommands.h"

#include <halvoran/TvSafe.h>

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace halvoran {

namespace {

TMenuValues defaultMenu(const TSettingsValues& settings) {
    TMenuValues m;
    m.selectType = settings.selectTypeIndex;
    // Composition and the project tell the kind by what is set, so only the chosen kind's
    // background is carried over.
    m.menuTemplate = m.selectType == stTemplate ? settings.buttonTemplateIndex : -1;
    m.menuButtonTemplate = settings.menuButtonTemplateIndex;
    m.bgColor = settings.backgroundColor;
    m.bgImage = m.selectType == stImage ? settings.background : QString();
    m.bgMusic = settings.audioFile;
    m.font = settings.font;
    return m;
}

// The menu as a project stores it: its background kind follows from what is set.
TMenuValues storedMenu(const TMenuValues& menu) {
    TMenuValues m = menu;
    m.selectType = SelectTypeFor(menu);
    return m;
}

} // namespace

// The title is the file name without its last extension, so "/a/talk.v2.pptx" becomes "talk.v2".
// The output is passed in because an opened project may have another one than the settings.
TPPTMenu NewPresentationEntry(const QString& path, const TSettingsValues& settings, int32_t outputIndex) {
    TPPTMenu entry;
    entry.fileName = path;
    entry.menu = defaultMenu(settings);
    entry.menu.title = QFileInfo(path).completeBaseName();
    entry.flags.manual = outputIndex != oiMpeg;
    return entry;
}

TPPTMenu NewMainMenuEntry(const TSettingsValues& settings) {
    TPPTMenu entry;
    entry.menu = defaultMenu(settings);
    entry.menu.title = QStringLiteral("Main Menu");
    return entry;
}

// -1 means no template. A template wins over an image: template 3 with an image set still gives
// stTemplate.
int32_t SelectTypeFor(const TMenuValues& menu) {
    if (menu.menuTemplate != -1)
        return stTemplate;
    return menu.bgImage.isEmpty() ? stColor : stImage;
}

// All four at zero counts as not placed; one coordinate other than zero is enough to count as
// placed.
bool StepButtonsPlaced(const TSettingsValues& v) {
    return v.chapterButtonNextLeft || v.chapterButtonNextTop || v.chapterButtonPreLeft ||
           v.chapterButtonPreTop;
}

void PlaceStepButtons(TSettingsValues& v, bool wide) {
    // Distance of the buttons from the layout's bottom right corner, and no nearer to the edge
    // than the action-safe area allows, which a television shows whole (the badge around a
    // button is one pixel wide).
    constexpr int kStepMargin = 40, kStepButton = 24, kStepGap = 10, kBadge = 1;
    const int canvasHeight = wide ? 405 : 540;
    const QRectF safe = tv::safeAreas(720, canvasHeight).action;
    // The smaller value wins: the margin gives 720 - 24 - 40 = 656, and a tighter safe area moves
    // the button further left.
    v.chapterButtonNextLeft =
        std::min(720 - kStepButton - kStepMargin, int(std::floor(safe.right())) - kBadge - kStepButton);
    // By the margin alone the top is 476 on the 540 canvas and 341 on the 405 one.
    v.chapterButtonNextTop = std::min(canvasHeight - kStepButton - kStepMargin,
                                      int(std::floor(safe.bottom())) - kBadge - kStepButton);
    // One button and one gap to the left of the next button: 656 gives 622.
    v.chapterButtonPreLeft = v.chapterButtonNextLeft - kStepButton - kStepGap;
    v.chapterButtonPreTop = v.chapterButtonNextTop;
}

// -1 means no limit, so callers must test for a negative value before they compare.
int MaxPresentations(int32_t outputIndex) {
    switch (outputIndex) {
    case oiMiniDvd:
        return 4;
    case oiDvd:
        return 8;
    default:
        return -1;
    }
}

QString OutputBaseName(const QString& title) {
    QString name;
    name.reserve(title.size());
    for (QChar c : title)
        name += (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control) ? u'_' : c;
    name = name.trimmed();
    // A leading dot would hide the file or, as "..", name the folder above.
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    // File names end at 255 bytes; leave room for the extension.
    while (name.toUtf8().size() > kMaxOutputBaseNameBytes) {
        // This removes one UTF-16 unit. A character outside the basic plane has two, so a high
        // surrogate left alone at the end has to go as well.
        name.chop(1);
        if (!name.isEmpty() && name.back().isHighSurrogate())
            name.chop(1);
    }
    // Reached by an empty title and by one made of dots or blanks only, such as "...".
    return name.isEmpty() ? QStringLiteral("Presentation") : name;
}

TWizardProject::TWizardProject(TReadWrite& settings) : m_settings(settings) {
    ReloadFromSettings();
    mainMenu = NewMainMenuEntry(settings.values());
}

void TWizardProject::ReloadFromSettings() {
    const TSettingsValues& s = m_settings.values();
    outputFolder = s.dvdPath;
    workFolder = s.tempPath;
    outputIndex = s.outputIndex;
    // A height of 0 stands for disc output: setVideoFormat picks the video file mode only for a
    // height above 0.
    videoHeight = s.outputIndex == oiMpeg ? s.videoHeight : 0;
    videoFps = s.videoFps;
    endingPage = s.endingPage;
    captions = s.captions;
    effect = s.effect;
    pal = s.tvFormat == 1;
    wide = s.tvScaled == 1;
}

// True means that the new entry is the last in the list, which OpenProject relies on. False leaves
// the list as it was.
bool TWizardProject::AddPresentation(const QString& path, const ConfirmDuplicate& confirmDuplicate) {
    // A project file from someone else names these paths: only an existing regular file at
    // an absolute path is taken, never a folder, device or pipe, nor a path relative to
    // wherever the program happens to run.
    if (path.isEmpty() || QDir::isRelativePath(path) || !QFileInfo(path).isFile())
        return false;
    const int limit = MaxPresentations(outputIndex);
    // With a limit of 8, the eighth is taken while seven are listed and the ninth is refused.
    if (limit >= 0 && int(presentations.size()) >= limit)
        return false;
    if (m_settings.values().outputIndex == oiMpeg && confirmDuplicate) {
        const bool listed = std::any_of(presentations.begin(), presentations.end(),
                                        [&](const TPPTMenu& p) { return p.fileName == path; });
        if (listed && !confirmDuplicate(path))
            return false;
    }
    presentations.push_back(NewPresentationEntry(path, m_settings.values(), outputIndex));
    return true;
}

TProjectResult TWizardProject::OpenProject(const QString& path, const ConfirmDuplicate& confirmDuplicate) {
    // Read into a local record first, so that a file that cannot be read leaves the current
    // project as it was.
    TPrjRW project;
    if (TProjectResult r = project.Read(path); !r)
        return r;

    // The folders come from this user's settings, not from the file, although CollectProject
    // stores the output folder.
    outputFolder = m_settings.values().dvdPath;
    workFolder = m_settings.values().tempPath;
    // Must be set before the entries are added: AddPresentation takes its limit and the manual
    // flag from it.
    outputIndex = project.outputIndex;
    endingPage = project.endingPage;
    captions = project.captions;
    effect = project.effect;
    pal = project.tvFormat == 1;
    wide = project.tvScale == 1;
    audioFormat = project.audioFormat;
    videoHeight = project.videoHeight;
    videoFps = project.videoFps;

    presentations.clear();
    for (const TPPTFILE& stored : project.files) {
        // A refused name is left out without an error, so the project can open with fewer entries
        // than the file lists.
        if (!AddPresentation(stored.fileName, confirmDuplicate))
            continue;
        TPPTMenu& entry = presentations.back();
        entry.menu = stored.menu;
        entry.flags = stored.flags;
        entry.autoDuration = stored.autoDuration;
        entry.music = stored.music;
        entry.buildTimes = stored.buildTimes;
        entry.buildMusic = stored.buildMusic;
    }
    // This goes by the number the file stores, not by how many entries were taken; CollectProject
    // writes a main menu under the same condition.
    if (project.count() >= 2)
        mainMenu.menu = project.mainMenu;

    projectFileName = path;
    projectModified = false;
    projectActive = true;
    return TProjectResult::ok();
}

TPrjRW TWizardProject::CollectProject() const {
    TPrjRW project;
    project.outputIndex = outputIndex;
    project.endingPage = endingPage;
    project.captions = captions;
    project.effect = effect;
    project.outputFolder = outputFolder;
    project.tvFormat = pal ? 1 : 0;
    project.tvScale = wide ? 1 : 0;
    project.audioFormat = audioFormat;
    // For other outputs the record keeps its own initial height and rate.
    if (outputIndex == oiMpeg && videoHeight > 0) {
        project.videoHeight = videoHeight;
        project.videoFps = videoFps;
    }
    // Must precede the loop, which writes to the record's files by index.
    project.setCount(int(presentations.size()));
    for (size_t d = 0; d < presentations.size(); ++d) {
        const TPPTMenu& entry = presentations[d];
        TPPTFILE& f = project.files[d];
        f.fileName = entry.fileName;
        f.flags = entry.flags;
        f.autoDuration = entry.autoDuration;
        f.menu = storedMenu(entry.menu);
        f.music = entry.music;
        f.buildTimes = entry.buildTimes;
        f.buildMusic = entry.buildMusic;
    }
    if (presentations.size() > 1)
        project.mainMenu = storedMenu(mainMenu.menu);
    return project;
}

TProjectResult TWizardProject::SaveProject(const QString& name) {
    // An empty name means saving under the name last opened or saved; a new project has none, so
    // the save then fails.
    const QString target = name.isEmpty() ? projectFileName : name;
    if (target.isEmpty())
        return TProjectResult::failed(QStringLiteral("No project file name was given."));
    TPrjRW project = CollectProject();
    if (TProjectResult r = project.Write(target); !r)
        return r;
    projectFileName = target;
    projectModified = false;
    projectActive = true;
    return TProjectResult::ok();
}

void TWizardProject::NewProject() {
    presentations.clear();
    ReloadFromSettings();
    // The settings hold no audio format, so ReloadFromSettings does not reset it.
    audioFormat = afStandard;
    projectFileName.clear();
    projectActive = false;
}

} // namespace halvoran
