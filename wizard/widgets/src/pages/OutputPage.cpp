/*
 * Lets the user say where the result goes: to a burner, an ISO file or a folder for disc output,
 * or to named movie files. The project's outputIndex picks which half is shown, and within the
 * disc half the radio buttons hold the choice that delivery() and discChoice() report. Several
 * lists run in parallel and must change together: m_mpegNames with the rows of m_mpegList, and the
 * burner addresses and speeds with the entries of the burner box. fillMpegList() has to run before
 * load(), which only selects among the rows it finds. check() settles names, overwriting and the
 * engine's records before the page may be left.
 */
#include "halvoran/widgets/pages/OutputPage.h"

#include "halvoran/pages/PageRules.h"
#include "halvoran/setup/RecordText.h"
#include "halvoran/widgets/Dialogs.h"
#include "halvoran/widgets/HalvoranMainFrm.h"
#include "halvoran/widgets/RendorixDll.h"
#include "halvoran/widgets/StringTable.h"

#include "discwright/DiscTasks.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace halvoran::widgets {

OutputPage::OutputPage(WizardHost& host) : WizardPage(host) {
    const StringTable& s = Strings();
    auto* box = new QVBoxLayout(this);
    m_burn = new QRadioButton(s.burnToDisc);
    m_burn->setObjectName("burnToDisc");
    m_iso = new QRadioButton(s.saveIso);
    m_iso->setObjectName("saveIso");
    m_saveFolder = new QRadioButton(s.saveInFolder);
    m_saveFolder->setObjectName("saveInFolder");
    m_saveMpeg = new QRadioButton(s.saveMpeg);
    m_saveMpeg->setObjectName("saveMpeg");
    auto* disc = new QGroupBox;
    // Kept so that load() can hide the whole disc half at once.
    m_disc = disc;
    auto* discBox = new QGridLayout(disc);
    m_burner = new QComboBox;
    m_burner->setObjectName("burner");
    m_speed = new QComboBox;
    m_speed->setObjectName("writeSpeed");
    m_volume = new QLineEdit(s.defaultVolume);
    m_volume->setObjectName("volumeLabel");
    // A UDF volume identifier holds at most 32 characters in our writer's encoding.
    m_volume->setMaxLength(32);
    m_isoName = new QLineEdit;
    m_isoName->setObjectName("isoFileName");
    // Read only, so a name comes in through the file dialog or a change of output folder, both of
    // which store an absolute path.
    m_isoName->setReadOnly(true);
    m_isoName->setContextMenuPolicy(Qt::NoContextMenu);
    m_isoBrowse = new QPushButton(s.browse);
    m_isoBrowse->setObjectName("isoBrowse");
    auto* burnerLabel = new QLabel(s.burner);
    auto* speedLabel = new QLabel(s.writeSpeed);
    auto* volumeLabel = new QLabel(s.volumeLabel);
    // Held together because initBurn() greys these captions when there is no burner.
    m_burnLabels = {burnerLabel, speedLabel, volumeLabel};
    discBox->addWidget(m_burn, 0, 0, 1, 3);
    discBox->addWidget(burnerLabel, 1, 0);
    discBox->addWidget(m_burner, 1, 1, 1, 2);
    discBox->addWidget(speedLabel, 2, 0);
    discBox->addWidget(m_speed, 2, 1, 1, 2);
    discBox->addWidget(volumeLabel, 3, 0);
    discBox->addWidget(m_volume, 3, 1, 1, 2);
    discBox->addWidget(m_iso, 4, 0, 1, 3);
    discBox->addWidget(new QLabel(s.isoFile), 5, 0);
    discBox->addWidget(m_isoName, 5, 1);
    discBox->addWidget(m_isoBrowse, 5, 2);
    discBox->addWidget(m_saveFolder, 6, 0, 1, 3);
    discBox->setColumnStretch(1, 1);
    box->addWidget(disc);
    // One choice among the four, though they sit in two boxes.
    auto* choices = new QButtonGroup(this);
    // By themselves radio buttons exclude each other only under one parent, and m_saveMpeg sits
    // outside the disc box. The group makes checking it clear the other three.
    for (QRadioButton* r : {m_burn, m_iso, m_saveFolder, m_saveMpeg})
        choices->addButton(r);
    // A change of choice fires toggled twice, once for the button going off and once for the one
    // going on; only the second is acted on. m_saveMpeg is left out because load() checks it and
    // calls onDeliveryChoice() itself.
    for (QRadioButton* r : {m_burn, m_iso, m_saveFolder})
        connect(r, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                onDeliveryChoice();
        });
    connect(m_burner, &QComboBox::currentIndexChanged, this, [this] { fillSpeeds(); });
    connect(m_isoBrowse, &QPushButton::clicked, this, [this] { browseIso(); });
    box->addWidget(m_saveMpeg);
    m_mpegList = new QTreeWidget;
    m_mpegList->setObjectName("mpegList");
    m_mpegList->setHeaderLabels({s.outputNo, s.sourceFile, s.outputMpegFile});
    m_mpegList->setRootIsDecorated(false);
    m_mpegList->header()->setStretchLastSection(false);
    m_mpegList->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_mpegList->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_mpegList->header()->setSectionResizeMode(2, QHeaderView::Stretch);
    box->addWidget(m_mpegList, 1);
    m_rename = new QPushButton(s.renameMpeg);
    m_rename->setObjectName("renameMpeg");
    box->addWidget(m_rename, 0, Qt::AlignLeft);
    m_startNote = new QLabel(s.clickNextToStart);
    m_startNote->setObjectName("startNote");
    box->addWidget(m_startNote);
    // Below the disc's choices the room stays empty; the file list, when shown, takes it.
    box->addStretch(0);
    // Renaming needs a row to work on, so the button follows the selection.
    connect(m_mpegList, &QTreeWidget::itemSelectionChanged, this,
            [this] { m_rename->setEnabled(m_saveMpeg->isChecked() && m_mpegList->currentItem()); });
    connect(m_rename, &QPushButton::clicked, this, [this] {
        QTreeWidgetItem* item = m_mpegList->currentItem();
        if (!item)
            return;
        RenameMpegDialog dialog(this->host().form(), item->text(2));
        if (this->host().project().videoHeight > 0)
            dialog.setWindowTitle(Strings().renameVideoTitle);
        if (dialog.exec() == QDialog::Accepted) {
            // The visible cell and m_mpegNames are changed together: mpegPath() reads only the
            // names, so a change to the cell alone would show one name and write another.
            item->setText(2, dialog.result());
            m_mpegNames[m_mpegList->indexOfTopLevelItem(item)] = dialog.result();
        }
    });
}

