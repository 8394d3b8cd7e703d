// Conversions at once, each a `halvoran-convert` of its own (its own office, show display, working
// folder and home), as a user or a school converting several decks on one machine runs them.
//
//   parallel_bench [--at-once 1,2,3] [DECK]
//     converts DECK (default: the bundled sample) to an MPEG file 1, 2 and 3 times at once and
//     prints each run's wall time, each conversion's, and the throughput in decks per hour.
//   parallel_bench --clicks N [--tally FILE]
//     one round: the click fixture (a slide whose two boxes fade in on two clicks) converted N
//     times at once; each MPEG file is decoded near the end of that slide and the boxes seen are
//     counted, so a click the show lost is a box missing from the video. Exit status 0 when
//     every box of every conversion is there. With --tally, the round's counts are appended to
//     FILE, for rounds run by a loop such as ../shared/tools/under-load 10 parallel_bench
//     --clicks 2 --tally /tmp/clicks.txt, and the engine log of a conversion whose show was slow to
//     take a click, or had to start over, is kept beside it.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct Conversion {
    std::unique_ptr<QTemporaryDir> folder; // home, working folder and output
    std::unique_ptr<QProcess> process;
    qint64 finishedMs = -1;
    QString output;
    QString log() const {
        // The engine's log of the run, in the conversion's own home.
        QDir state(folder->filePath("home/.local/state/halvoran"));
        const QStringList logs = state.entryList({"rendorix-*.log"}, QDir::Files, QDir::Time);
        if (logs.isEmpty())
            return {};
        QFile file(state.filePath(logs.first()));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

QString converter() {
    return QStringLiteral(HALVORAN_CONVERT);
}

// Starts `count` conversions of `deck` to MPEG files at once and waits for all of them; returns
// the wall time in milliseconds, or -1 when one could not start.
qint64 runAtOnce(const QString& deck, int count, std::vector<Conversion>& runs) {
    runs.clear();
    runs.resize(size_t(count));
    QElapsedTimer wall;
    wall.start();
    for (auto& run : runs) {
        run.folder = std::make_unique<QTemporaryDir>();
        const QString home = run.folder->filePath("home"), work = run.folder->filePath("work");
        run.output = run.folder->filePath("out");
        QDir().mkpath(home);
        QDir().mkpath(work);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home);
        env.remove("XDG_CONFIG_HOME");
        env.remove("XDG_CACHE_HOME");
        env.remove("XDG_STATE_HOME");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        run.process = std::make_unique<QProcess>();
        run.process->setProcessEnvironment(env);
        run.process->setProcessChannelMode(QProcess::MergedChannels);
        run.process->start(converter(), {"--mpeg", "--overwrite", "--out", run.output, "--work", work, deck});
        if (!run.process->waitForStarted(10000)) {
            std::fprintf(stderr, "Could not start %s.\n", qPrintable(converter()));
            return -1;
        }
    }
    for (bool running = true; running;) {
        running = false;
        for (auto& run : runs) {
            if (run.finishedMs >= 0)
                continue;
            if (run.process->waitForFinished(50))
                run.finishedMs = wall.elapsed();
            else
                running = true;
        }
    }
    return wall.elapsed();
}

bool succeeded(const Conversion& run) {
    return run.process->exitStatus() == QProcess::NormalExit && run.process->exitCode() == 0;
}

// The picture of `file` at `seconds`, as 720 x 576 RGB bytes (FFmpeg's decoder).
QByteArray frameAt(const QString& file, double seconds) {
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-ss", QString::number(seconds), "-i", file, "-frames:v", "1",
                            "-s", "720x576", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    ffmpeg.waitForFinished(60000);
    return ffmpeg.readAllStandardOutput();
}

// The fixture's boxes (9 cm squares at 3 cm and 16 cm from the left, 7 cm from the top of the
// 28 x 21 cm page, #e63946) seen in the picture near the end of the first slide.
int boxesSeen(const QString& file) {
    const QByteArray picture = frameAt(file, 3.6);
    if (picture.size() != 720 * 576 * 3)
        return 0;
    int seen = 0;
    for (const double centre : {7.5 / 28.0, 20.5 / 28.0}) {
        const int x = int(centre * 720), y = int(11.5 / 21.0 * 576);
        const auto* p =
            reinterpret_cast<const unsigned char*>(picture.constData()) + (size_t(y) * 720 + x) * 3;
        seen += p[0] > 170 && p[1] < 110 && p[2] < 120;
    }
    return seen;
}

