/*
 * Shows a running conversion, and the saving or burning of a disc after it, from values the caller
 * pushes in. reset() comes first: it empties the widgets and starts the clock that showTimes()
 * reads. showRun(), showTimes() and showPicture() then repaint as the run goes on. When a disc
 * follows, showRun() fills the total bar only to 900 of 1000, and beginDelivery(), showDelivery()
 * and endDelivery() take it from there. The total bar's own value is the state the two halves
 * share.
 */
#include "halvoran/widgets/pages/ProgressPage.h"

#include "halvoran/delivery/OutputSummary.h"
#include "halvoran/widgets/StringTable.h"
#include "halvoran/widgets/WizardButtonBar.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace halvoran::widgets {

namespace {

// The total bar in thousandths of the run, so that it moves within long steps; a disc saved or
// burned after the conversion takes the part after kConversionShare.
constexpr int kTotalBarRange = 1000;
constexpr int kConversionShare = 900;
// The live picture's box, in the page's own units: a 4:3 show fills it, a 16:9 one is letterboxed.
constexpr int kPictureWidth = 240, kPictureHeight = 180;

} // namespace

ProgressPage::ProgressPage(WizardHost& host) : WizardPage(host) {
    const StringTable& s = Strings();
    auto* box = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    m_picture = new QLabel;
    m_picture->setObjectName("capturePicture");
    // The size is fixed so that an empty label and pictures of other shapes leave the rest of the
    // page in place.
    m_picture->setFixedSize(kPictureWidth, kPictureHeight);
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setStyleSheet("QLabel { background: #1d3557; border: 1px solid palette(mid); }");
    top->addWidget(m_picture, 0, Qt::AlignTop);
    top->addSpacing(16);
    auto* facts = new QVBoxLayout;
    m_deck = new QLabel;
    m_deck->setObjectName("progressDeck");
    m_deck->setWordWrap(true);
    // The deck label carries a file name, and plain text keeps one that looks like markup from
    // being rendered as such.
    m_deck->setTextFormat(Qt::PlainText);
    QFont bold = m_deck->font();
    bold.setBold(true);
    m_deck->setFont(bold);
    m_slide = new QLabel;
    m_slide->setObjectName("progressSlide");
    m_elapsed = new QLabel;
    m_elapsed->setObjectName("elapsed");
    m_left = new QLabel;
    m_left->setObjectName("timeLeft");
    for (QLabel* l : {m_deck, m_slide, m_elapsed, m_left})
        facts->addWidget(l);
    facts->addStretch(1);
    top->addLayout(facts, 1);
    box->addLayout(top);
    box->addSpacing(12);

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

// Both buttons go off when the page is shown; no other method of this page turns them on again.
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
    m_deck->clear();
    m_slide->clear();
    m_picture->clear();
    m_clock.start();
    showTimes(-1);
}

// `fraction` is the whole run from 0 to 1. At 0.5 the total bar stands at 500, or at 450 when a
// disc is still to come.
void ProgressPage::showRun(const setup::ProgressSnapshot& s, double fraction, bool discAfter) {
    const StringTable& t = Strings();
    m_totalBar->setRange(0, kTotalBarRange);
    m_totalBar->setValue(int(fraction * (discAfter ? kConversionShare : kTotalBarRange)));
    // QProgressBar shows a busy indicator for the range 0 to 0, so a step without a size yet gets
    // the range 0 to 1.
    m_stepBar->setRange(0, std::max(1, s.stepMaximum));
    // QProgressBar ignores a value outside its range and would keep the old one; the clamp makes a
    // position of 12 in 10 show as full.
    m_stepBar->setValue(std::clamp(s.stepPosition, 0, std::max(1, s.stepMaximum)));
    // The cancelling text wins over the run's own status only while the phase is Running. An empty
    // status leaves the last text standing.
    if (s.cancelRequested && s.phase == setup::RunPhase::Running)
        m_status->setText(t.cancelling);
    else if (!s.status.isEmpty())
        m_status->setText(s.status);
    // The sign is tested before the cast, since -1 as size_t would be huge. Without a valid index
    // the label keeps the last deck; index 0 is shown as 1.
    const auto& decks = host().project().presentations;
    if (s.presentation >= 0 && size_t(s.presentation) < decks.size())
        m_deck->setText(t.progressDeck.arg(s.presentation + 1)
                            .arg(decks.size())
                            .arg(QFileInfo(decks[size_t(s.presentation)].fileName).fileName()));
    m_slide->setText(s.slides > 0 ? t.progressSlide.arg(s.slide).arg(s.slides) : QString());
}

// A negative `secondsLeft` means that the time left is not known yet. Before the first reset() the
// clock is invalid and the elapsed time counts as 0.
void ProgressPage::showTimes(double secondsLeft) {
    const StringTable& t = Strings();
    const qint64 elapsed = m_clock.isValid() ? m_clock.elapsed() : 0;
    m_elapsed->setText(t.progressElapsed.arg(delivery::RunningTimeText(elapsed)));
    // Rounded up to whole seconds before the change to milliseconds: 12.3 s becomes 13000 ms.
    m_left->setText(secondsLeft < 0 ? t.progressLeftUnknown
                                    : t.progressLeft.arg(
                                          delivery::RunningTimeText(int64_t(std::ceil(secondsLeft)) * 1000)));
}

// Scales to device pixels first and then tags the pixmap with the ratio, so that it stays sharp at
// its logical size: at 1.5 the 238 x 178 box is filled with 357 x 267 pixels. The 2 taken off each
// side leaves room for the label's 1-pixel border.
void ProgressPage::showPicture(const QImage& picture) {
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap = QPixmap::fromImage(picture.scaled(QSize(kPictureWidth - 2, kPictureHeight - 2) * ratio,
                                                       Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(ratio);
    m_picture->setPixmap(pixmap);
}

// Call this before showDelivery(): showRun() left the bar in the units of its last step, and with
// a range of 0 to 20 a percentage of 50 would be ignored.
void ProgressPage::beginDelivery() {
    m_stepBar->setRange(0, 100);
    m_stepBar->setValue(0);
}

void ProgressPage::showDelivery(int percent) {
    m_stepBar->setValue(percent);
    // Erasing and writing each count from 0: the total bar only moves on.
    const int total =
        kConversionShare + std::clamp(percent, 0, 100) * (kTotalBarRange - kConversionShare) / 100;
    // 50 percent gives 900 + 50 * 100 / 100 = 950. A second pass starting at 0 gives 900, which is
    // lower, so the bar stays where it was.
    m_totalBar->setValue(std::max(m_totalBar->value(), total));
}

void ProgressPage::endDelivery() {
    m_totalBar->setValue(m_totalBar->maximum());
}

} // namespace halvoran::widgets
