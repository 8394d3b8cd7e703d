#include "Progress.h"

#include <algorithm>
#include <cstdio>

namespace halvoran {

namespace {
const char* finalWord(int result) {
    switch (result) {
    case 0:
        return "done";
    case 1:
        return "cancelled";
    default:
        return "failed";
    }
}
} // namespace

void Progress::show(const setup::ProgressSnapshot& s, double fraction) {
    using setup::RunPhase;
    const bool ended =
        s.phase == RunPhase::Succeeded || s.phase == RunPhase::Canceled || s.phase == RunPhase::Failed;
    const bool started = s.totalMaximum != m_last.totalMaximum && s.phase == RunPhase::Running;
    const bool newStep = s.totalPosition != m_last.totalPosition || s.status != m_last.status;
    const bool newPresentation = s.presentation != m_last.presentation && s.presentation >= 0;
    const bool wasEnded = m_last.phase == RunPhase::Succeeded || m_last.phase == RunPhase::Canceled ||
                          m_last.phase == RunPhase::Failed;
    if (m_terminal) {
        const int shown = int(fraction * 1000);
        if (ended && !wasEnded)
            std::printf("\r\033[K%s\n", finalWord(s.result));
        else if (!ended && (newStep || shown != m_lastDrawn || s.stepTimed)) {
            constexpr int kWidth = 30;
            const int filled = std::clamp(int(fraction * kWidth + 0.5), 0, kWidth);
            std::printf("\r\033[K[%s%s] %3d%% %s", std::string(size_t(filled), '#').c_str(),
                        std::string(size_t(kWidth - filled), ' ').c_str(), int(fraction * 100 + 0.5),
                        s.status.toStdString().c_str());
            m_lastDrawn = shown;
        }
    } else {
        if (started)
            std::printf("total steps: %d\n", std::max(0, s.totalMaximum - 1));
        if (newPresentation)
            std::printf("presentation %d\n", s.presentation + 1);
        if (ended && !wasEnded)
            std::printf("job %s\n", finalWord(s.result));
        else if (!ended && newStep && s.totalPosition > 0)
            std::printf("step %d/%d: %s\n", s.totalPosition, std::max(0, s.totalMaximum - 1),
                        s.status.toStdString().c_str());
    }
    std::fflush(stdout);
    m_last = s;
}

void Progress::percent(const char* what, int percent) {
    if (percent == m_lastPercent)
        return;
    m_lastPercent = percent;
    if (m_terminal)
        std::printf("\r\033[K%s %3d%%", what, percent);
    else if (percent % 10 == 0)
        std::printf("%s %d%%\n", what, percent);
    if (m_terminal && percent >= 100) {
        std::printf("\n");
        m_lastPercent = -1;
    }
    std::fflush(stdout);
}

} // namespace halvoran
