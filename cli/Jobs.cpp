#include "Jobs.h"

#include "ParallelJobs.h"
#include "Progress.h"
#include "discwright/DiscTasks.h"
#include "halvoran/delivery/DiscDelivery.h"
#include "halvoran/setup/ConversionProgress.h"
#include "halvoran/setup/ConversionSetup.h"
#include "halvoran/setup/EngineBinding.h"
#include "halvoran/setup/EngineHints.h"
#include "halvoran/setup/EngineSession.h"
#include "halvoran/setup/FailureText.h"
#include "halvoran/setup/RecordText.h"
#include "sonavex/AudioJoin.h"

#include <QCoreApplication>
#include <QTimer>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace halvoran::cli {

namespace {

std::atomic<bool> g_cancelRequested{false};
struct sigaction g_previousInterrupt {};

void onInterrupt(int) {
    g_cancelRequested = true;
    const char msg[] = "\nCancelling... (press Ctrl-C again to stop at once)\n";
    ssize_t ignored = ::write(STDERR_FILENO, msg, sizeof msg - 1);
    (void)ignored;
    // A second Ctrl-C ends the process through whatever handled it before us: the engine's
    // handler ends the display and the office on the way.
    sigaction(SIGINT, &g_previousInterrupt, nullptr);
}

void installInterruptHandler() {
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    struct sigaction previous {};
    sigaction(SIGINT, &sa, &previous);
    if (previous.sa_handler != onInterrupt)
        g_previousInterrupt = previous;
}

// Why the engine stopped, and where the lines of that job begin in its log.
struct EngineFailure {
    std::string reason, log;
    std::uintmax_t logFrom = 0;
};

// What a failure without a sentence of its own tells the user to do.
QString unexplained(const QString& what) {
    return what + " Run it again with --verbose to see the engine's reason, or send the log named below to "
                  "support.";
}

// Why a job stopped, told so that the user can act on it: one sentence naming the presentation,
// then where the engine's whole log is. The engine's own lines (its FAILED chain, the office's
// interface names) are for support; --verbose shows them as well.
void tellFailure(const EngineFailure& f, const QString& deck, const QString& otherwise, bool verbose) {
    if (verbose) {
        std::istringstream lines(f.reason);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty())
                std::fprintf(stderr, "halvoran-convert: %s\n", line.c_str());
    }
    const QString sentence = setup::FailureSentence(deck, f.reason, setup::LogSince(f.log, f.logFrom));
    fail(sentence.isEmpty() ? unexplained(otherwise) : sentence);
    if (!f.log.empty())
        std::fprintf(stderr, "halvoran-convert: the whole log is %s\n", f.log.c_str());
}

// The engine for one job, as the set-up library starts it, with its failures told on standard
// error; it ends with this object.
class JobEngine {
public:
    explicit JobEngine(bool verbose) : m_verbose(verbose) {}

    // False after naming the problem on standard error.
    bool start() {
        const setup::EngineStart started = m_session.start(setup::EngineHints());
        if (started == setup::EngineStart::Unbound)
            return fail(QString("the engine lacks %1.").arg(m_session.missing().c_str())), false;
        if (started == setup::EngineStart::InitFailed)
            return failWithReason({}, "The conversion engine could not start."), false;
        // After the engine has armed its own handlers, so a second Ctrl-C still ends the office.
        installInterruptHandler();
        if (started == setup::EngineStart::VersionMismatch)
            return fail("the engine's record version does not match this program."), false;
        markLog();
        return true;
    }

    // A failure then reads only the log lines of the job that follows.
    void markLog() { m_logFrom = setup::LogSize(engine().logFile()); }
    EngineFailure failure() const { return {engine().failureReason(), engine().logFile(), m_logFrom}; }

    int failWithReason(const QString& deck, const QString& otherwise) const {
        tellFailure(failure(), deck, otherwise, m_verbose);
        return kError;
    }

    const EngineBinding& engine() const { return m_session.engine(); }

private:
    setup::EngineSession m_session;
    bool m_verbose;
    std::uintmax_t m_logFrom = 0;
};

