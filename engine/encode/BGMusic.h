// Sound for the clips: every WAV the job was handed (menu music, automatic-play music, the
// builds' narration or music) becomes MPEG-1 layer II before encoding.
#pragma once

#include "rendorix/Records.h"

#include <string_view>

namespace rendorix {

// Converts a WAV file to MP2 at 48 kHz, announced as a progress step without a range.
bool ConvertAudio2Mp2(const char16_t* source, const char16_t* target);
// Converts a menu's music to "<name>.mp2" in the working folder and stores that name.
bool ConvertDvdMenuAudio2Mp2(TDvdMenu& menu, std::u16string_view name);
// Every sound of the job, in the order the encoder needs them; each field then names its MP2.
bool ConvertAllWavAudio2Mp2();
bool InitAudioLib();

} // namespace rendorix
