#include "base/HostEvents.h"

#include "base/Engine.h"
#include "base/EngineLog.h"
#include "base/PptObjects.h"

#include <atomic>
#include <filesystem>

namespace rendorix {

namespace {
HostEvents g_dropped;
std::atomic<HostEvents*> g_events{&g_dropped};
} // namespace

void setHostEvents(HostEvents* events) {
    g_events.store(events ? events : &g_dropped);
}

HostEvents& hostEvents() {
    return *g_events.load();
}

void tellMediaLeftOut(int32_t slide, const char* kind, const std::string& file, const std::string& reason) {
    const TPowerPoint* ppt = g_para().lpPowerPoint;
    const std::string deck =
        ppt ? std::filesystem::path(toUtf8(textOf(ppt->szFile))).filename().string() : "";
    // A movie or sound kept inside the deck is read from the working folder, under a name of
    // the engine's own, which would mean nothing to the user.
    const std::filesystem::path work(toUtf8(textOf(g_para().szTempPath)));
    const bool ours = !work.empty() && std::filesystem::path(file).parent_path() == work;
    const std::string name = ours ? "" : std::filesystem::path(file).filename().string();
    std::string sentence = "Slide " + std::to_string(slide + 1) + (deck.empty() ? "" : " of " + deck) +
                           ": the " + kind + (name.empty() ? "" : " " + name) + " is left out";
    sentence += reason.empty() ? "." : " (" + reason + ").";
    hostEvents().mediaLeftOut(toUtf16(sentence).c_str());
}

} // namespace rendorix
