// Progress of a job on the terminal: one redrawn bar on a terminal, plain lines otherwise.
#pragma once

#include <string>

namespace halvoran {

class Progress {
public:
    explicit Progress(bool terminal) : m_terminal(terminal) {}

    void setTotal(int total);
    void presentation(int index);
    void step(int range, const char16_t* text);
    void subStep(int position);
    void finish(int result);
    // Progress of work outside the engine's job (joining music, saving an image).
    void percent(const char* what, int percent);

private:
    void draw();

    bool m_terminal;
    int m_total = 0;
    int m_steps = 0;
    int m_range = 0;
    int m_position = 0;
    int m_lastPercent = -1;
    std::string m_text;
};

} // namespace halvoran
