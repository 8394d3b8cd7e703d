// Page 6: what happens to the result: the DVD folder burned, saved as an ISO file or kept;
// or the MPEG and MP4 files' names.
#pragma once

#include "halvoran/widgets/DeliveryWorker.h"
#include "halvoran/widgets/pages/WizardPage.h"

#include <QList>
#include <QStringList>

#include <cstdint>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace halvoran::widgets {

enum class Delivery;

class OutputPage : public WizardPage {
public:
    explicit OutputPage(WizardHost& host);

    // Looks for burners (a while, with a busy dialog) unless the output is MPEG files.
    void load() override;
    // A burner and a blank disc for burning, an ISO file's name, distinct MPEG names given to
    // the engine, and a yes to anything the run would replace.
    bool check() override;

    Delivery delivery() const;
    // One name a presentation, from its menu title, as the set-up is committed.
    void fillMpegList();
    // The first MPEG or MP4 file written; empty without one.
    QString firstMovie() const;
    // Every MPEG or MP4 file the run writes, in the list's order.
    QStringList movies() const;
    // The disc's volume label (the default where none is given), ISO file and burner.
    DiscChoice discChoice();
    QString isoFile() const;

private:
    QString mpegPath(int row) const;
    // What the run would write over: the MPEG or MP4 files, a DVD folder that holds something,
    // the ISO file.
    QStringList replacedOutputs() const;
    // Nothing is replaced without asking: Replace, another output folder, or stay on the page.
    bool keepOrReplace();
    bool chooseOutputFolder();
    void initBurn();
    void fillSpeeds();
    void onDeliveryChoice();
    bool browseIso();

    QRadioButton *m_burn = nullptr, *m_iso = nullptr, *m_saveFolder = nullptr, *m_saveMpeg = nullptr;
    QComboBox *m_burner = nullptr, *m_speed = nullptr;
    QLineEdit *m_volume = nullptr, *m_isoName = nullptr;
    QPushButton* m_isoBrowse = nullptr;
    QList<QWidget*> m_burnLabels;
    QWidget* m_disc = nullptr;
    QTreeWidget* m_mpegList = nullptr;
    QPushButton* m_rename = nullptr;
    QLabel* m_startNote = nullptr;
    QStringList m_mpegNames;
    QStringList m_burnerAddresses;  // by burner list entry
    QList<uint32_t> m_burnerSpeeds; // each burner's maximum write speed, libburn's kB/s
};

} // namespace halvoran::widgets
