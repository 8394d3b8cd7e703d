/*
 * Keeps the list of presentations and the play settings of each. The project's presentations are
 * the only store: the tree and the check boxes merely show them, and each change is written there
 * at once. Changes to the list go through refreshDeckList(), which rebuilds the rows, and then
 * selectDeck(); both lead to loadSelectedDeck(), which fills the settings and ends in
 * updateDeckButtons(). While the widgets are being filled m_loading is set, so that their signals
 * are not taken for the user's edits. Files from the Add dialog and from a drop meet in
 * addPresentations().
 */
#include "halvoran/widgets/pages/PlayModesPage.h"

#include "halvoran/pages/PageRules.h"
#include "halvoran/setup/FailureText.h"
#include "halvoran/widgets/ConfigMenuFrm.h"
#include "halvoran/widgets/HalvoranMainFrm.h"
#include "halvoran/widgets/StringTable.h"
#include "halvoran/widgets/WizardButtonBar.h"

#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <functional>

namespace halvoran::widgets {

namespace {

// Whether the file starts as a presentation can: an OLE compound file (.ppt and kin) or a ZIP
// package (.pptx, .odp and kin). Anything else would only fail much later, in the office.
bool looksLikePresentation(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The OLE signature is eight bytes long and the ZIP one four. A shorter file just gives fewer
    // bytes and matches neither.
    const QByteArray head = file.read(8);
    return head.startsWith(QByteArray::fromHex("d0cf11e0a1b11ae1")) || head.startsWith("PK\x03\x04");
}

} // namespace

PlayModesPage::PlayModesPage(WizardHost& host) : WizardPage(host) {
    const StringTable& s = Strings();
    auto* grid = new QGridLayout(this);
    m_decks = new QTreeWidget;
    m_decks->setObjectName("deckList");
    m_decks->setHeaderLabels({s.fileNo, s.pptFileName});
    m_decks->setRootIsDecorated(false);
    m_decks->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_decks->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Decks dropped from a file manager go through the same checks as Add.
    m_decks->setAcceptDrops(true);
    m_decks->viewport()->setAcceptDrops(true);
    // In an item view the drag events arrive at the viewport and not at the tree, so the filter
    // sits there and eventFilter() compares with it.
    m_decks->viewport()->installEventFilter(this);
    auto* listBox = new QVBoxLayout;
    listBox->addWidget(m_decks, 1);
    m_missing = new QLabel(s.decksMissing);
    m_missing->setObjectName("decksMissing");
    m_missing->setWordWrap(true);
    listBox->addWidget(m_missing);
    grid->addLayout(listBox, 0, 0);
    auto* buttons = new QVBoxLayout;
    m_add = new QPushButton(s.add);
    m_add->setObjectName("addDeck");
    m_remove = new QPushButton(s.remove);
    m_remove->setObjectName("removeDeck");
    m_up = new QPushButton(s.up);
    m_up->setObjectName("upDeck");
    m_down = new QPushButton(s.down);
    m_down->setObjectName("downDeck");
    for (QPushButton* b : {m_add, m_remove, m_up, m_down})
        buttons->addWidget(b);
    buttons->addStretch(1);
    grid->addLayout(buttons, 0, 1);

    auto* group = new QGroupBox(s.playModeGroup);
    m_modeGroup = group;
    group->setObjectName("playModeGroup");
    auto* g = new QGridLayout(group);
    m_selected = new QLabel;
    m_selected->setObjectName("selectedFile");
    m_selected->setWordWrap(true);
    m_selected->setTextInteractionFlags(Qt::NoTextInteraction);
    m_automatic = new QCheckBox(s.playAutomatically);
    m_automatic->setObjectName("automatic");
    m_loop = new QCheckBox(s.loopAutomatic);
    m_loop->setObjectName("loop");
    m_durationLabel = new QLabel(s.durationLabel);
    m_duration = new QSpinBox;
    m_duration->setObjectName("duration");
    // setValue() pulls a stored duration outside this range to the nearest limit for display;
    // m_loading keeps that from being written back.
    m_duration->setRange(kMinAutoDuration, kMaxAutoDuration);
    m_secondsLabel = new QLabel(s.seconds);
    m_manual = new QCheckBox(s.playManually);
    m_manual->setObjectName("manual");
    m_thumbnail = new QCheckBox(s.thumbnailMode);
    m_thumbnail->setObjectName("thumbnail");
    m_listView = new QCheckBox(s.listViewMode);
    m_listView->setObjectName("listView");
    m_fileMenu = new QPushButton(s.customizeFileMenu);
    m_fileMenu->setObjectName("fileMenu");
    m_mainMenu = new QPushButton(s.customizeMainMenu);
    m_mainMenu->setObjectName("mainMenu");
    g->addWidget(m_selected, 0, 0, 1, 3);
    g->addWidget(m_automatic, 1, 0, 1, 3);
    g->addWidget(m_loop, 2, 0, 1, 3);
    g->addWidget(m_durationLabel, 3, 0);
    g->addWidget(m_duration, 3, 1);
    g->addWidget(m_secondsLabel, 3, 2);
    g->addWidget(m_manual, 4, 0, 1, 3);
    g->addWidget(m_thumbnail, 5, 0, 1, 3);
    g->addWidget(m_listView, 6, 0, 1, 3);
    g->addWidget(m_fileMenu, 7, 0, 1, 3, Qt::AlignLeft);
    g->setColumnStretch(0, 1);
    grid->addWidget(group, 1, 0, 1, 2);
    grid->addWidget(m_mainMenu, 2, 0, 1, 2, Qt::AlignLeft);
    grid->setRowStretch(0, 1);

    connect(m_add, &QPushButton::clicked, this, [this] {
        // Where the last deck came from, else beside the project's last one, else home.
        const auto& list = this->host().project().presentations;
        QString start = m_lastFolder;
        if (start.isEmpty() && !list.empty())
            start = QFileInfo(list.back().fileName).path();
        // The remembered folder may have been removed or unplugged since.
        if (start.isEmpty() || !QFileInfo(start).isDir())
            start = QDir::homePath();
        addPresentations(
            this->host().hooks().pickDecks(Strings().openDecksTitle, start, Strings().deckFilter));
    });
    // The selection stays on the same row, which now holds the next deck, or goes to the new last
    // one: removing row 2 of three gives min(2, 1) = 1. Removing the only deck gives -1, for which
    // selectDeck() just clears the settings.
    connect(m_remove, &QPushButton::clicked, this, [this] {
        const int row = selectedDeck();
        if (row < 0)
            return;
        auto& list = this->host().project().presentations;
        list.erase(list.begin() + row);
        refreshDeckList();
        selectDeck(std::min(row, int(list.size()) - 1));
        this->host().setModified();
    });
    // Captures only the page pointer and is copied into both slots, because the local variable is
    // gone once the constructor ends.
    auto move = [this](int by) {
        auto& list = this->host().project().presentations;
        // Moving row 0 up gives -1, and moving the last row down gives the list's size; both are
        // ignored below.
        const int row = selectedDeck(), other = row + by;
        if (row < 0 || other < 0 || other >= int(list.size()))
            return;
        std::swap(list[size_t(row)], list[size_t(other)]);
        refreshDeckList();
        // The selection goes along with the deck, so repeated clicks carry it further.
        selectDeck(other);
        this->host().setModified();
    };
    connect(m_up, &QPushButton::clicked, this, [move] { move(-1); });
    connect(m_down, &QPushButton::clicked, this, [move] { move(+1); });
    connect(m_decks, &QTreeWidget::itemSelectionChanged, this, [this] { loadSelectedDeck(); });
    // Each choice goes to the selected presentation at once; the list is the project's.
    auto edit = [this](const std::function<void(TPPTMenu&)>& change, bool reload) {
        // Filling the boxes in loadSelectedDeck() fires the same signals as a click. Without this
        // test, merely selecting a deck would write to it and mark the project as modified.
        if (m_loading || selectedDeck() < 0)
            return;
        change(this->host().project().presentations[size_t(selectedDeck())]);
        // A reload is asked for where other controls depend on the changed flag, such as the loop
        // box or the file menu button.
        if (reload)
            loadSelectedDeck();
        this->host().setModified();
    };
    connect(m_automatic, &QCheckBox::toggled, this, [this, edit](bool on) {
        edit(
            [this, on](TPPTMenu& e) {
                e.flags.automatic = on;
                // Loop has no meaning without automatic play, so it is cleared too. Its own
                // handler runs at this point and stores the flag; the line below then stores the
                // box's final state.
                if (!on)
                    m_loop->setChecked(false);
                e.flags.loopVideo = m_loop->isChecked();
            },
            true);
    });
    connect(m_loop, &QCheckBox::toggled, this,
            [edit](bool on) { edit([on](TPPTMenu& e) { e.flags.loopVideo = on; }, false); });
    connect(m_manual, &QCheckBox::toggled, this, [edit](bool on) {
        // Both views follow manual play: switching it on turns them on, switching it off turns
        // them off. The reload then shows this in their boxes.
        edit([on](TPPTMenu& e) { e.flags.manual = e.flags.thumbnail = e.flags.listView = on; }, true);
    });
    connect(m_thumbnail, &QCheckBox::toggled, this,
            [edit](bool on) { edit([on](TPPTMenu& e) { e.flags.thumbnail = on; }, true); });
    connect(m_listView, &QCheckBox::toggled, this,
            [edit](bool on) { edit([on](TPPTMenu& e) { e.flags.listView = on; }, true); });
    // No other control depends on the duration, so nothing is reloaded.
    connect(m_duration, &QSpinBox::valueChanged, this,
            [edit](int value) { edit([value](TPPTMenu& e) { e.autoDuration = value; }, false); });
    connect(m_fileMenu, &QPushButton::clicked, this, [this] {
        if (selectedDeck() >= 0)
            configureMenu(selectedDeck());
    });
    connect(m_mainMenu, &QPushButton::clicked, this, [this] { configureMenu(TConfigMenuForm::kMainMenu); });
}

// Runs through the full refresh because the output kind, which decides what may be set here, may
// have changed since the last visit.
void PlayModesPage::load() {
    refreshDeckList();
    if (host().project().presentations.empty())
        m_add->setFocus();
    else
        selectDeck(0);
}

// Works from the whole list to the single deck: there must be one, not too many, then each must
// have a play mode. Only after the list has been cut to its final length are the indexes given
// out.
bool PlayModesPage::check() {
    const StringTable& s = Strings();
    TWizardProject& project = host().project();
    auto& list = project.presentations;
    if (list.empty()) {
        info(s.noDeck);
        // updateDeckButtons() turns it on again once there is a deck.
        host().bar().setNextEnable(false);
        log("SavePlayMode: PowerPoint file count = 0");
        return false;
    }
    const int limit = MaxPresentations(project.outputIndex);
    // A negative limit means there is none. On Yes the decks at the end are dropped: with a limit
    // of 2 and five decks, the first two stay.
    if (limit >= 0 && int(list.size()) > limit) {
        if (host().ask(QMessageBox::Warning, s.countLimit, QMessageBox::Yes | QMessageBox::No,
                       QMessageBox::Yes) != QMessageBox::Yes)
            return false;
        list.resize(size_t(limit));
        refreshDeckList();
    }
    // Moving and removing leave old numbers behind, so each deck gets its present position here.
    for (size_t i = 0; i < list.size(); ++i)
        list[i].index = int32_t(i);
    // Gives the position of a deck that cannot be played, or a negative number if there is none.
    // That deck is selected first, so the settings behind the message are the ones to change.
    if (const int silent = pages::FirstWithoutPlayMode(list); silent >= 0) {
        selectDeck(silent);
        host().ask(QMessageBox::Warning,
                   s.noPlayMode.arg(QFileInfo(list[size_t(silent)].fileName).fileName()));
        return false;
    }
    return true;
}

// Stops at the first file refused, so one bad file does not bring up a row of messages. Those
// added before it stay, and a single one is enough to mark the project as modified.
void PlayModesPage::addPresentations(const QStringList& files) {
    bool added = false;
    for (const QString& file : files) {
        if (!addPresentation(file))
            break;
        added = true;
    }
    if (added) {
        host().project().projectActive = true;
        host().setModified();
    }
}

// True means the event is dealt with and the tree does not see it; false lets the tree handle a
// drag that carries no local files.
bool PlayModesPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_decks->viewport())
        return WizardPage::eventFilter(watched, event);
    // Web addresses and other remote URLs are passed over, since a deck must be a file on this
    // machine.
    const auto localFiles = [](const QMimeData* data) {
        QStringList files;
        if (data && data->hasUrls())
            for (const QUrl& url : data->urls())
                if (url.isLocalFile())
                    files << url.toLocalFile();
        return files;
    };
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // Qt's drag enter and drag move events both derive from QDropEvent, so this cast fits
        // both.
        auto* drag = static_cast<QDropEvent*>(event);
        if (localFiles(drag->mimeData()).isEmpty())
            return false;
        // Set to copy because after a move the source may delete its files, while the project goes
        // on referring to them by path.
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // Taken out now and copied into the timer's call, as the event and its data are gone by
        // the time the files are added.
        const QStringList files = localFiles(drop->mimeData());
        if (files.isEmpty())
            return false;
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // After the drop has been answered: the file manager is not kept waiting on a question.
        QTimer::singleShot(0, this, [this, files] { addPresentations(files); });
        return true;
    }
    default:
        return WizardPage::eventFilter(watched, event);
    }
}

