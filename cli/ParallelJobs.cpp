/*
 * Converts several presentations at once by starting this same program once for each, with at most
 * o.jobs running together. A local event loop waits until a run ends or an interrupt is noticed,
 * and the main loop then fills the free places. The signal handler only counts; a timer turns that
 * count into signals for the runs and cancels those still waiting. All state changes of the runs
 * happen on the calling thread, and the summary and exit status are derived from their final
 * states.
 */
#include "ParallelJobs.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

namespace halvoran::cli {

namespace {

// Shared by the signal handler and the timer in convertInParallel. The handler does nothing but
// count, because little else, and no Qt call, is allowed inside one.
std::atomic<int> g_interrupts{0};

void onInterrupt(int) {
    ++g_interrupts;
}

// Ctrl-C (or a polite kill) reaches the runs through this program: they are in process groups
// of their own, so each hears it once, and twice on a second Ctrl-C.
class InterruptForwarding {
public:
    InterruptForwarding() {
        struct sigaction sa {};
        sa.sa_handler = onInterrupt;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, &m_interrupt);
        sigaction(SIGTERM, &sa, &m_terminate);
    }
    // Puts back the handlers saved by the constructor, so Ctrl-C behaves as before once the runs
    // are over. Copying is disabled because a second destructor would restore them again at the
    // wrong moment.
    ~InterruptForwarding() {
        sigaction(SIGINT, &m_interrupt, nullptr);
        sigaction(SIGTERM, &m_terminate, nullptr);
    }
    InterruptForwarding(const InterruptForwarding&) = delete;
    InterruptForwarding& operator=(const InterruptForwarding&) = delete;

private:
    struct sigaction m_interrupt {};
    struct sigaction m_terminate {};
};

// A run goes from Waiting to Running to one of the three end states, or straight from Waiting to
// Cancelled when an interrupt comes before its turn.
struct DeckRun {
    enum class State { Waiting, Running, Converted, Failed, Cancelled };
    QString deck;
    std::filesystem::path file;
    State state = State::Waiting;
    std::unique_ptr<QProcess> process;
    // Compared with g_interrupts to see how many signals this run is still owed.
    int interruptsSent = 0;
    QString out, err;
    std::chrono::steady_clock::time_point started;
    double seconds = 0;
};

// The run's own account of why it failed: its sentence, without the program's name.
QString reasonOf(const DeckRun& run) {
    const QString prefix = "halvoran-convert: ";
    // Takes the first message that is not a mere pointer to the working files or the log. If none
    // is found, the way the process ended decides between the two general sentences.
    for (const QString& line : run.err.split('\n')) {
        if (!line.startsWith(prefix))
            continue;
        const QString text = line.mid(prefix.size()).trimmed();
        if (!text.startsWith("working files are in") && !text.startsWith("the whole log is"))
            return text;
    }
    return run.process && run.process->exitStatus() == QProcess::CrashExit
               ? "the conversion ended unexpectedly."
               : "the conversion failed.";
}

void printLines(const QString& text, FILE* to) {
    for (const QString& line : text.split('\n', Qt::SkipEmptyParts))
        std::fprintf(to, "%s\n", qPrintable(line));
    std::fflush(to);
}

} // namespace

