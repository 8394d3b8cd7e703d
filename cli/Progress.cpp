/*
 * Turns job snapshots and percentages into text on standard output: one line redrawn in place on a
 * terminal, separate plain lines otherwise. Each snapshot is compared with the one kept from the
 * previous call to find what is new, then replaces it. The job's bar and the standalone percentage
 * remember their last output separately.
 */
#include "Progress.h"

#include "rendorix/Rendorix.h"

#include <algorithm>
#include <cstdio>

#include <sys/ioctl.h>
#include <unistd.h>

namespace halvoran {

namespace {
const char* finalWord(int result) {
    switch (result) {
    case RENDORIX_JOB_SUCCESS:
        return "done";
    case RENDORIX_JOB_CANCELED:
        return "cancelled";
    default:
        return "failed";
    }
}
// "about 40 s left", "about 3 min left"; rounded so that the figure does not flicker.
std::string timeLeft(double seconds) {
    if (seconds < 0)
        return {};
    if (seconds < 10)
        return "a few seconds left";
    // Rounds to the nearest 5 s: 42 s gives int(8.9) * 5, so 40. At 90 s the unit changes, and the
    // text reads 2 min.
    if (seconds < 90)
        return "about " + std::to_string(int(seconds / 5 + 0.5) * 5) + " s left";
    return "about " + std::to_string(int(seconds / 60 + 0.5)) + " min left";
}

size_t terminalColumns() {
    winsize size{};
    // The floor of 40 matters to show, which subtracts 33 from this unsigned width: 40 leaves 7
    // for the status, while anything under 33 would wrap round to a huge number.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 40)
        return size.ws_col;
    return 80;
}

// Cuts a status line to `width` characters (UTF-8 aware) so that the bar stays on one line.
std::string fitted(const std::string& text, size_t width) {
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // UTF-8 continuation bytes are not counted, so a cut falls in front of a whole character.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        if (++chars > width)
            return text.substr(0, i);
    }
    return text;
}
} // namespace

void Progress::show(const setup::ProgressSnapshot& s, double fraction, double secondsLeft) {
    using setup::RunPhase;
    const bool ended =
        s.phase == RunPhase::Succeeded || s.phase == RunPhase::Canceled || s.phase == RunPhase::Failed;
    const bool started = s.phase == RunPhase::Running && m_last.phase != RunPhase::Running;
    // A total that changes during the run is announced again, but not by the call that announces
    // the start.
    const bool revised = !started && s.phase == RunPhase::Running && s.totalMaximum != m_last.totalMaximum;
    const bool newStep = s.totalPosition != m_last.totalPosition || s.status != m_last.status;
    const bool newPresentation = s.presentation != m_last.presentation && s.presentation >= 0;
    const bool wasEnded = m_last.phase == RunPhase::Succeeded || m_last.phase == RunPhase::Canceled ||
                          m_last.phase == RunPhase::Failed;
    if (m_terminal) {
        const int shown = int(fraction * 1000);
        // Only the first ended snapshot prints the final word; later ones match neither branch.
        if (ended && !wasEnded)
            std::printf("\r\033[K%s%s\n",
                        s.result == RENDORIX_JOB_SUCCESS ? "[########################] 100% " : "",
                        finalWord(s.result));
        else if (!ended && s.phase == RunPhase::Running) {
            constexpr int kWidth = 24; // as the full bar above
            // On one line: the bar, the percentage, what is being done and the estimate; the
            // estimate gives way to a long status.
            const size_t statusWidth = std::min<size_t>(terminalColumns(), 200) - kWidth - 8 - 1;
            // Clamped because both parts of the bar become unsigned repeat counts; a fraction of
            // 0.5 fills 12 of 24.
            const int filled = std::clamp(int(fraction * kWidth), 0, kWidth);
            std::string status = s.status.toStdString();
            const std::string left = timeLeft(secondsLeft);
            // The estimate is added only if nothing would be cut. With 47 columns, a 23-character
            // status plus 3 plus "about 40 s left" (15) makes 41 and fits; a 40-character status
            // makes 58 and stands alone.
            if (!left.empty() && fitted(status, statusWidth) == status &&
                fitted(status + " - " + left, statusWidth).size() == status.size() + 3 + left.size())
                status += " - " + left;
            char line[512];
            std::snprintf(line, sizeof line, "[%s%s] %3d%% %s", std::string(size_t(filled), '#').c_str(),
                          std::string(size_t(kWidth - filled), ' ').c_str(), int(fraction * 100),
                          fitted(status, statusWidth).c_str());
            if (line != m_lastLine || shown != m_lastDrawn) {
                std::printf("\r\033[K%s", line);
                m_lastLine = line;
                m_lastDrawn = shown;
            }
        }
    } else {
        if (started)
            std::printf("total steps: %d\n", std::max(0, s.totalMaximum - 1));
        else if (revised)
            std::printf("total steps now: %d\n", std::max(0, s.totalMaximum - 1));
        if (newPresentation)
            std::printf("presentation %d\n", s.presentation + 1);
        if (ended && !wasEnded)
            std::printf("job %s\n", finalWord(s.result));
        else if (!ended && newStep && s.totalPosition > 0)
            std::printf("step %d/%d: %s\n", s.totalPosition, std::max(0, s.totalMaximum - 1),
                        s.status.toStdString().c_str());
    }
    // The redrawn line has no newline, so without a flush it could stay in the buffer.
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
    // Ends the redrawn line and forgets the percentage, so the next piece of work starts on a
    // fresh line.
    if (m_terminal && percent >= 100) {
        std::printf("\n");
        m_lastPercent = -1;
    }
    std::fflush(stdout);
}

} // namespace halvoran
