// The wizard's responsiveness: the time from starting the program to its first page drawn, and
// the longest stall of its event loop while a conversion runs (the set-up on the commit of the
// presentation page counted apart, since it runs on the event loop by design).
// It runs to its end on its own; SIGINT, SIGTERM or SIGHUP stop it with its displays, office and
// engine ended.
//   build/bin/wizard_bench [DECK]
#include "../../wizard/widgets/tests/WizardTestSupport.h"
#include "halvoran/HalvoranRWUnt.h"
#include "halvoran/ProjectCommands.h"
#include "halvoran/setup/EngineSession.h"
#include "halvoran/widgets/RendorixDll.h"
#include "halvoran/widgets/StringTable.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QSocketNotifier>
#include <QSpinBox>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace halvoran;
using namespace halvoran::widgets;

namespace {

int g_signals[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signals[1], &byte, 1);
}

// One start of the program with empty settings, to the first page drawn.
double startToFirstPage(const QTemporaryDir& home, int run) {
    QProcess wizard;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HALVORAN_REPORT_FIRST_PAINT", "1");
    // Each run gets a folder of its own, config0 to config4, so no start finds settings left by
    // the one before.
    env.insert("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config%1").arg(run)));
    env.insert("XDG_RUNTIME_DIR", home.path());
    wizard.setProcessEnvironment(env);
    QElapsedTimer clock;
    // Started before the process, so the time includes creating it and loading its libraries.
    clock.start();
    wizard.start(QCoreApplication::applicationDirPath() + "/halvoran", {});
    QByteArray out;
    // The text may arrive in pieces, so the output is collected and searched as a whole. The wait
    // ends without it when the program exits or stays silent for 30 seconds; each new output
    // starts those 30 seconds afresh.
    while (!out.contains("first page drawn") && wizard.waitForReadyRead(30000))
        out += wizard.readAllStandardOutput();
    // Taken before the program is asked to end, so closing down is not part of the figure.
    const double ms = clock.nsecsElapsed() / 1e6;
    wizard.terminate();
    // Ten seconds to close by itself, then it is killed, so that one run is over before the next
    // is timed.
    if (!wizard.waitForFinished(10000)) {
        wizard.kill();
        wizard.waitForFinished(5000);
    }
    // -1 stands for a start that never printed the text and is not a time.
    return out.contains("first page drawn") ? ms : -1;
}

// Measures how late a 10 ms timer fires: a late tick is the event loop stalled.
struct StallMeter {
    QTimer timer;
    QElapsedTimer clock;
    // Clock time of the previous tick in nanoseconds. 0 means there was none yet, so the first
    // tick only sets the mark and is not judged.
    qint64 last = 0;
    double worst = 0;
    double worstRunning = 0; // while the job still ran, its end left out
    std::function<bool()> running;
    double worstAt = 0;  // seconds into the run
    QString worstDuring; // the status line then
    std::function<QString()> status;
    StallMeter() {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            // The gap between two ticks less the 10 ms it should be: ticks 125,000,000 ns apart
            // give 125 - 10 = 115 ms late.
            const double late = (now - last) / 1e6 - 10.0;
            // Asked when the late tick arrives, after the stall. A stall in which the job ended
            // therefore finds it no longer running and counts only in worst.
            if (last && running && running())
                worstRunning = std::max(worstRunning, late);
            if (last && late > worst) {
                worst = late;
                // The time of the late tick, so it marks the end of the stall and not its
                // beginning; the status is read at that moment too.
                worstAt = now / 1e9;
                worstDuring = status ? status() : QString();
            }
            last = now;
        });
    }
    void start() {
        worst = 0;
        // Cleared together with the clock, which starts again at zero: an old mark would make the
        // next gap wrong.
        last = 0;
        clock.start();
        timer.start();
    }
};

} // namespace

