/*
 * Lets the user choose how slides sit in the video frame: the slide's size, the template and
 * places of the two step buttons, and the background. The controls themselves hold most of the
 * state, and LayoutPreview reads them back from the form whenever it paints. Dragging in the
 * preview goes through moveButton into the spin boxes, and onSpin then applies the overlap rule
 * and repaints. The constructor fills the controls from the settings, and store writes them back
 * when the dialog is accepted. Button places are kept in frame pixels, while the preview's
 * rectangles are two thirds of that.
 */
#include "halvoran/widgets/ConfigLayoutFrm.h"

#include "halvoran/ProjectCommands.h"
#include "halvoran/composition/Composition.h"
#include "halvoran/widgets/CommonHelpers.h"
#include "halvoran/widgets/Dialogs.h"
#include "halvoran/widgets/RendorixDll.h"
#include "halvoran/widgets/ScreenWriter.h"
#include "halvoran/widgets/WizardLog.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace halvoran::widgets {

namespace comp = halvoran::composition;

namespace {

constexpr char kModule[] = "VIDEO";
constexpr QRgb kKey = 0xFFFF00FF; // the templates' transparent magenta
constexpr int kMargin = 10;       // nearest a button comes to the frame's edge
constexpr int kFrameWidth = comp::kPageWidth;
// The preview's outlines of the Full, Action and Safe areas, which the legend names.
const QColor kFullColour(Qt::magenta), kActionColour(Qt::red), kSafeColour(Qt::green);

QString caption() {
    return QStringLiteral("Video Layout Config");
}

// Starts from a fully transparent canvas and copies the picture onto it with the key colour, so
// the magenta surround of a template does not show in the list icons or over the slide. The source
// is converted first so that both images have the same pixel format.
QImage keyed(const QImage& picture) {
    QImage out(picture.size(), QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    comp::copyKeyed(out, picture.convertToFormat(QImage::Format_ARGB32), {0, 0}, kKey);
    return out;
}

} // namespace

// The frame at two thirds of its size: background, the demo slide, the three areas and the two
// step buttons, which the mouse drags.
class LayoutPreview : public QWidget {
public:
    // The form is still being constructed at this point, so nothing but the frame's height is
    // asked of it. Its controls are first read when painting, which waits for the event loop.
    explicit LayoutPreview(TConfigLayoutForm* form) : m_form(form) {
        setObjectName("layoutPreview");
        setFixedSize(kFrameWidth * 2 / 3, form->frameHeight() * 2 / 3);
        setCursor(Qt::ArrowCursor);
    }

    // Where a button is drawn, in preview pixels.
    QRect buttonRect(bool next) const {
        // The spin boxes hold frame pixels and whole-number division rounds down, so a button at
        // (100, 50) in the frame is drawn at (66, 33).
        const QPoint p = next ? m_form->nextButton() : m_form->previousButton();
        const int side = TConfigLayoutForm::kButtonSize * 2 / 3;
        return {p.x() * 2 / 3, p.y() * 2 / 3, side, side};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QRect all = rect();
        // A picture that failed to load is null, and the colour is then painted even though the
        // image choice is checked.
        if (m_form->m_useImage->isChecked() && !m_background.isNull())
            p.drawImage(all, m_background);
        else
            p.fillRect(all, ColourOf(m_form->m_colour));
        // Width and height are worked out in frame pixels first; the scaling to the preview
        // happens in the rectangle below.
        const int width = m_form->m_size->value() * kFrameWidth / 100;
        const int height = m_form->m_wide ? width * 9 / 16 : width * 3 / 4;
        // Centring and scaling are folded into one division: half the spare width times two thirds
        // is a third of it. A slide 90 pixels narrower than the frame has a 45 pixel margin, which
        // is 30 in the preview, or 90 / 3.
        const QRect slide((kFrameWidth - width) / 3, (m_form->frameHeight() - height) / 3, width * 2 / 3,
                          height * 2 / 3);
        if (m_form->m_demo.isNull())
            p.fillRect(slide, Qt::white);
        else
            p.drawImage(slide, m_form->m_demo);
        const std::pair<LayoutArea, QColor> guides[] = {{LayoutArea::Full, kFullColour},
                                                        {LayoutArea::Action, kActionColour},
                                                        {LayoutArea::Safe, kSafeColour}};
        for (const auto& [area, colour] : guides) {
            p.setPen(QPen(colour, 1));
            p.setBrush(Qt::NoBrush);
            // A one pixel pen draws the right and bottom edges one pixel beyond the rectangle's
            // size. Without taking that pixel off, the Full outline would lose those two edges
            // outside the widget.
            p.drawRect(m_form->areaRect(area).adjusted(0, 0, -1, -1));
        }
        // Set after the slide is drawn, so the smoothing applies to the scaled button pictures
        // alone.
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The buttons come last to stay above the slide and the outlines, and previous comes
        // before next so that the picture on top is the one a click picks up. A null picture means
        // that no template could be cut, and nothing is drawn for it.
        if (!m_form->m_previousPicture.isNull())
            p.drawImage(buttonRect(false), m_form->m_previousPicture);
        if (!m_form->m_nextPicture.isNull())
            p.drawImage(buttonRect(true), m_form->m_nextPicture);
    }