// A folder that cannot take the output would fail the job only at its end, after the whole
// capture: it is tried first. Empty when the folder can be written.
QString outputFolderProblem(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return QString("The output folder %1 cannot be created (%2). Choose another folder with --out.")
            .arg(folder.c_str(), ec.message().c_str());
    std::string probe = (std::filesystem::path(folder) / ".halvoran-XXXXXX").string();
    const int fd = mkstemp(probe.data());
    if (fd < 0)
        return QString("The output folder %1 cannot be written (%2). Choose another folder with --out.")
            .arg(folder.c_str(), std::strerror(errno));
    ::close(fd);
    std::filesystem::remove(probe, ec);
    return {};
}

// The working folder; removed at the end when it is the program's own.
struct WorkFolder {
    std::string path;
    bool own = false;
    bool keep = false; // a failed run leaves its files for the user to look at
    ~WorkFolder() {
        if (own && !keep) {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    }
    // The folder given, or a new private one in the temporary folder.
    bool make(const QString& given) {
        if (!given.isEmpty()) {
            path = given.toStdString();
            return true;
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "halvoran-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return false;
        path = pattern;
        own = true;
        return true;
    }
};

// The slide and build table of a captured presentation, and what the capture cost.
void printCapture(const TPowerPoint& ppt, double fDelay, double wallSeconds) {
    int64_t frames = 0, played = 0;
    std::printf("slide  build  frames  play\n");
    const TSlideList* slides = ppt.lpSlideList;
    for (int32_t s = 0; slides && s < slides->nCount; ++s) {
        const TSlide* slide = slides->ppItems[s];
        for (int32_t b = 0; b < slide->lpBuildList->nCount; ++b) {
            const TBuild* build = slide->lpBuildList->ppItems[b];
            std::printf("%5d  %5d  %6d  %4d\n", s + 1, b + 1, build->nAnimation, build->nPlay);
            frames += build->nAnimation;
            played += build->nPlay;
        }
    }
    std::error_code ec;
    const std::u16string file(ppt.szPlayFile);
    const auto bytes = std::filesystem::file_size(QString::fromStdU16String(file).toStdString(), ec);
    std::printf("slides %d, frames captured %lld (%.1f s), frames played %lld (%.1f s)\n",
                slides ? slides->nCount : 0, (long long)frames, frames * fDelay / 1000.0, (long long)played,
                played * fDelay / 1000.0);
    std::printf("capture wall time %.1f s, frame file %lld bytes\n", wallSeconds,
                ec ? -1LL : (long long)bytes);
}

int g_captureResult = -1;

int32_t onCaptureNotify(uint32_t message, intptr_t wParam, intptr_t) {
    if (message == CM_CAPTURE_END) {
        g_captureResult = int(wParam);
        QCoreApplication::quit();
    }
    return g_cancelRequested ? 0 : 1;
}

// What each presentation came to, read while the job still holds its records.
struct DeckTally {
    int32_t slides = 0;
    int64_t frames = 0;
};

// The engine notifies from its own threads, the timers run on ours: one lock around the model.
struct Run {
    std::recursive_mutex mutex;
    setup::ConversionProgress model;
};
Run* g_run = nullptr;

int32_t onRunNotify(uint32_t message, intptr_t wParam, intptr_t lParam) {
    if (!g_run)
        return 0;
    std::lock_guard lock(g_run->mutex);
    return g_run->model.handle(message, wParam, lParam);
}

// "deck.mpg" (or "deck.mp4") for "/x/deck.pptx"; a second deck of the same name gets "deck-2.mpg".
std::vector<std::filesystem::path> mpegNames(const std::vector<std::string>& decks,
                                             const std::filesystem::path& out, const std::string& extension) {
    std::vector<std::filesystem::path> names;
    for (const auto& deck : decks) {
        const std::string stem = std::filesystem::path(deck).stem().string();
        std::filesystem::path name = out / (stem + extension);
        for (int n = 2; std::find(names.begin(), names.end(), name) != names.end(); ++n)
            name = out / (stem + "-" + std::to_string(n) + extension);
        names.push_back(name);
    }
    return names;
}

// The MPEG or video file of each presentation of the plan.
std::vector<std::filesystem::path> outputFiles(const ConversionPlan& plan) {
    if (!plan.outputFile.empty())
        return {plan.outputFile};
    return mpegNames(plan.decks, plan.outputFolder, plan.video ? ".mp4" : ".mpg");
}

// A file's modification time, or none when it does not exist.
std::optional<std::filesystem::file_time_type> modified(const std::filesystem::path& file) {
    std::error_code ec;
    const auto time = std::filesystem::last_write_time(file, ec);
    if (ec)
        return std::nullopt;
    return time;
}

// Music joined for automatic play, ahead of the engine.
struct JoinedMusic {
    std::filesystem::path file;
    int64_t ms = 0;
};

// The engine's job over every deck, and what each deck came to.
struct ConversionRun {
    int jobResult = RENDORIX_JOB_ERROR;
    std::vector<DeckTally> tallies;
    std::vector<std::filesystem::path> mpegFiles;
    std::vector<std::optional<std::filesystem::file_time_type>> before;
    double fDelay = 40.0;
    EngineFailure failure; // read before the engine ends
    int presentation = -1; // the one being encoded when it ended
    QStringList leftOut;   // media the job left out, a sentence each
};

// Sets the job up as the wizard does and runs it to its end; an exit status when it could not
// run, else -1 with the job's result in `run`.
int runEngineJob(const Options& o, ConversionPlan& plan, const JoinedMusic& music, Progress& progress,
                 ConversionRun& run) {
    JobEngine session(o.verbose);
    if (!session.start())
        return kError;
    const EngineBinding& engine = session.engine();
    tagParameter* para = engine.GetParameter();

    const setup::MusicProgress musicProgress = [&progress](const setup::MusicTask& task, int p) {
        progress.percent(qPrintable(task.caption), p);
        return !g_cancelRequested;
    };
    std::error_code made;
    std::filesystem::create_directories(plan.outputFolder, made);
    if (made)
        return fail(QString("cannot create the output folder %1").arg(plan.outputFolder.c_str()));
    setup::SetupOptions options;
    options.applicationFolder = QCoreApplication::applicationDirPath();
    options.musicProgress = musicProgress;
    const setup::SetupReport report = setup::RunConversionSetup(engine, plan.project, plan.values, options);
    for (const QString& warning : report.warnings)
        std::fprintf(stderr, "halvoran-convert: %s\n", qPrintable(warning));
    if (report.status == setup::SetupStatus::Canceled)
        return kCanceled;
    if (!report)
        return fail(report.message);

    // What the project cannot hold, or the command line overrides: the exact slide duration,
    // --music (instead of a project's music list), the file names.
    const auto& decks = plan.decks;
    run.tallies.resize(decks.size());
    if (plan.mpeg)
        run.mpegFiles = outputFiles(plan);
    for (size_t i = 0; i < decks.size(); ++i) {
        if (!engine.SelectPowerPoint(int32_t(i)))
            return fail("the engine lost a presentation.");
        TPowerPoint& ppt = *para->lpPowerPoint;
        if (o.slideSeconds)
            ppt.fSlideDuration = *o.slideSeconds;
        if (!music.file.empty()) {
            const QString wave = QString::fromStdString(music.file.string());
            if (!setup::setAutomaticMusic(ppt, {wave}))
                return fail("the music file's name is too long for the engine.");
            // Joined already: the music step before each presentation has nothing left to do.
            setup::setRecordText(ppt.szAudioFile, wave);
            ppt.nAudioLength = int32_t(music.ms);
        }
        if (plan.mpeg) {
            if (!setup::setRecordText(ppt.szMpegFile, QString::fromStdString(run.mpegFiles[i].string())))
                return fail(
                    QString("the file name %1 is too long for the engine.").arg(run.mpegFiles[i].c_str()));
            run.before.push_back(modified(run.mpegFiles[i]));
        }
    }

    Run live;
    live.model.outputIsMpeg = plan.mpeg;
    const auto prepareMusic = setup::encoderMusicHandler(engine, plan.project.workFolder, musicProgress);
    live.model.onBeginPresentation = [&](int index) {
        // Captured by now: a project's build durations and music go back in, then the frame counts
        // are final.
        if (para->lpPowerPoint && size_t(index) < plan.project.presentations.size())
            setup::applyKeptPlayModes(*para->lpPowerPoint, plan.project.presentations[size_t(index)],
                                      para->fDelay);
        if (para->lpPowerPoint && size_t(index) < run.tallies.size()) {
            DeckTally& tally = run.tallies[size_t(index)];
            const TSlideList* slides = para->lpPowerPoint->lpSlideList;
            tally.slides = slides ? slides->nCount : 0;
            for (int32_t s = 0; slides && s < slides->nCount; ++s)
                tally.frames += slides->ppItems[s]->nMinFrames;
        }
        prepareMusic(index);
    };
    live.model.onChanged = [&](const setup::ProgressSnapshot& s) {
        progress.show(s, live.model.fraction(), live.model.secondsLeft());
    };
    live.model.onCompleted = [&](int result) {
        run.jobResult = result;
        QCoreApplication::quit();
    };
    live.model.onOther = [](uint32_t, intptr_t, intptr_t) { return g_cancelRequested ? 0 : 1; };
    g_run = &live;
    engine.SetNotifyCallback(onRunNotify);

    QTimer tick, watchCancel;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        std::lock_guard lock(live.mutex);
        live.model.tick();
        // The estimate counts down between the engine's notifications.
        progress.show(live.model.snapshot(), live.model.fraction(), live.model.secondsLeft());
    });
    QObject::connect(&watchCancel, &QTimer::timeout, [&] {
        if (!g_cancelRequested)
            return;
        std::lock_guard lock(live.mutex);
        live.model.requestCancel();
    });
    tick.start(1000);
    watchCancel.start(100);