int main(int argc, char** argv) {
    wizardtest::PrivateDisplay display;
    QTemporaryDir home;
    if (!wizardtest::enterFreshSession(display, home.path()))
        return 1;
    QApplication app(argc, argv);
    // A signal ends the event loop it comes in; main then returns, so every destructor runs.
    bool stopped = false;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signals) != 0)
        return 1;
    struct sigaction action {};
    action.sa_handler = onSignal;
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(s, &action, nullptr);
    QSocketNotifier signalled(g_signals[0], QSocketNotifier::Read);
    QEventLoop wait;
    QObject::connect(&signalled, &QSocketNotifier::activated, [&] {
        stopped = true;
        wait.quit();
        std::fprintf(stderr, "wizard_bench: stopped by a signal\n");
    });
    const QString deck = argc > 1 ? QString::fromLocal8Bit(argv[1]) : wizardtest::sampleDeck();

    std::vector<double> starts;
    for (int run = 0; run < 5; ++run) {
        starts.push_back(startToFirstPage(home, run));
        QCoreApplication::processEvents();
        if (stopped)
            return 130;
    }
    std::sort(starts.begin(), starts.end());
    std::printf("start to first page drawn: median %.0f ms, best %.0f ms, worst %.0f ms (5 starts, empty "
                "settings; goal under 1000 ms)\n",
                starts[2], starts[0], starts[4]);
    std::fflush(stdout);

    setup::EngineSession engine;
    if (engine.start(Strings().engineHints) != setup::EngineStart::Ready)
        return 1;
    TReadWrite settings(QCoreApplication::applicationDirPath());
    // The standard layout, so that the TV page does not open the layout dialog for one.
    PlaceStepButtons(settings.values(), false);
    TRendorix rendorix(engine.engine());
    wizardtest::ScriptedAsk script;
    FormHooks hooks = script.hooks();
    hooks.pickFolder = [&](const QString& title, const QString&) {
        return wizardtest::pickedFolder(home.path(), title);
    };
    hooks.pickDecks = [&](const QString&, const QString&, const QString&) { return QStringList{deck}; };
    THalvoranMainForm form(settings, &rendorix, hooks);
    form.show();
    StallMeter meter;
    meter.status = [&form] { return form.progress().status; };
    meter.running = [&form] { return form.progress().phase == setup::RunPhase::Running; };
    form.buttonBar()->ShowPage(pgFiles);
    wizardtest::click(form.findChild<QRadioButton*>("outputMpeg"));
    wizardtest::click(wizardtest::button(&form, "browseOutput"));
    wizardtest::click(wizardtest::button(&form, "browseWork"));
    wizardtest::pressNext(form);
    wizardtest::pressNext(form);
    wizardtest::pressNext(form);
    wizardtest::click(wizardtest::button(&form, "addDeck"));
    form.findChild<QSpinBox*>("duration")->setValue(1);
    QElapsedTimer setupClock;
    setupClock.start();
    wizardtest::pressNext(form);
    const double setupMs = setupClock.nsecsElapsed() / 1e6;
    wizardtest::pressNext(form);
    if (form.currentPage() != pgBurnSave) {
        std::fprintf(stderr, "the delivery page was not reached: %s\n", qPrintable(script.texts.join(" | ")));
        return 1;
    }
    QObject::connect(&form, &THalvoranMainForm::conversionFinished, &wait, &QEventLoop::quit);
    QElapsedTimer runClock;
    runClock.start();
    meter.start();
    wizardtest::pressNext(form);
    if (form.currentPage() != pgProgress) {
        std::fprintf(stderr, "the conversion did not start: %s\n", qPrintable(script.texts.join(" | ")));
        return 1;
    }
    if (!stopped)
        wait.exec();
    if (stopped)
        return 130;
    std::printf("conversion of %s to MPEG: %.1f s, result %d\n", qPrintable(QFileInfo(deck).fileName()),
                runClock.nsecsElapsed() / 1e9, form.conversionResult());
    std::printf(
        "longest event-loop stall during the run: %.1f ms, %.1f s into it (\"%s\"; goal under 100 ms)\n",
        meter.worst, meter.worstAt, qPrintable(meter.worstDuring));
    std::printf("longest stall while the job ran (its end left out): %.1f ms\n", meter.worstRunning);
    std::printf("set-up on the commit of the presentation page (menus, layout, records): %.0f ms\n", setupMs);
    return form.conversionResult() == 0 ? 0 : 1;
}
