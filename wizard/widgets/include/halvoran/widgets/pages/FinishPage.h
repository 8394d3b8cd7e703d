// Page 8: how the run ended, where its result is, and the links to play it, find it, ask for
// help or close.
#pragma once

#include "halvoran/widgets/pages/WizardPage.h"

class QLabel;
class QPushButton;

namespace halvoran::widgets {

// What the finish page shows of a run.
struct RunOutcome {
    QString text;
    bool failed = false; // the text in red
    bool showLocation = true;
    QString location;
    // The first MPEG or MP4 file, which "play" opens; the links shown only with one.
    QString firstMovie;
    bool movieLinks = false;
};

class FinishPage : public WizardPage {
public:
    explicit FinishPage(WizardHost& host);

    void load() override;
    void showOutcome(const RunOutcome& outcome);

    // What a failed run says: the sentence that names the presentation and what to do, when one
    // can be told; else the engine's reason without its chain of FAILED lines.
    static QString failedRunText(const QString& sentence, const QString& reason, const QString& log);

private:
    QString m_firstMovie;
    QLabel *m_resultLine = nullptr, *m_locationLabel = nullptr;
    QPushButton *m_locationLink = nullptr, *m_playMpeg = nullptr, *m_locateMpeg = nullptr;
};

} // namespace halvoran::widgets
