/*
 * Builds the wizard's message boxes and small dialogs and fits scrolling dialogs to their screen.
 * The progress and busy dialogs show themselves as soon as they are constructed and do not block,
 * so the caller keeps working and drives them; the rename dialog waits for its caller to open it
 * and then ask for the result. SetScrollingBody gives a dialog a scrolling body above fixed
 * buttons and attaches a ScreenFit, which sizes the dialog when its show event arrives. Text with
 * "\r\n" line ends is turned into "\n" on its way into a label or box.
 */
#include "halvoran/widgets/Dialogs.h"

#include "halvoran/widgets/ScreenWriter.h"
#include "halvoran/widgets/StringTable.h"
#include "halvoran/widgets/WizardLog.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace halvoran::widgets {

// Blocks in the box's own event loop until it is answered. Timers and other events of the program
// go on meanwhile, so the caller must check again any state that may have changed.
QMessageBox::StandardButton ShowMessage(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                        const QString& text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) {
    QMessageBox box(icon, caption, QString(text).replace("\r\n", "\n"), buttons, parent);
    box.setDefaultButton(defaultButton);
    // The stop question's answers say what they do.
    if (caption == Strings().confirmExitEncodingCaption && box.button(QMessageBox::Yes) &&
        box.button(QMessageBox::No)) {
        // Just the labels change: exec() still returns Yes or No, so callers compare as before.
        box.button(QMessageBox::Yes)->setText(Strings().stop);
        box.button(QMessageBox::No)->setText(Strings().continueRun);
    }
    box.setObjectName("message");
    // The zero timer fires once exec() is running its loop, when the box is on screen. With the
    // box as its context it cannot fire after the box is gone, which keeps the captured reference
    // valid.
    QTimer::singleShot(0, &box, [&box] { WriteScreen(&box, "message"); });
    return QMessageBox::StandardButton(box.exec());
}

// The buttons have no parent yet. The caller has to put them into the dialog's layout, which then
// makes the dialog their owner.
OkCancel MakeOkCancel(QDialog* dialog) {
    auto* ok = new QPushButton(QStringLiteral("OK"));
    ok->setObjectName("ok");
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName("cancel");
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return {ok, cancel};
}

namespace {

// A window manager's title bar and borders, which the window's own size leaves out.
constexpr int kFrameSides = 8, kTitleBar = 32;

// Sizes and places its dialog on the screen it opens on, each time it is shown.
class ScreenFit : public QObject {
public:
    // As a child of the dialog it is deleted with it. The area and the button layout are borrowed
    // and have to last as long as the dialog.
    ScreenFit(QDialog* dialog, QScrollArea* area, QLayout* buttons)
        : QObject(dialog), m_dialog(dialog), m_area(area), m_buttons(buttons) {
        dialog->installEventFilter(this);
    }

protected:
    // Returns false in both cases, so the dialog still gets its show event after the fit.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_dialog && event->type() == QEvent::Show)
            fit();
        return false;
    }

private:
    void fit() {
        const QScreen* screen = m_dialog->screen();
        if (!screen)
            return;
        const QSize room = RoomOnScreen(screen);
        // The body's own size and the buttons below it, with room for a scroll bar where one is
        // needed.
        // Measured as drawn: styled and laid out.
        QWidget* content = m_area->widget();
        content->ensurePolished();
        content->layout()->activate();
        const QSize body = content->sizeHint();
        const QSize buttons = m_buttons->sizeHint();
        const QMargins margins = m_dialog->layout()->contentsMargins();
        const int bar = m_dialog->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        // A layout's spacing() is negative when the style decides the gap, so the style's own
        // measure stands in for it.
        const int spacing = m_dialog->layout()->spacing() >= 0
                                ? m_dialog->layout()->spacing()
                                : m_dialog->style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing);
        // With a body of 400 x 300, buttons of 180 x 30, margins of 10 and a spacing of 6 this is
        // 420 x 356. A scroll bar of 14 then makes it 434 x 370.
        QSize natural(std::max(body.width(), buttons.width()) + margins.left() + margins.right(),
                      body.height() + spacing + buttons.height() + margins.top() + margins.bottom());
        // A scroll bar takes room from the body: a bar's width more each way keeps the other away.
        natural += QSize(bar, bar);
        // The limit also holds later, when the user drags the dialog larger.
        m_dialog->setMaximumSize(room);
        m_dialog->resize(natural.boundedTo(room));
        // Centred on its window where it came from one, then inside the room, frame and all.
        const QRect inside =
            screen->availableGeometry().adjusted(kFrameSides, kTitleBar, -kFrameSides, -kFrameSides);
        QRect place(m_dialog->pos(), m_dialog->size());
        if (QWidget* parent = m_dialog->parentWidget())
            place.moveCenter(parent->window()->geometry().center());
        // right() is the last column inside, hence the + 1. If inside runs from 8 to 1911, a
        // dialog 600 wide may start at 1312 at most, so 1500 becomes 1312. The max comes last: if
        // the dialog did not fit, its left edge would be the one kept in view.
        place.moveLeft(std::max(inside.left(), std::min(place.left(), inside.right() + 1 - place.width())));
        place.moveTop(std::max(inside.top(), std::min(place.top(), inside.bottom() + 1 - place.height())));
        m_dialog->move(place.topLeft());
    }

    QDialog* m_dialog;
    QScrollArea* m_area;
    QLayout* m_buttons;
};

} // namespace

