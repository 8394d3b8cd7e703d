// halvoran-convert: the headless converter. It hosts the engine as the wizard does, and sets a
// conversion up through the same steps: menus composed from the shipped templates, the video
// layout, the engine's records filled, music prepared before each presentation.
#include "Progress.h"
#include "discwright/DiscTasks.h"
#include "halvoran/HalvoranRWUnt.h"
#include "halvoran/ProjectCommands.h"
#include "halvoran/setup/ConversionProgress.h"
#include "halvoran/setup/ConversionSetup.h"
#include "halvoran/setup/EngineBinding.h"
#include "halvoran/setup/EngineSession.h"
#include "halvoran/setup/RecordText.h"
#include "sonavex/AudioJoin.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTimer>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace setup = halvoran::setup;

enum ExitCode { kSuccess = 0, kCanceled = 1, kError = 2 };

std::atomic<bool> g_cancelRequested{false};
struct sigaction g_previousInterrupt{};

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
    struct sigaction sa{};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    struct sigaction previous{};
    sigaction(SIGINT, &sa, &previous);
    if (previous.sa_handler != onInterrupt) g_previousInterrupt = previous;
}

int fail(const QString& message) {
    std::fprintf(stderr, "halvoran-convert: %s\n", qPrintable(message));
    return kError;
}

int tooManyForADisc(qsizetype given) {
    return fail(QString("a DVD takes at most %1 presentations; %2 were given.")
                    .arg(halvoran::MaxPresentations(halvoran::oiDvd))
                    .arg(given));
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
int g_captureResult = -1;

int32_t onRunNotify(uint32_t message, intptr_t wParam, intptr_t lParam) {
    if (!g_run) return 0;
    std::lock_guard lock(g_run->mutex);
    return g_run->model.handle(message, wParam, lParam);
}

int32_t onCaptureNotify(uint32_t message, intptr_t wParam, intptr_t) {
    if (message == CM_CAPTURE_END) {
        g_captureResult = int(wParam);
        QCoreApplication::quit();
    }
    return g_cancelRequested ? 0 : 1;
}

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
    std::printf("capture wall time %.1f s, frame file %lld bytes\n", wallSeconds, ec ? -1LL : (long long)bytes);
}

// "deck.mpg" for "/x/deck.pptx"; a second deck of the same name gets "deck-2.mpg".
std::vector<std::filesystem::path> mpegNames(const std::vector<std::string>& decks, const std::filesystem::path& out) {
    std::vector<std::filesystem::path> names;
    for (const auto& deck : decks) {
        const std::string stem = std::filesystem::path(deck).stem().string();
        std::filesystem::path name = out / (stem + ".mpg");
        for (int n = 2; std::find(names.begin(), names.end(), name) != names.end(); ++n)
            name = out / (stem + "-" + std::to_string(n) + ".mpg");
        names.push_back(name);
    }
    return names;
}

// A file's modification time, or none when it does not exist.
std::optional<std::filesystem::file_time_type> modified(const std::filesystem::path& file) {
    std::error_code ec;
    const auto time = std::filesystem::last_write_time(file, ec);
    if (ec) return std::nullopt;
    return time;
}

// A colour as the wizard's settings store it: 0x00BBGGRR, black as 1.
int32_t colorRefOf(const QColor& c) {
    const int32_t value = c.red() | (c.green() << 8) | (c.blue() << 16);
    return value == 0 ? halvoran::kStoredBlack : value;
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
};

} // namespace

