// What the wizard's tests share: a private X display, a person's hands on the form (clicks,
// keys, answers to message boxes as they come up), and the decks they convert.
#pragma once

#include "halvoran/widgets/HalvoranMainFrm.h"
#include "halvoran/widgets/WizardButtonBar.h"

#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace wizardtest {

// Xvfb on the first free display, for this process alone; ended with the object.
class PrivateDisplay {
public:
    bool start(const QString& screen = QStringLiteral("1366x768"));
    ~PrivateDisplay();
    QString name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
};

// A PulseAudio server of this process's own with one null sink ("speaker"), in a temporary
// folder, so that no user's or system's sound is touched; this process's clients (and the
// pactl and paplay it starts) are pointed at it. Qt lists no monitor as an input, so
// addMicrophone() remaps the sink's monitor as a source: what play() sends into the sink is
// what the microphone hears. Start it before anything in the process uses sound: the sound
// stack stays with the first server it met.
class PrivateSoundServer {
public:
    bool start();
    ~PrivateSoundServer();
    bool addMicrophone();
    // Plays `wave` into the sink until the object ends.
    bool play(const QString& wave);
    static bool pactl(const QStringList& args);

private:
    QTemporaryDir m_folder;
    QProcess m_server;
    std::vector<std::unique_ptr<QProcess>> m_players;
};

// What a first start sees: the private display, and home as the user's home, with empty settings,
// state, cache and data folders.
// Before the application object; false (and a line on standard error) without Xvfb.
// `screen` is the display's size.
bool enterFreshSession(PrivateDisplay& display, const QString& home,
                       const QString& screen = QStringLiteral("1366x768"));

// Answers every message box that comes up while it lives, as a person would: it reads the text
// and presses the button the policy names (by default Yes, else OK).
class BoxAnswerer : public QObject {
public:
    using Policy =
        std::function<QMessageBox::StandardButton(const QString& text, QMessageBox::StandardButtons)>;
    explicit BoxAnswerer(Policy policy = {});
    QStringList texts; // every box's text, in order

private:
    void look();
    Policy m_policy;
    QTimer m_timer;
};

inline QPushButton* button(QWidget* form, const char* name) {
    return form->findChild<QPushButton*>(name);
}

// A left click in the middle of a widget, as the mouse gives it.
void click(QWidget* widget);

// What keeps a shown window from fitting the screen it is on, one line each (empty: it fits):
// its frame outside the screen's free area, a button of it narrower than its text, or one of its
// `fixedButtons` (those outside any scrolled part) not inside the window.
QStringList unfit(QWidget* window, const QList<QWidget*>& fixedButtons = {});

// Next on the button bar; true when the page changed.
bool pressNext(halvoran::widgets::THalvoranMainForm& form);

// Scripted answers for the form's questions without showing a box: (text, buttons) -> answer.
struct ScriptedAsk {
    QStringList texts;
    std::function<QMessageBox::StandardButton(const QString&, QMessageBox::StandardButtons)> answer;
    halvoran::widgets::FormHooks hooks();
};

// What a person picks with the Browse buttons of the output and working folders (by the dialog's
// title): two folders apart in `in`, made as the folder dialog's "Create Folder" makes them.
QString pickedFolder(const QString& in, const QString& title);

QString testDeck(const char* name); // a deck of the shared test decks
QString sampleDeck();               // the bundled sample

} // namespace wizardtest
