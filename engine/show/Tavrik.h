// The slide-show capture hook. It keeps one X connection to the private show display for the
// display's whole life, redirects every window there with Composite before the office maps
// one, and while capturing copies the show window's own pixmap into the shared picture each
// time Damage says it changed. Reading the window's pixmap (not the root) sees the show even
// where the document window lies above it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace rendorix {

// The record the engine and the hook share.
struct TavrikRecord {
    std::atomic<void*> hwndMain{nullptr};
    // X window to capture; 0 lets the hook take the show window (the document window the show
    // runs in, or a full-screen "Presenting: ..." window).
    std::atomic<unsigned long> window{0};
    std::atomic<uint32_t> changedForProducer{0}; // cleared by the frame producer
    std::atomic<uint32_t> changedForCapture{0};  // cleared by the capture thread as it polls
    int32_t nWidthSlide = 0;
    int32_t nHeightSlide = 0;
    // nWidthSlide x nHeightSlide words, 0xAARRGGBB, row by row. Written with the frame mutex held.
    std::vector<uint32_t> picture;

    // A line the hook wants logged (message 1278).
    void postLogLine(std::string line);
    std::string takeLogLine();

private:
    std::mutex m_logMutex;
    std::string m_logLine;
};

// Ordinal 3: the shared record.
TavrikRecord& TavrikRecordOf();
// Ordinal 1: start capturing the window the record names. The picture is sized and filled once
// before this returns true.
bool TavrikStart();
// Ordinal 2: stop capturing. Harmless when not capturing.
void TavrikStop();

// The display side, called by the private display's owner.
// Connects to the display just started and redirects its windows. `cookie` is the display's
// MIT-MAGIC-COOKIE-1.
bool TavrikAttach(const std::string& displayName, const unsigned char (&cookie)[16]);
// Closes the connection before the display goes away.
void TavrikDetach();
// The window the show runs in when it is mapped, else 0.
unsigned long TavrikFindShowWindow();

struct TavrikStats {
    int64_t damageEvents = 0;
    int64_t copies = 0;
    int64_t missedChanges = 0; // found by TavrikRecheck, not reported by damage
    int64_t copyMicros = 0;
    bool sharedMemory = false;
};
TavrikStats TavrikStatistics();
// Reads the captured window again; true (and the picture taken for the frame producer) when it
// changed without a damage event.
bool TavrikRecheck();

} // namespace rendorix
