/*
 * Sets the picture and sound format of the output: TV standard, aspect and sound for a disc or
 * MPEG file, height and frame rate for a video file. load() shows the groups that fit the output
 * and fills them from the project; save() writes the choices to the project and to the settings,
 * which hold the defaults and the layout. check() saves first and lets the user go on only once
 * the step buttons have places. The layout dialog edits the settings, and refreshLayoutSummary()
 * shows the outcome on the page.
 */
#include "halvoran/widgets/pages/TvSetPage.h"

#include "halvoran/widgets/CommonHelpers.h"
#include "halvoran/widgets/ConfigLayoutFrm.h"
#include "halvoran/widgets/HalvoranMainFrm.h"
#include "halvoran/widgets/StringTable.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace halvoran::widgets {

namespace {

// Countries whose television is NTSC, by their place in the country box.
bool countryIsNtsc(int index) {
    // The country box is filled from the string table in order, so a country inserted or moved
    // there shifts the numbers here. Index 7 selects NTSC, index 9 is not listed and selects PAL.
    static const int ntsc[] = {7, 8, 10, 13, 15, 19, 23, 30, 31, 40, 42, 46, 51, 54, 63, 64};
    return std::find(std::begin(ntsc), std::end(ntsc), index) != std::end(ntsc);
}

// TColor keeps red in the lowest byte, the reverse of the usual hex notation: 0xA06020 gives red
// 0x20, green 0x60 and blue 0xA0, hence "#2060a0".
QString colorName(TColor c) {
    return QColor(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff).name();
}

} // namespace

TvSetPage::TvSetPage(WizardHost& host) : WizardPage(host) {
    const StringTable& s = Strings();
    auto* box = new QVBoxLayout(this);
    auto* standard = new QGroupBox(s.tvStandard);
    auto* standardBox = new QGridLayout(standard);
    m_pal = new QRadioButton(s.pal);
    m_pal->setObjectName("pal");
    m_ntsc = new QRadioButton(s.ntsc);
    m_ntsc->setObjectName("ntsc");
    m_country = new QComboBox;
    m_country->setObjectName("country");
    m_country->addItems(s.countries);
    m_country->setContextMenuPolicy(Qt::NoContextMenu);
    standardBox->addWidget(m_pal, 0, 0);
    standardBox->addWidget(m_ntsc, 1, 0);
    standardBox->addWidget(new QLabel(s.country), 0, 1);
    standardBox->addWidget(m_country, 1, 1);
    // Many NTSC players play only AC-3 or PCM sound; the standard choice follows the TV standard.
    m_sound = new QComboBox;
    m_sound->setObjectName("sound");
    m_sound->addItems(s.soundFormats);
    auto* soundRow = new QHBoxLayout;
    soundRow->addWidget(new QLabel(s.sound));
    soundRow->addWidget(m_sound, 1);
    standardBox->addLayout(soundRow, 2, 0, 1, 2);
    box->addWidget(standard);
    m_standard = standard;
    // A video file has no TV standard: its size and rate instead, and AAC sound.
    m_videoFile = new QGroupBox(s.videoFileGroup);
    m_videoFile->setObjectName("videoFile");
    auto* videoBox = new QFormLayout(m_videoFile);
    m_videoHeight = new QComboBox;
    m_videoHeight->setObjectName("videoHeight");
    m_videoHeight->addItems(s.videoHeights);
    m_videoFps = new QComboBox;
    m_videoFps->setObjectName("videoFps");
    m_videoFps->addItems(s.videoRates);
    videoBox->addRow(s.videoHeightLabel, m_videoHeight);
    videoBox->addRow(s.videoFpsLabel, m_videoFps);
    videoBox->addRow(WrappedLabel(s.videoSoundNote));
    box->addWidget(m_videoFile);
    // activated comes only from the user's choice, not from a change made in code. The country is
    // a shortcut to the standard: save() does not read it, and the user may still pick the other
    // standard by hand.
    connect(m_country, &QComboBox::activated, this,
            [this](int index) { (countryIsNtsc(index) ? m_ntsc : m_pal)->setChecked(true); });
    auto* aspect = new QGroupBox(s.aspectGroup);
    m_aspect = aspect;
    auto* aspectBox = new QVBoxLayout(aspect);
    // Radio buttons exclude each other among siblings, so the aspect pair needs a group box of its
    // own, apart from PAL and NTSC.
    m_aspect43 = new QRadioButton(s.aspect43);
    m_aspect43->setObjectName("aspect43");
    m_aspect169 = new QRadioButton(s.aspect169);
    m_aspect169->setObjectName("aspect169");
    aspectBox->addWidget(m_aspect43);
    aspectBox->addWidget(m_aspect169);
    m_distortNote = WrappedLabel(s.distortNote);
    aspectBox->addWidget(m_distortNote);
    box->addWidget(aspect);
    auto* layout = new QGroupBox(s.layoutGroup);
    auto* form = new QFormLayout(layout);
    m_videoSize = new QLabel;
    m_videoSize->setObjectName("videoSize");
    m_prevButton = new QLabel;
    m_prevButton->setObjectName("prevButtonPos");
    m_nextButton = new QLabel;
    m_nextButton->setObjectName("nextButtonPos");
    m_background = new QLabel;
    m_background->setObjectName("background");
    m_background->setWordWrap(true);
    form->addRow(s.videoSize, m_videoSize);
    form->addRow(s.previousButton, m_prevButton);
    form->addRow(s.nextButton, m_nextButton);
    form->addRow(s.background, m_background);
    auto* customize = new QPushButton(s.customizeLayout);
    customize->setObjectName("customizeLayout");
    connect(customize, &QPushButton::clicked, this, [this] { configureLayout(); });
    form->addRow(customize);
    form->setAlignment(customize, Qt::AlignLeft);
    box->addWidget(layout);
    box->addStretch(1);
}

