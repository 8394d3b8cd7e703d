// halvoran-convert: the headless converter. It hosts the engine as the wizard does.
#include "halvoran/setup/EngineBinding.h"
#include "Progress.h"
#include "discwright/DiscTasks.h"
#include "halvoran/HalvoranRWUnt.h"
#include "halvoran/ProjectCommands.h"
#include "halvoran/composition/Composition.h"
#include "sonavex/AudioJoin.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

enum ExitCode { kSuccess = 0, kCanceled = 1, kError = 2 };
constexpr size_t kMaxDiscDecks = 8;
// Distance of the step buttons from the layout's bottom right corner, inside the TV-safe area.
constexpr float kStepMargin = 40.f;

std::atomic<bool> g_cancelRequested{false};
struct sigaction g_previousInterrupt{};
halvoran::Progress* g_progress = nullptr;
int g_jobResult = RENDORIX_JOB_ERROR;
int g_captureResult = -1;

// What each presentation came to, read while the job still holds its records.
struct DeckTally {
    int32_t slides = 0;
    int64_t frames = 0;
};
tagParameter* g_para = nullptr;
std::vector<DeckTally> g_tallies;

void onInterrupt(int) {
    g_cancelRequested = true;
    const char msg[] = "\nCancelling... (press Ctrl-C again to stop at once)\n";
    ssize_t ignored = ::write(STDERR_FILENO, msg, sizeof msg - 1);
    (void)ignored;
    // A second Ctrl-C ends the process through whatever handled it before us: the engine's
    // handler ends the display and the office on the way.
    sigaction(SIGINT, &g_previousInterrupt, nullptr);
}

int32_t onNotify(uint32_t message, intptr_t wParam, intptr_t lParam) {
    switch (message) {
    case CM_ENCODE_TOTAL_P:
        g_progress->setTotal(int(wParam));
        return 1;
    case CM_ENCODE_PPT:
        g_progress->presentation(int(wParam));
        // Captured by now: the frame counts are final.
        if (g_para && g_para->lpPowerPoint && size_t(wParam) < g_tallies.size()) {
            DeckTally& tally = g_tallies[size_t(wParam)];
            const TSlideList* slides = g_para->lpPowerPoint->lpSlideList;
            tally.slides = slides ? slides->nCount : 0;
            for (int32_t s = 0; slides && s < slides->nCount; ++s) tally.frames += slides->ppItems[s]->nMinFrames;
        }
        return 1;
    case CM_ENCODE_STEP:
        if (g_cancelRequested) return 0;
        g_progress->step(int(wParam), reinterpret_cast<const char16_t*>(lParam));
        return 1;
    case CM_ENCODE_SUB_P:
        if (g_cancelRequested) return 0;
        if (g_progress) g_progress->subStep(int(wParam));
        return 1;
    case CM_CAPTURE_END:
        g_captureResult = int(wParam);
        QCoreApplication::quit();
        return 1;
    case CM_ENCODE_END:
        g_jobResult = int(wParam);
        g_progress->finish(g_jobResult);
        QCoreApplication::quit();
        return 1;
    default:
        return 1;
    }
}

void copyUtf8(RText& field, const std::string& text) {
    std::u16string wide = QString::fromStdString(text).toStdU16String();
    size_t n = std::min(wide.size(), size_t(RENDORIX_TEXT_LEN - 1));
    std::copy_n(wide.data(), n, field);
    field[n] = 0;
}

int fail(const QString& message) {
    std::fprintf(stderr, "halvoran-convert: %s\n", qPrintable(message));
    return kError;
}

void installInterruptHandler() {
    struct sigaction sa{};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    struct sigaction previous{};
    sigaction(SIGINT, &sa, &previous);
    if (previous.sa_handler != onInterrupt) g_previousInterrupt = previous;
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

} // namespace

