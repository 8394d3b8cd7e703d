// Progress of a job on the terminal: one redrawn bar on a terminal, plain lines otherwise.
#pragma once

#include "halvoran/setup/ConversionProgress.h"

#include <string>

namespace halvoran {

class Progress {
public:
    explicit Progress(bool terminal) : m_terminal(terminal) {}

    // The conversion as the model sees it: `fraction` is the share of the whole job done,
    // `secondsLeft` the model's estimate (negative: none yet). Called on every change and once a
    // second, so that the estimate counts down on a terminal.
    void show(const setup::ProgressSnapshot& snapshot, double fraction, double secondsLeft);
    // Progress of work outside the engine's job (joining music, saving an image).
    void percent(const char* what, int percent);

private:
    bool m_terminal;
    setup::ProgressSnapshot m_last;
    int m_lastPercent = -1;
    int m_lastDrawn = -1;
    std::string m_lastLine;
};

} // namespace halvoran