// Prepares the page for the kind of output now chosen, and may run again after that choice has
// changed. The checked button has to be settled first, by setChecked() or initBurn(), because
// onDeliveryChoice() works out from it which fields are usable.
void OutputPage::load() {
    const StringTable& s = Strings();
    const bool mpeg = host().project().outputIndex == oiMpeg;
    const bool video = mpeg && host().project().videoHeight > 0;
    m_saveMpeg->setText(video ? s.saveVideo : s.saveMpeg);
    m_mpegList->setHeaderLabels({s.outputNo, s.sourceFile, video ? s.outputVideoFile : s.outputMpegFile});
    m_rename->setText(video ? s.renameVideo : s.renameMpeg);
    m_saveFolder->setEnabled(!mpeg);
    m_iso->setEnabled(!mpeg);
    if (mpeg) {
        m_burn->setEnabled(false);
        // Through the button group this also clears burn, ISO and folder, so the disc tests in
        // check() do not apply to movie output.
        m_saveMpeg->setChecked(true);
    } else {
        initBurn();
    }
    // Called directly, as toggled does not fire when the checked button stays the same although
    // its enabled state may have changed.
    onDeliveryChoice();
    m_saveMpeg->setEnabled(mpeg);
    m_mpegList->setEnabled(mpeg);
    // Only the choices of the output kind chosen are shown.
    m_disc->setVisible(!mpeg);
    for (QWidget* w : std::initializer_list<QWidget*>{m_saveMpeg, m_mpegList, m_rename})
        w->setVisible(mpeg);
    m_startNote->setVisible(!mpeg);
    if (mpeg && m_mpegList->topLevelItemCount() > 0)
        m_mpegList->setCurrentItem(m_mpegList->topLevelItem(0));
    // Set here as well, since no selection signal comes when the row was already selected.
    m_rename->setEnabled(mpeg && m_mpegList->currentItem());
}