// The largest size a dialog may have without its frame: 1920 x 1080 free gives 1904 x 1040. The
// screen must not be null.
QSize RoomOnScreen(const QScreen* screen) {
    return screen->availableGeometry().size() - QSize(2 * kFrameSides, kTitleBar + kFrameSides);
}

// The dialog must not have a layout yet, as this one becomes its layout. The dialog takes over
// both layouts passed in. The buttons stay outside the scroll area, so they remain in reach
// however long the body is.
void SetScrollingBody(QDialog* dialog, QLayout* body, QLayout* buttons) {
    auto* content = new QWidget;
    content->setObjectName("dialogBody");
    content->setLayout(body);
    // The dialog's own layout already has margins; a second set would indent the body against the
    // buttons.
    body->setContentsMargins(0, 0, 0, 0);
    auto* area = new QScrollArea;
    area->setObjectName("dialogScroll");
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(content);
    auto* whole = new QVBoxLayout(dialog);
    whole->addWidget(area, 1);
    whole->addLayout(buttons);
    new ScreenFit(dialog, area, buttons);
}

// An empty whyNot means the choice can be made. Otherwise the reason appears below the text and as
// the tool tip, and an earlier reason goes when this is called again with an empty one.
void SetChoiceAvailable(QAbstractButton* choice, const QString& text, const QString& whyNot) {
    choice->setEnabled(whyNot.isEmpty());
    choice->setText(whyNot.isEmpty() ? text : text + "\n" + whyNot);
    choice->setToolTip(whyNot);
}

ImportMediaDialog::ImportMediaDialog(QWidget* mainWindow, Mode mode, const QString& file)
    : QDialog(mainWindow,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
    const StringTable& s = Strings();
    setObjectName("importMedia");
    setWindowTitle(mode == File ? s.importing : s.linking);
    Log(kLogInfo, "IMPORTMEDIA",
        mode == File ? "Import File Name:" + file : QStringLiteral("Link File Name"));
    m_text = new QLabel(mode == File ? s.importingFormat.arg(QFileInfo(file).fileName()).replace("\r\n", "\n")
                                     : QString(s.linkingText).replace("\r\n", "\n"));
    m_text->setWordWrap(true);
    m_bar = new QProgressBar;
    m_bar->setRange(0, 100);
    m_cancel = new QPushButton(s.cancel);
    auto* cancel = m_cancel;
    // Cancel does not close the dialog. It sets a flag that the next progress() call hands to the
    // worker, whose owner then destroys the dialog.
    connect(cancel, &QPushButton::clicked, this, [this] { m_cancelled = true; });
    auto* box = new QVBoxLayout(this);
    box->addWidget(m_text);
    box->addWidget(m_bar);
    box->addWidget(cancel, 0, Qt::AlignRight);
    setMinimumWidth(360);
    // Modal rather than the main window disabled: a disabled parent would disable this dialog's
    // Cancel with it.
    setWindowModality(Qt::ApplicationModal);
    show();
    WriteScreen(this, "import-media");
}

