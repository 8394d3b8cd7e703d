/*
 * Gives the wizard's tests a private X display and sound server, and stands in for the person at
 * the screen. enterFreshSession starts the display and points the environment at it and at a
 * private home; Qt picks its platform when the application object is built, so it has to run
 * before that. Questions are answered in two ways: BoxAnswerer presses buttons on real message
 * boxes, while ScriptedAsk replaces the form's ask hook and returns an answer directly. Both
 * record the texts they were asked and fall back to Yes, or Ok where Yes is not offered.
 */
#include "WizardTestSupport.h"

#include "halvoran/widgets/ScreenWriter.h"
#include "halvoran/widgets/StringTable.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>

#include <sys/prctl.h>

#include <csignal>
#include <cstdio>

namespace wizardtest {

// The caller gives only width and height: "1024x768" becomes "1024x768x24". Xvfb chooses the
// display number itself, so servers running side by side do not collide; an answer of "99\n" makes
// the name ":99".
bool PrivateDisplay::start(const QString& screen) {
    // Xvfb ends with this process however that ends, a kill included.
    m_server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // Xvfb writes the display number it took to the given descriptor once it accepts clients.
    m_server.start("Xvfb",
                   {"-displayfd", "1", "-screen", "0", screen + "x24", "-nolisten", "tcp", "-noreset"});
    if (!m_server.waitForStarted(5000))
        return false;
    QByteArray number;
    // The number can arrive in pieces, and only the newline shows that it is complete. The ten
    // seconds apply to each wait; a server that exits early ends the loop too, leaving the number
    // empty.
    while (!number.contains('\n') && m_server.waitForReadyRead(10000))
        number += m_server.readAllStandardOutput();
    number = number.trimmed();
    if (number.isEmpty())
        return false;
    m_name = ":" + QString::fromLatin1(number);
    return true;
}

PrivateDisplay::~PrivateDisplay() {
    if (m_server.state() != QProcess::NotRunning) {
        // Asked to end first, so that the X server can remove its lock file and socket; killed
        // only after five seconds without an exit.
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished(2000);
        }
    }
}