    void mousePressEvent(QMouseEvent* e) override {
        // The template list is disabled when there are no templates, and that also switches off
        // dragging.
        if (e->button() != Qt::LeftButton || !m_form->m_buttons->isEnabled())
            return;
        const QPoint at = e->position().toPoint();
        // The next button lies on top when both are under the mouse.
        for (bool next : {true, false})
            if (buttonRect(next).contains(at)) {
                m_dragging = next ? 2 : 1;
                // Remembers where inside the button it was taken hold of. The offset is subtracted
                // on each move, so the button does not jump its corner to the cursor.
                m_grab = at - buttonRect(next).topLeft();
                return;
            }
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!m_dragging)
            return;
        // Kept inside the preview, as the cursor is.
        const QPoint at = e->position().toPoint() - m_grab;
        // Converts back to frame pixels, so preview point (40, 20) becomes (60, 30). The limits
        // come from the spin boxes: a drag past the left edge gives a negative number, which
        // setValue raises to kMargin.
        m_form->moveButton(m_dragging == 2, QPoint(at.x() * 3 / 2, at.y() * 3 / 2));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // The release point is applied as a last move, so the button ends where the mouse was let
        // go even if no move event reported that position.
        if (m_dragging)
            mouseMoveEvent(e);
        m_dragging = 0;
    }

public:
    // Filled by the form, both when it opens and when another image is chosen. It stays loaded
    // while the colour is in use, so switching back to the image needs no second load.
    QImage m_background;

private:
    TConfigLayoutForm* m_form;
    // Zero means that no drag is going on, and move events are then ignored.
    int m_dragging = 0; // 1 previous, 2 next
    QPoint m_grab;
};