// The target is a row of the deck list, or kMainMenu for the main menu. Only an accepted dialog
// marks the project as modified.
bool PlayModesPage::configureMenu(int target) {
    TConfigMenuForm dialog(host().form(), host().project(), host().settings().values(), target,
                           host().hooks(), ShippedFolder(), host().helpPages(), host().engine());
    const bool ok = dialog.exec() == QDialog::Accepted;
    if (ok)
        host().setModified();
    return ok;
}

// Qt can have a current item that is not selected, so both are tested. The row is also the index
// into the project's presentations, which holds as long as the two lists have the same order.
int PlayModesPage::selectedDeck() const {
    QTreeWidgetItem* item = m_decks->currentItem();
    if (!item || !item->isSelected())
        return -1;
    return m_decks->indexOfTopLevelItem(item);
}

// An index out of range leaves the selection alone. The reload is called directly because
// selecting an already selected row sends no signal.
void PlayModesPage::selectDeck(int index) {
    if (index >= 0 && index < m_decks->topLevelItemCount())
        m_decks->setCurrentItem(m_decks->topLevelItem(index));
    loadSelectedDeck();
}

// Clearing the tree drops the selection, so a caller that wants one must call selectDeck()
// afterwards. It must run after each change to the presentations, or rows and indexes no longer
// match.
void PlayModesPage::refreshDeckList() {
    const auto& list = host().project().presentations;
    m_loading = true;
    m_decks->clear();
    for (size_t i = 0; i < list.size(); ++i) {
        auto* item = new QTreeWidgetItem({QString::number(i + 1), QFileInfo(list[i].fileName).fileName()});
        item->setToolTip(1, list[i].fileName);
        m_decks->addTopLevelItem(item);
    }
    m_loading = false;
    loadSelectedDeck();
}

