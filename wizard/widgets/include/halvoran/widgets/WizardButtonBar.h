// The bar at the bottom of the wizard: Help, Back, Next and Cancel. It turns a stack of pages
// into a wizard: it steps the pages, asks the form through its events whether a step may
// happen, and makes Next the finish button on the last page.
#pragma once

#include <QPointer>
#include <QStackedWidget>
#include <QWidget>

#include <functional>

class QPushButton;

namespace halvoran::widgets {

class WizardButtonBar : public QWidget {
    Q_OBJECT
public:
    explicit WizardButtonBar(QWidget* parent = nullptr);

    // The pages it drives; null leaves Back and Next disabled with the finish caption.
    void setNoteBook(QStackedWidget* pages);
    QStackedWidget* noteBook() const { return m_pages; }

    QString CaptionOfHelp, CaptionOfBack, CaptionOfNext, CaptionOfCancel, CaptionOfFinish;
    void applyCaptions();
    bool HelpLeftAlign = true;

    void setHelpVisible(bool on);
    void setBackEnable(bool on);
    void setNextEnable(bool on);
    void setCancelEnable(bool on);
    void setHelpEnable(bool on);

    // The page index, -1 without pages.
    int CurrentPage() const;
    // Shows page n (when it exists) and raises OnPageChange when it was not shown already.
    void ShowPage(int n);
    void NextPage() { ShowPage(CurrentPage() + 1); }

    // May veto a step (allowChange = false) and may change its size.
    using BackNextClick = std::function<void(bool& allowChange, int& step)>;
    BackNextClick OnBackClick, OnNextClick;
    std::function<void()> OnHelpClick, OnCancelClick, OnFinishClick, OnPageChange;
    // A step that would leave the pages: "No Such NoteBook Page".
    std::function<void(const QString&)> OnError;

    QPushButton* helpButton() const { return m_help; }
    QPushButton* backButton() const { return m_back; }
    QPushButton* nextButton() const { return m_next; }
    QPushButton* cancelButton() const { return m_cancel; }
    bool finishMode() const { return m_finish; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void updateButtons(int n);
    bool moveTo(int target, int& step);
    void nextPressed();
    void backPressed();

    QPointer<QStackedWidget> m_pages;
    QPushButton *m_help, *m_back, *m_next, *m_cancel;
    int m_lastBackStep = 1; // a Back undoes the last Next's step unless told otherwise
    bool m_finish = false;
};

} // namespace halvoran::widgets