ImportMediaDialog::~ImportMediaDialog() = default;

// Returns false once Cancel was pressed, and from then on, as nothing clears the flag. The caller
// has to call this often, and must expect other slots to run inside the call.
bool ImportMediaDialog::progress(int percent) {
    m_bar->setValue(percent);
    // The conversion runs on this thread: the window repaints and Cancel is heard only here.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return !m_cancelled;
}

// The field offers the name without its last suffix, "clip.final" for "clip.final.mpeg"; result()
// puts the suffix back.
RenameMpegDialog::RenameMpegDialog(QWidget* parent, const QString& currentName)
    : QDialog(parent), m_current(currentName) {
    const StringTable& s = Strings();
    setObjectName("renameMpeg");
    setWindowTitle(s.renameTitle);
    auto* current = new QLineEdit(currentName);
    current->setReadOnly(true);
    m_edit = new QLineEdit(QFileInfo(currentName).completeBaseName());
    // The characters no file name may hold on any system the disc may end up on.
    m_edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[^\"*/:<>?\\\\|]*"), m_edit));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The validator lets an empty text through, so OK is what guards against a blank name. Spaces
    // alone count as blank.
    connect(m_edit, &QLineEdit::textChanged, this,
            [this](const QString& t) { m_ok->setEnabled(!t.trimmed().isEmpty()); });
    auto* form = new QFormLayout(this);
    form->addRow(s.currentFileName, current);
    form->addRow(s.newFileName, m_edit);
    form->addRow(buttons);
    m_edit->setFocus();
    m_edit->selectAll();
    setMinimumWidth(380);
    // The dialog is not visible yet here; the picture waits until the caller's event loop runs.
    QTimer::singleShot(0, this, [this] { WriteScreen(this, "rename-mpeg"); });
}

BusyDialog::BusyDialog(QWidget* mainWindow, const QString& caption, const QString& text, const char* name,
                       int step, int maximum)
    : QDialog(mainWindow,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
    setObjectName(name);
    setWindowTitle(caption);
    m_text = new QLabel(QString(text).replace("\r\n", "\n"));
    m_text->setObjectName("busyText");
    m_text->setWordWrap(true);
    m_bar = new QProgressBar;
    m_bar->setRange(0, maximum);
    m_bar->setTextVisible(false);
    auto* box = new QVBoxLayout(this);
    box->addWidget(m_text);
    box->addWidget(m_bar);
    setMinimumWidth(360);
    setWindowModality(Qt::ApplicationModal);
    m_timer = new QTimer(this);
    m_timer->setInterval(200);
    // With a step of 10 and a maximum of 100, 60 goes to 70, while 95 starts again at 0 because
    // 105 is too much. The bar shows activity, not a share of work done, and moves while this
    // thread handles events.
    connect(m_timer, &QTimer::timeout, this, [this, step, maximum] {
        m_bar->setValue(m_bar->value() + step > maximum ? 0 : m_bar->value() + step);
    });
    m_timer->start();
    show();
    WriteScreen(this, name);
}

void BusyDialog::setText(const QString& text) {
    m_text->setText(QString(text).replace("\r\n", "\n"));
}

// Refuses close() called from code as well, so the owner ends the dialog by hiding or deleting it.
void BusyDialog::closeEvent(QCloseEvent* event) {
    event->ignore();
}

// QDialog answers Escape with reject(), which would hide the dialog while the work goes on.
void BusyDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape)
        QDialog::keyPressEvent(event);
}

// Hides QDialog::result(), which gives the dialog code. With "holiday.mpeg" as the current name,
// accepting " trip " gives "trip.mpeg"; a cancelled dialog gives back "holiday.mpeg" unchanged.
QString RenameMpegDialog::result() const {
    if (this->QDialog::result() != QDialog::Accepted || m_edit->text().trimmed().isEmpty())
        return m_current;
    // The file keeps its kind: ".mpeg", or ".mp4" for a video file.
    return m_edit->text().trimmed() + "." + QFileInfo(m_current).suffix();
}

} // namespace halvoran::widgets
