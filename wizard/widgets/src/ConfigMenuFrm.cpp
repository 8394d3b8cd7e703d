/*
 * Edits the look of one menu page, either the main menu or that of one presentation, with a live
 * preview. Loading copies the target entry into the controls and a few members; a change in them
 * leads to refresh, which has composedPage render the page from edited, the dialog's current
 * values. The project is not written to until save, which runs on OK and before moving to a
 * neighbouring presentation. While an entry is loading, m_loading holds refresh back. Music
 * playback runs in the engine and is stopped before the music or the page changes.
 */
#include "halvoran/widgets/ConfigMenuFrm.h"

#include "halvoran/setup/ConversionSetup.h"
#include "halvoran/widgets/CommonHelpers.h"
#include "halvoran/widgets/Dialogs.h"
#include "halvoran/widgets/RendorixDll.h"
#include "halvoran/widgets/ScreenWriter.h"
#include "halvoran/widgets/WizardLog.h"
#include "sonavex/AudioJoin.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace halvoran::widgets {

namespace comp = halvoran::composition;

namespace {

constexpr char kModule[] = "MENU";
// The list places its buttons by hand from these sizes, one thumbnail every kThumbHeight +
// kThumbGap = 111 pixels.
constexpr int kThumbWidth = 120, kThumbHeight = 96, kThumbGap = 15;
constexpr int kMinTitleSize = 12, kMaxTitleSize = 20;

// Turns the stored style bits into Qt's separate switches; chooseFont does the reverse.
QFont qfontOf(const TTitleFont& f) {
    QFont q(f.name);
    q.setPointSize(f.size);
    q.setBold(f.style & fsBold);
    q.setItalic(f.style & fsItalic);
    q.setUnderline(f.style & fsUnderline);
    q.setStrikeOut(f.style & fsStrikeOut);
    return q;
}

// A picture scaled into w x h keeping its proportions, centred on a dark ground.
QPixmap thumbnail(const QImage& picture, int w, int h) {
    QPixmap out(w, h);
    out.fill(Qt::darkGray);
    if (picture.isNull())
        return out;
    // The smaller of the two scales wins: a 400 x 300 picture in a 120 x 96 box becomes 120 x 90
    // and is drawn 3 pixels from the top, with dark strips above and below.
    const QImage scaled = picture.scaled(w, h, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter p(&out);
    p.drawImage((w - scaled.width()) / 2, (h - scaled.height()) / 2, scaled);
    return out;
}

} // namespace

// The project and the settings are held by reference and must outlive the dialog, as must the
// engine if one is given. Without an engine the page can still be edited, but music cannot be
// played. The target is kMainMenu or an index into the presentations.
TConfigMenuForm::TConfigMenuForm(QWidget* parent, TWizardProject& project, TSettingsValues& settings,
                                 int target, const FormHooks& hooks, const QString& shippedFolder,
                                 const QString& helpFolder, TRendorix* engine)
    : QDialog(parent), m_project(project), m_settings(settings), m_target(target), m_hooks(hooks),
      m_helpFolder(helpFolder), m_engine(engine), m_templates(comp::Templates::scan(shippedFolder)) {
    setObjectName("configMenu");
    setWindowTitle(QStringLiteral("Customize Menu"));
    m_work = project.workFolder;
    // Composing needs a folder to work in. If the project has none, or it cannot be created, a
    // temporary one is used; m_scratch keeps it alive as long as the dialog and removes it
    // afterwards.
    if (m_work.isEmpty() || !QDir().mkpath(m_work)) {
        m_scratch = std::make_unique<QTemporaryDir>();
        m_work = m_scratch->path();
    }

    // Templates
    auto* templateBox = new QGroupBox(QStringLiteral("Menu Template List"));
    auto* templateLayout = new QVBoxLayout(templateBox);
    m_templateArea = new QScrollArea;
    m_templateArea->setObjectName("templateList");
    auto* strip = new QWidget;
    // The strip has no layout, so its height must be counted out for the scroll area: three
    // templates need 10 + 3 * 111 = 343 pixels.
    strip->setFixedSize(kThumbWidth + 20, 10 + int(m_templates.menu.size()) * (kThumbHeight + kThumbGap));
    for (int i = 0; i < m_templates.menu.size(); ++i) {
        auto* b = new QToolButton(strip);
        b->setObjectName(QStringLiteral("template%1").arg(i));
        b->setCheckable(true);
        // Exclusive among the buttons with the same parent, which is why they are all children of
        // the strip.
        b->setAutoExclusive(true);
        b->setToolTip(QFileInfo(m_templates.menu[i]).completeBaseName());
        b->setIcon(thumbnail(QImage(m_templates.menu[i]), kThumbWidth, kThumbHeight));
        b->setIconSize(QSize(kThumbWidth, kThumbHeight));
        // Each button is 3 pixels larger than its thumbnail on every side, which leaves room for
        // the frame of the checked one. The second button therefore starts at 10 + 111 - 3 = 118.
        b->setGeometry(10 - 3, 10 + i * (kThumbHeight + kThumbGap) - 3, kThumbWidth + 6, kThumbHeight + 6);
        // Connected to clicked, so that load can check a button without this being taken for a
        // choice by the user.
        connect(b, &QToolButton::clicked, this, [this, i] { chooseTemplate(i); });
        m_templateButtons << b;
    }
    // The chosen template stands out by a frame in the selection colour.
    strip->setStyleSheet(QStringLiteral("QToolButton { border: 2px solid transparent; } "
                                        "QToolButton:checked { border: 3px solid palette(highlight); }"));
    m_templateArea->setWidget(strip);
    m_templateArea->setFixedWidth(kThumbWidth + 24 + m_templateArea->verticalScrollBar()->sizeHint().width());
    m_templateArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    templateLayout->addWidget(m_templateArea);
    if (m_templates.menu.isEmpty())
        Log(kLogWarning, kModule,
            QStringLiteral("Load Menu Template:Count = 0 ,Please reinstall Halvoran 2.0"));

    // Background
    auto* backBox = new QGroupBox(QStringLiteral("Background"));
    auto* backGrid = new QGridLayout(backBox);
    m_useTemplate = new QRadioButton(QStringLiteral("Use a Menu &Template (choose one from the list)"));
    m_useTemplate->setObjectName("useTemplate");
    m_useImage = new QRadioButton(QStringLiteral("Background &Image:"));
    m_useImage->setObjectName("useImage");
    m_imageName = new QLineEdit;
    m_imageName->setObjectName("imageName");
    m_imageName->setReadOnly(true);
    m_imageBrowse = new QPushButton(QStringLiteral("..."));
    m_imageBrowse->setObjectName("imageBrowse");
    m_useColour = new QRadioButton(QStringLiteral("Background &Color:"));
    m_useColour->setObjectName("useColour");
    m_colourButton = new QPushButton;
    m_colourButton->setObjectName("colourButton");
    m_colourButton->setFixedWidth(60);
    backGrid->addWidget(m_useTemplate, 0, 0, 1, 3);
    backGrid->addWidget(m_useImage, 1, 0);
    backGrid->addWidget(m_imageName, 1, 1);
    backGrid->addWidget(m_imageBrowse, 1, 2);
    backGrid->addWidget(m_useColour, 2, 0);
    backGrid->addWidget(m_colourButton, 2, 1, Qt::AlignLeft);
    backGrid->setColumnStretch(1, 1);
    // A switch sends toggled twice, once for the button going off and once for the one going on.
    // Acting on the second alone avoids composing the page twice.
    for (QRadioButton* r : {m_useTemplate, m_useImage, m_useColour})
        connect(r, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                chooseKind();
        });
    // Picking this choice with no image yet leads straight to the file picker. Checking the button
    // from code sends no clicked signal, so loading an entry opens nothing.
    connect(m_useImage, &QRadioButton::clicked, this, [this] {
        if (m_image.isEmpty())
            chooseImage();
    });
    connect(m_imageBrowse, &QPushButton::clicked, this, [this] { chooseImage(); });
    connect(m_colourButton, &QPushButton::clicked, this, [this] { chooseColour(); });
    // With no templates this choice is closed to the user, and load and chooseImage fall back to
    // the colour.
    if (m_templates.menu.isEmpty())
        m_useTemplate->setEnabled(false);

