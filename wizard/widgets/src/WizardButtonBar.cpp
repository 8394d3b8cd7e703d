/*
 * Pages through a QStackedWidget with a row of Help, Back, Next and Cancel buttons. A click on
 * Next or Back first asks the owner's callback, which can veto the move or change its step; then
 * moveTo switches the page, updateButtons derives the button states from the new index, and
 * OnPageChange is told. On the last page Next carries the finish caption and Back is off.
 */
#include "halvoran/widgets/WizardButtonBar.h"

#include "halvoran/widgets/StringTable.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

namespace halvoran::widgets {

WizardButtonBar::WizardButtonBar(QWidget* parent) : QWidget(parent) {
    const StringTable& s = Strings();
    CaptionOfHelp = s.help;
    CaptionOfBack = s.back;
    CaptionOfNext = s.next;
    CaptionOfCancel = s.cancel;
    CaptionOfFinish = s.exit;
    m_help = new QPushButton(this);
    m_back = new QPushButton(this);
    m_next = new QPushButton(this);
    m_cancel = new QPushButton(this);
    for (QPushButton* b : {m_help, m_back, m_next, m_cancel})
        b->setMinimumWidth(75);
    m_next->setDefault(true);
    m_help->setObjectName("help");
    m_back->setObjectName("back");
    m_next->setObjectName("next");
    m_cancel->setObjectName("cancel");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 12, 10, 8);
    row->setSpacing(0);
    row->addWidget(m_help);
    row->addStretch(1);
    row->addWidget(m_back);
    row->addWidget(m_next);
    row->addSpacing(10);
    row->addWidget(m_cancel);
    // Tab goes from Next to Help to Back; creation order would have put Help first.
    setTabOrder(m_next, m_help);
    setTabOrder(m_help, m_back);
    applyCaptions();
    connect(m_next, &QPushButton::clicked, this, [this] { nextPressed(); });
    connect(m_back, &QPushButton::clicked, this, [this] { backPressed(); });
    connect(m_help, &QPushButton::clicked, this, [this] {
        if (OnHelpClick)
            OnHelpClick();
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (OnCancelClick)
            OnCancelClick();
    });
    updateButtons(CurrentPage());
}

void WizardButtonBar::applyCaptions() {
    m_help->setText(CaptionOfHelp);
    m_back->setText(CaptionOfBack);
    m_cancel->setText(CaptionOfCancel);
    m_next->setText(m_finish ? CaptionOfFinish : CaptionOfNext);
}

// Next has to be enabled here because updateButtons only ever turns it off. m_pages is set first
// since CurrentPage reads it.
void WizardButtonBar::setNoteBook(QStackedWidget* pages) {
    m_pages = pages;
    m_next->setEnabled(pages != nullptr);
    updateButtons(CurrentPage());
}

void WizardButtonBar::setHelpVisible(bool on) {
    m_help->setVisible(on);
}
// Lasts until the next updateButtons, which sets Back from the page index again.
void WizardButtonBar::setBackEnable(bool on) {
    m_back->setEnabled(on);
}
// With pages attached, updateButtons leaves Next alone, so a Next disabled here stays off across
// ShowPage.
void WizardButtonBar::setNextEnable(bool on) {
    m_next->setEnabled(on);
}
void WizardButtonBar::setCancelEnable(bool on) {
    m_cancel->setEnabled(on);
}
void WizardButtonBar::setHelpEnable(bool on) {
    m_help->setEnabled(on);
}

int WizardButtonBar::CurrentPage() const {
    return m_pages ? m_pages->currentIndex() : -1;
}

// With 4 pages, n = 0 gives Back off, n = 1 or 2 gives Back on, and n = 3 gives Back off with the
// finish caption. An empty or one-page stack counts as being on its last page.
void WizardButtonBar::updateButtons(int n) {
    if (!m_pages) {
        m_back->setEnabled(false);
        m_next->setEnabled(false);
        m_finish = true;
    } else if (m_pages->count() <= 1 || n == m_pages->count() - 1) {
        m_back->setEnabled(false);
        m_finish = true;
    } else {
        m_back->setEnabled(n > 0);
        m_finish = false;
    }
    m_next->setText(m_finish ? CaptionOfFinish : CaptionOfNext);
}

// Refreshes the buttons even when page n is already showing, but reports OnPageChange only for a
// real switch. An index out of range changes nothing.
void WizardButtonBar::ShowPage(int n) {
    if (!m_pages || n < 0 || n >= m_pages->count())
        return;
    updateButtons(n);
    if (n == m_pages->currentIndex())
        return;
    m_pages->setCurrentIndex(n);
    if (OnPageChange)
        OnPageChange();
}

bool WizardButtonBar::moveTo(int target, int& step) {
    if (target < 0 || target >= m_pages->count()) {
        step = 1;
        if (OnError)
            OnError(QStringLiteral("No Such NoteBook Page"));
        else
            qWarning("No Such NoteBook Page");
        return false;
    }
    m_pages->setCurrentIndex(target);
    return true;
}

void WizardButtonBar::nextPressed() {
    if (!m_pages)
        return;
    const int current = m_pages->currentIndex();
    // An empty stack ends up here too, since its index -1 equals count - 1.
    if (current >= m_pages->count() - 1) {
        bool allow = true;
        int step = 1;
        if (OnNextClick)
            OnNextClick(allow, step);
        if (m_finish && OnFinishClick)
            OnFinishClick();
        return;
    }
    bool allow = true;
    int step = 1;
    if (OnNextClick)
        OnNextClick(allow, step);
    if (!allow)
        return;
    if (step == 0)
        step = 1;
    if (!moveTo(current + step, step))
        return;
    m_back->setEnabled(true);
    updateButtons(m_pages->currentIndex());
    // Kept so that Back undoes a jump: step 2 from page 1 leads to page 3, and Back then offers
    // step 2 and returns to 3 - 2 = 1.
    m_lastBackStep = step;
    if (OnPageChange)
        OnPageChange();
}

void WizardButtonBar::backPressed() {
    if (!m_pages)
        return;
    const int current = m_pages->currentIndex();
    if (current == 0) {
        bool allow = true;
        int step = 1;
        if (OnBackClick)
            OnBackClick(allow, step);
        return;
    }
    bool allow = true;
    int step = m_lastBackStep;
    if (OnBackClick)
        OnBackClick(allow, step);
    if (allow) {
        if (step == 0)
            step = 1;
        if (!moveTo(current - step, step))
            return;
        m_next->setEnabled(true);
        updateButtons(m_pages->currentIndex());
    }
    if (OnPageChange)
        OnPageChange();
}

// A dark line over a light one looks like an engraved separator; the layout's top margin of 12
// pixels keeps the buttons off it.
void WizardButtonBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(0, 0, width(), 0);
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(0, 1, width(), 1);
}

} // namespace halvoran::widgets