namespace {

// Both tables run parallel to the entries of their boxes, videoHeights and videoRates in the
// string table: position 1 of the heights is 1080. A new entry has to go into both places, and the
// limits in save() have to grow with it.
const int kVideoHeights[] = {720, 1080};
const int kVideoRates[] = {25, 30, 60};

} // namespace

// Both kinds of file share oiMpeg; a height above 0 is what marks the video file. save() writes
// 720 or 1080 there, so the answer stays the same after saving.
bool TvSetPage::videoFile() const {
    const TWizardProject& project = host().project();
    return project.outputIndex == oiMpeg && project.videoHeight > 0;
}

void TvSetPage::load() {
    const StringTable& s = Strings();
    const TWizardProject& project = host().project();
    // A video file is 16:9 (a 4:3 slide pillar-boxed in it); an MPEG file is 4:3.
    const bool video = videoFile();
    const bool mpeg = project.outputIndex == oiMpeg && !video;
    m_standard->setVisible(!video);
    m_videoFile->setVisible(video);
    m_aspect->setTitle(video ? s.videoAspectGroup : s.aspectGroup);
    m_aspect43->setText(video ? s.videoAspect43 : s.aspect43);
    m_aspect169->setText(video ? s.videoAspect169 : s.aspect169);
    m_distortNote->setVisible(!video);
    // The position of `value` in a table, or `fallback` when it is not there: a rate of 30 gives
    // 1, while 24 gives 0 and so selects 25.
    const auto at = [](const auto& values, int value, int fallback) {
        const auto found = std::find(std::begin(values), std::end(values), value);
        return found == std::end(values) ? fallback : int(found - std::begin(values));
    };
    m_videoHeight->setCurrentIndex(at(kVideoHeights, project.videoHeight, 1));
    m_videoFps->setCurrentIndex(at(kVideoRates, project.videoFps, 0));
    (project.pal ? m_pal : m_ntsc)->setChecked(true);
    // Disabling the button is more than looks: save() and configureLayout() count 16:9 only when
    // it is enabled, so an MPEG file comes out as 4:3.
    m_aspect169->setEnabled(!mpeg);
    (project.wide && !mpeg ? m_aspect169 : m_aspect43)->setChecked(true);
    // Sound formats are numbered on from afStandard, which is entry 0. A stored number outside the
    // list lands on the nearest end.
    m_sound->setCurrentIndex(std::clamp(project.audioFormat - afStandard, 0, int(m_sound->count()) - 1));
    refreshLayoutSummary();
}