    run.fDelay = para->fDelay;
    run.jobResult = RENDORIX_JOB_ERROR;
    if (!engine.StartCreateDvdImage()) {
        g_run = nullptr;
        return session.failWithReason(setup::FailedDeck(plan.decks, {}, -1), "The conversion did not start.");
    }
    QCoreApplication::exec();
    tick.stop();
    watchCancel.stop();
    engine.SetNotifyCallback(nullptr);
    g_run = nullptr;
    run.leftOut = live.model.snapshot().leftOut;
    if (run.jobResult == RENDORIX_JOB_ERROR) {
        run.failure = session.failure();
        run.presentation = live.model.snapshot().presentation;
    }
    return -1;
}

} // namespace

int saveProject(const Options& options, ConversionPlan& plan) {
    const auto saved = plan.project.SaveProject(options.saveProject);
    if (!saved)
        return fail(QString("saving the project failed: %1").arg(saved.message));
    std::printf("project saved: %s\n", qPrintable(options.saveProject));
    return kSuccess;
}

int checkDecks(const Options& options, const ConversionPlan& plan) {
    JobEngine session(options.verbose);
    if (!session.start())
        return kError;
    int status = kSuccess;
    for (const auto& deck : plan.decks) {
        const std::u16string path = QString::fromStdString(deck).toStdU16String();
        int32_t slides = 0, width = 0, height = 0;
        session.markLog();
        if (session.engine().CheckPowerPointFile(path.c_str(), &slides, &width, &height)) {
            std::printf("%s: %d slides, %d x %d points\n", deck.c_str(), slides, width, height);
        } else {
            std::printf("%s: cannot be opened as a presentation\n", deck.c_str());
            std::fflush(stdout);
            session.failWithReason(QString::fromStdString(deck),
                                   QString("%1 cannot be opened as a presentation.").arg(deck.c_str()));
            status = kError;
        }
        std::fflush(stdout);
    }
    return status;
}