// Builds the controls first, connects them, and loads the stored choice last, so that the handlers
// bring the preview and the captions into line. An empty or unreadable firstSlide falls back to
// the stock picture from shippedFolder.
TConfigLayoutForm::TConfigLayoutForm(QWidget* parent, TSettingsValues& settings, bool wide,
                                     const FormHooks& hooks, const QString& shippedFolder,
                                     const QString& helpFolder, const QString& firstSlide)
    : QDialog(parent), m_settings(settings), m_wide(wide), m_hooks(hooks), m_helpFolder(helpFolder) {
    setObjectName("configLayout");
    setWindowTitle(QStringLiteral("Video Layout"));
    Log(kLogInfo, kModule, QStringLiteral("BEGIN VideoLayout"));

    const QString demo = QDir(shippedFolder).filePath(QStringLiteral("frameFront.bmp"));
    const bool ownSlide = !firstSlide.isEmpty() && m_demo.load(firstSlide);
    // The stock picture is tried when the user's own slide was not loaded. If that fails too, the
    // warning is put off to the event loop, because a message box here would run before the dialog
    // is finished; the slide is then painted as a white area.
    if (!ownSlide && !m_demo.load(demo))
        QTimer::singleShot(0, this, [this] {
            m_hooks.ask(QMessageBox::Warning, caption(),
                        QStringLiteral(
                            "The video layout's preview picture is missing. Please reinstall Halvoran 2.0."),
                        QMessageBox::Ok, QMessageBox::Ok);
        });
    m_templates = comp::Templates::scan(shippedFolder).chapterButton;

    m_preview = new LayoutPreview(this);
    auto* previewBox =
        new QGroupBox(ownSlide ? QStringLiteral("Preview of Your First Slide (2/3 of the actual size)")
                               : QStringLiteral("Preview (2/3 of the actual size)"));
    previewBox->setObjectName(ownSlide ? "previewOwnSlide" : "previewStockSlide");
    auto* previewLayout = new QVBoxLayout(previewBox);
    previewLayout->addWidget(m_preview);
    // What the three frames stand for, in their colours.
    auto* legend = new QGridLayout;
    const struct {
        const char* name;
        QColor colour;
        const char* text;
    } frames[] = {{"legendFull", kFullColour, "Full: the whole video picture"},
                  {"legendAction", kActionColour, "Action: what most TV sets show"},
                  {"legendSafe", kSafeColour, "Safe: what every TV set shows; keep text inside"}};
    for (int i = 0; i < 3; ++i) {
        auto* swatch = new QLabel;
        swatch->setPixmap(ColourSwatch(frames[i].colour, QSize(16, 12)));
        auto* text = new QLabel(QString::fromLatin1(frames[i].text));
        text->setObjectName(frames[i].name);
        legend->addWidget(swatch, i, 0);
        legend->addWidget(text, i, 1);
    }
    legend->setColumnStretch(1, 1);
    previewLayout->addLayout(legend);

    // Video size
    auto* sizeBox = new QGroupBox(QStringLiteral("Video Size"));
    auto* sizeGrid = new QGridLayout(sizeBox);
    m_size = new QSlider(Qt::Horizontal);
    m_size->setObjectName("slidePercent");
    // The lower end is the Safe size and the upper end is Full, the same 80 to 100 that the stored
    // percentage is clamped to below.
    m_size->setRange(80, 100);
    m_size->setSingleStep(5);
    m_size->setPageStep(5);
    m_size->setTickInterval(5);
    m_size->setTickPosition(QSlider::TicksBelow);
    sizeGrid->addWidget(m_size, 0, 0, 1, 3);
    const struct {
        const char* name;
        const char* text;
        const char* hint;
        int percent;
    } marks[] = {{"sizeSafe", "Safe", "80% of Full", 80},
                 {"sizeAction", "Action", "90% of Full", 90},
                 {"sizeFull", "Full", nullptr, 100}};
    for (int i = 0; i < 3; ++i) {
        auto* b = new QPushButton(QString::fromLatin1(marks[i].text));
        b->setObjectName(marks[i].name);
        b->setFlat(true);
        if (marks[i].hint)
            b->setToolTip(QString::fromLatin1(marks[i].hint));
        // Copied out of the local table because the lambda runs long after the table is gone.
        const int percent = marks[i].percent;
        connect(b, &QPushButton::clicked, this, [this, percent] { m_size->setValue(percent); });
        sizeGrid->addWidget(b, 1, i, i == 0 ? Qt::AlignLeft : i == 1 ? Qt::AlignHCenter : Qt::AlignRight);
    }
    auto* sizeText = new QLabel;
    sizeText->setObjectName("slidePercentText");
    sizeGrid->addWidget(sizeText, 2, 0, 1, 3);
    connect(m_size, &QSlider::valueChanged, this, [this, sizeText](int v) {
        // The track bar stops at its steps whatever the mouse gives it.
        const int snapped = (v + 2) / 5 * 5;
        if (snapped != v) {
            // This calls the handler again with the snapped value, and that inner call updates the
            // text and the preview. The outer call must return here, or it would write the
            // unsnapped number over them.
            m_size->setValue(snapped);
            return;
        }
        sizeText->setText(
            QStringLiteral("Slide: %1% of the frame width (%2 pixels)").arg(v).arg(v * kFrameWidth / 100));
        m_preview->update();
    });
    auto* whatSize = new QPushButton(QStringLiteral("[What's Video Size?]"));
    whatSize->setObjectName("helpVideoSize");
    whatSize->setFlat(true);
    connect(whatSize, &QPushButton::clicked, this, [this] { help(); });
    sizeGrid->addWidget(whatSize, 3, 0, 1, 3, Qt::AlignLeft);

    // Step buttons
    auto* buttonBox = new QGroupBox(QStringLiteral("Buttons on Video"));
    auto* buttonGrid = new QGridLayout(buttonBox);
    m_buttons = new QComboBox;
    m_buttons->setObjectName("buttonTemplate");
    m_buttons->setIconSize(QSize(60, 24));
    for (const QString& file : m_templates) {
        // Entries are added in the order of m_templates, so a list index is also an index into it.
        // An unreadable file still gets its entry, which keeps the two in step.
        QImage picture(file);
        m_buttons->addItem(QIcon(QPixmap::fromImage(keyed(picture))), QFileInfo(file).completeBaseName());
    }
    buttonGrid->addWidget(new QLabel(QStringLiteral("Button Template:")), 0, 0);
    buttonGrid->addWidget(m_buttons, 0, 1, 1, 3);
    // The four position boxes share their lower limit and differ in the upper one, which leaves 34
    // pixels to the right or bottom edge of the frame, the same distance applyArea uses.
    auto spin = [this](const char* name, int maximum) {
        auto* s = new QSpinBox;
        s->setObjectName(name);
        s->setRange(kMargin, maximum);
        // Set with the arrows or the mouse; a typed value could not follow the overlap rule.
        if (auto* edit = s->findChild<QLineEdit*>())
            edit->setReadOnly(true);
        s->setKeyboardTracking(false);
        return s;
    };
    m_prevLeft = spin("previousLeft", kFrameWidth - 34);
    m_prevTop = spin("previousTop", frameHeight() - 34);
    m_nextLeft = spin("nextLeft", kFrameWidth - 34);
    m_nextTop = spin("nextTop", frameHeight() - 34);
    buttonGrid->addWidget(new QLabel(QStringLiteral("Previous Button:")), 1, 0);
    buttonGrid->addWidget(new QLabel(QStringLiteral("Left")), 1, 1, Qt::AlignRight);
    buttonGrid->addWidget(m_prevLeft, 1, 2);
    buttonGrid->addWidget(new QLabel(QStringLiteral("Top")), 1, 3, Qt::AlignRight);
    buttonGrid->addWidget(m_prevTop, 1, 4);
    buttonGrid->addWidget(new QLabel(QStringLiteral("Next Button:")), 2, 0);
    buttonGrid->addWidget(new QLabel(QStringLiteral("Left")), 2, 1, Qt::AlignRight);
    buttonGrid->addWidget(m_nextLeft, 2, 2);
    buttonGrid->addWidget(new QLabel(QStringLiteral("Top")), 2, 3, Qt::AlignRight);
    buttonGrid->addWidget(m_nextTop, 2, 4);
    auto* applyRow = new QHBoxLayout;
    const struct {
        const char* name;
        const char* text;
        LayoutArea area;
    } applies[] = {{"applyFull", "Apply to \"&Full\"", LayoutArea::Full},
                   {"applyAction", "Apply to \"&Action\"", LayoutArea::Action},
                   {"applySafe", "Apply to \"&Safe\"", LayoutArea::Safe}};
    // Gathers the controls that make no sense without a template, so that they can be disabled
    // together further down.
    QList<QWidget*> buttonControls{m_buttons, m_prevLeft, m_prevTop, m_nextLeft, m_nextTop};
    for (const auto& a : applies) {
        auto* b = new QPushButton(QString::fromLatin1(a.text));
        b->setObjectName(a.name);
        const LayoutArea area = a.area;
        connect(b, &QPushButton::clicked, this, [this, area] { applyArea(area); });
        applyRow->addWidget(b);
        buttonControls << b;
    }
    buttonGrid->addLayout(applyRow, 3, 0, 1, 5);
    auto* whatButton = new QPushButton(QStringLiteral("[What's Button On Video?]"));
    whatButton->setObjectName("helpButtons");
    whatButton->setFlat(true);
    connect(whatButton, &QPushButton::clicked, this, [this] { help(); });
    buttonGrid->addWidget(whatButton, 4, 0, 1, 5, Qt::AlignLeft);
    // Hands over the box itself, because onSpin has to know which button was moved to decide which
    // one gives way.
    for (QSpinBox* s : {m_prevLeft, m_prevTop, m_nextLeft, m_nextTop})
        connect(s, &QSpinBox::valueChanged, this, [this, s] { onSpin(s); });
    // Cuts the chosen template into its two button pictures. Index -1 and a template that cannot
    // be cut both leave null pictures, which the preview skips.
    connect(m_buttons, &QComboBox::currentIndexChanged, this, [this](int i) {
        const auto cut = i >= 0 ? comp::cutChapterButtons(QImage(m_templates.value(i))) : std::nullopt;
        m_previousPicture = cut ? keyed(cut->previous) : QImage();
        m_nextPicture = cut ? keyed(cut->next) : QImage();
        m_preview->update();
    });

    // Background
    auto* backBox = new QGroupBox(QStringLiteral("Background"));
    auto* backGrid = new QGridLayout(backBox);
    m_useColour = new QRadioButton(QStringLiteral("Background &Color:"));
    m_useColour->setObjectName("useColour");
    m_colourButton = new QPushButton;
    m_colourButton->setObjectName("colourButton");
    m_colourButton->setFixedWidth(60);
    m_useImage = new QRadioButton(QStringLiteral("Background &Image:"));
    m_useImage->setObjectName("useImage");
    m_imageName = new QLineEdit;
    m_imageName->setObjectName("imageName");
    m_imageName->setReadOnly(true);
    m_imageName->setMinimumWidth(180);
    m_imageBrowse = new QPushButton(QStringLiteral("..."));
    m_imageBrowse->setObjectName("imageBrowse");
    m_imageBrowse->setFixedWidth(60);
    backGrid->addWidget(m_useColour, 0, 0);
    backGrid->addWidget(m_colourButton, 0, 1, Qt::AlignLeft);
    backGrid->addWidget(m_useImage, 1, 0);
    backGrid->addWidget(m_imageName, 2, 0, 1, 2);
    backGrid->addWidget(m_imageBrowse, 1, 1, Qt::AlignLeft);
    backGrid->setColumnStretch(1, 1);
    connect(m_colourButton, &QPushButton::clicked, this, [this] { chooseColour(); });
    connect(m_imageBrowse, &QPushButton::clicked, this, [this] { chooseImage(); });
    // Switching between the two choices toggles this radio button in either direction, so one
    // handler serves both: whatever is enabled for the colour is disabled for the image.
    connect(m_useColour, &QRadioButton::toggled, this, [this](bool on) {
        m_colourButton->setEnabled(on);
        m_imageName->setEnabled(!on);
        m_imageBrowse->setEnabled(!on);
        m_preview->update();
    });
    // Uses clicked and not toggled, so that checking the button from code, as chooseImage and the
    // loading below do, does not open the file picker.
    connect(m_useImage, &QRadioButton::clicked, this, [this] {
        if (m_image.isEmpty())
            chooseImage();
    });

    const auto [ok, cancel] = MakeOkCancel(this);
    auto* helpButton = new QPushButton(QStringLiteral("&Help"));
    helpButton->setObjectName("help");
    connect(helpButton, &QPushButton::clicked, this, [this] { help(); });
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(helpButton);
    bottom->addStretch(1);
    bottom->addWidget(ok);
    bottom->addWidget(cancel);

    auto* right = new QVBoxLayout;
    right->addWidget(sizeBox);
    right->addWidget(backBox);
    right->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(previewBox, 0, Qt::AlignTop);
    top->addLayout(right, 1);
    auto* body = new QVBoxLayout;
    body->addLayout(top);
    body->addWidget(buttonBox);
    SetScrollingBody(this, body, bottom);

    // The stored choice.
    if (m_templates.isEmpty()) {
        for (QWidget* w : buttonControls)
            w->setEnabled(false);
        QTimer::singleShot(0, this, [this] {
            m_hooks.ask(QMessageBox::Critical, caption(),
                        QStringLiteral("The button templates are missing. Please reinstall Halvoran 2.0."),
                        QMessageBox::Ok, QMessageBox::Ok);
        });
    } else {
        // Adding the first item had already made index 0 current, before the handler was
        // connected. Clearing the index first makes the next call a real change; otherwise a
        // stored index of 0 would send no signal and the button pictures would never be cut.
        m_buttons->setCurrentIndex(-1);
        m_buttons->setCurrentIndex(m_settings.buttonIndex >= 0 && m_settings.buttonIndex < m_templates.size()
                                       ? m_settings.buttonIndex
                                       : 0);
    }
    // A zero in one of the four places means that no layout has been stored yet. The boxes start
    // at kMargin, so this dialog itself never stores a zero.
    if (m_settings.chapterButtonPreLeft && m_settings.chapterButtonPreTop &&
        m_settings.chapterButtonNextLeft && m_settings.chapterButtonNextTop) {
        // Holds onSpin back while the boxes are filled one by one. A half-loaded position could
        // look like an overlap and push the other button away from its stored place.
        m_adjusting = true;
        m_prevLeft->setValue(m_settings.chapterButtonPreLeft);
        m_prevTop->setValue(m_settings.chapterButtonPreTop);
        m_nextLeft->setValue(m_settings.chapterButtonNextLeft);
        m_nextTop->setValue(m_settings.chapterButtonNextTop);
        m_adjusting = false;
    } else {
        applyArea(LayoutArea::Action);
    }
    // A stored value between the steps goes through the snapping handler, so 83 ends up as 85.
    m_size->setValue(std::clamp(m_settings.slidePercent, 80, 100));
    // The slider sends nothing when the value does not change, for instance when 80 is stored and
    // it already stands at its minimum. Sending the signal by hand makes sure that the size text
    // is filled in.
    emit m_size->valueChanged(m_size->value());
    m_colour = storedMenuColor(m_settings.borderBackgroundColor);
    ShowColour(m_colourButton, ColourOf(m_colour));
    // An image that has since been deleted or moved counts as none, and the dialog opens on the
    // colour.
    if (!m_settings.borderBackground.isEmpty() && QFileInfo(m_settings.borderBackground).isFile()) {
        m_image = m_settings.borderBackground;
        m_imageName->setText(m_image);
        m_preview->m_background = QImage(m_image);
        m_useImage->setChecked(true);
    } else {
        m_useColour->setChecked(true);
    }
    QTimer::singleShot(0, this, [this] { WriteScreen(this, "video-layout"); });
}

