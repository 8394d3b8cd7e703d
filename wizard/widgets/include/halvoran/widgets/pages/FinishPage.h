// Page 8: how the run ended, what it wrote (each file or DVD folder with its size and running
// time), and the buttons to play it, open its folder, convert another, ask for help or close.
#pragma once

#include "halvoran/delivery/OutputSummary.h"
#include "halvoran/widgets/pages/WizardPage.h"

#include <QStringList>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace halvoran::widgets {

// What the finish page shows of a run.
struct RunOutcome {
    QString text;
    bool failed = false; // the text in red
    bool showLocation = true;
    QString location;
    // The first MPEG or MP4 file, which Play opens; Play shown only with one.
    QString firstMovie;
    bool movieLinks = false;
    // What is there to see; empty after a failed or cancelled run.
    delivery::OutputSummary written;
    // What the run did not do as asked although it ended well, a sentence each.
    QStringList warnings;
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
    void showWritten(const delivery::OutputSummary& written);

    QString m_firstMovie, m_folder;
    QLabel *m_resultLine = nullptr, *m_warnings = nullptr, *m_locationLabel = nullptr,
           *m_writtenTitle = nullptr, *m_writtenTotal = nullptr;
    QTreeWidget* m_written = nullptr;
    QPushButton *m_locationLink = nullptr, *m_play = nullptr, *m_openFolder = nullptr;
};

} // namespace halvoran::widgets