int captureOnly(const Options& options, ConversionPlan& plan) {
    WorkFolder work;
    if (!work.make(options.work))
        return fail("cannot create a working folder in the temporary folder.");
    plan.project.workFolder = QString::fromStdString(work.path);
    JobEngine session(options.verbose);
    if (!session.start())
        return kError;
    const EngineBinding& engine = session.engine();
    tagParameter* para = engine.GetParameter();
    engine.SetNotifyCallback(onCaptureNotify);
    if (!setup::setVideoFormat(engine, plan.project, plan.values))
        return fail("the engine refused the video set-up.");
    const std::u16string path = QString::fromStdString(plan.decks[0]).toStdU16String();
    TPowerPoint* ppt = engine.AddPowerPoint(path.c_str());
    if (!ppt || !engine.SelectPowerPoint(0))
        return fail("the engine refused the presentation.");
    ppt->fSlideDuration = options.slideSeconds.value_or(double(plan.project.presentations[0].autoDuration));
    if (!setup::setRecordText(para->szTempPath, QString::fromStdString(work.path)))
        return fail("the working folder's name is too long.");
    std::error_code made;
    std::filesystem::create_directories(work.path, made);
    const auto started = std::chrono::steady_clock::now();
    if (!engine.CreateTempFile())
        return session.failWithReason(QString::fromStdString(plan.decks[0]), "The capture did not start.");
    QCoreApplication::exec();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (g_captureResult == RENDORIX_JOB_SUCCESS) {
        printCapture(*para->lpPowerPoint, para->fDelay, wall);
        std::fflush(stdout);
        return kSuccess;
    }
    if (g_captureResult == RENDORIX_JOB_CANCELED) {
        std::fprintf(stderr, "halvoran-convert: the capture was cancelled.\n");
        return kCanceled;
    }
    return session.failWithReason(QString::fromStdString(plan.decks[0]),
                                  QString("The capture of %1 failed.").arg(plan.decks[0].c_str()));
}

