#include "Progress.h"

#include <QString>

#include <algorithm>
#include <cstdio>

namespace halvoran {

void Progress::setTotal(int total) {
    m_total = total;
    if (!m_terminal) std::printf("total steps: %d\n", total);
    std::fflush(stdout);
}

void Progress::presentation(int index) {
    if (!m_terminal) std::printf("presentation %d\n", index + 1);
    std::fflush(stdout);
}

void Progress::step(int range, const char16_t* text) {
    ++m_steps;
    m_range = range;
    m_position = 0;
    m_text = text ? QString::fromUtf16(text).trimmed().toStdString() : std::string();
    if (m_terminal) draw();
    else std::printf("step %d/%d: %s\n", m_steps, m_total, m_text.c_str());
    std::fflush(stdout);
}

void Progress::subStep(int position) {
    m_position = position;
    if (m_terminal) draw();
}

void Progress::draw() {
    constexpr int kWidth = 30;
    double done = m_total > 0 ? double(std::max(0, m_steps - 1)) / m_total : 0.0;
    if (m_range > 0 && m_total > 0) done += std::min(1.0, double(m_position) / m_range) / m_total;
    done = std::clamp(done, 0.0, 1.0);
    const int filled = int(done * kWidth + 0.5);
    std::printf("\r\033[K[%s%s] %3d%% %s", std::string(size_t(filled), '#').c_str(),
                std::string(size_t(kWidth - filled), ' ').c_str(), int(done * 100 + 0.5), m_text.c_str());
    std::fflush(stdout);
}

void Progress::percent(const char* what, int percent) {
    if (percent == m_lastPercent) return;
    m_lastPercent = percent;
    if (m_terminal) std::printf("\r\033[K%s %3d%%", what, percent);
    else if (percent % 10 == 0) std::printf("%s %d%%\n", what, percent);
    if (m_terminal && percent >= 100) {
        std::printf("\n");
        m_lastPercent = -1;
    }
    std::fflush(stdout);
}

void Progress::finish(int result) {
    static const char* const kWords[] = {"done", "cancelled", "failed"};
    const char* word = result >= 0 && result <= 2 ? kWords[result] : "failed";
    if (m_terminal) std::printf("\r\033[K%s\n", word);
    else std::printf("job %s\n", word);
    std::fflush(stdout);
}

} // namespace halvoran