int clicksRound(int count, const QString& tally) {
    const QString deck = QStringLiteral(HALVORAN_FIXTURE_DECKS) + "/clicks.fodp";
    std::vector<Conversion> runs;
    const qint64 wall = runAtOnce(deck, count, runs);
    if (wall < 0)
        return 2;
    int boxes = 0;
    QString line = QString("%1 at once, %2 s:").arg(count).arg(wall / 1000.0, 0, 'f', 1);
    for (size_t i = 0; i < runs.size(); ++i) {
        const bool ok = succeeded(runs[i]);
        const int seen = ok ? boxesSeen(runs[i].output + "/clicks.mpg") : 0;
        const QString log = runs[i].log();
        const int slow = int(log.count("The show has not taken the click step after"));
        const int again = int(log.count("the capture starts over"));
        boxes += seen;
        line += QString(" conversion %1 %2, %3 of 2 click builds, %4 slow clicks, %5 new offices;")
                    .arg(i + 1)
                    .arg(ok ? "done" : "FAILED")
                    .arg(seen)
                    .arg(slow)
                    .arg(again);
        if (!ok)
            std::printf("%s\n", runs[i].process->readAll().constData());
        // The engine log of a conversion whose show lost a click is kept beside the tally.
        if (!tally.isEmpty() && (slow > 0 || again > 0)) {
            QFile kept(QString("%1.%2-%3.log").arg(tally).arg(QCoreApplication::applicationPid()).arg(i + 1));
            if (kept.open(QIODevice::WriteOnly))
                kept.write(log.toUtf8());
        }
    }
    line += QString(" %1 of %2 click builds present").arg(boxes).arg(2 * count);
    std::printf("%s\n", qPrintable(line));
    if (!tally.isEmpty()) {
        QFile file(tally);
        if (file.open(QIODevice::Append | QIODevice::Text))
            file.write((line + "\n").toUtf8());
    }
    return boxes == 2 * count ? 0 : 1;
}

int throughput(const QString& deck, const QList<int>& counts) {
    std::printf("%s converted to MPEG files, each in its own office (%d cores)\n", qPrintable(deck),
                QThread::idealThreadCount());
    std::printf("%-9s %10s %-32s %14s\n", "at once", "wall (s)", "each conversion (s)", "decks per hour");
    for (const int count : counts) {
        std::vector<Conversion> runs;
        const qint64 wall = runAtOnce(deck, count, runs);
        if (wall < 0)
            return 2;
        QString each;
        bool ok = true;
        for (const auto& run : runs) {
            each += QString::number(run.finishedMs / 1000.0, 'f', 1) + (succeeded(run) ? " " : "(failed) ");
            ok = ok && succeeded(run);
        }
        std::printf("%-9d %10.1f %-32s %14.0f\n", count, wall / 1000.0, qPrintable(each),
                    count * 3600.0 / (wall / 1000.0));
        if (!ok)
            return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString tally;
    if (const qsizetype at = args.indexOf("--tally"); at >= 0 && at + 1 < args.size()) {
        tally = args[at + 1];
        args.remove(at, 2);
    }
    if (const qsizetype at = args.indexOf("--clicks"); at >= 0 && at + 1 < args.size())
        return clicksRound(args[at + 1].toInt(), tally);
    QList<int> counts = {1, 2, 3};
    if (const qsizetype at = args.indexOf("--at-once"); at >= 0 && at + 1 < args.size()) {
        counts.clear();
        for (const QString& n : args[at + 1].split(','))
            counts << n.toInt();
        args.remove(at, 2);
    }
    const QString deck =
        args.isEmpty() ? QStringLiteral(HALVORAN_SAMPLES) + "/halvoran-tour.odp" : args.first();
    return throughput(deck, counts);
}