// Gives the path of the first slide's picture in the deck at index, or an empty string. The engine
// may be null, and so may the lists and items on the way, so each is tested before it is followed.
// The result can go straight to the constructor as firstSlide, where empty selects the stock
// picture.
QString FirstSlidePicture(const TRendorix* engine, int index) {
    const tagParameter* para = engine ? engine->EngineParams : nullptr;
    const TPowerPointList* decks = para ? para->lpPowerPointList : nullptr;
    if (!decks || index < 0 || index >= decks->nCount || !decks->ppItems[index])
        return {};
    const TSlideList* slides = decks->ppItems[index]->lpSlideList;
    if (!slides || slides->nCount <= 0 || !slides->ppItems[0])
        return {};
    // The recorded path alone is not enough; the picture must still exist on disk.
    const QString file = QString::fromUtf16(slides->ppItems[0]->BmpFile);
    return QFileInfo(file).isFile() ? file : QString();
}

// Gives the area in preview pixels, not frame pixels; applyArea converts it back.
QRect TConfigLayoutForm::areaRect(LayoutArea area) const {
    const QRect full(0, 0, kFrameWidth * 2 / 3, frameHeight() * 2 / 3);
    const int steps = area == LayoutArea::Full ? 0 : area == LayoutArea::Action ? 1 : 2;
    // A thirtieth of the frame is a twentieth of the two-thirds preview. One step takes 5% off
    // each side and leaves 90% for Action; two steps leave 80% for Safe, in line with the size
    // marks.
    const int dx = steps * kFrameWidth / 30, dy = steps * frameHeight() / 30;
    return full.adjusted(dx, dy, -dx, -dy);
}