// Carries the selected deck's settings to the widgets, never the other way. The boxes show what
// applies to the present output kind, which may be less than what is stored.
void PlayModesPage::loadSelectedDeck() {
    const StringTable& s = Strings();
    const int row = selectedDeck();
    const bool any = row >= 0;
    const bool mpeg = host().project().outputIndex == oiMpeg;
    m_loading = true;
    m_modeGroup->setEnabled(any);
    if (!any) {
        m_selected->setText(s.noFileSelected);
        m_selected->setEnabled(false);
        for (QCheckBox* c : {m_automatic, m_loop, m_manual, m_thumbnail, m_listView})
            c->setChecked(false);
    } else {
        const TPPTMenu& e = host().project().presentations[size_t(row)];
        m_selected->setEnabled(true);
        // The line breaks are replaced before the path is put in, so the path itself is left as it
        // is.
        m_selected->setText(QString(s.selectedFile).replace("\r\n", "\n").arg(e.fileName));
        m_automatic->setChecked(e.flags.automatic);
        // Shown only together with automatic play, even if the stored loop flag is set.
        m_loop->setChecked(e.flags.automatic && e.flags.loopVideo);
        m_duration->setValue(e.autoDuration);
        for (QCheckBox* c : {m_manual, m_thumbnail, m_listView})
            c->setEnabled(!mpeg);
        // For MPEG output the three menu choices are shown off and greyed, but the stored flags
        // are not touched, so they return when the project goes back to disc output.
        m_manual->setChecked(!mpeg && e.flags.manual);
        m_thumbnail->setChecked(!mpeg && e.flags.thumbnail);
        m_listView->setChecked(!mpeg && e.flags.listView);
        // Narrows what the loop above allowed: the two views can be chosen only while manual play
        // is on.
        m_thumbnail->setEnabled(!mpeg && e.flags.manual);
        m_listView->setEnabled(!mpeg && e.flags.manual);
        for (QWidget* w :
             std::initializer_list<QWidget*>{m_durationLabel, m_duration, m_secondsLabel, m_loop})
            w->setEnabled(e.flags.automatic);
    }
    m_loading = false;
    updateDeckButtons();
}

