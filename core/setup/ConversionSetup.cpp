/*
 * Hands a wizard project over to the engine so that a conversion can start. A run checks the
 * project, composes the menu pages into the working folder, fills the engine's parameter record,
 * adds each presentation with its menu and music, and finally asks the engine to prepare. The
 * order matters: composing yields the button layouts that decide which presentations need a menu.
 * The first step that fails puts its message into the report and ends the run. Separate functions
 * put kept build times and music into the engine's slide lists once those exist.
 */
#include "halvoran/setup/ConversionSetup.h"

#include "halvoran/ShippedFiles.h"
#include "halvoran/pages/PageRules.h"
#include "halvoran/setup/RecordText.h"
#include "setup/SetupLog.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <vector>

namespace halvoran::setup {

namespace comp = halvoran::composition;

namespace {

comp::Aspect aspectOf(const TWizardProject& project) {
    return project.wide ? comp::Aspect::Wide : comp::Aspect::Standard;
}

comp::ButtonRect rectOf(const TButtonRect& r) {
    return {r.left, r.top, r.right, r.bottom};
}
TButtonRect rectOf(const comp::ButtonRect& r) {
    return {r.left, r.top, r.right, r.bottom};
}

// Copies every slot, not just the used ones, so that no rectangle of an earlier layout stays
// behind.
void storeLayout(TPPTMenu& entry, const comp::MenuLayout& layout) {
    entry.buttonCount = layout.buttonCount;
    for (int k = 0; k < kMaxMenuButtons; ++k)
        entry.buttonRects[size_t(k)] = rectOf(layout.rects[size_t(k)]);
}

comp::MenuLayout layoutOf(const TPPTMenu& entry) {
    comp::MenuLayout layout;
    layout.buttonCount = entry.buttonCount;
    for (int k = 0; k < kMaxMenuButtons; ++k)
        layout.rects[size_t(k)] = rectOf(entry.buttonRects[size_t(k)]);
    return layout;
}

// A converted menu music counts only while its wave file is still there: a finished run empties
// the working folder.
bool isConverted(const comp::MenuEntry& entry) {
    return !entry.convertedMusic.isEmpty() && entry.convertedLength != 0 &&
           QFileInfo(entry.convertedMusic).isFile();
}

// The hosts name their own folder; an installed host's shipped files lie in the data folder.
QString shippedFiles(const QString& programFolder) {
    return QString::fromStdString(halvoran::ShippedFilesFolder(programFolder.toStdString()).string());
}

// Good for one run() only, since the entries and the report are filled up and never cleared. The
// binding, project, settings and options are held by reference and must outlive it.
class Setup {
public:
    Setup(const EngineBinding& engine, TWizardProject& project, const TSettingsValues& settings,
          const SetupOptions& options)
        : m_engine(engine), m_project(project), m_settings(settings), m_options(options),
          m_work(QDir(project.workFolder).absolutePath()), m_shipped(shippedFiles(options.applicationFolder)),
          m_templates(comp::Templates::scan(m_shipped)) {}

    SetupReport run();

private:
    // Returns false so that a step can report and leave in one statement. The status and message
    // are overwritten by a later call, so a caller must stop after the first.
    bool fail(const QString& message, SetupStatus status = SetupStatus::Failed) {
        m_report.status = status;
        m_report.message = message;
        qCWarning(lcSetup, "%s", qUtf8Printable(message));
        return false;
    }
    bool check();
    bool compose();
    bool setFolders(tagParameter& para);
    bool setVideo(tagParameter& para);
    bool convertMenuMusic(int target);
    bool addPresentation(int i);
    bool setMainMenu(tagParameter& para);
    bool fillMenu(TDvdMenu& menu, const comp::MenuEntry& entry, const TPPTMenu& source, const QString& page);
    void emptyEngineList(tagParameter& para);
    void keepConvertedMusic();
    bool setText(RText& field, const QString& text, const char* what) {
        return setRecordText(field, text) ||
               fail(QStringLiteral("The %1 is too long for the engine: %2").arg(QLatin1String(what), text));
    }

