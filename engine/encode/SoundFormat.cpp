/*
 * Chooses a job's sound format and gives its names from one table. ResolveAudioFormat settles the
 * format, and PrepareJobSound stores it in the engine and makes the matching silence.
 * JobAudioFormat returns that stored value, so PrepareJobSound has to run first for it to be the
 * current job's.
 */
#include "encode/SoundFormat.h"

#include "base/Engine.h"
#include "base/EngineLog.h"
#include "encode/WaveFile.h"

namespace rendorix {

namespace {

struct FormatNames {
    int32_t format;
    const char* extension;
    const char16_t* authoring;
    const char* text;
};

constexpr FormatNames kNames[] = {
    {RENDORIX_AUDIO_MP2, "mp2", u"mp2", "MPEG-1 layer II"},
    {RENDORIX_AUDIO_AC3, "ac3", u"ac3", "AC-3"},
    {RENDORIX_AUDIO_PCM, "lpcm", u"pcm", "linear PCM"},
};

// An unknown format gets the first row, so the order of kNames decides the fallback, MP2.
const FormatNames& namesOf(int32_t format) {
    for (const FormatNames& n : kNames)
        if (n.format == format)
            return n;
    return kNames[0];
}

} // namespace

bool IsAudioFormat(int32_t format) {
    for (const FormatNames& n : kNames)
        if (n.format == format)
            return true;
    return false;
}

// A known format is kept as asked. Otherwise NTSC gives AC-3 unless MPEG files are made, and the
// remaining cases give MP2.
int32_t ResolveAudioFormat(int32_t asked, int32_t videoFormat, bool mpegFiles) {
    if (IsAudioFormat(asked))
        return asked;
    return !mpegFiles && videoFormat == RENDORIX_NTSC ? RENDORIX_AUDIO_AC3 : RENDORIX_AUDIO_MP2;
}

bool PrepareJobSound(const JobSettings& job) {
    auto& e = engine();
    // The shared silence answers for the job's format from here on.
    e.jobAudioFormat = job.audioFormat;
    RX_LOG("Sound: %s, 48 kHz stereo.", AudioFormatText(e.jobAudioFormat));
    if (!MakeSharedSilence(e.jobAudioFormat)) {
        RX_FAILED("MakeSharedSilence(g_nAudioFormat)");
        return false;
    }
    return true;
}

int32_t JobAudioFormat() {
    return engine().jobAudioFormat;
}

const char* AudioExtension(int32_t format) {
    return namesOf(format).extension;
}

const char16_t* AuthoringAudioName(int32_t format) {
    return namesOf(format).authoring;
}

const char* AudioFormatText(int32_t format) {
    return namesOf(format).text;
}

} // namespace rendorix