// The steps run in a fixed order: missing input, unique names, overwriting, the blank disc, then
// the engine. Each relies on what the earlier ones settled. A false return keeps the user here,
// but names or the output folder changed on the way stay changed.
bool OutputPage::check() {
    const StringTable& s = Strings();
    if (m_burn->isChecked() && m_burner->currentIndex() < 0) {
        info(s.noBurner);
        return false;
    }
    if (m_iso->isChecked() && m_isoName->text().trimmed().isEmpty()) {
        info(s.noIsoName);
        m_isoBrowse->setFocus();
        return false;
    }
    const bool mpeg = host().project().outputIndex == oiMpeg;
    if (mpeg) {
        // Two rows of the same name would write one file over the other.
        QStringList taken;
        for (int i = 0; i < m_mpegNames.size(); ++i) {
            QString name = m_mpegNames[i];
            const QFileInfo info(name);
            // Each try is built from the row's own name, not from the last try: three rows of
            // Talk.mpeg become Talk.mpeg, Talk-2.mpeg and Talk-3.mpeg. completeBaseName() keeps
            // inner dots, so a.b.mpeg gives a.b-2.mpeg. Case is ignored because many file systems
            // treat Talk and talk as one file.
            for (int n = 2; taken.contains(name, Qt::CaseInsensitive); ++n)
                name = QStringLiteral("%1-%2.%3").arg(info.completeBaseName()).arg(n).arg(info.suffix());
            taken << name;
            m_mpegNames[i] = name;
            m_mpegList->topLevelItem(i)->setText(2, name);
        }
    }
    // Comes after the renaming, since it looks for the final names on the disk.
    if (!keepOrReplace())
        return false;
    if (m_burn->isChecked() &&
        host().ask(QMessageBox::Information, s.insertBlankDisc, QMessageBox::Ok | QMessageBox::Cancel,
                   QMessageBox::Ok) != QMessageBox::Ok)
        return false;
    // Without an engine the names simply stay in the page.
    TRendorix* engine = host().engine();
    if (mpeg && engine) {
        for (int i = 0; i < m_mpegNames.size(); ++i) {
            // The record must be selected before lpPowerPoint is used, as the path below is
            // written into the record it points to.
            if (!engine->engine().SelectPowerPoint(i) || !engine->EngineParams->lpPowerPoint)
                return false;
            // mpegPath() is worked out only now because keepOrReplace() may have moved the output
            // folder. If a path cannot be stored the check ends, with the rows before it already
            // written.
            if (!setup::setRecordText(engine->EngineParams->lpPowerPoint->szMpegFile, mpegPath(i))) {
                info(s.setupFailed.arg(mpegPath(i)));
                return false;
            }
        }
    }
    return true;
}