namespace {

void stopProcess(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

} // namespace

bool PrivateSoundServer::start() {
    if (!m_folder.isValid())
        return false;
    const QString folder = m_folder.path(), socket = QDir(folder).filePath("native");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set for the server alone, so its state and cookies stay in the private folder while this
    // process keeps its own HOME.
    for (const char* name :
         {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH"})
        env.insert(name, folder);
    m_server.setProcessEnvironment(env);
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    m_server.setStandardOutputFile(QDir(folder).filePath("server.log"));
    // -n: no default modules, so no real device is probed.
    m_server.start("pulseaudio",
                   {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--system=no",
                    "--log-target=stderr", "--load=module-null-sink sink_name=speaker",
                    "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket});
    if (!m_server.waitForStarted(5000))
        return false;
    const QString config = QDir(folder).filePath("client.conf");
    QFile conf(config);
    // Without this, a client that cannot reach the server could start the user's own sound daemon
    // instead.
    if (!conf.open(QIODevice::WriteOnly) || conf.write("autospawn = no\n") <= 0)
        return false;
    conf.close();
    // Set in this process, so that pactl, paplay and later children inherit both. It must come
    // before the first pactl call below.
    qputenv("PULSE_SERVER", QFile::encodeName("unix:" + socket));
    qputenv("PULSE_CLIENTCONFIG", QFile::encodeName(config));
    QElapsedTimer waited;
    waited.start();
    // A started process is not yet listening on its socket, so it is asked until it answers. The
    // wait also lets events run, through which state() learns that the server has exited.
    while (!pactl({"info"})) {
        if (m_server.state() != QProcess::Running || waited.elapsed() > 10000)
            return false;
        QTest::qWait(50);
    }
    return true;
}

PrivateSoundServer::~PrivateSoundServer() {
    // The players are clients of the server, so they go first.
    for (auto& player : m_players)
        stopProcess(*player);
    stopProcess(m_server);
}

// Makes the speaker's monitor the default source, so whatever play() sends to the speaker is what
// a recording hears. Needs a started server.
bool PrivateSoundServer::addMicrophone() {
    return pactl({"load-module", "module-remap-source", "master=speaker.monitor", "source_name=microphone",
                  "source_properties=device.description=Microphone"}) &&
           pactl({"set-default-source", "microphone"});
}

bool PrivateSoundServer::play(const QString& wave) {
    auto player = std::make_unique<QProcess>();
    player->start("paplay", {"--device=speaker", wave});
    if (!player->waitForStarted(5000))
        return false;
    // Returns while the sound is still playing. The process is kept because destroying a running
    // QProcess kills it.
    m_players.push_back(std::move(player));
    return true;
}

bool PrivateSoundServer::pactl(const QStringList& args) {
    QProcess p;
    p.start("pactl", args);
    // The exit code means something only after a normal exit, so a crash is ruled out first. A
    // pactl that cannot start also ends here as false.
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool enterFreshSession(PrivateDisplay& display, const QString& home, const QString& screen) {
    // Comes first because the display's name is known only once it runs; on failure the
    // environment is left untouched.
    if (!display.start(screen)) {
        std::fprintf(stderr, "cannot start Xvfb (the xvfb package)\n");
        return false;
    }
    qputenv("DISPLAY", display.name().toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    // The wizard's default folders go below home too: the cache, and the videos folder in it.
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(QDir(home).filePath("config")));
    qputenv("XDG_STATE_HOME", QFile::encodeName(QDir(home).filePath("state")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(QDir(home).filePath("cache")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(QDir(home).filePath("data")));
    return true;
}

// A timer finds boxes even while the code under test is blocked in a box's exec(), whose own event
// loop still delivers timeouts.
BoxAnswerer::BoxAnswerer(Policy policy) : m_policy(std::move(policy)) {
    connect(&m_timer, &QTimer::timeout, this, [this] { look(); });
    m_timer.start(40);
}

void BoxAnswerer::look() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || box->property("answered").toBool())
        return;
    // The press comes 60 ms later but the timer looks every 40 ms, so without this mark the same
    // box would be recorded and answered twice.
    box->setProperty("answered", true);
    texts << box->text();
    const auto buttons = box->standardButtons();
    QMessageBox::StandardButton choice = m_policy ? m_policy(box->text(), buttons) : QMessageBox::NoButton;
    if (choice == QMessageBox::NoButton)
        choice = (buttons & QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
    // Pressed a moment later, once the box has been drawn (and kept with the screens).
    QPointer<QMessageBox> target = box;
    // The box may be gone before the press, hence the guarded pointer.
    QTimer::singleShot(60, this, [target, choice] {
        if (target)
            if (QAbstractButton* b = target->button(choice))
                click(b);
    });
}

// Returns one line for each fault; an empty list means that everything fits.
QStringList unfit(QWidget* window, const QList<QWidget*>& fixedButtons) {
    QStringList faults;
    const QString name = window->objectName();
    const QScreen* screen = window->screen();
    if (!screen)
        return {name + ": on no screen"};
    const QRect free = screen->availableGeometry();
    if (!free.contains(window->frameGeometry()))
        faults << QStringLiteral("%1: the frame %2,%3 %4x%5 leaves the screen's %6x%7")
                      .arg(name)
                      .arg(window->frameGeometry().x())
                      .arg(window->frameGeometry().y())
                      .arg(window->frameGeometry().width())
                      .arg(window->frameGeometry().height())
                      .arg(free.width())
                      .arg(free.height());
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        if (!b->isVisibleTo(window) || b->text().isEmpty() || b->inherits("QToolButton"))
            continue;
        // A push button's own hint has the style's least width in it, which a short text needs not.
        int needed = b->sizeHint().width();
        if (auto* push = qobject_cast<QPushButton*>(b)) {
            QStyleOptionButton option;
            option.initFrom(push);
            // Measured as drawn, without the ampersand that marks a shortcut. A text 40 wide with
            // a margin of 6 and a frame of 2 needs 40 + 6 + 2 * 2 = 50; a 16-wide icon adds 20
            // more.
            const QSize text = push->fontMetrics().size(Qt::TextShowMnemonic, push->text());
            const int icon = push->icon().isNull() ? 0 : push->iconSize().width() + 4;
            needed = text.width() + icon +
                     push->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, push) +
                     2 * push->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, push);
        }
        if (b->width() < needed)
            faults << QStringLiteral("%1: button \"%2\" is %3 wide for a text of %4")
                          .arg(name, b->text())
                          .arg(b->width())
                          .arg(needed);
    }
    for (QWidget* b : fixedButtons) {
        // In window coordinates: in a window 600 high, a button 30 high at y 580 ends at 610 and
        // is reported.
        const QRect inWindow(b->mapTo(window, QPoint(0, 0)), b->size());
        if (b->isVisibleTo(window) && !window->rect().contains(inWindow))
            faults << QStringLiteral("%1: button %2 is not in the window").arg(name, b->objectName());
    }
    return faults;
}

void click(QWidget* widget) {
    // A check box or radio button takes a click on its box or its words, not on the empty
    // room a layout may give it beyond them.
    const bool boxed = qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget);
    // In a check box stretched to 300, the centre at 150 could lie beyond short words and toggle
    // nothing.
    QTest::mouseClick(widget, Qt::LeftButton, {},
                      boxed ? QPoint(8, widget->height() / 2) : widget->rect().center());
}

// Tells whether the page had changed by the time the click returned; a page that refuses to go on
// gives false.
bool pressNext(halvoran::widgets::THalvoranMainForm& form) {
    const int before = form.currentPage();
    click(form.buttonBar()->nextButton());
    return form.currentPage() != before;
}

// The ask hook holds a pointer to this object, which must therefore outlive the form using it.
halvoran::widgets::FormHooks ScriptedAsk::hooks() {
    halvoran::widgets::FormHooks h;
    h.ask = [this](QMessageBox::Icon icon, const QString& caption, const QString& text,
                   QMessageBox::StandardButtons buttons, QMessageBox::StandardButton) {
        texts << text;
        if (!halvoran::widgets::ScreenFolder().isEmpty()) {
            // The box a person would have seen, kept with the screens.
            QMessageBox box(icon, caption, QString(text).replace("\r\n", "\n"), buttons);
            // Shown, not executed, so the picture is taken without waiting for anyone.
            box.show();
            halvoran::widgets::WriteScreen(&box, "message");
        }
        if (answer) {
            const auto a = answer(text, buttons);
            // NoButton from the script means no opinion, and the usual answer below applies.
            if (a != QMessageBox::NoButton)
                return a;
        }
        return (buttons & QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
    };
    // Both report success without opening anything, so no browser or player starts during a test.
    h.openUrl = [](const QUrl&) { return true; };
    h.startProgram = [](const QString&, const QStringList&) { return true; };
    return h;
}

QString pickedFolder(const QString& in, const QString& title) {
    // Any title other than the output folder's gives "Working". The folder is created, and picking
    // it again is harmless.
    const QString folder =
        QDir(in).filePath(title == halvoran::widgets::Strings().pickOutputFolder ? "Output" : "Working");
    QDir().mkpath(folder);
    return folder;
}

QString testDeck(const char* name) {
    return QDir::cleanPath(
        QDir(QStringLiteral(HALVORAN_TESTDECKS)).absoluteFilePath(QString::fromLatin1(name)));
}

QString sampleDeck() {
    return QDir::cleanPath(QStringLiteral(HALVORAN_SAMPLES "/halvoran-tour.odp"));
}

} // namespace wizardtest