    const EngineBinding& m_engine;
    TWizardProject& m_project;
    const TSettingsValues& m_settings;
    const SetupOptions& m_options;
    const QString m_work;
    const QString m_shipped; // the templates, MenuButton/ and the engine's pictures
    // Scanned from m_shipped, so it must stay declared after it: members are initialised in the
    // order of declaration.
    const comp::Templates m_templates;
    // Runs parallel to the project's presentations: the same index means the same presentation in
    // both.
    std::vector<comp::MenuEntry> m_entries;
    comp::MenuEntry m_mainEntry;
    bool m_mpeg = false;
    SetupReport m_report;
};

// Runs before the engine's record is written, so a project refused here leaves it unchanged.
bool Setup::check() {
    const int count = int(m_project.presentations.size());
    if (count == 0)
        return fail(QStringLiteral("You have not chosen a presentation. Please choose at least one."));
    // The limit is tested again because the output may have changed since the presentations were
    // added: eight fit a DVD, but a mini DVD takes four.
    const int limit = MaxPresentations(m_project.outputIndex);
    if (limit >= 0 && count > limit)
        return fail(QStringLiteral("The output takes at most %1 presentations; %2 are listed.")
                        .arg(limit)
                        .arg(count));
    if (const int silent = pages::FirstWithoutPlayMode(m_project.presentations); silent >= 0)
        return fail(QStringLiteral("No play mode is chosen for \"%1\". Please choose at least one.")
                        .arg(m_project.presentations[size_t(silent)].fileName));
    if (m_project.workFolder.isEmpty() || m_project.outputFolder.isEmpty())
        return fail(QStringLiteral("The working and output folders must be set."));
    // mkpath also succeeds when the folder is already there.
    if (!QDir().mkpath(m_work))
        return fail(QStringLiteral("Cannot create the working folder %1.").arg(m_work));
    if (pages::OutputInWorkingFolder(m_project.outputFolder, m_work))
        return fail(
            QStringLiteral("The output folder %1 lies in the working folder %2, which is emptied after "
                           "the conversion. Choose another output folder.")
                .arg(m_project.outputFolder, m_work));
    return true;
}

// The resulting layouts go back into the project, where addPresentation and fillMenu read them, so
// this must come before both.
bool Setup::compose() {
    comp::CompositionInput input;
    input.aspect = aspectOf(m_project);
    input.presentations = m_entries;
    input.mainMenu = m_mainEntry;
    input.videoLayout.borderBackground = m_settings.borderBackground;
    input.videoLayout.borderBackgroundColour =
        comp::colourFromColorRef(quint32(m_settings.borderBackgroundColor));
    input.videoLayout.buttonIndex = m_settings.buttonIndex;
    const comp::CompositionResult composed = comp::composeAll(input, m_templates, m_work);
    // Errors that did not stop the composition reach the user as warnings; they are kept even when
    // it failed.
    m_report.warnings << composed.errors;
    if (!composed.ok)
        return fail(QStringLiteral("The menu pages could not be written into %1.").arg(m_work));
    for (size_t i = 0; i < m_entries.size(); ++i)
        storeLayout(m_project.presentations[i], composed.presentationMenus[i]);
    storeLayout(m_project.mainMenu, composed.mainMenu);
    return true;
}

bool Setup::setFolders(tagParameter& para) {
    // absolutePath() drops a trailing slash, so the one for the application folder is added here.
    const QString app = QDir(m_shipped).absolutePath() + QLatin1Char('/');
    return setText(para.szTempPath, m_work, "working folder") &&
           setText(para.szDvdPath, QDir(m_project.outputFolder).absolutePath(), "output folder") &&
           setText(para.szAppPath, app, "application folder");
}

bool Setup::setVideo(tagParameter& para) {
    if (!setVideoFormat(m_engine, m_project, m_settings)) {
        // Only the first line of the engine's reason is shown to the user.
        const QString reason = QString::fromStdString(m_engine.failureReason()).section(u'\n', 0, 0);
        return fail(reason.isEmpty() ? QStringLiteral("The engine refused the video set-up.") : reason);
    }
    // MenuButton/<j>.bmp: 0 next, 1 menu, 2 previous.
    if (!setText(para.szBgFile, QDir(m_work).filePath(QStringLiteral("Videolayout.bmp")), "video layout") ||
        !setText(para.szButtonPrev, m_templates.navigationButton(2), "button picture") ||
        !setText(para.szButtonNext, m_templates.navigationButton(0), "button picture") ||
        !setText(para.szButtonMenu, m_templates.navigationButton(1), "button picture"))
        return false;
    para.bEffect = recordBool(m_project.effect);
    para.bEndingpage = recordBool(m_project.endingPage);
    para.bOutMpegFile = recordBool(m_mpeg);
    return true;
}

// Menu music of presentation `target`, or of the main menu for -1: reused from another menu with
// the same music, else converted. False only when the user cancelled.
bool Setup::convertMenuMusic(int target) {
    comp::MenuEntry& entry = target == -1 ? m_mainEntry : m_entries[size_t(target)];
    // Without music there is nothing to do, and a wave file of an earlier run that is still there
    // is used again.
    if (entry.menuMusic.isEmpty() || isConverted(entry))
        return true;
    if (comp::reuseMenuMusic(m_entries, m_mainEntry, target, m_work))
        return true;
    const MusicTask task{QStringLiteral("Converting Media File..."),
                         {entry.menuMusic},
                         target == -1 ? comp::mainMenuMusicName(m_work)
                                      : comp::presentationMenuMusicName(m_work, target)};
    int32_t length = 0;
    // A music file that is gone counts as failed without starting the converter.
    const MusicResult result = QFileInfo(entry.menuMusic).isFile()
                                   ? convertMusic(task, m_options.musicProgress, &length)
                                   : MusicResult::Failed;
    // A cancel ends the whole set-up with a status of its own, while a failed conversion costs
    // only the sound of this menu.
    if (result == MusicResult::Canceled)
        return fail(QStringLiteral("Cancelled while converting %1.").arg(entry.menuMusic),
                    SetupStatus::Canceled);
    if (result == MusicResult::Done) {
        entry.convertedMusic = task.target;
        entry.convertedLength = length;
    } else {
        // The entry may still carry the result of an earlier run, whose file no longer exists;
        // fillMenu would hand that name to the engine.
        entry.convertedMusic.clear();
        entry.convertedLength = 0;
        m_report.warnings << QStringLiteral(
                                 "The menu music %1 could not be converted; the menu stays silent.")
                                 .arg(entry.menuMusic);
    }
    return true;
}

bool Setup::fillMenu(TDvdMenu& menu, const comp::MenuEntry& entry, const TPPTMenu& source,
                     const QString& page) {
    if (!setText(menu.szMusicFile, entry.menuMusic, "menu music") ||
        !setText(menu.szAudioTempFile, entry.convertedMusic, "menu music") ||
        !setText(menu.szMenuBmp, page, "menu page"))
        return false;
    menu.nAudioLength = entry.convertedLength;
    // Uses the layout that compose() stored in the project, so the buttons match the composed
    // page.
    const std::vector<comp::DvdButton> buttons = comp::dvdButtons(layoutOf(source));
    menu.nButtons = int32_t(buttons.size());
    for (size_t k = 0; k < buttons.size(); ++k)
        menu.Buttons[k] = {buttons[k].x, buttons[k].y, buttons[k].width, buttons[k].height};
    return true;
}

bool Setup::addPresentation(int i) {
    const TPPTMenu& source = m_project.presentations[size_t(i)];
    const comp::MenuEntry& entry = m_entries[size_t(i)];
    // Depends on the button count from compose(). The music is converted only for a menu that will
    // be shown.
    const bool needsMenu = comp::needsMenu(m_mpeg, int(m_project.presentations.size()), source.buttonCount);
    if (needsMenu && !convertMenuMusic(i))
        return false;
    if (!fitsRecordText(source.fileName))
        return fail(
            QStringLiteral("The presentation's name is too long for the engine: %1").arg(source.fileName));
    // Held in a variable so that the pointer from c_str() stays valid during the call.
    const std::u16string path = source.fileName.toStdU16String();
    TPowerPoint* ppt = nullptr;
    // The first keptPresentations entries are already in the engine's list and are selected
    // instead of added: with 2 kept of 5, indices 0 and 1 are selected and 2 to 4 are added.
    if (i < m_options.keptPresentations) {
        tagParameter* para = m_engine.GetParameter();
        // The record's current presentation is read only after the selection has succeeded, so the
        // order of these conditions matters.
        if (m_engine.SelectPowerPoint(i) && para && para->lpPowerPoint)
            ppt = para->lpPowerPoint;
    } else {
        ppt = m_engine.AddPowerPoint(path.c_str());
    }
    // An added presentation has to be selected too, and its place in the engine's list must equal
    // its index in the project.
    if (!ppt || !m_engine.SelectPowerPoint(i))
        return fail(QStringLiteral("The engine refused the presentation %1.").arg(source.fileName));
    ppt->bListIndex = recordBool(source.flags.listView);
    ppt->bThumbIndex = recordBool(source.flags.thumbnail);
    ppt->bManualPlay = recordBool(source.flags.manual);
    ppt->bAutoPlay = recordBool(source.flags.automatic);
    ppt->fSlideDuration = double(source.autoDuration);
    ppt->bLoopAuto = recordBool(comp::loopAutomaticPlay(entry, m_report.hasMainMenu, needsMenu));
    ppt->DvdMenu.bEnable = recordBool(needsMenu);
    if (!source.music.isEmpty() && !setAutomaticMusic(*ppt, source.music))
        return fail(QStringLiteral("The music of %1 cannot be handed to the engine.").arg(source.fileName));
    // The entry is read after convertMenuMusic, which has put the name and length of the wave file
    // into it.
    if (needsMenu)
        return fillMenu(ppt->DvdMenu, m_entries[size_t(i)], source,
                        QDir(m_work).filePath(QStringLiteral("Menu%1.bmp").arg(i)));
    return true;
}

bool Setup::setMainMenu(tagParameter& para) {
    // Written in both cases, so that a main menu enabled by an earlier run does not stay on.
    para.DvdMenu.bEnable = recordBool(m_report.hasMainMenu);
    if (!m_report.hasMainMenu)
        return true;
    if (!convertMenuMusic(-1))
        return false;
    return fillMenu(para.DvdMenu, m_mainEntry, m_project.mainMenu,
                    QDir(m_work).filePath(QStringLiteral("DVDMenu.bmp")));
}

void Setup::emptyEngineList(tagParameter& para) {
    while (para.lpPowerPointList && para.lpPowerPointList->nCount > 0)
        if (!m_engine.RemovePowerPoint())
            break;
}

// Takes the wave files' names and lengths back into the project, from where menuEntryOf offers
// them to the next run.
void Setup::keepConvertedMusic() {
    for (size_t i = 0; i < m_entries.size(); ++i) {
        m_project.presentations[i].convertedMusic = m_entries[i].convertedMusic;
        m_project.presentations[i].convertedLength = m_entries[i].convertedLength;
    }
    m_project.mainMenu.convertedMusic = m_mainEntry.convertedMusic;
    m_project.mainMenu.convertedLength = m_mainEntry.convertedLength;
}

SetupReport Setup::run() {
    m_mpeg = m_project.outputIndex == oiMpeg;
    // A main menu chooses between presentations, so it needs at least two and a disc output.
    m_report.hasMainMenu = !m_mpeg && m_project.presentations.size() > 1;
    tagParameter* para = m_engine.GetParameter();
    if (!para) {
        fail(QStringLiteral("The engine has no parameter record."));
        return m_report;
    }
    if (!check())
        return m_report;
    // The entries must be complete before compose(), which passes them on as a whole.
    for (size_t i = 0; i < m_project.presentations.size(); ++i) {
        m_project.presentations[i].index = int32_t(i);
        m_entries.push_back(menuEntryOf(m_project.presentations[i]));
    }
    m_mainEntry = menuEntryOf(m_project.mainMenu);
    if (!compose())
        return m_report;
    bool ok = setFolders(*para) && setVideo(*para);
    // Stops at the first failure; the steps below are then skipped through ok.
    for (int i = 0; ok && i < int(m_project.presentations.size()); ++i)
        ok = addPresentation(i);
    ok = ok && setMainMenu(*para);
    // Done after a failure or cancel as well, so that music already converted need not be
    // converted again.
    keepConvertedMusic();
    if (ok && !m_engine.PrepareConversion())
        ok = fail(QStringLiteral("The engine refused the set-up; its log says why."));
    if (!ok) {
        // This removes the kept presentations too, so after such a failure the next run must count
        // none as kept. The early returns above leave the engine's list alone.
        emptyEngineList(*para);
        return m_report;
    }
    m_report.status = SetupStatus::Done;
    return m_report;
}

} // namespace

comp::MenuEntry menuEntryOf(const TPPTMenu& entry) {
    comp::MenuEntry e;
    e.title = entry.menu.title;
    e.titleFont = QFont(entry.menu.font.name);
    e.titleFont.setPointSize(entry.menu.font.size);
    // The style is a set of bits, each tested on its own, so bold and italic can both be on.
    e.titleFont.setBold(entry.menu.font.style & fsBold);
    e.titleFont.setItalic(entry.menu.font.style & fsItalic);
    e.titleFont.setUnderline(entry.menu.font.style & fsUnderline);
    e.titleFont.setStrikeOut(entry.menu.font.style & fsStrikeOut);
    e.titleColour = comp::colourFromColorRef(quint32(entry.menu.font.color));
    e.menuTemplate = entry.menu.menuTemplate;
    e.menuButtonTemplate = entry.menu.menuButtonTemplate;
    e.backgroundColour = comp::colourFromColorRef(quint32(entry.menu.bgColor));
    e.backgroundImage = entry.menu.bgImage;
    e.automatic = entry.flags.automatic;
    e.manual = entry.flags.manual;
    e.thumbnail = entry.flags.thumbnail;
    e.listView = entry.flags.listView;
    e.loop = entry.flags.loopVideo;
    e.menuMusic = entry.menu.bgMusic;
    // Carried over from an earlier run; isConverted decides whether the file still counts.
    e.convertedMusic = entry.convertedMusic;
    e.convertedLength = entry.convertedLength;
    return e;
}

// setVideoFormat passes the project's audio format to the engine as a bare number, so both
// enumerations must agree.
static_assert(int(afStandard) == int(RENDORIX_AUDIO_STANDARD) && int(afMp2) == int(RENDORIX_AUDIO_MP2) &&
              int(afAc3) == int(RENDORIX_AUDIO_AC3) && int(afPcm) == int(RENDORIX_AUDIO_PCM));

bool setVideoFormat(const EngineBinding& engine, const TWizardProject& project,
                    const TSettingsValues& settings) {
    // The record is used without a test, so the caller must have made sure that there is one, as
    // run() does.
    tagParameter& para = *engine.GetParameter();
    // The engine places the chapter buttons against the slide area when the slide size is set,
    // so their positions must be in the record before that call.
    para.PtPrev = {float(settings.chapterButtonPreLeft), float(settings.chapterButtonPreTop)};
    para.PtNext = {float(settings.chapterButtonNextLeft), float(settings.chapterButtonNextTop)};
    // A height above 0 asks for a video file of that size and rate, and only an answer of 1 is
    // success. Otherwise the television standard decides.
    const bool format = project.videoHeight > 0
                            ? engine.SetVideoFile(project.videoHeight, project.videoFps) == 1
                            : engine.SetVideoFormat(project.pal ? RENDORIX_PAL : RENDORIX_NTSC);
    // The first refusal ends the chain and the later calls are not made. The temporary language
    // string lives until the end of the whole expression, so its pointer is valid during the call.
    return format && engine.SetAspect(project.wide ? RENDORIX_ASPECT_16_9 : RENDORIX_ASPECT_4_3) &&
           engine.SetSlidePercent(settings.slidePercent) && engine.SetAudioFormat(project.audioFormat) &&
           engine.SetCaptions(project.captions ? 1 : 0, project.captionsLanguage.toStdU16String().c_str());
}

// fDelay is the length of a frame in milliseconds. Zero or less cannot be divided by, and without
// a slide list there is nothing to change.
void applyBuildTimes(TPowerPoint& ppt, const std::vector<TBuildTime>& times, double fDelay) {
    if (!ppt.lpSlideList || fDelay <= 0)
        return;
    for (const TBuildTime& t : times) {
        // Kept times can name slides or builds that the presentation does not have; these are
        // skipped and the rest still apply.
        if (t.slide < 0 || t.slide >= ppt.lpSlideList->nCount)
            continue;
        TSlide* slide = ppt.lpSlideList->ppItems[t.slide];
        if (t.build < 0 || t.build >= slide->lpBuildList->nCount)
            continue;
        TBuild* build = slide->lpBuildList->ppItems[t.build];
        // Adding 0.5 rounds to the nearest frame: 2000 ms at 40 ms a frame gives 50. A build never
        // plays shorter than its animation, so with 60 animation frames it gets 60.
        build->nPlay = std::max(build->nAnimation, int32_t(double(t.milliseconds) / fDelay + 0.5));
        // The minimum is summed anew over all builds of the slide, including those without a kept
        // time: 50 + 30 + 20 makes 100.
        int32_t total = 0;
        for (int32_t b = 0; b < slide->lpBuildList->nCount; ++b)
            total += slide->lpBuildList->ppItems[b]->nPlay;
        slide->nMinFrames = total;
    }
}

void applyBuildMusic(TPowerPoint& ppt, const std::vector<TBuildMusic>& music) {
    if (!ppt.lpSlideList)
        return;
    for (const TBuildMusic& m : music) {
        if (m.slide < 0 || m.slide >= ppt.lpSlideList->nCount)
            continue;
        const TBuildList& builds = *ppt.lpSlideList->ppItems[m.slide]->lpBuildList;
        if (m.build < 0 || m.build >= builds.nCount)
            continue;
        TBuild& build = *builds.ppItems[m.build];
        // Unchanged music keeps its converted file and length. A name that does not fit the record
        // is passed over.
        if (recordText(build.szAudioFile) == m.file || !setRecordText(build.szAudioFile, m.file))
            continue;
        // The converted file and its length belong to the former music and must not be used for
        // the new one.
        clearRecordText(build.szAudioTempFile);
        build.nAudioLength = 0;
    }
}

// Needs the engine's slide list; before there is one, both calls change nothing.
void applyKeptPlayModes(TPowerPoint& ppt, const TPPTMenu& entry, double fDelay) {
    applyBuildTimes(ppt, entry.buildTimes, fDelay);
    applyBuildMusic(ppt, entry.buildMusic);
}

SetupReport RunConversionSetup(const EngineBinding& engine, TWizardProject& project,
                               const TSettingsValues& settings, const SetupOptions& options) {
    qCInfo(lcSetup, "BEGIN SetupConversion");
    // The working object lives only for this statement; what remains is the report, the changes to
    // the project and the engine's record.
    SetupReport report = Setup(engine, project, settings, options).run();
    qCInfo(lcSetup, "END SetupConversion: %s", report ? "done" : qUtf8Printable(report.message));
    return report;
}

} // namespace halvoran::setup