int main(int argc, char** argv) {
    // The engine draws off-screen; no display is needed or touched.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("halvoran-convert");
    QCoreApplication::setApplicationVersion(HALVORAN_VERSION);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Converts presentations (.ppt, .pptx, .pps, .ppsx, .odp) into a DVD-Video folder with menus, or with\n"
        "--mpeg into one MPEG file per presentation, named after it. Menus, fonts and colours follow the\n"
        "wizard's settings; a saved project (--project) converts exactly as the wizard would convert it.\n"
        "Exit status: 0 success, 1 cancelled (Ctrl-C), 2 error.");
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({"pal", "PAL/SECAM video, 720x576 at 25 frames per second (the default)."});
    parser.addOption({"ntsc", "NTSC video, 720x480 at 29.97 frames per second."});
    parser.addOption({"aspect", "Screen aspect ratio: 4:3 (default) or 16:9.", "RATIO", "4:3"});
    parser.addOption({"slide-percent",
                      "Size of the slide within the frame, 10 to 100 (default 100; with --project, the wizard's "
                      "setting).",
                      "N"});
    parser.addOption({"out", "Output folder (required; with --project, the wizard's output folder by default).", "DIR"});
    parser.addOption({"work", "Working folder for temporary files (default: a new private folder).", "DIR"});
    parser.addOption({"check", "Only check the presentations: print their slide count and page size in points."});
    parser.addOption({"music", "Background music for automatic play; repeat to join several files in order.", "FILE"});
    parser.addOption({"iso", "After the conversion, save the DVD-Video folder as an ISO image. Without\n"
                             "presentations, the DVD-Video folder already in --out is saved.", "FILE"});
    parser.addOption({"burn", "After the conversion, burn the DVD-Video folder to a drive (/dev/sr0, or stdio:/path).",
                      "DEVICE"});
    parser.addOption({"project", "Convert the presentations and choices of a saved project (.hv2).", "FILE"});
    parser.addOption({"save-project", "Write the project these options describe (.hv2) and stop; the wizard can open it.",
                      "FILE"});
    parser.addOption({"volume-id", "Volume name of the ISO image or disc (default HALVORAN).", "NAME", "HALVORAN"});
    parser.addOption({"capture-only", "Only capture one presentation's slide show into its frame file and print its "
                                      "slides and builds."});
    parser.addOption({{"slide-duration", "slide-seconds"}, "How long a slide without its own timing stays (default 6).",
                      "SECONDS"});
    parser.addOption({"mpeg", "Write one MPEG file per presentation into the output folder instead of a DVD-Video folder."});
    parser.addOption({"dvd", "Write a DVD-Video folder (VIDEO_TS and AUDIO_TS) into the output folder, for up to 8\n"
                             "presentations (the default). Each presentation plays automatically and page by page,\n"
                             "with thumbnail and list indexes and an ending page, unless switched off below. Two or\n"
                             "more presentations get a main menu; each gets a menu of its own when it has a choice."});
    parser.addOption({"no-automatic", "DVD: no automatically playing title."});
    parser.addOption({"no-manual", "DVD: no page-by-page (manual play) titles."});
    parser.addOption({"no-thumbnails", "DVD: no thumbnail index pages."});
    parser.addOption({"no-list", "DVD: no list index pages."});
    parser.addOption({"no-ending-page", "DVD: no ending page after the last page."});
    parser.addOption({"loop", "DVD: automatic play starts over at its end instead of going back to the menu."});
    parser.addOption({"background", "Picture behind the slide when it is smaller than the frame.", "IMAGE"});
    parser.addOption({"background-color", "Colour behind the slide when it is smaller than the frame (default 000000).",
                      "RRGGBB"});
    parser.addOption({"verbose", "Print the set-up's log lines."});
    parser.addPositionalArgument("deck", "Presentations to convert, in disc order.", "[DECK...]");
    if (!parser.parse(app.arguments())) return fail(parser.errorText() + "\nTry --help.");
    if (parser.isSet("help")) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return kSuccess;
    }
    if (parser.isSet("version")) {
        std::printf("halvoran-convert %s\n", HALVORAN_VERSION);
        return kSuccess;
    }
    if (!parser.isSet("verbose")) QLoggingCategory::setFilterRules("halvoran.*.info=false");

    if (parser.isSet("pal") && parser.isSet("ntsc")) return fail("--pal and --ntsc exclude each other.");
    const QString aspectText = parser.value("aspect");
    if (aspectText != "4:3" && aspectText != "16:9") return fail("--aspect must be 4:3 or 16:9.");
    std::optional<int> percent;
    if (parser.isSet("slide-percent")) {
        bool ok = false;
        percent = parser.value("slide-percent").toInt(&ok);
        if (!ok || *percent < 10 || *percent > 100) return fail("--slide-percent must be a whole number from 10 to 100.");
    }
    const bool checkOnly = parser.isSet("check");
    const bool captureOnly = parser.isSet("capture-only");
    std::optional<double> slideSeconds;
    if (parser.isSet("slide-duration")) {
        bool ok = false;
        slideSeconds = parser.value("slide-duration").toDouble(&ok);
        if (!ok || *slideSeconds < 0.5 || *slideSeconds > 900) return fail("--slide-duration must be from 0.5 to 900.");
    }
    bool mpegOutput = parser.isSet("mpeg");
    if (mpegOutput && (parser.isSet("iso") || parser.isSet("burn")))
        return fail("--iso and --burn take a DVD-Video folder; they do not go with --mpeg.");
    if (mpegOutput && parser.isSet("dvd")) return fail("--dvd and --mpeg exclude each other.");
    for (const char* option : {"no-automatic", "no-manual", "no-thumbnails", "no-list", "no-ending-page", "loop"})
        if (mpegOutput && parser.isSet(option))
            return fail(QString("--%1 is a DVD choice; it does not go with --mpeg.").arg(option));
    if (parser.isSet("no-automatic") && parser.isSet("no-manual"))
        return fail("--no-automatic and --no-manual leave nothing to play.");
    if (parser.isSet("background") && parser.isSet("background-color"))
        return fail("--background and --background-color exclude each other.");
    QString backgroundImage;
    if (parser.isSet("background")) {
        QFileInfo info(parser.value("background"));
        if (!info.isFile() || !info.isReadable()) return fail(QString("cannot read picture %1").arg(parser.value("background")));
        backgroundImage = info.absoluteFilePath();
    }
    std::optional<QColor> backgroundColour;
    if (parser.isSet("background-color")) {
        static const QRegularExpression hex("^#?[0-9A-Fa-f]{6}$");
        const QString text = parser.value("background-color");
        if (!hex.match(text).hasMatch()) return fail("--background-color must be six hexadecimal digits, RRGGBB.");
        backgroundColour = QColor(QString(text).remove('#').prepend('#'));
    }
    if (captureOnly && parser.positionalArguments().size() != 1) return fail("--capture-only takes one presentation.");
    if (parser.isSet("project") && !parser.positionalArguments().isEmpty())
        return fail("give the presentations either in the project or on the command line.");
    if (!checkOnly && !captureOnly && !parser.isSet("out") && !parser.isSet("save-project") && !parser.isSet("project"))
        return fail("--out DIR is required.");
    std::vector<std::filesystem::path> music;
    for (const QString& file : parser.values("music")) {
        QFileInfo info(file);
        if (!info.isFile() || !info.isReadable()) return fail(QString("cannot read music file %1").arg(file));
        music.emplace_back(info.absoluteFilePath().toStdString());
    }

    // The wizard's choices are the starting point; nothing here writes them back.
    halvoran::TReadWrite settings({}, halvoran::TReadWrite::ReadOnly);
    halvoran::TSettingsValues values = settings.values();
    halvoran::TWizardProject project(settings);
    const bool fromProject = parser.isSet("project");
    if (fromProject) {
        const QString file = QFileInfo(parser.value("project")).absoluteFilePath();
        halvoran::TPrjRW stored;
        if (const auto read = stored.Read(file); !read) return fail(QString("cannot open the project: %1").arg(read.message));
        const auto opened = project.OpenProject(file);
        if (!opened) return fail(QString("cannot open the project: %1").arg(opened.message));
        // A project from elsewhere may name files this machine does not have.
        for (const auto& entry : stored.files)
            if (std::none_of(project.presentations.begin(), project.presentations.end(),
                             [&](const halvoran::TPPTMenu& p) { return p.fileName == entry.fileName; }))
                std::fprintf(stderr, "halvoran-convert: the project's presentation %s cannot be read; it is left out.\n",
                             qPrintable(entry.fileName));
        // The output folder is the wizard's, never one the project names: the disc's
        // authoring empties VIDEO_TS there, and a project may come from anyone.
        if (!parser.isSet("mpeg") && !parser.isSet("dvd")) mpegOutput = project.outputIndex == halvoran::oiMpeg;
        if (mpegOutput && (parser.isSet("iso") || parser.isSet("burn")))
            return fail("the project writes MPEG files; --iso and --burn take a DVD-Video folder.");
    } else {
        project.NewProject();
        project.endingPage = true;
        project.outputIndex = mpegOutput ? halvoran::oiMpeg : halvoran::oiDvd;
        if (!mpegOutput && parser.positionalArguments().size() > halvoran::MaxPresentations(halvoran::oiDvd))
            return tooManyForADisc(parser.positionalArguments().size());
        for (const QString& deck : parser.positionalArguments()) {
            QFileInfo info(deck);
            if (!info.isFile() || !info.isReadable()) return fail(QString("cannot read presentation %1").arg(deck));
            if (!project.AddPresentation(info.absoluteFilePath()))
                return fail(QString("the project cannot take %1").arg(deck));
            project.presentations.back().flags = {true, !mpegOutput, true, true, false};
        }
        percent = percent.value_or(100);
    }
    if (mpegOutput) project.outputIndex = halvoran::oiMpeg;
    else if (project.outputIndex == halvoran::oiMpeg) project.outputIndex = halvoran::oiDvd;
    if (parser.isSet("pal") || parser.isSet("ntsc") || !fromProject) project.pal = !parser.isSet("ntsc");
    if (parser.isSet("aspect") || !fromProject) project.wide = aspectText == "16:9";
    if (parser.isSet("no-ending-page")) project.endingPage = false;
    for (auto& entry : project.presentations) {
        entry.flags.automatic = entry.flags.automatic && !parser.isSet("no-automatic");
        entry.flags.manual = entry.flags.manual && !mpegOutput && !parser.isSet("no-manual");
        entry.flags.thumbnail = entry.flags.thumbnail && !parser.isSet("no-thumbnails");
        entry.flags.listView = entry.flags.listView && !parser.isSet("no-list");
        if (parser.isSet("loop")) entry.flags.loopVideo = true;
        // The project keeps whole seconds; the engine takes the exact value below.
        if (slideSeconds) entry.autoDuration = std::max(1, int(*slideSeconds + 0.5));
        if (!entry.flags.automatic && !entry.flags.manual)
            return fail(QString("%1 has no play mode left to convert.").arg(entry.fileName));
    }
    if (parser.isSet("out")) project.outputFolder = QDir(parser.value("out")).absolutePath();
    if (!mpegOutput && project.presentations.size() > size_t(halvoran::MaxPresentations(halvoran::oiDvd)))
        return tooManyForADisc(project.presentations.size());

    if (parser.isSet("save-project")) {
        const QString file = QFileInfo(parser.value("save-project")).absoluteFilePath();
        const auto saved = project.SaveProject(file);
        if (!saved) return fail(QString("saving the project failed: %1").arg(saved.message));
        std::printf("project saved: %s\n", qPrintable(file));
        return kSuccess;
    }

    // The layout: the wizard's, with what the command line says on top.
    if (percent) values.slidePercent = *percent;
    if (!backgroundImage.isEmpty()) values.borderBackground = backgroundImage;
    if (backgroundColour) {
        values.borderBackground.clear();
        values.borderBackgroundColor = colorRefOf(*backgroundColour);
    } else if (!fromProject && backgroundImage.isEmpty()) {
        values.borderBackground.clear();
        values.borderBackgroundColor = halvoran::kStoredBlack;
    }
    // The step buttons go to the bottom right of the layout unless the wizard's layout placed them.
    if (!fromProject || !halvoran::StepButtonsPlaced(values)) halvoran::PlaceStepButtons(values, project.wide);

    std::vector<std::string> decks;
    for (const auto& entry : project.presentations) decks.push_back(entry.fileName.toStdString());
    const QString isoFile = parser.isSet("iso") ? QFileInfo(parser.value("iso")).absoluteFilePath() : QString();
    const QString burnDevice = parser.value("burn");
    if (decks.empty() && !checkOnly && !captureOnly && isoFile.isEmpty() && burnDevice.isEmpty())
        return fail(fromProject ? "the project names no presentation that can be read."
                                : "no presentation given; nothing to convert.");

    WorkFolder work;
    if (parser.isSet("work")) {
        work.path = QDir(parser.value("work")).absolutePath().toStdString();
    } else {
        std::string pattern = (std::filesystem::temp_directory_path() / "halvoran-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return fail("cannot create a working folder in the temporary folder.");
        work.path = pattern;
        work.own = true;
    }
    project.workFolder = QString::fromStdString(work.path);
    const std::string outChosen = QDir(project.outputFolder).absolutePath().toStdString();

    halvoran::Progress progress(isatty(STDOUT_FILENO) != 0);
    std::filesystem::path joined;
    int64_t joinedMs = 0;
    if (!music.empty() && !decks.empty() && !checkOnly) {
        std::error_code ec;
        std::filesystem::create_directories(work.path, ec);
        joined = std::filesystem::path(work.path) / "halvoran-music.wav";
        joinedMs = 0;
        const auto result = sonavex::joinFiles(
            music, joined, 48000, {}, [&](int p) { return progress.percent("Joining music", p), !g_cancelRequested; },
            {}, &joinedMs);
        if (result == sonavex::RenderResult::Canceled) return kCanceled;
        if (result != sonavex::RenderResult::Done) return fail("joining the music failed; Sonavex.log says why.");
        std::printf("music: %zu file(s) joined into %s (%lld ms)\n", music.size(), joined.c_str(),
                    static_cast<long long>(joinedMs));
    }

    // Without presentations there is nothing for the engine: the folder in --out is what
    // --iso and --burn take.
    int jobResult = RENDORIX_JOB_SUCCESS;
    std::vector<DeckTally> tallies(decks.size());
    std::vector<std::filesystem::path> mpegFiles;
    std::vector<std::optional<std::filesystem::file_time_type>> before;
    double fDelay = 40.0;
    if (!decks.empty() || checkOnly) {
        setup::EngineSession session;
        const setup::EngineStart started = session.start();
        if (started == setup::EngineStart::Unbound)
            return fail(QString("the engine lacks %1.").arg(session.missing().c_str()));
        if (started == setup::EngineStart::InitFailed)
            return fail("the engine failed to start; its log rendorix.log says why.");
        // After the engine has armed its own handlers, so a second Ctrl-C still ends the office.
        installInterruptHandler();
        if (started == setup::EngineStart::VersionMismatch)
            return fail("the engine's record version does not match this program.");
        const halvoran::EngineBinding& engine = session.engine();
        if (checkOnly) {
            int status = kSuccess;
            for (const auto& deck : decks) {
                std::u16string path = QString::fromStdString(deck).toStdU16String();
                int32_t slides = 0, width = 0, height = 0;
                if (engine.CheckPowerPointFile(path.c_str(), &slides, &width, &height))
                    std::printf("%s: %d slides, %d x %d points\n", deck.c_str(), slides, width, height);
                else {
                    std::printf("%s: cannot be opened as a presentation (rendorix.log says why)\n", deck.c_str());
                    status = kError;
                }
                std::fflush(stdout);
            }
            return status;
        }
        tagParameter* para = engine.GetParameter();

        if (captureOnly) {
            engine.SetNotifyCallback(onCaptureNotify);
            para->PtNext = {float(values.chapterButtonNextLeft), float(values.chapterButtonNextTop)};
            para->PtPrev = {float(values.chapterButtonPreLeft), float(values.chapterButtonPreTop)};
            const std::u16string path = QString::fromStdString(decks[0]).toStdU16String();
            if (!engine.SetVideoFormat(project.pal ? 1 : 0) || !engine.SetAspect(project.wide ? 1 : 0) ||
                !engine.SetSlidePercent(values.slidePercent))
                return fail("the engine refused the video set-up.");
            TPowerPoint* ppt = engine.AddPowerPoint(path.c_str());
            if (!ppt || !engine.SelectPowerPoint(0)) return fail("the engine refused the presentation.");
            ppt->fSlideDuration = slideSeconds.value_or(double(project.presentations[0].autoDuration));
            if (!setup::setRecordText(para->szTempPath, QString::fromStdString(work.path)))
                return fail("the working folder's name is too long.");
            std::error_code made;
            std::filesystem::create_directories(work.path, made);
            const auto started = std::chrono::steady_clock::now();
            if (!engine.CreateTempFile()) return fail("the capture did not start; rendorix.log says why.");
            app.exec();
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            if (g_captureResult == 0) {
                printCapture(*para->lpPowerPoint, para->fDelay, wall);
                std::fflush(stdout);
                return kSuccess;
            }
            std::fprintf(stderr, "halvoran-convert: the capture %s; rendorix.log says why.\n",
                         g_captureResult == 1 ? "was cancelled" : "failed");
            return g_captureResult == 1 ? kCanceled : kError;
        }

        const setup::MusicProgress musicProgress = [&progress](const setup::MusicTask& task, int p) {
            progress.percent(qPrintable(task.caption), p);
            return !g_cancelRequested;
        };
        std::error_code made;
        std::filesystem::create_directories(outChosen, made);
        if (made) return fail(QString("cannot create the output folder %1").arg(outChosen.c_str()));
        setup::SetupOptions options;
        options.applicationFolder = QCoreApplication::applicationDirPath();
        options.musicProgress = musicProgress;
        const setup::SetupReport report = setup::RunConversionSetup(engine, project, values, options);
        for (const QString& warning : report.warnings) std::fprintf(stderr, "halvoran-convert: %s\n", qPrintable(warning));
        if (report.status == setup::SetupStatus::Canceled) return kCanceled;
        if (!report) return fail(report.message);

        // What the project cannot hold: the exact slide duration, the music, the file names.
        if (mpegOutput) mpegFiles = mpegNames(decks, outChosen);
        for (size_t i = 0; i < decks.size(); ++i) {
            if (!engine.SelectPowerPoint(int32_t(i))) return fail("the engine lost a presentation.");
            TPowerPoint& ppt = *para->lpPowerPoint;
            if (slideSeconds) ppt.fSlideDuration = *slideSeconds;
            if (!joined.empty()) {
                const QString wave = QString::fromStdString(joined.string());
                if (!setup::setAutomaticMusic(ppt, {wave})) return fail("the music file's name is too long for the engine.");
                // Joined already: the music step before each presentation has nothing left to do.
                setup::setRecordText(ppt.szAudioFile, wave);
                ppt.nAudioLength = int32_t(joinedMs);
            }
            if (mpegOutput) {
                if (!setup::setRecordText(ppt.szMpegFile, QString::fromStdString(mpegFiles[i].string())))
                    return fail(QString("the file name %1 is too long for the engine.").arg(mpegFiles[i].c_str()));
                before.push_back(modified(mpegFiles[i]));
            }
        }

        Run run;
        run.model.outputIsMpeg = mpegOutput;
        const auto prepareMusic = setup::encoderMusicHandler(engine, project.workFolder, musicProgress);
        run.model.onBeginPresentation = [&](int index) {
            // Captured by now: the frame counts are final.
            if (para->lpPowerPoint && size_t(index) < tallies.size()) {
                DeckTally& tally = tallies[size_t(index)];
                const TSlideList* slides = para->lpPowerPoint->lpSlideList;
                tally.slides = slides ? slides->nCount : 0;
                for (int32_t s = 0; slides && s < slides->nCount; ++s) tally.frames += slides->ppItems[s]->nMinFrames;
            }
            prepareMusic(index);
        };
        run.model.onChanged = [&](const setup::ProgressSnapshot& s) { progress.show(s, run.model.fraction()); };
        run.model.onCompleted = [&](int result) {
            jobResult = result;
            QCoreApplication::quit();
        };
        run.model.onOther = [](uint32_t, intptr_t, intptr_t) { return g_cancelRequested ? 0 : 1; };
        g_run = &run;
        engine.SetNotifyCallback(onRunNotify);

        QTimer tick, watchCancel;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            std::lock_guard lock(run.mutex);
            run.model.tick();
        });
        QObject::connect(&watchCancel, &QTimer::timeout, [&] {
            if (!g_cancelRequested) return;
            std::lock_guard lock(run.mutex);
            run.model.requestCancel();
        });
        tick.start(1000);
        watchCancel.start(100);

        fDelay = para->fDelay;
        jobResult = RENDORIX_JOB_ERROR;
        if (!engine.StartCreateDvdImage()) {
            g_run = nullptr;
            return fail("the conversion did not start.");
        }
        app.exec();
        tick.stop();
        watchCancel.stop();
        engine.SetNotifyCallback(nullptr);
        g_run = nullptr;
    }

    // One line per presentation. A file counts as written when the job made it anew.
    for (size_t i = 0; mpegOutput && i < decks.size(); ++i) {
        const auto now = modified(mpegFiles[i]);
        const bool written = now && (!before[i] || *now != *before[i]);
        const DeckTally& tally = tallies[i];
        if (written)
            std::printf("%s: %s, %d slides, %lld frames, %.1f s\n", decks[i].c_str(), mpegFiles[i].c_str(),
                        tally.slides, static_cast<long long>(tally.frames), tally.frames * fDelay / 1000.0);
        else
            std::printf("%s: not written (%s)\n", decks[i].c_str(),
                        jobResult == RENDORIX_JOB_CANCELED ? "cancelled" : "failed; rendorix.log says why");
    }
    if (jobResult == RENDORIX_JOB_SUCCESS && !mpegOutput && !decks.empty())
        std::printf("output: %s\n", outChosen.c_str());
    std::fflush(stdout);

    if (jobResult == RENDORIX_JOB_SUCCESS && (!isoFile.isEmpty() || !burnDevice.isEmpty())) {
        std::string error;
        const std::string volume = parser.value("volume-id").toStdString();
        auto report = [&](const char* what) {
            return [&progress, what](int p) { return progress.percent(what, p), !g_cancelRequested; };
        };
        if (!isoFile.isEmpty()) {
            const auto hr = discwright::SaveDvdVideoIso(outChosen, volume, isoFile.toStdString(), report("Saving ISO image"), &error);
            if (hr != 0) return g_cancelRequested ? kCanceled : fail(QString("saving the ISO image failed: %1").arg(error.c_str()));
            std::printf("iso: %s\n", qPrintable(isoFile));
        }
        if (!burnDevice.isEmpty()) {
            const auto hr = discwright::BurnDvdVideoFolder(outChosen, volume, burnDevice.toStdString(), {},
                                                              report("Burning"), &error);
            if (hr != 0) return g_cancelRequested ? kCanceled : fail(QString("burning failed: %1").arg(error.c_str()));
            std::printf("burned: %s\n", qPrintable(burnDevice));
        }
    }
    if (jobResult == RENDORIX_JOB_SUCCESS) {
        if (!joined.empty()) {
            std::error_code ec;
            std::filesystem::remove(joined, ec);
        }
        return kSuccess;
    }
    // Nothing of a cancelled run is worth keeping in a folder the user never named.
    if (jobResult == RENDORIX_JOB_CANCELED) return kCanceled;
    work.keep = true;
    std::fprintf(stderr, "halvoran-convert: the conversion failed; rendorix.log says why. Working files are in %s\n",
                 work.path.c_str());
    return kError;
}
