/*
 * Picks the sound mixer commands to try for a desktop. Table rows whose name is among the
 * colon-separated parts of the given string come first, in table order, and the neutral programs
 * follow without repeats. The result is never empty, even for an unknown desktop.
 */
#include "base/DesktopMixers.h"

#include <algorithm>
#include <cctype>

namespace rendorix {

namespace {
// Compares whole parts, ignoring case: "ubuntu:GNOME" contains "gnome", but "GNOME-Classic" does
// not.
bool containsToken(const std::string& list, const std::string& token) {
    auto lower = [](std::string s) {
        // tolower is undefined for negative values other than EOF, hence the unsigned char.
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return s;
    };
    const std::string haystack = lower(list), needle = lower(token);
    size_t at = 0;
    while (at <= haystack.size()) {
        size_t colon = haystack.find(':', at);
        if (haystack.substr(at, colon == std::string::npos ? std::string::npos : colon - at) == needle)
            return true;
        if (colon == std::string::npos)
            break;
        at = colon + 1;
    }
    return false;
}
} // namespace

std::vector<std::vector<std::string>> volumeMixerCandidates(const std::string& currentDesktop) {
    struct DesktopMixer {
        const char* desktop;
        std::vector<std::string> argv;
    };
    static const DesktopMixer desktopMixers[] = {
        {"GNOME", {"gnome-control-center", "sound"}},
        {"Unity", {"gnome-control-center", "sound"}},
        {"Budgie", {"gnome-control-center", "sound"}},
        {"KDE", {"kcmshell5", "kcm_pulseaudio"}},
        {"KDE", {"systemsettings", "kcm_pulseaudio"}},
        {"X-Cinnamon", {"cinnamon-settings", "sound"}},
        {"MATE", {"mate-volume-control"}},
        {"LXQt", {"pavucontrol-qt"}},
    };
    static const std::vector<std::string> neutral[] = {{"pavucontrol"}, {"pavucontrol-qt"}, {"pwvucontrol"}};

    std::vector<std::vector<std::string>> result;
    for (const auto& entry : desktopMixers)
        if (containsToken(currentDesktop, entry.desktop))
            result.push_back(entry.argv);
    for (const auto& argv : neutral)
        if (std::find(result.begin(), result.end(), argv) == result.end())
            result.push_back(argv);
    return result;
}

} // namespace rendorix
