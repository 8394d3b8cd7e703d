// The engine's windows as Qt widgets on the host's user-interface thread: the main window (the
// wait picture, the progress strip and the playback bar) and the playback window (hwndPlay).
// They exist only in a host with a widget application; a headless host gets the status lines
// and the progress through its notifications alone. No engine window ever covers the user's
// screen during a capture: the show runs on the private display, and the main window is an
// ordinary window. Only a full-screen playback session, which the user asks for, fills the screen.
#pragma once

#include "rendorix/Records.h"

#include <cstdint>
#include <functional>
#include <string>

class QWidget;

namespace rendorix {

bool InitEngineWindows();
void ExitEngineWindows();

void SetStatusText(const char16_t* text);
void ProgressStep(int32_t steps);
void ShowMainWindow(bool visible);

// Preview and the full-screen sessions (RendorixPlayMode).
bool SetPlayMode(int32_t mode);
bool PlaySlide();
void ShowSlide(int32_t slide);
void StopPreview();
// The preview shows no picture: no presentation is selected, or the selected one has not been
// captured yet.
void ClearPreview();

// Playback-bar commands.
enum PlayBarCommand : int32_t { cmd_pause = 130, cmd_next_build = 131, cmd_close = 132 };
void PlayBarPress(int32_t command);
bool PlayBarButtonVisible(int32_t command);
// The time text of the playback bar.
std::u16string PlayBarTimeText();

// The closing question of a rehearsal (hint 32 or 33); true for Yes. Tests answer it.
void setQuestionBox(std::function<bool(int32_t hint)> box);

QWidget* engineMainWindow();

// In each slide, the builds from the first up to the first one without a rehearsed length take
// that length; the slide's minimum becomes the sum of its builds.
void keepRehearsedTimings(TSlideList& slides);

} // namespace rendorix