QPoint TConfigLayoutForm::previousButton() const {
    return {m_prevLeft->value(), m_prevTop->value()};
}
QPoint TConfigLayoutForm::nextButton() const {
    return {m_nextLeft->value(), m_nextTop->value()};
}

// Puts previous in the area's lower left corner and next in its lower right one, at the same
// height.
void TConfigLayoutForm::applyArea(LayoutArea area) {
    // The area's corners in frame pixels; right and bottom one past the area, as a frame's are.
    const QRect r = areaRect(area);
    // Here t is the area's bottom edge. QRect::bottom is the last row inside, hence the added one:
    // with a last preview row of 303 the edge is 304 * 3 / 2 = 456, and both tops become 422.
    const int l = r.left() * 3 / 2, t = (r.bottom() + 1) * 3 / 2, right = (r.right() + 1) * 3 / 2;
    m_adjusting = true;
    m_prevLeft->setValue(l + kMargin);
    m_prevTop->setValue(t - 34);
    m_nextLeft->setValue(right - 34);
    m_nextTop->setValue(t - 34);
    m_adjusting = false;
    m_preview->update();
}

// Takes a position in frame pixels, which may lie outside the frame; the boxes bring it into their
// range.
void TConfigLayoutForm::moveButton(bool next, QPoint framePos) {
    QSpinBox* left = next ? m_nextLeft : m_prevLeft;
    QSpinBox* top = next ? m_nextTop : m_prevTop;
    // Both fields first, then the overlap rule once for the button that moved.
    m_adjusting = true;
    left->setValue(framePos.x());
    top->setValue(framePos.y());
    m_adjusting = false;
    // The left box stands for the whole button here, since onSpin asks just which button the
    // changed box belongs to.
    onSpin(left);
}

