// Music conversions of a conversion run: menu music during the set-up, and the music the engine
// asks for before it encodes each presentation.
#pragma once

#include "rendorix/Records.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace halvoran::setup {

// One conversion or join as the import dialog shows it.
struct MusicTask {
    QString caption;   // "Converting Media File..." or "Linking Media Files..."
    QStringList files; // the music files, in order
    QString target;    // the wave file being written
};

// Called while a task runs with the share done (0 to 100); false cancels the task. Empty: the
// task runs without a display and cannot be cancelled.
using MusicProgress = std::function<bool(const MusicTask& task, int percent)>;

enum class MusicResult { Done, Canceled, Failed };

// Joins the files in order into one 48 kHz wave file; a single file is converted. lengthMs gets
// the length on success and 0 otherwise. A failed or cancelled task leaves no target behind.
MusicResult convertMusic(const MusicTask& task, const MusicProgress& progress, int32_t* lengthMs);

// Wave file names in the working folder.
QString manualMusicName(const QString& workingDir, int presentation, int slide,
                        int build);                                   // P0-S000-B000.wav
QString linkedMusicName(const QString& workingDir, int presentation); // P0_Linked.wav

// Manual play: every build's music is converted to a wave file of its own once. A build whose
// music is missing, or cannot be converted, is left silent. Also run before a manual full-screen
// play.
void CheckMediaConvertedInManual(TPowerPoint& ppt, int presentation, const QString& workingDir,
                                 const MusicProgress& progress);

// Automatic play: the presentation's music files, up to the first empty one, joined into one wave
// file, unless that is done already. Files that no longer exist are left out. Canceled when the
// user cancelled the join; the presentation then plays without music.
MusicResult CheckMediaConvertedInAuto(TPowerPoint& ppt, int presentation, const QString& workingDir,
                                      const MusicProgress& progress);

// Both, manual first, as the engine asks before it encodes a presentation.
void OnBeginEncoderPowerPoint(TPowerPoint& ppt, int presentation, const QString& workingDir,
                              const MusicProgress& progress);

// The automatic-play music list of a presentation, as the play-mode dialog or the command line
// sets it. False, and nothing changed, for more than eight files or a name too long for the record.
bool setAutomaticMusic(TPowerPoint& ppt, const QStringList& files);

} // namespace halvoran::setup
