#include "halvoran/widgets/pages/ProgressPage.h"

#include "halvoran/widgets/StringTable.h"
#include "halvoran/widgets/WizardButtonBar.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

namespace halvoran::widgets {

namespace {

// The total bar in thousandths of the run, so that it moves within long steps; a disc saved or
// burned after the conversion takes the part after kConversionShare.
constexpr int kTotalBarRange = 1000;
constexpr int kConversionShare = 900;

} // namespace

ProgressPage::ProgressPage(WizardHost& host) : WizardPage(host) {
    const StringTable& s = Strings();
    auto* box = new QVBoxLayout(this);
    box->addWidget(new QLabel(s.currentProgress));
    m_stepBar = new QProgressBar;
    m_stepBar->setObjectName("stepBar");
    box->addWidget(m_stepBar);
    box->addSpacing(10);
    box->addWidget(new QLabel(s.totalProgress));
    m_totalBar = new QProgressBar;
    m_totalBar->setObjectName("totalBar");
    box->addWidget(m_totalBar);
    box->addSpacing(10);
    m_status = new QLabel(s.preparing);
    m_status->setObjectName("status");
    m_status->setWordWrap(true);
    box->addWidget(m_status);
    box->addStretch(1);
}

void ProgressPage::load() {
    host().bar().setBackEnable(false);
    host().bar().setNextEnable(false);
}

void ProgressPage::setStatus(const QString& text) {
    m_status->setText(text);
}

void ProgressPage::reset() {
    m_status->setText(Strings().preparing);
    m_stepBar->setValue(0);
    m_totalBar->setRange(0, kTotalBarRange);
    m_totalBar->setValue(0);
}

void ProgressPage::showRun(const setup::ProgressSnapshot& s, double fraction, bool discAfter) {
    m_totalBar->setRange(0, kTotalBarRange);
    m_totalBar->setValue(int(fraction * (discAfter ? kConversionShare : kTotalBarRange)));
    m_stepBar->setRange(0, std::max(1, s.stepMaximum));
    m_stepBar->setValue(std::clamp(s.stepPosition, 0, std::max(1, s.stepMaximum)));
    if (s.cancelRequested && s.phase == setup::RunPhase::Running)
        m_status->setText(Strings().cancelling);
    else if (!s.status.isEmpty())
        m_status->setText(s.status);
}

void ProgressPage::beginDelivery() {
    m_stepBar->setRange(0, 100);
    m_stepBar->setValue(0);
}

void ProgressPage::showDelivery(int percent) {
    m_stepBar->setValue(percent);
    // Erasing and writing each count from 0: the total bar only moves on.
    const int total =
        kConversionShare + std::clamp(percent, 0, 100) * (kTotalBarRange - kConversionShare) / 100;
    m_totalBar->setValue(std::max(m_totalBar->value(), total));
}

void ProgressPage::endDelivery() {
    m_totalBar->setValue(m_totalBar->maximum());
}

} // namespace halvoran::widgets