namespace {

// A question on the terminal, answered on standard input; no answer (end of input) is No.
bool askYes(const QString& question) {
    std::fprintf(stderr, "%s [y/N] ", qPrintable(question));
    std::fflush(stderr);
    char line[64] = {};
    if (!std::fgets(line, sizeof line, stdin)) {
        std::fputc('\n', stderr);
        return false;
    }
    return line[0] == 'y' || line[0] == 'Y';
}

int burnDisc(const Options& o, const std::string& dvdFolder, Progress& progress) {
    const std::string address = o.burnDevice.toStdString();
    delivery::DeliveryHost host;
    host.cancelled = [] { return bool(g_cancelRequested); };
    host.progress = [&](int p) { progress.percent("Burning", p); };
    host.eraseDisc = [&] {
        if (!o.erase) {
            std::fprintf(stderr,
                         "halvoran-convert: the disc in %s is not blank; --erase lets it be erased.\n",
                         address.c_str());
            return false;
        }
        return o.yes || askYes(QString("The disc in %1 is not blank. Erase it?").arg(o.burnDevice));
    };
    host.erasing = [&](bool running) {
        if (running)
            std::fprintf(stderr, "Erasing the disc in %s...\n", address.c_str());
    };
    host.useAnotherDisc = [&](discwright::DiscProblem problem) {
        const char* why = problem == discwright::DiscProblem::NoDisc ? "There is no disc in %s."
                          : problem == discwright::DiscProblem::EraseFailed
                              ? "Erasing the disc in %s failed."
                              : "The disc in %s does not have enough space.";
        std::fprintf(stderr, why, address.c_str());
        std::fputc('\n', stderr);
        return askYes("Put another disc in and answer y to go on");
    };
    host.step = [&](discwright::BurnStep step) {
        if (step == discwright::BurnStep::Finished)
            progress.percent("Burning", 100);
    };
    const auto result = delivery::BurnDisc(QString::fromStdString(dvdFolder), o.volumeId, o.burnDevice,
                                           o.speed ? std::uint32_t(*o.speed) * 176 : 0, host);
    if (result) {
        std::printf("burned: %s\n", qPrintable(o.burnDevice));
        return kSuccess;
    }
    if (result.outcome == delivery::Outcome::Cancelled)
        return kCanceled;
    return fail(
        QString("nothing was burned to %1: %2").arg(o.burnDevice, QString::fromStdString(result.error)));
}

} // namespace