// Works from the project and the selected row alone. It ends every loadSelectedDeck(), so it also
// follows each change to the list.
void PlayModesPage::updateDeckButtons() {
    const TWizardProject& project = host().project();
    const int row = selectedDeck(), count = int(project.presentations.size());
    const bool mpeg = project.outputIndex == oiMpeg;
    m_remove->setEnabled(row >= 0);
    m_up->setEnabled(row > 0);
    m_down->setEnabled(row >= 0 && row < count - 1);
    // A main menu needs more than one deck to choose from.
    m_mainMenu->setEnabled(!mpeg && count > 1);
    bool fileMenu = !mpeg && row >= 0;
    // A single deck gets a file menu only if it has a play mode and at least one of the two views.
    // With manual play on and both views off the button stays grey; automatic play with thumbnails
    // enables it.
    if (fileMenu && count == 1) {
        const TPlayFlags& f = project.presentations[0].flags;
        fileMenu = (f.manual || f.automatic) && (f.thumbnail || f.listView);
    }
    m_fileMenu->setEnabled(fileMenu);
    // The button bar is shared by the wizard's pages, so Next is touched only while this page is
    // the one showing.
    if (host().currentPage() == pgPptCfg)
        host().bar().setNextEnable(count > 0);
    m_missing->setVisible(count == 0);
    host().setSaveProjectEnabled(count > 0);
}

