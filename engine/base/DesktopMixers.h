// The desktop's sound mixer programs, which the music preview and the narration's recording
// controls both open.
#pragma once

#include <string>
#include <vector>

namespace rendorix {

// The mixer programs, in the order they are tried for a desktop (XDG_CURRENT_DESKTOP):
// the desktop's own first, then the desktop-neutral ones. Each entry is an argument vector.
std::vector<std::vector<std::string>> volumeMixerCandidates(const std::string& currentDesktop);

} // namespace rendorix