int listDrives() {
    std::vector<discwright::Burner> burners;
    std::string error;
    if (discwright::FindBurners(true, &burners, &error) != 0)
        return fail(QString("the drives could not be listed: %1").arg(error.c_str()));
    if (burners.empty())
        std::printf("No drive that can burn a disc was found.\n");
    for (const auto& b : burners)
        std::printf("%s\t%s\t%s%s\t%s\n", b.address.c_str(),
                    QString::fromStdString(b.text).mid(int(b.address.size())).trimmed().toUtf8().constData(),
                    b.medium.empty() ? "no disc" : b.medium.c_str(), b.writesDvd ? "" : " (CD only)",
                    qPrintable(delivery::SpeedChoices(b.maximumWriteSpeed).join(", ")));
    return kSuccess;
}

int saveImageAndBurn(const Options& o, const std::string& dvdFolder) {
    // Ctrl-C cancels the save or the burn, so no half-written file and no busy drive is left.
    installInterruptHandler();
    Progress progress(isatty(STDOUT_FILENO) != 0);
    if (!o.isoFile.isEmpty()) {
        delivery::DeliveryHost host;
        host.cancelled = [] { return bool(g_cancelRequested); };
        host.progress = [&](int p) { progress.percent("Saving ISO image", p); };
        const auto result =
            delivery::SaveIsoImage(QString::fromStdString(dvdFolder), o.volumeId, o.isoFile, host);
        if (!result)
            return result.outcome == delivery::Outcome::Cancelled
                       ? kCanceled
                       : fail(QString("saving the ISO image failed: %1").arg(result.error.c_str()));
        std::printf("iso: %s\n", qPrintable(o.isoFile));
    }
    if (!o.burnDevice.isEmpty())
        return burnDisc(o, dvdFolder, progress);
    return kSuccess;
}

namespace {

// What the job would replace in the output folder: the files it writes (with their captions'
// files), or a DVD folder that holds something.
std::vector<std::filesystem::path> existingOutput(const ConversionPlan& plan) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    if (plan.mpeg) {
        for (auto file : outputFiles(plan)) {
            if (std::filesystem::exists(file, ec))
                found.push_back(file);
            // The captions' file beside it is replaced with it.
            if (plan.project.captions &&
                std::filesystem::exists(file.replace_extension(plan.video ? ".vtt" : ".srt"), ec))
                found.push_back(file);
        }
    } else if (const auto videoTs = std::filesystem::path(plan.outputFolder) / "VIDEO_TS";
               std::filesystem::is_directory(videoTs, ec) && !std::filesystem::is_empty(videoTs, ec)) {
        found.push_back(videoTs);
    }
    return found;
}

// Output the user already has is replaced only when they say so: --overwrite, or yes on a
// terminal. An exit status when it stays, else -1.
int keepExistingOutput(const Options& o, const ConversionPlan& plan) {
    const auto found = existingOutput(plan);
    if (found.empty() || o.overwrite)
        return -1;
    const QString first = QString::fromStdString(found[0].string());
    const bool one = found.size() == 1;
    const QString what = one ? first : QString("%1 and %2 more").arg(first).arg(found.size() - 1);
    const QString question = one ? "%1 already exists. Replace it?" : "%1 already exist. Replace them?";
    if (isatty(STDIN_FILENO) && askYes(question.arg(what)))
        return -1;
    return fail(QString(one ? "%1 already exists; nothing was replaced. Give --overwrite to replace it."
                            : "%1 already exist; nothing was replaced. Give --overwrite to replace them.")
                    .arg(what));
}

} // namespace