    // Buttons, title, music
    auto* pageBox = new QGroupBox(QStringLiteral("Menu"));
    auto* pageGrid = new QGridLayout(pageBox);
    m_buttonTemplate = new QComboBox;
    m_buttonTemplate->setObjectName("buttonTemplate");
    m_buttonTemplate->setIconSize(QSize(96, 24));
    // The list follows the order of m_templates.menuButton, so its index is what an entry stores
    // as menuButtonTemplate.
    for (int i = 0; i < m_templates.menuButton.size(); ++i)
        m_buttonTemplate->addItem(QIcon(QPixmap::fromImage(QImage(m_templates.menuButton[i]))),
                                  QFileInfo(m_templates.menuButton[i]).completeBaseName());
    if (m_templates.menuButton.isEmpty())
        Log(kLogWarning, kModule, QStringLiteral("Load Menu button Template: Count = 0"));
    m_title = new QLineEdit;
    m_title->setObjectName("title");
    m_title->setMaxLength(255);
    m_fontButton = new QPushButton(QStringLiteral("&Font..."));
    m_fontButton->setObjectName("fontButton");
    m_musicName = new QLineEdit;
    m_musicName->setObjectName("music");
    m_musicName->setReadOnly(true);
    auto* selectMusic = new QPushButton(QStringLiteral("..."));
    selectMusic->setObjectName("selectMusic");
    selectMusic->setToolTip(QStringLiteral("select menu background music..."));
    m_deleteMusic = new QPushButton;
    m_deleteMusic->setObjectName("deleteMusic");
    m_deleteMusic->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    m_deleteMusic->setToolTip(QStringLiteral("delete selected menu background music"));
    m_playMusic = new QPushButton;
    m_playMusic->setObjectName("playMusic");
    m_playMusic->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    m_playMusic->setToolTip(QStringLiteral("play/stop menu background music"));
    pageGrid->addWidget(new QLabel(QStringLiteral("Menu Button Template:")), 0, 0);
    pageGrid->addWidget(m_buttonTemplate, 0, 1, 1, 4);
    pageGrid->addWidget(new QLabel(QStringLiteral("Title on the Menu:")), 1, 0);
    pageGrid->addWidget(m_title, 1, 1, 1, 3);
    pageGrid->addWidget(m_fontButton, 1, 4);
    pageGrid->addWidget(new QLabel(QStringLiteral("Background Music:")), 2, 0);
    auto* musicRow = new QHBoxLayout;
    musicRow->addWidget(m_musicName, 1);
    for (QPushButton* b : {selectMusic, m_deleteMusic, m_playMusic}) {
        b->setFixedWidth(36);
        musicRow->addWidget(b);
    }
    pageGrid->addLayout(musicRow, 2, 1, 1, 4);
    pageGrid->setColumnStretch(1, 1);
    // Connected after the list has been filled: adding the first entry changes the index, and
    // refresh needs m_preview, which does not exist yet at this point.
    connect(m_buttonTemplate, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    connect(m_title, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(m_fontButton, &QPushButton::clicked, this, [this] { chooseFont(); });
    connect(selectMusic, &QPushButton::clicked, this, [this] { chooseMusic(); });
    connect(m_deleteMusic, &QPushButton::clicked, this, [this] {
        // Playback ends before the path is dropped; with no music set the play button is disabled
        // and could not stop it any more.
        stopMusic();
        m_music.clear();
        m_musicName->clear();
        refresh();
    });
    connect(m_playMusic, &QPushButton::clicked, this, [this] {
        // The same button starts and stops the music, and m_playing tells which of the two a click
        // means.
        if (m_playing) {
            stopMusic();
            return;
        }
        if (m_music.isEmpty() || !m_engine)
            return;
        // The named copy keeps the characters alive for the whole of the call, which gets no more
        // than a pointer to them.
        const std::u16string file = m_music.toStdU16String();
        // Zero from the engine means that nothing was started, so the button goes on showing the
        // play icon.
        m_playing = m_engine->engine().PlayBgMusic(file.c_str()) != 0;
        m_playMusic->setIcon(style()->standardIcon(m_playing ? QStyle::SP_MediaStop : QStyle::SP_MediaPlay));
        refresh();
    });

    m_preview = new QLabel;
    m_preview->setObjectName("menuPreview");
    // Two thirds of the composed page, like the layout dialog's preview, with the height following
    // the project's aspect.
    m_preview->setFixedSize(comp::kPageWidth * 2 / 3,
                            comp::pageHeight(project.wide ? comp::Aspect::Wide : comp::Aspect::Standard) * 2 /
                                3);
    auto* previewBox = new QGroupBox(QStringLiteral("Preview"));
    auto* previewLayout = new QVBoxLayout(previewBox);
    previewLayout->addWidget(m_preview);

    m_saveDefault = new QCheckBox(QStringLiteral("Save as &Default Setting"));
    m_saveDefault->setObjectName("saveDefault");
    m_applyAll = new QCheckBox(QStringLiteral("&Apply to All Presentations"));
    m_applyAll->setObjectName("applyAll");
    m_previous = new QPushButton;
    m_previous->setObjectName("previousFile");
    m_previous->setIcon(style()->standardIcon(QStyle::SP_ArrowLeft));
    m_previous->setToolTip(QStringLiteral("Previous presentation's menu"));
    m_next = new QPushButton;
    m_next->setObjectName("nextFile");
    m_next->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
    m_next->setToolTip(QStringLiteral("Next presentation's menu"));
    connect(m_previous, &QPushButton::clicked, this, [this] { moveTo(m_target - 1); });
    connect(m_next, &QPushButton::clicked, this, [this] { moveTo(m_target + 1); });
    const auto [ok, cancel] = MakeOkCancel(this);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_previous);
    bottom->addWidget(m_next);
    bottom->addWidget(m_saveDefault);
    bottom->addWidget(m_applyAll);
    bottom->addStretch(1);
    bottom->addWidget(ok);
    bottom->addWidget(cancel);
    auto* right = new QVBoxLayout;
    right->addWidget(previewBox);
    right->addWidget(backBox);
    right->addWidget(pageBox);
    auto* top = new QHBoxLayout;
    top->addWidget(templateBox);
    top->addLayout(right, 1);
    auto* body = new QVBoxLayout;
    body->addLayout(top, 1);
    SetScrollingBody(this, body, bottom);
    templateBox->setMaximumHeight(m_preview->height() + 400);

    // Must come after the last control is made, because load writes to nearly all of them and ends
    // by composing the page.
    load(target);
    QTimer::singleShot(0, this, [this] { WriteScreen(this, "customize-menu"); });
}

TConfigMenuForm::~TConfigMenuForm() {
    // Covers a dialog that is destroyed without being closed. The play button still exists here,
    // since child widgets go later, in the base class's destructor.
    stopMusic();
}

// Makes target the edited entry and fills the dialog from it, dropping what was shown before;
// moveTo saves first for that reason. The index is not checked here, so callers must pass
// kMainMenu or a valid one.
void TConfigMenuForm::load(int target) {
    m_target = target;
    const bool mainMenu = target == kMainMenu;
    const TPPTMenu& entry = mainMenu ? m_project.mainMenu : m_project.presentations[size_t(target)];
    const TMenuValues& m = entry.menu;
    setWindowTitle(mainMenu ? QStringLiteral("Customize DVD/MiniDVD Main Menu")
                            : QStringLiteral("Customize Menu of \"%1\"").arg(m.title));
    // The main menu has no neighbours to move to and nothing to apply to the others, so these
    // controls are hidden for it.
    for (QWidget* w : {static_cast<QWidget*>(m_previous), static_cast<QWidget*>(m_next),
                       static_cast<QWidget*>(m_applyAll)})
        w->setVisible(!mainMenu);
    m_previous->setEnabled(!mainMenu && target > 0);
    // With three presentations, target 2 is the last: 2 + 1 < 3 fails and the button is disabled.
    m_next->setEnabled(!mainMenu && target + 1 < int(m_project.presentations.size()));

    // Each change below would otherwise have refresh compose a page from a mixture of the old
    // entry's values and the new one's.
    m_loading = true;
    m_colour = storedMenuColor(m.bgColor);
    ShowColour(m_colourButton, ColourOf(m_colour));
    // An entry without a template stores -1, which becomes 0 here and gives the list a starting
    // point. The inner max keeps the upper bound from falling to -1 when there are no templates,
    // since clamp requires the bounds to be in order.
    m_template = std::clamp(m.menuTemplate, 0, std::max(0, int(m_templates.menu.size()) - 1));
    // An image or music file that no longer exists is treated as not set.
    m_image = QFileInfo(m.bgImage).isFile() ? m.bgImage : QString();
    m_imageName->setText(m_image);
    m_music = QFileInfo(m.bgMusic).isFile() ? m.bgMusic : QString();
    m_musicName->setText(m_music);
    m_font = m.font;
    m_title->setText(m.title);
    if (m.menuButtonTemplate >= 0 && m.menuButtonTemplate < m_buttonTemplate->count())
        m_buttonTemplate->setCurrentIndex(m.menuButtonTemplate);
    else if (m_buttonTemplate->count() > 0)
        m_buttonTemplate->setCurrentIndex(0);
    // The entry's own kind is used only if it can still be shown: an image whose file is gone, or
    // a template when none were found, turns into the colour.
    int kind = SelectTypeFor(m);
    if (kind == stImage && m_image.isEmpty())
        kind = stColor;
    if (kind == stTemplate && m_templates.menu.isEmpty())
        kind = stColor;
    (kind == stTemplate ? m_useTemplate : kind == stImage ? m_useImage : m_useColour)->setChecked(true);
    // With an empty list m_template is 0 and there is no button to check.
    if (m_template < m_templateButtons.size()) {
        m_templateButtons[m_template]->setChecked(true);
        m_templateArea->ensureWidgetVisible(m_templateButtons[m_template]);
    }
    // Has to be cleared before chooseKind, whose refresh would return at once otherwise. The call
    // itself is needed because a radio button that was already checked sends no signal.
    m_loading = false;
    chooseKind();
}

// Enables the controls that belong to the checked kind of background and disables the others, then
// redraws.
void TConfigMenuForm::chooseKind() {
    const bool useTemplate = m_useTemplate->isChecked(), useImage = m_useImage->isChecked();
    m_templateArea->setEnabled(useTemplate);
    m_imageName->setEnabled(useImage);
    m_imageBrowse->setEnabled(useImage);
    m_colourButton->setEnabled(m_useColour->isChecked());
    refresh();
}

void TConfigMenuForm::chooseTemplate(int index) {
    m_template = index;
    refresh();
}

void TConfigMenuForm::chooseImage() {
    const QString file =
        m_hooks.pickOpenFile(QStringLiteral("Select Background Image"), QFileInfo(m_image).absolutePath(),
                             QStringLiteral("All Supported Image Files (*.jpg *.jpeg *.jpe *.bmp);;BMP Files "
                                            "(*.bmp);;JPEG Files (*.jpg *.jpeg *.jpe)"));
    // The file is decoded here just to see that it is a picture; the path is what gets kept. A
    // cancelled or unreadable choice leaves an earlier image in place.
    if (!file.isEmpty() && !QImage(file).isNull()) {
        m_image = file;
        m_imageName->setText(file);
        m_useImage->setChecked(true);
    } else if (m_image.isEmpty()) {
        // With no image to show, the choice goes back to the template, or to the colour when there
        // are no templates.
        m_useTemplate->setChecked(m_useTemplate->isEnabled());
        if (!m_useTemplate->isEnabled())
            m_useColour->setChecked(true);
    }
    refresh();
}

void TConfigMenuForm::chooseColour() {
    const QColor picked = m_hooks.pickColor(ColourOf(m_colour), QStringLiteral("Background Color"));
    if (!picked.isValid())
        return;
    m_colour = storedMenuColor(ColorRefOf(picked));
    ShowColour(m_colourButton, picked);
    refresh();
}

// Cancelling the picker gives no font, and the title keeps the one it has.
void TConfigMenuForm::chooseFont() {
    const std::optional<QFont> picked = m_hooks.pickFont(qfontOf(m_font), QStringLiteral("Title Font"));
    if (!picked)
        return;
    m_font.name = picked->family();
    // A font sized in pixels reports -1 points, and the previous size is kept then. The result is
    // held between 12 and 20, so a picked size of 36 becomes 20.
    m_font.size =
        std::clamp(picked->pointSize() > 0 ? picked->pointSize() : m_font.size, kMinTitleSize, kMaxTitleSize);
    m_font.style = (picked->bold() ? fsBold : 0) | (picked->italic() ? fsItalic : 0) |
                   (picked->underline() ? fsUnderline : 0) | (picked->strikeOut() ? fsStrikeOut : 0);
    refresh();
}

void TConfigMenuForm::chooseMusic() {
    // Comes before the picker, so the music is silent while the user browses and stays stopped
    // even if nothing is chosen.
    stopMusic();
    const QString file = m_hooks.pickOpenFile(QStringLiteral("Select Menu Background Music"),
                                              QFileInfo(m_music).absolutePath(), MediaFileFilter());
    if (file.isEmpty())
        return;
    // Whether the file can be used as audio is not tested here but in save.
    m_music = file;
    m_musicName->setText(file);
    refresh();
}

// Can be called at any time, whether or not something is playing: the engine is asked to stop only
// after a successful start, while the flag and the icon are reset regardless.
void TConfigMenuForm::stopMusic() {
    if (m_playing && m_engine)
        m_engine->engine().StopBgMusic();
    m_playing = false;
    if (m_playMusic)
        m_playMusic->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
}

// Collects the dialog's current values into a fresh record and changes nothing. The preview and
// save both use it, so what is shown is built from the values that will be stored.
TMenuValues TConfigMenuForm::edited() const {
    TMenuValues m;
    m.selectType = m_useImage->isChecked() ? stImage : m_useColour->isChecked() ? stColor : stTemplate;
    // Composition knows the kind by what is set: a template index, else a picture, else the colour.
    m.menuTemplate = m.selectType == stTemplate ? m_template : -1;
    m.bgImage = m.selectType == stImage ? m_image : QString();
    // The colour is kept for every kind, so a colour picked earlier is still there if the user
    // returns to it.
    m.bgColor = storedMenuColor(m_colour);
    // An empty list has index -1, which is stored as 0.
    m.menuButtonTemplate = std::max(0, m_buttonTemplate->currentIndex());
    m.bgMusic = m_music;
    m.title = m_title->text();
    m.font = m_font;
    return m;
}

// Renders the page as it would look with the present edits. They go into a copy of the target
// entry, so the project stays as it was if the dialog is cancelled.
QImage TConfigMenuForm::composedPage() const {
    const comp::Aspect aspect = m_project.wide ? comp::Aspect::Wide : comp::Aspect::Standard;
    // The main menu is composed from the presentations' stored entries; a presentation's own page
    // needs no more than their number.
    std::vector<comp::MenuEntry> entries;
    for (const TPPTMenu& p : m_project.presentations)
        entries.push_back(setup::menuEntryOf(p));
    if (m_target == kMainMenu) {
        TPPTMenu main = m_project.mainMenu;
        main.menu = edited();
        return comp::composeMainMenu(setup::menuEntryOf(main), entries, aspect, m_templates, m_work, nullptr);
    }
    TPPTMenu entry = m_project.presentations[size_t(m_target)];
    entry.menu = edited();
    return comp::composePresentationMenu(setup::menuEntryOf(entry), int(m_project.presentations.size()),
                                         aspect, m_templates, m_work, nullptr);
}

// The common end of nearly every change: brings the font caption and the music buttons up to date
// and composes the page again.
void TConfigMenuForm::refresh() {
    if (m_loading)
        return;
    m_fontButton->setText(QStringLiteral("&Font... (%1, %2)").arg(m_font.name).arg(m_font.size));
    m_deleteMusic->setEnabled(!m_music.isEmpty());
    m_playMusic->setEnabled(!m_music.isEmpty() && m_engine);
    // The whole page is rendered at full size and then scaled to fit the label exactly.
    m_preview->setPixmap(QPixmap::fromImage(
        composedPage().scaled(m_preview->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
}

// The dialog's values into the target entry (and, asked for, every presentation and the
// defaults). False when the music cannot be used and the user has been told.
bool TConfigMenuForm::save() {
    // Saving leads to closing the dialog or showing another entry, and the music should not play
    // on into either.
    stopMusic();
    TMenuValues m = edited();
    if (!m.bgMusic.isEmpty()) {
        // A file whose length cannot be read, or is not above zero, is refused. The music is then
        // dropped from the dialog as well as from the values, and the remaining values are still
        // stored.
        const auto length = sonavex::audioFileLengthMs(QFile::encodeName(m.bgMusic).toStdString());
        if (!length || *length <= 0) {
            Log(kLogError, kModule, QStringLiteral("Menu music refused: %1").arg(m.bgMusic));
            m_hooks.ask(QMessageBox::Warning, QStringLiteral("Halvoran 2.0"),
                        QStringLiteral("%1 is not a supported media file.").arg(m.bgMusic), QMessageBox::Ok,
                        QMessageBox::Ok);
            // The menu stays silent rather than failing the conversion later.
            m.bgMusic.clear();
            m_music.clear();
            m_musicName->clear();
        }
    }
    auto store = [&](TPPTMenu& entry, bool keepTitle) {
        // The converted wave belongs to the music it was made from; a new choice is converted when
        // the conversion is set up.
        if (entry.menu.bgMusic != m.bgMusic || m.bgMusic.isEmpty()) {
            entry.convertedMusic.clear();
            entry.convertedLength = 0;
        }
        // The title is taken out first because the assignment replaces the whole record. Applying
        // to all presentations gives them the look of this one but leaves each its own title.
        const QString title = entry.menu.title;
        entry.menu = m;
        if (keepTitle)
            entry.menu.title = title;
    };
    if (m_target == kMainMenu) {
        store(m_project.mainMenu, false);
    } else {
        store(m_project.presentations[size_t(m_target)], false);
        // The target is skipped in the loop: it has just been stored with its edited title.
        if (m_applyAll->isChecked())
            for (int i = 0; i < int(m_project.presentations.size()); ++i)
                if (i != m_target)
                    store(m_project.presentations[size_t(i)], true);
    }
    if (m_saveDefault->isChecked()) {
        m_settings.selectTypeIndex = m.selectType;
        // Takes m_template and not the entry's menuTemplate, which is -1 for an image or a colour,
        // so the defaults still hold a usable index. The title is left out of the defaults.
        m_settings.buttonTemplateIndex = m_template;
        m_settings.menuButtonTemplateIndex = m.menuButtonTemplate;
        m_settings.background = m.bgImage;
        m_settings.backgroundColor = m.bgColor;
        m_settings.audioFile = m.bgMusic;
        m_settings.font = m.font;
    }
    m_project.projectModified = true;
    Log(kLogInfo, kModule,
        QStringLiteral("Menu saved: %1, kind %2, template %3")
            .arg(m_target == kMainMenu ? QStringLiteral("main menu") : QString::number(m_target))
            .arg(m.selectType)
            .arg(m.menuTemplate));
    return true;
}

void TConfigMenuForm::moveTo(int target) {
    // The range is tested before saving, so a step past either end stores nothing.
    if (target < 0 || target >= int(m_project.presentations.size()) || !save())
        return;
    // The page being left is already in the project by now, and cancelling later does not take it
    // back.
    load(target);
}

void TConfigMenuForm::accept() {
    if (save())
        QDialog::accept();
}

void TConfigMenuForm::reject() {
    // Nothing needs undoing in the project for the page on show, since its edits exist only in the
    // dialog; the music is the one thing to end.
    stopMusic();
    QDialog::reject();
}

void TConfigMenuForm::keyPressEvent(QKeyEvent* event) {
    // F1 opens the help page for menus and goes no further; other keys are left to the dialog.
    if (event->key() == Qt::Key_F1) {
        m_hooks.openUrl(QUrl::fromLocalFile(QDir(m_helpFolder).filePath(QStringLiteral("set-3.html"))));
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace halvoran::widgets
