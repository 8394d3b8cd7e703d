/*
 * Keeps the installed events object in an atomic pointer, with a do-nothing object standing in for
 * nullptr.
 */
#include "base/HostEvents.h"

#include <atomic>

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

} // namespace rendorix