// files must hold one path for each deck of the plan, in the same order. Returns only when no run
// is left.
int convertInParallel(const Options& o, const ConversionPlan& plan,
                      const std::vector<std::filesystem::path>& files, bool overwrite) {
    const InterruptForwarding forwarding;
    g_interrupts = 0;
    // jobs is dropped so that a run does not start parallel runs itself; the others are set anew
    // for each run below. mid(1) removes the program name, which QProcess takes separately.
    const QStringList common =
        argumentsWithout(QCoreApplication::arguments(), {"jobs", "work", "output-file", "overwrite"}).mid(1);
    // Sized once and never grown, so references to its elements stay valid while processes run.
    std::vector<DeckRun> runs(plan.decks.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        runs[i].deck = QString::fromStdString(plan.decks[i]);
        runs[i].file = files[i];
    }
    const size_t total = runs.size();
    size_t next = 0, running = 0;
    QEventLoop loop;

    const auto start = [&](DeckRun& run, size_t index) {
        QStringList arguments = common;
        // A working folder given is shared out: one folder in it for each presentation.
        if (!o.work.isEmpty())
            arguments << "--work" << QDir(o.work).filePath(QString("job-%1").arg(index + 1));
        // Passes on the decision the caller has already made, which may differ from what was typed
        // on the command line.
        if (overwrite)
            arguments << "--overwrite";
        // The "--" keeps a presentation whose name begins with a dash from being read as an
        // option.
        arguments << "--output-file" << QString::fromStdString(run.file.string()) << "--" << run.deck;
        run.process = std::make_unique<QProcess>();
        run.process->setChildProcessModifier([] {
            ::setpgid(0, 0);
            // A run whose program is gone stops as if cancelled, leaving nothing running.
            ::prctl(PR_SET_PDEATHSIG, SIGINT);
        });
        QProcess* process = run.process.get();
        QObject::connect(
            process, &QProcess::finished, &loop, [&, process](int code, QProcess::ExitStatus status) {
                // The run is found again by its process, which is unique to it, and its output is
                // read before the state is settled because the reports below use both.
                DeckRun& done = *std::find_if(runs.begin(), runs.end(),
                                              [&](const DeckRun& r) { return r.process.get() == process; });
                done.out = QString::fromUtf8(process->readAllStandardOutput());
                done.err = QString::fromUtf8(process->readAllStandardError());
                done.seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - done.started).count();
                done.state = status == QProcess::NormalExit && code == kSuccess    ? DeckRun::State::Converted
                             : status == QProcess::NormalExit && code == kCanceled ? DeckRun::State::Cancelled
                                                                                   : DeckRun::State::Failed;
                // The run's own result line; its progress lines would only interleave.
                for (const QString& line : done.out.split('\n'))
                    if (line.startsWith(done.deck + ": "))
                        std::printf("%s\n", qPrintable(line));
                std::fflush(stdout);
                if (done.state == DeckRun::State::Failed)
                    printLines(done.err, stderr);
                else
                    for (const QString& line : done.err.split('\n'))
                        if (line.startsWith("halvoran-convert: warning: "))
                            std::fprintf(stderr, "%s\n", qPrintable(line));
                --running;
                loop.quit();
            });
        run.started = std::chrono::steady_clock::now();
        run.state = DeckRun::State::Running;
        process->start(QCoreApplication::applicationFilePath(), arguments);
        ++running;
        std::printf("converting %s (%zu of %zu)\n", qPrintable(run.deck), index + 1, total);
        std::fflush(stdout);
    };

    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (g_interrupts == 0)
            return;
        // Each tick sends a run at most one signal. Two quick Ctrl-C thus arrive about 100 ms
        // apart as two signals, where two sent at once could merge into one.
        for (DeckRun& run : runs) {
            if (run.state == DeckRun::State::Waiting)
                run.state = DeckRun::State::Cancelled;
            if (run.state == DeckRun::State::Running && run.interruptsSent < g_interrupts) {
                ++run.interruptsSent;
                ::kill(pid_t(run.process->processId()), SIGINT);
            }
        }
        loop.quit();
    });
    watch.start(100);

    for (;;) {
        // With 5 presentations and 2 jobs, two start at once and each one that ends makes room for
        // the next. After an interrupt nothing new starts, but the loop still waits for the
        // running ones to end.
        while (running < size_t(o.jobs) && next < total && g_interrupts == 0) {
            start(runs[next], next);
            ++next;
        }
        if (running == 0)
            break;
        loop.exec();
    }
    // An interrupt may stop the loop before the timer has marked the waiting runs, so the rest are
    // marked here for the summary.
    for (; next < total; ++next)
        runs[next].state = DeckRun::State::Cancelled;

    int converted = 0, failed = 0;
    std::printf("summary:\n");
    for (const DeckRun& run : runs) {
        switch (run.state) {
        case DeckRun::State::Converted:
            ++converted;
            std::printf("  %s: converted into %s in %.1f s\n", qPrintable(run.deck), run.file.c_str(),
                        run.seconds);
            break;
        case DeckRun::State::Failed:
            ++failed;
            std::printf("  %s: not converted: %s\n", qPrintable(run.deck), qPrintable(reasonOf(run)));
            break;
        default:
            std::printf("  %s: cancelled\n", qPrintable(run.deck));
            break;
        }
    }
    std::printf("%d of %zu presentations converted.\n", converted, total);
    std::fflush(stdout);
    // A failure outranks a cancellation: one failed and one cancelled gives kError, while two
    // converted and one cancelled gives kCanceled.
    if (failed > 0)
        return kError;
    return converted == int(total) ? kSuccess : kCanceled;
}

} // namespace halvoran::cli
