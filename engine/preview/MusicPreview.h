// The background-music preview of the wizard's dialogs: one file at a time through Qt
// Multimedia, and the desktop's volume mixer.
//
// The player lives on the thread of the engine's main dispatcher, whose event loop (the host's)
// delivers the player's events. The exports reach that thread through CM_AUDIONOTIFY, so a host
// may call them from any thread. The end of a file and a playback error reach the host as
// CM_MUSIC_END and CM_MUSIC_ERROR (wParam: the kind of error, lParam 0); every error is
// followed by CM_MUSIC_END, as is StopBgMusic while something plays.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace rendorix {

// What CM_AUDIONOTIFY carries in wParam; lParam is the file (a UTF-16 text) for play.
enum class MusicCommand : intptr_t { Play = 1, Stop, Mute, Pause, Resume };

// Runs a command on the dispatcher's thread; the answer is the export's result.
intptr_t runMusicCommand(intptr_t command, intptr_t argument);

// Ends the player and the mixer without telling the host; for the engine's exit.
void releaseMusicPreview();

} // namespace rendorix
