// Page 7: the run at work: the step's bar, the whole run's bar and what is being done.
#pragma once

#include "halvoran/setup/ConversionProgress.h"
#include "halvoran/widgets/pages/WizardPage.h"

class QLabel;
class QProgressBar;

namespace halvoran::widgets {

class ProgressPage : public WizardPage {
public:
    explicit ProgressPage(WizardHost& host);

    void load() override;

    void setStatus(const QString& text);
    // Both bars at their start, for a new run.
    void reset();
    // The conversion's state; `fraction` of the run done. With a disc to save or burn after it,
    // the conversion fills only its share of the total bar.
    void showRun(const setup::ProgressSnapshot& s, double fraction, bool discAfter);
    // Saving or burning the disc, in percent of each of its steps (erasing, writing).
    void beginDelivery();
    void showDelivery(int percent);
    void endDelivery();

private:
    QProgressBar *m_stepBar = nullptr, *m_totalBar = nullptr;
    QLabel* m_status = nullptr;
};

} // namespace halvoran::widgets
