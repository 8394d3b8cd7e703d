// The presentation program as the engine drives it: LibreOffice Impress on the private show
// display, reached over UNO. Opens presentations as untitled copies with macros off, analyses
// them into the slide records and exports the slide pictures.
#pragma once

#include "rendorix/Records.h"
#include "show/PptAnalysis.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace rendorix {

class PptConsole {
public:
    static PptConsole& instance();
    ~PptConsole();

    // Starts the display and soffice when needed and connects over the pipe, with bounded retries.
    bool ConnectPowerPoint();
    // Connects and logs the office version.
    bool OpenPowerPoint();
    // Opens the current presentation, analyses every slide into its records and exports the
    // slide pictures. The document stays open (visible on the show display) for the show.
    bool OpenPresentation();
    void ClosePresentation();

    // The slide show of the open presentation, full screen on the show display, driven one
    // build at a time (no automatic advance). Its events reach the capture thread as message
    // 1325 while the capture loop runs.
    bool StartSlideShow();
    void stripDocumentWindow();
    // Black screen, then the first slide from its start (transition included).
    bool RestartShowOnBlack();
    bool ShowFirstSlide();
    // The next build (or slide), or the next slide. False when the office failed. A click step
    // that is the slide's last by the analysis moves to the next slide when the show does not
    // take it as a click.
    bool NextBuild(bool wholeSlide = false, bool lastStepOfSlide = false);
    // True once the show has not answered a click step: it is broken and must start over.
    bool clicksDropped() const;
    // How long build `buildIndex` of slide `position` (1-based) runs by the slide's effect tree,
    // as the analysis of the open presentation read it.
    StepLength stepLength(int32_t position, int32_t buildIndex) const;
    // The sound build `buildIndex` of slide `position` (1-based) starts, as the analysis found it;
    // empty when none.
    std::string stepSound(int32_t position, int32_t buildIndex) const;
    // Whether build `buildIndex` of slide `position` (1-based) ends the sounds playing when it
    // starts (an effect's "stop previous sound").
    bool stepStopsSounds(int32_t position, int32_t buildIndex) const;
    // Whether build `buildIndex` (a click step) of slide `position` (1-based) starts the slide's
    // movie.
    bool stepStartsMovie(int32_t position, int32_t buildIndex) const;
    // How many builds the analysis found on slide `position` (1-based); at least 1.
    int32_t stepCount(int32_t position) const;
    // The 1-based slide the show stands on; 0 once the show has ended, -1 when it cannot be read.
    int32_t CurrentShowPosition();
    // The show's own account of itself, for the log when it seems to stand still.
    std::string showState();
    void setCaptureLoopActive(bool active);
    bool showEnded() const;
    // How many times a slide has ended: past the last slide the show stands on its closing
    // page, which reports the last slide's position.
    uint32_t slidesEnded() const;
    uint32_t slidesStarted() const; // slide transitions begun
    bool CheckPowerPointFile(const char16_t* path, int32_t* slides, int32_t* width, int32_t* height);
    // Ends the document and soffice; the display stays and the next call starts a new soffice.
    void endOffice();
    // Ends the document, soffice and the display.
    void shutdown();

    // Where the time of the last OpenPresentation went, in milliseconds.
    struct Timings {
        double connect = 0, open = 0, analyse = 0, pictures = 0;
        int slides = 0;
    };
    Timings lastTimings() const;

    // For tests: process ids of the display server and soffice (0 when not running).
    int serverPid() const;
    int officePid() const;
    std::string officePipe() const; // the UNO pipe's name, empty without an office
    // For tests: the next `starts` offices started end at once without opening their pipe.
    void breakOfficeStartsForTesting(int starts);
    // For tests: pauses the show's player behind its controller's back, as the office itself
    // sometimes does under load.
    void pausePlayerForTesting();
    // For tests: the next `steps` click steps never reach the show as clicks.
    void loseClickStepsForTesting(int steps);
    // For tests: called as the first slide is shown, before the show is put in step.
    void setOnFirstSlideForTesting(std::function<void()> hook);

    struct Impl;

private:
    PptConsole();
    std::unique_ptr<Impl> m;
};

} // namespace rendorix