// Tests one file step by step and tells the user which test it failed: readable, right kind, no
// password, room in the list. The false return ends the loop in addPresentations().
bool PlayModesPage::addPresentation(const QString& path) {
    const StringTable& s = Strings();
    TWizardProject& project = host().project();
    // Absolute and cleaned, so that /a/x/../b.ppt and /a/b.ppt become the same text. The search
    // for an existing entry compares file names exactly.
    const QString file = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (!QFileInfo(file).isFile() || !QFileInfo(file).isReadable()) {
        info(s.deckMissing.arg(file));
        return false;
    }
    if (!looksLikePresentation(file)) {
        host().ask(QMessageBox::Warning, s.cannotOpenDeck.arg(QFileInfo(file).fileName()));
        return false;
    }
    if (setup::PasswordProtected(file)) {
        host().ask(QMessageBox::Warning, setup::PasswordSentence(QFileInfo(file).fileName()));
        return false;
    }
    const int limit = MaxPresentations(project.outputIndex);
    // Tests with >= because one more is about to be added, where check() tests a finished list
    // with >. With a limit of 5, the fifth deck is taken and the sixth refused.
    if (limit >= 0 && int(project.presentations.size()) >= limit) {
        info(s.countLimit);
        return false;
    }
    int existing = -1;
    // Before it asks, the callback notes the row that already holds the file, the last one if
    // there are several. If the deck is then refused, that row is selected to show where it is.
    const bool added = project.AddPresentation(file, [&](const QString& p) {
        for (size_t i = 0; i < project.presentations.size(); ++i)
            if (project.presentations[i].fileName == p)
                existing = int(i);
        return host().ask(QMessageBox::Question, s.alreadyImported.arg(p),
                          QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) == QMessageBox::Ok;
    });
    // Run in both cases and before the test, so the row selected afterwards belongs to the rebuilt
    // tree.
    refreshDeckList();
    if (!added) {
        log("AddPresentation refused: " + file);
        if (existing >= 0)
            selectDeck(existing);
        return false;
    }
    log("AddPresentation: " + file);
    m_lastFolder = QFileInfo(file).path();
    // The new deck is looked for at the end of the list. Selecting it shows its settings and
    // brings the buttons up to date.
    selectDeck(int(project.presentations.size()) - 1);
    return true;
}

} // namespace halvoran::widgets
