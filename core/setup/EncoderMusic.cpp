/*
 * Converts the music of a presentation to wave files in the working folder and enters their names
 * and lengths in the engine's records. Two passes run when a presentation begins: one converts the
 * music of each build by itself, the other joins the presentation's own list into one file. Both
 * go through the same conversion function. A filled-in name of a converted file marks the work as
 * done, so whoever changes the source music must clear that name.
 */
#include "halvoran/setup/EncoderMusic.h"

#include "halvoran/setup/RecordText.h"
#include "setup/SetupLog.h"
#include "sonavex/AudioJoin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <vector>

Q_LOGGING_CATEGORY(lcSetup, "halvoran.setup")

namespace halvoran::setup {

namespace {
constexpr uint32_t kMusicSampleRate = 48000;
// Bounds the loops over szMusicFiles and nMusicLengths, so it must not exceed the size of those
// arrays.
constexpr int kMaxMusicFiles = 8;

bool isExistingFile(const QString& name) {
    return !name.isEmpty() && QFileInfo(name).isFile();
}
} // namespace

// The length is set to 0 first, so a caller reads 0 after any result but Done.
MusicResult convertMusic(const MusicTask& task, const MusicProgress& progress, int32_t* lengthMs) {
    if (lengthMs)
        *lengthMs = 0;
    if (task.files.isEmpty() || task.target.isEmpty())
        return MusicResult::Failed;
    std::vector<std::filesystem::path> inputs;
    for (const QString& file : task.files)
        inputs.emplace_back(file.toStdString());
    sonavex::ProgressFn report;
    // Captures by reference, which is enough because the function object does not outlive this
    // call. Without a progress callback it stays empty.
    if (progress)
        report = [&](int percent) { return progress(task, percent); };
    int64_t length = 0;
    const auto result =
        sonavex::joinFiles(inputs, task.target.toStdString(), kMusicSampleRate, {}, report, {}, &length);
    if (result != sonavex::RenderResult::Done) {
        // Removes what a stopped or failed join may have left, so that no partial wave stays under
        // the target name.
        QFile::remove(task.target);
        qCWarning(lcSetup, "%s %s into %s",
                  result == sonavex::RenderResult::Canceled ? "Canceled" : "FAILED on",
                  qUtf8Printable(task.files.join(QStringLiteral(", "))), qUtf8Printable(task.target));
        return result == sonavex::RenderResult::Canceled ? MusicResult::Canceled : MusicResult::Failed;
    }
    // Longer than the field can hold, about 24.8 days in milliseconds, is cut to the largest value
    // instead of overflowing.
    if (lengthMs)
        *lengthMs = int32_t(std::clamp<int64_t>(length, 0, std::numeric_limits<int32_t>::max()));
    return MusicResult::Done;
}

// Each build gets a name of its own: presentation 0, slide 2, build 11 gives P0-S002-B011.wav.
QString manualMusicName(const QString& workingDir, int presentation, int slide, int build) {
    return QDir(workingDir).filePath(QString::asprintf("P%.1d-S%.3d-B%.3d.wav", presentation, slide, build));
}

QString linkedMusicName(const QString& workingDir, int presentation) {
    return QDir(workingDir).filePath(QString::asprintf("P%.1d_Linked.wav", presentation));
}

// Builds are handled one by one: whatever goes wrong with one silences that build, and the walk
// goes on to the next.
void CheckMediaConvertedInManual(TPowerPoint& ppt, int presentation, const QString& workingDir,
                                 const MusicProgress& progress) {
    qCInfo(lcSetup, "BEGIN CheckMediaConvertedInManual");
    const TSlideList* slides = ppt.lpSlideList;
    for (int32_t s = 0; slides && s < slides->nCount; ++s) {
        const TBuildList* builds = slides->ppItems[s] ? slides->ppItems[s]->lpBuildList : nullptr;
        for (int32_t b = 0; builds && b < builds->nCount; ++b) {
            TBuild& build = *builds->ppItems[b];
            auto silence = [&build] {
                clearRecordText(build.szAudioFile);
                clearRecordText(build.szAudioTempFile);
                build.nAudioLength = 0;
            };
            const QString music = recordText(build.szAudioFile);
            // Tested before the converted name, so a build whose source file has vanished is
            // silenced even if it was converted earlier.
            if (!isExistingFile(music)) {
                silence();
                continue;
            }
            if (hasRecordText(build.szAudioTempFile))
                continue;
            const MusicTask task{QStringLiteral("Converting Media File..."),
                                 {music},
                                 manualMusicName(workingDir, presentation, s, b)};
            int32_t length = 0;
            // The length of the name is tested first, to avoid a conversion whose result could not
            // be entered in the record.
            if (!fitsRecordText(task.target) || convertMusic(task, progress, &length) != MusicResult::Done) {
                silence();
                continue;
            }
            setRecordText(build.szAudioTempFile, task.target);
            build.nAudioLength = length;
        }
    }
    qCInfo(lcSetup, "END CheckMediaConvertedInManual");
}

// Having no music, or music linked earlier, counts as Done. On any other result szAudioFile is
// still empty, and so the presentation has no linked music.
MusicResult CheckMediaConvertedInAuto(TPowerPoint& ppt, int presentation, const QString& workingDir,
                                      const MusicProgress& progress) {
    if (!hasRecordText(ppt.szMusicFiles[0])) {
        clearRecordText(ppt.szAudioFile);
        ppt.nAudioLength = 0;
        qCInfo(lcSetup, "EXIT CheckMediaConvertedInAuto: No Music Files");
        return MusicResult::Done;
    }
    if (hasRecordText(ppt.szAudioFile))
        return MusicResult::Done;
    MusicTask task{QStringLiteral("Linking Media Files..."), {}, linkedMusicName(workingDir, presentation)};
    // The list ends at the first empty place, so the names must be stored without gaps.
    for (int k = 0; k < kMaxMusicFiles && hasRecordText(ppt.szMusicFiles[k]); ++k) {
        const QString file = recordText(ppt.szMusicFiles[k]);
        // One vanished file must not silence the others.
        if (isExistingFile(file))
            task.files << file;
        else
            qCWarning(lcSetup, "Music file %s is missing; left out.", qUtf8Printable(file));
    }
    // Reached with an empty task when every listed file is missing.
    if (task.files.isEmpty() || !fitsRecordText(task.target))
        return MusicResult::Failed;
    int32_t length = 0;
    const MusicResult result = convertMusic(task, progress, &length);
    if (result == MusicResult::Done) {
        setRecordText(ppt.szAudioFile, task.target);
        ppt.nAudioLength = length;
    }
    return result;
}

// Trouble with the music is logged and does not stop the presentation from being encoded.
void OnBeginEncoderPowerPoint(TPowerPoint& ppt, int presentation, const QString& workingDir,
                              const MusicProgress& progress) {
    CheckMediaConvertedInManual(ppt, presentation, workingDir, progress);
    if (CheckMediaConvertedInAuto(ppt, presentation, workingDir, progress) != MusicResult::Done)
        qCWarning(lcSetup, "Presentation %d plays automatically without music.", presentation);
}

// The names are all tested before the first is stored, so a refused list leaves the record
// untouched.
bool setAutomaticMusic(TPowerPoint& ppt, const QStringList& files) {
    if (files.size() > kMaxMusicFiles ||
        !std::all_of(files.begin(), files.end(), [](const QString& f) { return fitsRecordText(f); }))
        return false;
    // Goes through all the places, so that a shorter list leaves no names from a longer one behind
    // it.
    for (int k = 0; k < kMaxMusicFiles; ++k) {
        if (k < files.size())
            setRecordText(ppt.szMusicFiles[k], files[k]);
        else
            clearRecordText(ppt.szMusicFiles[k]);
        ppt.nMusicLengths[k] = 0;
    }
    // Without the old linked file's name, CheckMediaConvertedInAuto() joins the new list instead
    // of returning early.
    clearRecordText(ppt.szAudioFile);
    ppt.nAudioLength = 0;
    return true;
}

} // namespace halvoran::setup