// True only when the step buttons already have places. After the layout dialog the answer is still
// false, even if it was accepted: the user sees the new summary and presses Next again.
bool TvSetPage::check() {
    // Saved first: the layout dialog offered below draws the standard and aspect chosen, and
    // they stay chosen when the user stays on the page.
    save();
    if (StepButtonsPlaced(host().settings().values()))
        return true;
    if (host().ask(QMessageBox::Question, Strings().layoutNotSet, QMessageBox::Yes | QMessageBox::No,
                   QMessageBox::Yes) == QMessageBox::Yes)
        configureLayout();
    return false;
}

void TvSetPage::save() {
    TWizardProject& project = host().project();
    TSettingsValues& v = host().settings().values();
    project.pal = m_pal->isChecked();
    project.wide = m_aspect169->isChecked() && m_aspect169->isEnabled();
    project.audioFormat = m_sound->currentIndex() + afStandard;
    v.tvFormat = project.pal ? 1 : 0;
    v.tvScaled = project.wide ? 1 : 0;
    // For any other output the stored height and rate stay untouched; writing a height here would
    // turn an MPEG file into a video file.
    if (videoFile()) {
        // A box without a selection reports -1, which the clamp turns into the first entry, 720
        // here and 25 for the rate.
        v.videoHeight = project.videoHeight = kVideoHeights[std::clamp(m_videoHeight->currentIndex(), 0, 1)];
        v.videoFps = project.videoFps = kVideoRates[std::clamp(m_videoFps->currentIndex(), 0, 2)];
    }
}

// Returns whether the dialog was accepted. The standard and aspect are written before it opens and
// stay written when it is cancelled.
bool TvSetPage::configureLayout() {
    TWizardProject& project = host().project();
    TSettingsValues& v = host().settings().values();
    // The dialog draws the frame of the standard and aspect chosen on the page.
    project.pal = m_pal->isChecked();
    project.wide = m_aspect169->isChecked() && m_aspect169->isEnabled();
    v.tvFormat = project.pal ? 1 : 0;
    v.tvScaled = project.wide ? 1 : 0;
    TConfigLayoutForm dialog(host().form(), v, project.wide, host().hooks(), ShippedFolder(),
                             host().helpPages(), FirstSlidePicture(host().engine(), 0));
    const bool ok = dialog.exec() == QDialog::Accepted;
    // Refreshed after Cancel too, because the dialog may have stored the places it showed when
    // there was no layout before.
    refreshLayoutSummary();
    return ok;
}

// Reads the settings alone, so it has to be called after each change to them. A background image
// takes precedence over the colour.
void TvSetPage::refreshLayoutSummary() {
    const StringTable& s = Strings();
    const TSettingsValues& v = host().settings().values();
    m_videoSize->setText(s.videoSizeFormat.arg(v.slidePercent));
    m_prevButton->setText(s.buttonPosFormat.arg(v.chapterButtonPreLeft).arg(v.chapterButtonPreTop));
    m_nextButton->setText(s.buttonPosFormat.arg(v.chapterButtonNextLeft).arg(v.chapterButtonNextTop));
    if (!v.borderBackground.isEmpty()) {
        m_background->setText(s.imageFormat.arg(v.borderBackground));
        // The label may still carry the tool tip of a colour shown earlier.
        m_background->setToolTip({});
    } else {
        // The colour itself, as the layout dialog shows it.
        const QColor c(colorName(v.borderBackgroundColor));
        // The swatch follows the font: a text height of 16 gives 48 x 16.
        const int h = m_background->fontMetrics().height();
        m_background->setPixmap(ColourSwatch(c, QSize(3 * h, h)));
        m_background->setToolTip(c.name());
    }
}

} // namespace halvoran::widgets