// Keeps the two buttons apart after a change by the user. As a rule the moved button stays where
// it was put and the other one is placed beside it at the same height.
void TConfigLayoutForm::onSpin(QSpinBox* changed) {
    if (m_adjusting)
        return;
    const QPoint prev = previousButton(), next = nextButton();
    // The buttons are too close when both distances are within kButtonSpacing. Far enough apart in
    // one direction is enough to leave them alone.
    if (std::abs(prev.x() - next.x()) <= kButtonSpacing && std::abs(prev.y() - next.y()) <= kButtonSpacing) {
        // The corrections below change the other button's boxes. Unguarded, they would come back
        // into this method with the wrong button taken as the moved one.
        m_adjusting = true;
        const bool nextMoved = changed == m_nextLeft || changed == m_nextTop;
        // A moved next button pushes previous to its left if there is room. Near the left edge
        // there is none, so next itself goes to the right of previous, just as it does when
        // previous was moved.
        if (nextMoved && next.x() - kButtonSpacing >= 4) {
            m_prevLeft->setValue(next.x() - kButtonSpacing);
            m_prevTop->setValue(next.y());
        } else {
            m_nextLeft->setValue(prev.x() + kButtonSpacing);
            m_nextTop->setValue(prev.y());
        }
        m_adjusting = false;
    }
    m_preview->update();
}

