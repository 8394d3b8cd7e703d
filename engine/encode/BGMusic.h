// Sound for the clips: every WAV the job was handed (menu music, automatic-play music, the
// builds' narration or music) becomes the job's sound format (MPEG-1 layer II, AC-3 or linear
// PCM) before encoding. The names keep "Mp2" from the time MP2 was the only format.
#pragma once

#include "base/JobSettings.h"
#include "rendorix/Records.h"

#include <string_view>

namespace rendorix {

// Converts a WAV file to `format` (RendorixAudioFormat) at 48 kHz, announced as a progress step
// without a range.
bool ConvertAudio2Mp2(const char16_t* source, const char16_t* target, int32_t format);
// The same conversion inside the current step, for sounds that belong to a step already counted
// (a slide's movie).
bool ConvertWavFile(const char16_t* source, const char16_t* target, int32_t format);
// Converts a menu's music to "<name>.mp2" (".ac3", ".lpcm") in the working folder and stores that name.
bool ConvertDvdMenuAudio2Mp2(const JobSettings& job, TDvdMenu& menu, std::u16string_view name);
// Every sound of the job, in the order the encoder needs them; each field then names its result.
bool ConvertAllWavAudio2Mp2(const JobSettings& job);
// The job steps ConvertAllWavAudio2Mp2 will send: one a sound.
int32_t SoundConversionSteps(const JobSettings& job);
bool InitAudioLib(const JobSettings& job);

} // namespace rendorix
