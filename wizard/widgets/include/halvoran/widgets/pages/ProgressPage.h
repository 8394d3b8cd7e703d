// Page 7: the run at work: which presentation and slide, the time gone and the time left, a
// small live picture of the show being captured, the step's bar, the whole run's bar and what is
// being done.
#pragma once

#include "halvoran/setup/ConversionProgress.h"
#include "halvoran/widgets/pages/WizardPage.h"

#include <QElapsedTimer>

class QImage;
class QLabel;
class QProgressBar;

namespace halvoran::widgets {

class ProgressPage : public WizardPage {
public:
    explicit ProgressPage(WizardHost& host);

    void load() override;

    void setStatus(const QString& text);
    // Both bars at their start, and the clock, for a new run.
    void reset();
    // The conversion's state; `fraction` of the run done. With a disc to save or burn after it,
    // the conversion fills only its share of the total bar.
    void showRun(const setup::ProgressSnapshot& s, double fraction, bool discAfter);
    // The time gone since reset() and `secondsLeft` (negative: not known yet).
    void showTimes(double secondsLeft);
    // The show being captured, as the engine hands it over now and then.
    void showPicture(const QImage& picture);
    // Saving or burning the disc, in percent of each of its steps (erasing, writing).
    void beginDelivery();
    void showDelivery(int percent);
    void endDelivery();

private:
    QProgressBar *m_stepBar = nullptr, *m_totalBar = nullptr;
    QLabel *m_status = nullptr, *m_deck = nullptr, *m_slide = nullptr, *m_elapsed = nullptr,
           *m_left = nullptr, *m_picture = nullptr;
    QElapsedTimer m_clock;
};

} // namespace halvoran::widgets
