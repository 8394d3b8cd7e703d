// Narration capture: the speaker's voice from a sound input into a WAV file (PCM, 2 channels,
// 48,000 Hz, 16 bits), for one build from the play-mode dialog or for each build while the
// show plays full screen.
//
// Sound comes through Qt Multimedia's QAudioSource from the desktop's sound server (PulseAudio
// or PipeWire's PulseAudio service). The source and the file live on a recording thread of
// their own with its own event loop, so a host's busy or modal loop never drops sound; the
// exports only start, stop and steer that thread. Pausing keeps the source running and drops
// what it delivers, as a paused tape would. When the sound server or the device goes away the
// file is closed with what was recorded, its header right at every moment.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace rendorix {

// The sound-settings programs, in the order they are tried (argument vectors): for the
// recording volume, pavucontrol on its input devices first; for the settings, the desktop's own
// (XDG_CURRENT_DESKTOP) first.
std::vector<std::vector<std::string>> recordingVolumeCandidates(const std::string& currentDesktop);
std::vector<std::vector<std::string>> soundSettingsCandidates(const std::string& currentDesktop);

// Goes on recording into another file without stopping the sound: the length of the file
// left goes to the pointer given when it was started. Starts a recording when none runs.
bool switchRecordFile(const std::filesystem::path& file, int32_t* length);

// Ends a recording still running (its file closed) and the settings programs; for the engine's
// exit.
void releaseNarrationCapture();

} // namespace rendorix