void TConfigLayoutForm::chooseImage() {
    const QString file = m_hooks.pickOpenFile(
        QStringLiteral("Select Background Image"), QFileInfo(m_image).absolutePath(),
        QStringLiteral(
            "All Support Files(*.jpg *.jpeg *.jpe *.bmp);;JPG File(*.jpg *.jpeg *.jpe);;BMP File(*.bmp)"));
    QImage picture;
    // Loads into a local picture first, so that a cancelled or unreadable choice leaves the
    // current image as it was.
    if (!file.isEmpty() && picture.load(file)) {
        m_image = file;
        m_imageName->setText(file);
        m_preview->m_background = picture;
        m_useImage->setChecked(true);
    } else if (m_image.isEmpty()) {
        // The image button may have been checked with no image behind it; going back to the colour
        // keeps the choice and the preview in agreement.
        m_useColour->setChecked(true);
    }
    m_preview->update();
}

void TConfigLayoutForm::chooseColour() {
    const QColor picked = m_hooks.pickColor(ColourOf(m_colour), QStringLiteral("Background Color"));
    // An invalid colour means that the picker was cancelled.
    if (!picked.isValid())
        return;
    m_colour = storedMenuColor(ColorRefOf(picked));
    ShowColour(m_colourButton, picked);
    m_preview->update();
}

