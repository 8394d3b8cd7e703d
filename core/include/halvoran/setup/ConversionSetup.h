// The commit of the presentation page: menus and the video layout composed into the working
// folder, menu music converted, and the engine's parameter record and presentation list filled,
// then handed over with PrepareConversion. The wizard and halvoran-convert both run it.
#pragma once

#include "halvoran/ProjectCommands.h"
#include "halvoran/composition/Composition.h"
#include "halvoran/setup/EncoderMusic.h"
#include "halvoran/setup/EngineBinding.h"

#include <QString>
#include <QStringList>

namespace halvoran::setup {

enum class SetupStatus { Done, Canceled, Failed };

struct SetupOptions {
    QString applicationFolder;   // the host's folder: the templates and MenuButton/ beside it, or installed
    MusicProgress musicProgress; // the import dialog while menu music is converted
    // The first presentations of the project already in the engine's list from an earlier set-up
    // of this job, with what was captured of them; they are set up again in their records.
    int keptPresentations = 0;
};

struct SetupReport {
    SetupStatus status = SetupStatus::Failed;
    QString message;      // why it did not complete
    QStringList warnings; // what went on without: an unreadable picture, a menu left silent
    bool hasMainMenu = false;
    explicit operator bool() const { return status == SetupStatus::Done; }
};

// The entry's menu as composition takes it.
composition::MenuEntry menuEntryOf(const TPPTMenu& entry);

// The engine's video set-up: the step buttons' places (which the engine measures against the
// slide area), then format, aspect and slide size, and the sound format. False when the engine
// refused it.
bool setVideoFormat(const EngineBinding& engine, const TWizardProject& project,
                    const TSettingsValues& settings);

// Build durations kept in a presentation's entry, put back into its captured builds: a build
// never plays shorter than its captured length, and builds the capture no longer has are left out.
void applyBuildTimes(TPowerPoint& ppt, const std::vector<TBuildTime>& times, double fDelay);

// Build music kept in a presentation's entry, put back into its captured builds; a build whose
// music changed is converted again before it is encoded.
void applyBuildMusic(TPowerPoint& ppt, const std::vector<TBuildMusic>& music);

// Both, from a presentation's entry: run once the presentation is captured.
void applyKeptPlayModes(TPowerPoint& ppt, const TPPTMenu& entry, double fDelay);

// Runs the set-up against an initialised engine. The project's entries are numbered in list
// order and receive their button layout and converted menu music. When it does not complete, the
// engine's presentation list is left empty, so that the commit can simply be tried again.
SetupReport RunConversionSetup(const EngineBinding& engine, TWizardProject& project,
                               const TSettingsValues& settings, const SetupOptions& options);

} // namespace halvoran::setup