int main(int argc, char** argv) {
    // The engine draws off-screen; no display is needed or touched.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("halvoran-convert");
    QCoreApplication::setApplicationVersion(HALVORAN_VERSION);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Converts presentations (.ppt, .pptx, .pps, .ppsx, .odp) into a DVD-Video folder, or with --mpeg\n"
        "into one MPEG file per presentation, named after it.\n"
        "Exit status: 0 success, 1 cancelled (Ctrl-C), 2 error.");
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({"pal", "PAL/SECAM video, 720x576 at 25 frames per second (the default)."});
    parser.addOption({"ntsc", "NTSC video, 720x480 at 29.97 frames per second."});
    parser.addOption({"aspect", "Screen aspect ratio: 4:3 (default) or 16:9.", "RATIO", "4:3"});
    parser.addOption({"slide-percent", "Size of the slide within the frame, 10 to 100 (default 100).", "N", "100"});
    parser.addOption({"out", "Output folder (required).", "DIR"});
    parser.addOption({"work", "Working folder for temporary files (default: a new private folder).", "DIR"});
    parser.addOption({"check", "Only check the presentations: print their slide count and page size in points."});
    parser.addOption({"music", "Background music for automatic play; repeat to join several files in order.", "FILE"});
    parser.addOption({"iso", "After the conversion, save the DVD-Video folder as an ISO image.", "FILE"});
    parser.addOption({"burn", "After the conversion, burn the DVD-Video folder to a drive (/dev/sr0, or stdio:/path).",
                      "DEVICE"});
    parser.addOption({"project", "Convert the presentations and choices of a saved project (.hv2).", "FILE"});
    parser.addOption({"save-project", "Write the project these options describe (.hv2) and stop; the wizard can open it.",
                      "FILE"});
    parser.addOption({"volume-id", "Volume name of the ISO image or disc (default HALVORAN).", "NAME", "HALVORAN"});
    parser.addOption({"capture-only", "Only capture one presentation's slide show into its frame file and print its "
                                      "slides and builds."});
    parser.addOption({{"slide-duration", "slide-seconds"}, "How long a slide without its own timing stays (default 5).",
                      "SECONDS", "5"});
    parser.addOption({"mpeg", "Write one MPEG file per presentation into the output folder instead of a DVD-Video folder."});
    parser.addOption({"dvd", "Write a DVD-Video folder (VIDEO_TS and AUDIO_TS) into the output folder, for up to 8\n"
                             "presentations (the default). Each presentation plays automatically and page by page,\n"
                             "with thumbnail and list indexes and an ending page, unless switched off below."});
    parser.addOption({"no-automatic", "DVD: no automatically playing title."});
    parser.addOption({"no-manual", "DVD: no page-by-page (manual play) titles."});
    parser.addOption({"no-thumbnails", "DVD: no thumbnail index pages."});
    parser.addOption({"no-list", "DVD: no list index pages."});
    parser.addOption({"no-ending-page", "DVD: no ending page after the last page."});
    parser.addOption({"background", "Picture behind the slide when it is smaller than the frame.", "IMAGE"});
    parser.addOption({"background-color", "Colour behind the slide when it is smaller than the frame (default 000000).",
                      "RRGGBB"});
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
    if (parser.isSet("pal") && parser.isSet("ntsc")) return fail("--pal and --ntsc exclude each other.");
    const int videoFormat = parser.isSet("ntsc") ? 0 : 1;
    const QString aspectText = parser.value("aspect");
    if (aspectText != "4:3" && aspectText != "16:9") return fail("--aspect must be 4:3 or 16:9.");
    bool percentOk = false;
    const int percent = parser.value("slide-percent").toInt(&percentOk);
    if (!percentOk || percent < 10 || percent > 100) return fail("--slide-percent must be a whole number from 10 to 100.");
    const bool checkOnly = parser.isSet("check");
    const bool captureOnly = parser.isSet("capture-only");
    bool secondsOk = false;
    const double slideSeconds = parser.value("slide-duration").toDouble(&secondsOk);
    if (!secondsOk || slideSeconds < 0.5 || slideSeconds > 900) return fail("--slide-duration must be from 0.5 to 900.");
    const bool mpegOutput = parser.isSet("mpeg");
    if (mpegOutput && (parser.isSet("iso") || parser.isSet("burn")))
        return fail("--iso and --burn take a DVD-Video folder; they do not go with --mpeg.");
    if (mpegOutput && parser.isSet("dvd")) return fail("--dvd and --mpeg exclude each other.");
    for (const char* option : {"no-automatic", "no-manual", "no-thumbnails", "no-list", "no-ending-page"})
        if (mpegOutput && parser.isSet(option))
            return fail(QString("--%1 is a DVD choice; it does not go with --mpeg.").arg(option));
    if (parser.isSet("no-automatic") && parser.isSet("no-manual"))
        return fail("--no-automatic and --no-manual leave nothing to play.");
    // A DVD plays each deck in every mode unless told otherwise; an MPEG file is automatic play.
    const bool dvdAutomatic = !parser.isSet("no-automatic"), dvdManual = !mpegOutput && !parser.isSet("no-manual");
    const bool dvdThumbs = dvdManual && !parser.isSet("no-thumbnails"), dvdList = dvdManual && !parser.isSet("no-list");
    bool endingPage = dvdManual && !parser.isSet("no-ending-page");
    if (parser.isSet("background") && parser.isSet("background-color"))
        return fail("--background and --background-color exclude each other.");
    QString backgroundImage;
    if (parser.isSet("background")) {
        QFileInfo info(parser.value("background"));
        if (!info.isFile() || !info.isReadable()) return fail(QString("cannot read picture %1").arg(parser.value("background")));
        backgroundImage = info.absoluteFilePath();
    }
    QColor backgroundColour(0, 0, 0);
    if (parser.isSet("background-color")) {
        static const QRegularExpression hex("^#?[0-9A-Fa-f]{6}$");
        const QString text = parser.value("background-color");
        if (!hex.match(text).hasMatch()) return fail("--background-color must be six hexadecimal digits, RRGGBB.");
        backgroundColour = QColor(QString(text).remove('#').prepend('#'));
    }
    if (captureOnly && parser.positionalArguments().size() != 1) return fail("--capture-only takes one presentation.");
    if (!checkOnly && !captureOnly && !parser.isSet("out") && !parser.isSet("save-project") && !parser.isSet("project"))
        return fail("--out DIR is required.");
    const std::string outDir = parser.isSet("out") ? QDir(parser.value("out")).absolutePath().toStdString() : std::string();

    // What each presentation gets: from the command line, or from a saved project.
    struct DeckPlan {
        std::string path;
        bool autoPlay = true, manualPlay = false, thumbIndex = false, listIndex = false;
        double slideDuration = 5.0;
    };
    std::vector<DeckPlan> plans;
    std::vector<std::string> decks;
    for (const QString& deck : parser.positionalArguments()) {
        QFileInfo info(deck);
        if (!info.isFile() || !info.isReadable()) return fail(QString("cannot read presentation %1").arg(deck));
        decks.push_back(info.absoluteFilePath().toStdString());
        plans.push_back({decks.back(), dvdAutomatic, dvdManual, dvdThumbs, dvdList, slideSeconds});
    }
    int videoFormatChosen = videoFormat;
    bool wideChosen = aspectText == "16:9";
    std::string outChosen = outDir;
    if (parser.isSet("save-project")) {
        halvoran::TReadWrite settings({}, halvoran::TReadWrite::ReadOnly);
        halvoran::TWizardProject project(settings);
        project.NewProject();
        project.outputIndex = halvoran::oiDvd;
        project.pal = videoFormat == 1;
        project.wide = wideChosen;
        if (!outDir.empty()) project.outputFolder = QString::fromStdString(outDir);
        for (const auto& deck : decks)
            if (!project.AddPresentation(QString::fromStdString(deck)))
                return fail(QString("the project cannot take %1").arg(deck.c_str()));
        const auto saved = project.SaveProject(QFileInfo(parser.value("save-project")).absoluteFilePath());
        if (!saved) return fail(QString("saving the project failed: %1").arg(saved.message));
        std::printf("project saved: %s\n", qPrintable(QFileInfo(parser.value("save-project")).absoluteFilePath()));
        return kSuccess;
    }
    if (parser.isSet("project")) {
        if (!decks.empty()) return fail("give the presentations either in the project or on the command line.");
        halvoran::TReadWrite settings({}, halvoran::TReadWrite::ReadOnly);
        halvoran::TWizardProject project(settings);
        const auto opened = project.OpenProject(QFileInfo(parser.value("project")).absoluteFilePath());
        if (!opened) return fail(QString("cannot open the project: %1").arg(opened.message));
        if (!parser.isSet("pal") && !parser.isSet("ntsc")) videoFormatChosen = project.pal ? 1 : 0;
        if (!parser.isSet("aspect")) wideChosen = project.wide;
        if (outChosen.empty()) outChosen = QDir(project.outputFolder).absolutePath().toStdString();
        endingPage = project.endingPage && !parser.isSet("no-ending-page");
        for (const auto& entry : project.presentations) {
            DeckPlan plan{entry.fileName.toStdString(),
                          entry.flags.automatic && !parser.isSet("no-automatic"),
                          entry.flags.manual && !mpegOutput && !parser.isSet("no-manual"),
                          entry.flags.thumbnail && !parser.isSet("no-thumbnails"),
                          entry.flags.listView && !parser.isSet("no-list"), double(entry.autoDuration)};
            decks.push_back(plan.path);
            plans.push_back(plan);
        }
    }

    if (!mpegOutput && decks.size() > kMaxDiscDecks)
        return fail(QString("a DVD takes at most %1 presentations; %2 were given.").arg(kMaxDiscDecks).arg(decks.size()));

    std::vector<std::filesystem::path> music;
    for (const QString& file : parser.values("music")) {
        QFileInfo info(file);
        if (!info.isFile() || !info.isReadable()) return fail(QString("cannot read music file %1").arg(file));
        music.emplace_back(info.absoluteFilePath().toStdString());
    }
    const QString isoFile = parser.isSet("iso") ? QFileInfo(parser.value("iso")).absoluteFilePath() : QString();
    const QString burnDevice = parser.value("burn");


    std::string workDir;
    bool ownWorkDir = false;
    if (parser.isSet("work")) {
        workDir = QDir(parser.value("work")).absolutePath().toStdString();
    } else {
        std::string pattern = (std::filesystem::temp_directory_path() / "halvoran-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return fail("cannot create a working folder in the temporary folder.");
        workDir = pattern;
        ownWorkDir = true;
    }

    halvoran::EngineBinding engine;
    std::string missing;
    if (!engine.bind(missing)) return fail(QString("the engine lacks %1.").arg(missing.c_str()));
    if (!engine.InitEngine()) return fail("the engine failed to start; its log rendorix.log says why.");
    // After the engine has armed its own handlers, so a second Ctrl-C still ends the office.
    installInterruptHandler();
    if (!engine.checkVersion()) {
        engine.ExitEngine();
        return fail("the engine's record version does not match this program.");
    }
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
        engine.ExitEngine();
        return status;
    }
    tagParameter* para = engine.GetParameter();
    g_para = para;
    halvoran::Progress progress(isatty(STDOUT_FILENO) != 0);
    g_progress = &progress;
    engine.SetNotifyCallback(onNotify);

    auto stop = [&](const QString& message) {
        engine.ExitEngine();
        return fail(message);
    };
    // The step buttons sit at the bottom right of the layout; the engine places them against the
    // slide area when the slide size is set, so they go into the record first.
    const float canvasHeight = wideChosen ? 405.f : 540.f;
    para->PtNext = {720.f - 24.f - kStepMargin, canvasHeight - 24.f - kStepMargin};
    para->PtPrev = {para->PtNext.X - 24.f - 10.f, para->PtNext.Y};
    if (!engine.SetVideoFormat(videoFormatChosen) || !engine.SetAspect(wideChosen ? 1 : 0) ||
        !engine.SetSlidePercent(percent))
        return stop("the engine refused the video set-up.");

    std::filesystem::path joined;
    if (!music.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(workDir, ec);
        joined = std::filesystem::path(workDir) / "halvoran-music.wav";
        int64_t lengthMs = 0;
        const auto result = sonavex::joinFiles(
            music, joined, 48000, {}, [&](int percent) { return progress.percent("Joining music", percent), !g_cancelRequested; },
            {}, &lengthMs);
        if (result == sonavex::RenderResult::Canceled) {
            engine.ExitEngine();
            return kCanceled;
        }
        if (result != sonavex::RenderResult::Done) return stop("joining the music failed; Sonavex.log says why.");
        std::printf("music: %zu file(s) joined into %s (%lld ms)\n", music.size(), joined.c_str(),
                    static_cast<long long>(lengthMs));
    }

    for (size_t i = 0; i < decks.size(); ++i) {
        std::u16string path = QString::fromStdString(decks[i]).toStdU16String();
        TPowerPoint* ppt = engine.AddPowerPoint(path.c_str());
        if (!ppt || !engine.SelectPowerPoint(int32_t(i))) return stop("the engine refused a presentation.");
        const DeckPlan& plan = plans[i];
        // Flags as the wizard writes them: -1 for true.
        ppt->bAutoPlay = plan.autoPlay ? -1 : 0;
        ppt->bManualPlay = plan.manualPlay ? -1 : 0;
        ppt->bThumbIndex = plan.thumbIndex ? -1 : 0;
        ppt->bListIndex = plan.listIndex ? -1 : 0;
        ppt->fSlideDuration = plan.slideDuration;
        if (!joined.empty()) copyUtf8(ppt->szAudioFile, joined.string());
    }

    copyUtf8(para->szTempPath, workDir);
    if (captureOnly) {
        std::error_code made;
        std::filesystem::create_directories(workDir, made);
        const auto started = std::chrono::steady_clock::now();
        if (!engine.CreateTempFile()) return stop("the capture did not start; rendorix.log says why.");
        app.exec();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        int status = kSuccess;
        if (g_captureResult == 0) {
            printCapture(*para->lpPowerPoint, para->fDelay, wall);
        } else {
            std::fprintf(stderr, "halvoran-convert: the capture %s; rendorix.log says why.\n",
                         g_captureResult == 1 ? "was cancelled" : "failed");
            status = g_captureResult == 1 ? kCanceled : kError;
        }
        std::fflush(stdout);
        engine.ExitEngine();
        if (ownWorkDir) {
            std::error_code ec;
            std::filesystem::remove_all(workDir, ec);
        }
        return status;
    }

    copyUtf8(para->szDvdPath, outChosen);
    para->bOutMpegFile = mpegOutput ? 1 : 0;
    para->bEndingpage = endingPage ? -1 : 0;
    if (std::any_of(plans.begin(), plans.end(), [](const DeckPlan& plan) { return plan.manualPlay; })) {
        // MenuButton/<j>.bmp beside the program: 0 next, 1 menu, 2 previous.
        const auto templates = halvoran::composition::Templates::scan(QCoreApplication::applicationDirPath());
        for (const auto& [field, j] : {std::pair{&para->szButtonNext, 0}, std::pair{&para->szButtonMenu, 1},
                                       std::pair{&para->szButtonPrev, 2}}) {
            const QString picture = templates.navigationButton(j);
            if (!QFileInfo(picture).isReadable()) return stop(QString("cannot read button picture %1").arg(picture));
            copyUtf8(*field, picture.toStdString());
        }
    }

    // The video layout picture, as the wizard's set-up composes it.
    {
        std::error_code made;
        std::filesystem::create_directories(workDir, made);
        halvoran::composition::VideoLayoutInput layout;
        layout.borderBackground = backgroundImage;
        layout.borderBackgroundColour = backgroundColour;
        const QString work = QString::fromStdString(workDir);
        const QImage picture = halvoran::composition::composeVideoLayout(
            layout, wideChosen ? halvoran::composition::Aspect::Wide : halvoran::composition::Aspect::Standard, work);
        const QString file = QDir(work).filePath("Videolayout.bmp");
        if (picture.isNull() || !picture.save(file, "BMP"))
            return stop(QString("cannot write the video layout picture %1").arg(file));
        copyUtf8(para->szBgFile, file.toStdString());
    }

    std::vector<std::filesystem::path> mpegFiles;
    std::vector<std::optional<std::filesystem::file_time_type>> before;
    if (mpegOutput) {
        std::error_code made;
        std::filesystem::create_directories(outChosen, made);
        if (made) return stop(QString("cannot create the output folder %1").arg(outChosen.c_str()));
        mpegFiles = mpegNames(decks, outChosen);
        for (size_t i = 0; i < decks.size(); ++i) {
            engine.SelectPowerPoint(int32_t(i));
            copyUtf8(para->lpPowerPoint->szMpegFile, mpegFiles[i].string());
            before.push_back(modified(mpegFiles[i]));
        }
    }
    g_tallies.assign(decks.size(), {});
    if (!engine.PrepareConversion()) return stop("preparing the conversion failed; rendorix.log says why.");

    const double fDelay = para->fDelay;
    if (!engine.StartCreateDvdImage()) return stop("the conversion did not start.");
    app.exec();
    engine.ExitEngine();
    g_para = nullptr;

    // One line per presentation. A file counts as written when the job made it anew.
    for (size_t i = 0; mpegOutput && i < decks.size(); ++i) {
        const auto now = modified(mpegFiles[i]);
        const bool written = now && (!before[i] || *now != *before[i]);
        const DeckTally& tally = g_tallies[i];
        if (written)
            std::printf("%s: %s, %d slides, %lld frames, %.1f s\n", decks[i].c_str(), mpegFiles[i].c_str(),
                        tally.slides, static_cast<long long>(tally.frames), tally.frames * fDelay / 1000.0);
        else
            std::printf("%s: not written (%s)\n", decks[i].c_str(),
                        g_jobResult == RENDORIX_JOB_CANCELED ? "cancelled" : "failed; rendorix.log says why");
    }
    if (g_jobResult == RENDORIX_JOB_SUCCESS && !mpegOutput) std::printf("output: %s\n", outChosen.c_str());
    std::fflush(stdout);

    if (g_jobResult == RENDORIX_JOB_SUCCESS && (!isoFile.isEmpty() || !burnDevice.isEmpty())) {
        std::string error;
        const std::string volume = parser.value("volume-id").toStdString();
        auto report = [&](const char* what) {
            return [&progress, what](int percent) { return progress.percent(what, percent), !g_cancelRequested; };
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
    if (g_jobResult == RENDORIX_JOB_SUCCESS) {
        if (!joined.empty()) {
            std::error_code ec;
            std::filesystem::remove(joined, ec);
        }
        if (ownWorkDir) {
            std::error_code ec;
            std::filesystem::remove_all(workDir, ec);
        }
        return kSuccess;
    }
    if (g_jobResult == RENDORIX_JOB_CANCELED) {
        // Nothing of a cancelled run is worth keeping in a folder the user never named.
        if (ownWorkDir) {
            std::error_code ec;
            std::filesystem::remove_all(workDir, ec);
        }
        return kCanceled;
    }
    std::fprintf(stderr, "halvoran-convert: the conversion failed; rendorix.log says why. Working files are in %s\n",
                 workDir.c_str());
    return kError;
}