int convert(const Options& o, ConversionPlan& plan) {
    const auto& decks = plan.decks;
    if (decks.empty() && o.isoFile.isEmpty() && o.burnDevice.isEmpty())
        return fail(plan.fromProject ? "the project names no presentation that can be read."
                                     : "no presentation given; nothing to convert.");
    // Without presentations there is nothing for the engine: the folder in --out is what --iso
    // and --burn take.
    if (decks.empty())
        return saveImageAndBurn(o, plan.outputFolder);

    if (const int status = keepExistingOutput(o, plan); status >= 0)
        return status;
    if (const QString problem = outputFolderProblem(plan.outputFolder); !problem.isEmpty())
        return fail(problem);
    // Asked once here: the runs replace only what was there when the user said so.
    if (o.jobs > 1 && decks.size() > 1)
        return convertInParallel(o, plan, outputFiles(plan), !existingOutput(plan).empty());
    WorkFolder work;
    if (!work.make(o.work))
        return fail("cannot create a working folder in the temporary folder.");
    plan.project.workFolder = QString::fromStdString(work.path);

    Progress progress(isatty(STDOUT_FILENO) != 0);
    JoinedMusic music;
    if (!o.music.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(work.path, ec);
        music.file = std::filesystem::path(work.path) / "halvoran-music.wav";
        const auto result = sonavex::joinFiles(
            o.music, music.file, 48000, {},
            [&](int p) { return progress.percent("Joining music", p), !g_cancelRequested; }, {}, &music.ms);
        if (result == sonavex::RenderResult::Canceled)
            return kCanceled;
        if (result != sonavex::RenderResult::Done)
            return fail("joining the music failed; Sonavex.log says why.");
        std::printf("music: %zu file(s) joined into %s (%lld ms)\n", o.music.size(), music.file.c_str(),
                    static_cast<long long>(music.ms));
    }

    ConversionRun run;
    if (const int status = runEngineJob(o, plan, music, progress, run); status >= 0)
        return status;

    // One line per presentation. A file counts as written when the job made it anew.
    for (size_t i = 0; plan.mpeg && i < decks.size(); ++i) {
        const auto now = modified(run.mpegFiles[i]);
        const bool written = now && (!run.before[i] || *now != *run.before[i]);
        const DeckTally& tally = run.tallies[i];
        if (!written) {
            std::printf("%s: not written (%s)\n", decks[i].c_str(),
                        run.jobResult == RENDORIX_JOB_CANCELED ? "cancelled" : "failed");
            continue;
        }
        std::printf("%s: %s, %d slides, %lld frames, %.1f s\n", decks[i].c_str(), run.mpegFiles[i].c_str(),
                    tally.slides, static_cast<long long>(tally.frames), tally.frames * run.fDelay / 1000.0);
        if (plan.project.captions) {
            // Written after the file it goes with, when the deck has notes.
            auto captions = run.mpegFiles[i];
            captions.replace_extension(plan.video ? ".vtt" : ".srt");
            const auto made = modified(captions);
            if (made && *made >= *now)
                std::printf("%s: captions %s\n", decks[i].c_str(), captions.c_str());
            else
                std::printf("%s: no captions, the presentation has no speaker notes\n", decks[i].c_str());
        }
    }
    if (run.jobResult == RENDORIX_JOB_SUCCESS && !plan.mpeg)
        std::printf("output: %s\n", plan.outputFolder.c_str());
    std::fflush(stdout);
    for (const QString& sentence : run.leftOut)
        std::fprintf(stderr, "halvoran-convert: warning: %s\n", qPrintable(sentence));

    if (run.jobResult == RENDORIX_JOB_SUCCESS) {
        if (const int status = saveImageAndBurn(o, plan.outputFolder); status != kSuccess)
            return status;
        if (!music.file.empty()) {
            std::error_code ec;
            std::filesystem::remove(music.file, ec);
        }
        return kSuccess;
    }
    // Nothing of a cancelled run is worth keeping in a folder the user never named.
    if (run.jobResult == RENDORIX_JOB_CANCELED)
        return kCanceled;
    work.keep = true;
    std::fprintf(stderr, "halvoran-convert: working files are in %s\n", work.path.c_str());
    const QString deck =
        setup::FailedDeck(decks, setup::LogSince(run.failure.log, run.failure.logFrom), run.presentation);
    tellFailure(run.failure, deck,
                deck.isEmpty() ? QString("The conversion failed.")
                               : QString("The conversion of %1 failed.").arg(deck),
                o.verbose);
    return kError;
}

} // namespace halvoran::cli