// Lists what the run would overwrite, by looking at the disk on each call. Movie output looks at
// its own files only; disc output looks at the VIDEO_TS folder, whichever disc choice is made, and
// at the ISO file when that is chosen.
QStringList OutputPage::replacedOutputs() const {
    QStringList found;
    if (delivery() == Delivery::Mpeg) {
        for (int i = 0; i < m_mpegNames.size(); ++i)
            if (QFileInfo::exists(mpegPath(i)))
                found << mpegPath(i);
        return found;
    }
    const QDir videoTs(QDir(host().project().outputFolder).filePath(QStringLiteral("VIDEO_TS")));
    // An empty VIDEO_TS holds nothing to lose and is passed over. Hidden and system entries are
    // counted, or a folder with only such files would seem empty.
    if (videoTs.exists() &&
        !videoTs.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        found << videoTs.path();
    if (m_iso->isChecked() && QFileInfo::exists(isoFile()))
        found << isoFile();
    return found;
}

bool OutputPage::keepOrReplace() {
    const StringTable& s = Strings();
    // Looked up afresh after each change of folder, since the new folder may hold old output too.
    // The loop ends when nothing is in the way, when the user agrees to replace, or when the user
    // gives up.
    for (QStringList found = replacedOutputs(); !found.isEmpty(); found = replacedOutputs()) {
        // No carries the caption for choosing another folder and is the default, so pressing Enter
        // does not replace anything.
        const auto answer =
            host().askNamed(QMessageBox::Warning, s.replaceOutputs.arg(found.join(QLatin1Char('\n'))),
                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::No,
                            {{QMessageBox::Yes, s.replaceButton}, {QMessageBox::No, s.chooseAnotherFolder}});
        if (answer == QMessageBox::Yes) {
            log("Replacing " + found.join(", "));
            return true;
        }
        // Cancel, a dismissed folder dialog and a folder that fails its checks all end here, and
        // check() then keeps the page open.
        if (answer != QMessageBox::No || !chooseOutputFolder())
            return false;
    }
    return true;
}

// Tests the new folder completely before anything is changed, so on a false return the project,
// the settings and the ISO name still go with the old folder.
bool OutputPage::chooseOutputFolder() {
    const StringTable& s = Strings();
    TWizardProject& project = host().project();
    const QString chosen = host().hooks().pickFolder(s.pickOutputFolder, project.outputFolder);
    if (chosen.isEmpty())
        return false;
    // The output folder page's checks, for the folder chosen here.
    if (const QString problem = pages::FolderWriteProblem(chosen); !problem.isEmpty()) {
        info(s.outputNotWritable.arg(chosen, problem));
        return false;
    }
    if (pages::OutputInWorkingFolder(chosen, project.workFolder)) {
        info(s.outputInWorking);
        return false;
    }
    if (pages::FolderRoom(host().hooks().freeSpace(chosen)) == pages::Room::TooLittle) {
        info(s.noSpaceOutput);
        return false;
    }
    TRendorix* engine = host().engine();
    // The engine's record is written before the page and the project change: if it does not take
    // the path, those still agree on the old folder.
    if (engine && engine->EngineParams &&
        !setup::setRecordText(engine->EngineParams->szDvdPath, QDir(chosen).absolutePath())) {
        info(s.setupFailed.arg(chosen));
        return false;
    }
    // An ISO file named after the old folder goes with it.
    if (QFileInfo(isoFile()).path() == QDir(project.outputFolder).absolutePath())
        m_isoName->setText(QDir(chosen).absoluteFilePath(QFileInfo(isoFile()).fileName()));
    log("Output folder: " + chosen);
    // Must come after the ISO name has been moved, because that step compares with the old
    // outputFolder. With /old as the output, /old/a.iso becomes /new/a.iso, while an ISO file kept
    // elsewhere stays where it is.
    host().settings().values().dvdPath = project.outputFolder = chosen;
    return true;
}

// The project's output kind decides first; the radio buttons count only for disc output, where
// folder is what remains when neither burn nor ISO is checked.
Delivery OutputPage::delivery() const {
    if (host().project().outputIndex == oiMpeg)
        return Delivery::Mpeg;
    return m_burn->isChecked() ? Delivery::Burn : m_iso->isChecked() ? Delivery::Iso : Delivery::Folder;
}

// Joined on each call, so a new output folder applies to every row at once. value() gives an empty
// name for a row that does not exist.
QString OutputPage::mpegPath(int row) const {
    return QDir(host().project().outputFolder).filePath(m_mpegNames.value(row));
}

QString OutputPage::firstMovie() const {
    return m_mpegNames.isEmpty() ? QString() : mpegPath(0);
}

QStringList OutputPage::movies() const {
    QStringList paths;
    for (int row = 0; row < m_mpegNames.size(); ++row)
        paths << mpegPath(row);
    return paths;
}

QString OutputPage::isoFile() const {
    return m_isoName->text().trimmed();
}

// Not const, because a blank volume label is first put back to the default, in the field as well
// as in the answer.
DiscChoice OutputPage::discChoice() {
    if (m_volume->text().trimmed().isEmpty())
        m_volume->setText(Strings().defaultVolume);
    DiscChoice choice;
    choice.iso = m_iso->isChecked();
    choice.isoFile = isoFile();
    choice.volume = m_volume->text().trimmed();
    // The index is -1 while no burner is listed; otherwise it also finds the address and the top
    // speed in the two parallel lists.
    const int entry = m_burner->currentIndex();
    choice.hasBurner = entry >= 0;
    if (choice.hasBurner) {
        choice.burnerAddress = m_burnerAddresses.value(entry);
        // The speed box gives a step, not a speed, so its order must match what SpeedOfStep()
        // counts. An empty box has index -1, which would turn into a huge size_t without the
        // max().
        choice.speed = discwright::SpeedOfStep(m_burnerSpeeds.value(entry),
                                               size_t(std::max(0, m_speed->currentIndex())));
    }
    return choice;
}

// Starts over from the project, so names the user typed are lost. Row i belongs to presentation i,
// which check() relies on when it hands the names to the engine. Equal titles may give equal names
// here; check() tells them apart.
void OutputPage::fillMpegList() {
    const TWizardProject& project = host().project();
    m_mpegList->clear();
    m_mpegNames.clear();
    const auto& list = project.presentations;
    for (size_t i = 0; i < list.size(); ++i) {
        const QString name =
            OutputBaseName(list[i].menu.title) + (project.videoHeight > 0 ? ".mp4" : ".mpeg");
        m_mpegNames << name;
        m_mpegList->addTopLevelItem(
            new QTreeWidgetItem({QString::number(i + 1), QFileInfo(list[i].fileName).fileName(), name}));
    }
}

// Looks for burners again on each call and fits the choices to what was found, keeping the user's
// burner and delivery choice where they still hold.
void OutputPage::initBurn() {
    const StringTable& s = Strings();
    log("BEGIN InitBurn");
    // Opening every drive takes a while: the list is made on a worker while "Get Burners" shows.
    std::vector<discwright::Burner> found;
    {
        Log(kLogInfo, "GETDEVICE", "Start Get Device");
        // Modal: the main window takes no input meanwhile.
        BusyDialog busy(host().form(), s.getBurnersCaption, s.gettingBurners, "getBurners", 1, 10);
        std::string error;
        // Read from the project before the worker starts, so the worker needs only the local
        // variables. It holds them by reference, which relies on RunOnWorker() not returning
        // before the work is done.
        const bool dvdOnly = host().project().outputIndex == oiDvd;
        RunOnWorker([&] {
            // A failed search goes to the log only; what the user sees depends on whether any
            // burners were found.
            if (discwright::FindBurners(!dvdOnly, &found, &error) != 0)
                Log(kLogError, "GETDEVICE", QString::fromStdString("GetBurnerInformation: " + error));
        });
    }
    // Remembered by address and not by position, as drives may have come or gone since the last
    // search.
    const QString kept =
        m_burner->currentIndex() >= 0 ? m_burnerAddresses.value(m_burner->currentIndex()) : QString();
    {
        // The first addItem() makes entry 0 current before its speed is in m_burnerSpeeds.
        // Unblocked, that signal would run fillSpeeds() on a half filled list.
        const QSignalBlocker quiet(m_burner);
        m_burner->clear();
        m_burnerAddresses.clear();
        m_burnerSpeeds.clear();
        for (const auto& b : found) {
            m_burner->addItem(QString::fromStdString(b.text));
            m_burnerAddresses << QString::fromStdString(b.address);
            m_burnerSpeeds << b.maximumWriteSpeed;
            log("Burner: " + QString::fromStdString(b.text + " (" + b.medium + ")"));
        }
        // indexOf() gives -1 for a burner that has gone, or when none was chosen before, and max()
        // turns that into 0, the first one found.
        m_burner->setCurrentIndex(found.empty() ? -1
                                                : std::max<int>(0, int(m_burnerAddresses.indexOf(kept))));
    }
    // Called by hand because the signal that normally does it was blocked.
    fillSpeeds();
    const bool any = !found.empty();
    SetChoiceAvailable(m_burn, Strings().burnToDisc, any ? QString() : Strings().noBurnerFound);
    for (QWidget* w : m_burnLabels)
        w->setEnabled(any);
    // With a burner, burning is chosen unless ISO or folder already is. Without one, an ISO choice
    // stays, while burn, or no disc choice yet, becomes folder.
    if (any && !m_iso->isChecked() && !m_saveFolder->isChecked())
        m_burn->setChecked(true);
    else if (!any && (m_burn->isChecked() || !m_iso->isChecked()))
        m_saveFolder->setChecked(true);
    log("END InitBurn");
}

// The steps are made from the chosen burner's top speed. With no burner the box stays empty.
void OutputPage::fillSpeeds() {
    m_speed->clear();
    const int index = m_burner->currentIndex();
    if (index < 0)
        return;
    m_speed->addItems(delivery::SpeedChoices(m_burnerSpeeds.value(index)));
    m_speed->setCurrentIndex(0);
}

// Works only from the present state of the buttons, so it may be called at any time. A button must
// be both checked and enabled for its fields to be usable.
void OutputPage::onDeliveryChoice() {
    const bool burn = m_burn->isChecked() && m_burn->isEnabled();
    for (QWidget* w : std::initializer_list<QWidget*>{m_burner, m_speed, m_volume})
        w->setEnabled(burn);
    const bool iso = m_iso->isChecked() && m_iso->isEnabled();
    m_isoName->setEnabled(iso);
    m_isoBrowse->setEnabled(iso);
    // The page test keeps the file dialog from opening when the choice is set while another page
    // is showing.
    if (iso && m_isoName->text().isEmpty() && host().currentPage() == pgBurnSave) {
        // Choosing the ISO file asks for its name at once, as that is all the choice needs.
        QTimer::singleShot(0, this, [this] {
            // Tested again because the timer runs later, when the user may have chosen something
            // else. If the dialog is dismissed, the focus goes to the button that opens it again.
            if (m_iso->isChecked() && m_isoName->text().isEmpty() && !browseIso())
                m_isoBrowse->setFocus();
        });
    }
}

// Returns false when the dialog is dismissed, and then leaves the old name in place.
bool OutputPage::browseIso() {
    const StringTable& s = Strings();
    // With no name yet, one is suggested from the output folder and the volume label: /out and
    // TALKS give /out/TALKS.ISO.
    const QString start =
        m_isoName->text().isEmpty()
            ? QDir(host().project().outputFolder).filePath(m_volume->text().trimmed() + ".ISO")
            : m_isoName->text();
    const QString name = host().hooks().pickSaveFile(s.saveIsoTitle, start, s.isoFilter);
    if (name.isEmpty())
        return false;
    // Made absolute because chooseOutputFolder() compares its folder with an absolute path.
    m_isoName->setText(QFileInfo(name).absoluteFilePath());
    return true;
}

} // namespace halvoran::widgets
