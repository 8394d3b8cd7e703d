// What the stages tell the host while they work: the progress of a presentation's analysis and
// capture, the status line, a message for the user, the engine's main window shown or hidden,
// the preview stopped, the slide viewer reloaded, and a small picture of a capture and its slide. Stages
// never call up into the host for these; the host installs its answers here (the engine's windows), and tests
// may install their own. Until something is installed, every event is dropped.
#pragma once

#include <cstdint>
#include <string>

namespace rendorix {

class HostEvents {
public:
    virtual ~HostEvents() = default;

    // Steps of the current presentation's analysis and capture; 0 starts the count again.
    virtual void progressStep(int32_t /*steps*/) {}
    virtual void statusText(const char16_t* /*text*/) {}
    // The caller has logged the message already.
    virtual void message(const char16_t* /*text*/) {}
    virtual void showMainWindow(bool /*visible*/) {}
    virtual void stopPreview() {}
    virtual void reloadSlideViewer() {}
    // A sentence for the user on a movie or sound that is left out; the caller has logged why.
    virtual void mediaLeftOut(const char16_t* /*sentence*/) {}
    // About twice a second while a show is captured: the last picture taken, scaled down
    // (`width` x `height` ARGB pixels, rows one after the other, valid during the call). It
    // comes from the capture's frame timer, which must not wait: an answer keeps a copy.
    virtual void capturePicture(const uint32_t* /*argb*/, int32_t /*width*/, int32_t /*height*/) {}
    // A captured show reaches slide `slide` (from 1) of `slides`; from the capture thread.
    virtual void captureSlide(int32_t /*slide*/, int32_t /*slides*/) {}
};

// Tells the host that the media `file` of slide `slide` (0-based) of the current presentation,
// a movie or a sound (`kind`), is left out, and why (`reason`, in the user's words).
void tellMediaLeftOut(int32_t slide, const char* kind, const std::string& file, const std::string& reason);

// The caller keeps `events` alive while it is installed; nullptr drops every event again.
// Events come from the capture and job threads too, so installing happens while no stage runs.
void setHostEvents(HostEvents* events);
HostEvents& hostEvents();

} // namespace rendorix
