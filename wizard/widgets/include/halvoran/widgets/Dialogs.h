// The small dialogs of the wizard: message boxes captioned as the product, the progress of a
// music conversion, and the new name of an output MPEG file.
#pragma once

#include <QDialog>
#include <QMessageBox>

class QAbstractButton;
class QLabel;
class QLayout;
class QLineEdit;
class QProgressBar;
class QScreen;
class QPushButton;

namespace halvoran::widgets {

// A modal message box; its picture is kept with the screens. Returns the button pressed.
QMessageBox::StandardButton ShowMessage(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                        const QString& text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton);

// The OK (default) and Cancel buttons of a dialog, named "ok" and "cancel", wired to accept and
// reject.
struct OkCancel {
    QPushButton* ok;
    QPushButton* cancel;
};
OkCancel MakeOkCancel(QDialog* dialog);

// Lays the dialog out as its body, scrolled when the screen is too small for it, above its
// buttons, which stay in view. Each time the dialog is shown it takes its natural size where the
// screen's free area has room for it, less where not, and lies inside that area.
void SetScrollingBody(QDialog* dialog, QLayout* body, QLayout* buttons);

// The largest a window may be on `screen` (its free area, less room for a window manager's
// frame), so that all of it, frame and all, is seen.
QSize RoomOnScreen(const QScreen* screen);

// A choice that cannot be made here: greyed, with the reason under its text and in its tooltip.
// An empty reason makes it a choice again.
void SetChoiceAvailable(QAbstractButton* choice, const QString& text, const QString& whyNot);

// "Importing Media File..." / "Linking Media Files...": shown while music is converted, with a
// Cancel that the next progress report passes on. The main window takes no input meanwhile.
class ImportMediaDialog : public QDialog {
    Q_OBJECT
public:
    enum Mode { File, Link };
    ImportMediaDialog(QWidget* mainWindow, Mode mode, const QString& file);
    ~ImportMediaDialog() override;

    // A progress report: shows it, lets the window and Cancel respond, and answers whether to go on.
    bool progress(int percent);
    bool cancelled() const { return m_cancelled; }

    QPushButton* cancelButton() const { return m_cancel; }

private:
    QLabel* m_text;
    QPushButton* m_cancel;
    QProgressBar* m_bar;
    bool m_cancelled = false;
};

// "Rename MPEG File": the new name, without the characters a file name cannot hold.
class RenameMpegDialog : public QDialog {
    Q_OBJECT
public:
    RenameMpegDialog(QWidget* parent, const QString& currentName);
    // The new name with the current one's extension (".mpeg", ".mp4"), or the current name when
    // cancelled.
    QString result() const;
    QLineEdit* editor() const { return m_edit; }
    QPushButton* okButton() const { return m_ok; }

private:
    QString m_current;
    QLineEdit* m_edit;
    QPushButton* m_ok;
};

// "Get Burners" and "Erase Disk": a busy indicator while slow drive work runs elsewhere. Its bar
// moves on a timer; it measures nothing. Modal, on top of the main window, with no buttons.
class BusyDialog : public QDialog {
    Q_OBJECT
public:
    BusyDialog(QWidget* mainWindow, const QString& caption, const QString& text, const char* name, int step,
               int maximum);
    void setText(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override; // the work goes on whatever the user presses
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* m_text;
    QProgressBar* m_bar;
    QTimer* m_timer;
};

} // namespace halvoran::widgets
