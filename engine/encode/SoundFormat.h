// The sound under every clip of a job: MPEG-1 layer II, AC-3 or linear PCM, all 48 kHz stereo.
// The format is settled once when a job starts; every stage that names, makes or authors sound
// asks for it here.
#pragma once

#include <cstdint>

namespace rendorix {

// MP2, AC-3 or PCM (not the standard choice).
bool IsAudioFormat(int32_t format);

// The format a job uses for what the host asked (RendorixAudioFormat): the standard choice is
// AC-3 on NTSC discs and MPEG-1 layer II on PAL discs and in MPEG files.
int32_t ResolveAudioFormat(int32_t asked, int32_t videoFormat, bool mpegFiles);

// Settles the running job's format from the host's choice and the records, and makes sure its
// shared silence exists.
bool PrepareJobSound();
int32_t JobAudioFormat();

// The file extension, without the dot, of the format's streams: "mp2", "ac3" or "lpcm" (the
// multiplexer tells linear PCM by that extension, as it has no header).
const char* AudioExtension(int32_t format);
// The authoring's name of the format: "mp2", "ac3" or "pcm".
const char16_t* AuthoringAudioName(int32_t format);
// For log lines.
const char* AudioFormatText(int32_t format);

} // namespace rendorix