int TConfigLayoutForm::selectedTemplate() const {
    return m_buttons->currentIndex();
}

// Copies the controls into the settings, which stay untouched until then. Both accept and the
// first-time case of reject come through here.
void TConfigLayoutForm::store() {
    m_settings.buttonIndex = selectedTemplate();
    m_settings.chapterButtonPreLeft = m_prevLeft->value();
    m_settings.chapterButtonPreTop = m_prevTop->value();
    m_settings.chapterButtonNextLeft = m_nextLeft->value();
    m_settings.chapterButtonNextTop = m_nextTop->value();
    Log(kLogInfo, kModule,
        QStringLiteral("Buttons: PreviousButton:[%1,%2],NextButton:[%3,%4]")
            .arg(m_prevLeft->value())
            .arg(m_prevTop->value())
            .arg(m_nextLeft->value())
            .arg(m_nextTop->value()));
    m_settings.slidePercent = m_size->value();
    Log(kLogInfo, kModule, QStringLiteral("Video Layout Slide Percent: %1").arg(m_size->value()));
    // An image choice without a file counts as the colour. The empty path written in that case is
    // what makes the dialog open on the colour next time. With an image, the stored colour is left
    // as it was.
    if (m_useImage->isChecked() && !m_image.isEmpty()) {
        m_settings.borderBackground = m_image;
    } else {
        m_settings.borderBackground.clear();
        m_settings.borderBackgroundColor = storedMenuColor(m_colour);
    }
}

void TConfigLayoutForm::accept() {
    // Without templates the list has no current entry and the index is -1. Nothing is stored then,
    // and the dialog stays open.
    if (selectedTemplate() < 0) {
        Log(kLogInfo, kModule, QStringLiteral("Exit SaveVideoLayout in Button Template Index = 0"));
        return;
    }
    store();
    QDialog::accept();
}

void TConfigLayoutForm::reject() {
    // A layout the settings never had would leave the step buttons nowhere: the dialog's places
    // count as chosen.
    if (!(m_settings.chapterButtonPreLeft && m_settings.chapterButtonPreTop &&
          m_settings.chapterButtonNextLeft && m_settings.chapterButtonNextTop) &&
        selectedTemplate() >= 0) {
        // Closes as accepted, so the caller sees the same result as after OK. With a complete
        // stored layout, or without templates, cancelling stores nothing.
        store();
        QDialog::accept();
        return;
    }
    QDialog::reject();
}

void TConfigLayoutForm::help() {
    m_hooks.openUrl(QUrl::fromLocalFile(QDir(m_helpFolder).filePath(QStringLiteral("set-1.html"))));
}

void TConfigLayoutForm::keyPressEvent(QKeyEvent* event) {
    // F1 is taken before the base class sees it; other keys go on, so Escape and Enter keep their
    // usual meaning in a dialog.
    if (event->key() == Qt::Key_F1) {
        help();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace halvoran::widgets
