// The export edge: the shared record and the engine's set-up turned into a job's settings.
#pragma once

#include "base/JobSettings.h"

namespace rendorix {

// `videoFile` after SetVideoFile; `askedAudioFormat` what SetAudioFormat was given, settled here
// against the TV standard and the output kind.
JobSettings jobSettingsFromRecord(const tagParameter& record, bool videoFile, int32_t askedAudioFormat);

// The settings of a job started now, from the engine's record and set-up.
JobSettings currentJobSettings();

} // namespace rendorix
