// The sound under every clip of a job: MPEG-1 layer II, AC-3 or linear PCM, all 48 kHz stereo.
// The format is settled once when a job starts, into its settings (JobSettings::audioFormat);
// every stage that names, makes or authors sound takes it from there.
#pragma once

#include "base/JobSettings.h"

#include <cstdint>

namespace rendorix {

// MP2, AC-3 or PCM (not the standard choice).
bool IsAudioFormat(int32_t format);

// The format a job uses for what the host asked (RendorixAudioFormat): the standard choice is
// AC-3 on NTSC discs and MPEG-1 layer II on PAL discs and in MPEG files.
int32_t ResolveAudioFormat(int32_t asked, int32_t videoFormat, bool mpegFiles);

// Makes sure the job's shared silence exists; the shared silence answers for the job's format
// from then on.
bool PrepareJobSound(const JobSettings& job);
// The running job's format, for the shared silence.
int32_t JobAudioFormat();

// The file extension, without the dot, of the format's streams: "mp2", "ac3" or "lpcm" (the
// multiplexer tells linear PCM by that extension, as it has no header).
const char* AudioExtension(int32_t format);
// The authoring's name of the format: "mp2", "ac3" or "pcm".
const char16_t* AuthoringAudioName(int32_t format);
// For log lines.
const char* AudioFormatText(int32_t format);

} // namespace rendorix
