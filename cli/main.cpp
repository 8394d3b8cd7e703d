// halvoran-convert: the headless converter. It hosts the engine as the wizard does.
#include "EngineBinding.h"
#include "Progress.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

enum ExitCode { kSuccess = 0, kCanceled = 1, kError = 2 };

std::atomic<bool> g_cancelRequested{false};
halvoran::Progress* g_progress = nullptr;
int g_jobResult = RENDORIX_JOB_ERROR;
int g_captureResult = -1;

void onInterrupt(int) {
    g_cancelRequested = true;
    const char msg[] = "\nCancelling... (press Ctrl-C again to stop at once)\n";
    ssize_t ignored = ::write(STDERR_FILENO, msg, sizeof msg - 1);
    (void)ignored;
    signal(SIGINT, SIG_DFL); // a second Ctrl-C ends the process
}

int32_t onNotify(uint32_t message, intptr_t wParam, intptr_t lParam) {
    switch (message) {
    case CM_ENCODE_TOTAL_P:
        g_progress->setTotal(int(wParam));
        return 1;
    case CM_ENCODE_PPT:
        g_progress->presentation(int(wParam));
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
    sigaction(SIGINT, &sa, nullptr);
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

} // namespace

int main(int argc, char** argv) {
    // The engine draws off-screen; no display is needed or touched.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("halvoran-convert");
    QCoreApplication::setApplicationVersion(HALVORAN_VERSION);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Converts presentations (.ppt, .pptx, .pps, .ppsx, .odp) into a DVD-Video folder.\n"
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
    parser.addOption({"capture-only", "Only capture one presentation's slide show into its frame file and print its "
                                      "slides and builds."});
    parser.addOption({"slide-seconds", "How long a slide without its own timing stays (default 5).", "S", "5"});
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
    const double slideSeconds = parser.value("slide-seconds").toDouble(&secondsOk);
    if (!secondsOk || slideSeconds < 0.5 || slideSeconds > 900) return fail("--slide-seconds must be from 0.5 to 900.");
    if (captureOnly && parser.positionalArguments().size() != 1) return fail("--capture-only takes one presentation.");
    if (!checkOnly && !captureOnly && !parser.isSet("out")) return fail("--out DIR is required.");
    const std::string outDir = QDir(parser.value("out")).absolutePath().toStdString();

    std::vector<std::string> decks;
    for (const QString& deck : parser.positionalArguments()) {
        QFileInfo info(deck);
        if (!info.isFile() || !info.isReadable()) return fail(QString("cannot read presentation %1").arg(deck));
        decks.push_back(info.absoluteFilePath().toStdString());
    }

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
    halvoran::Progress progress(isatty(STDOUT_FILENO) != 0);
    g_progress = &progress;
    engine.SetNotifyCallback(onNotify);

    auto stop = [&](const QString& message) {
        engine.ExitEngine();
        return fail(message);
    };
    if (!engine.SetVideoFormat(videoFormat) || !engine.SetAspect(aspectText == "16:9" ? 1 : 0) ||
        !engine.SetSlidePercent(percent))
        return stop("the engine refused the video set-up.");

    for (size_t i = 0; i < decks.size(); ++i) {
        std::u16string path = QString::fromStdString(decks[i]).toStdU16String();
        TPowerPoint* ppt = engine.AddPowerPoint(path.c_str());
        if (!ppt || !engine.SelectPowerPoint(int32_t(i))) return stop("the engine refused a presentation.");
        ppt->bAutoPlay = 1;
        ppt->fSlideDuration = slideSeconds;
    }

    copyUtf8(para->szTempPath, workDir);
    if (captureOnly) {
        std::error_code made;
        std::filesystem::create_directories(workDir, made);
        installInterruptHandler();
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

    copyUtf8(para->szDvdPath, outDir);
    para->bOutMpegFile = 0;
    if (!engine.PrepareConversion()) return stop("preparing the conversion failed; rendorix.log says why.");

    installInterruptHandler();

    if (!engine.StartCreateDvdImage()) return stop("the conversion did not start.");
    app.exec();
    engine.ExitEngine();

    if (g_jobResult == RENDORIX_JOB_SUCCESS) {
        if (ownWorkDir) {
            std::error_code ec;
            std::filesystem::remove_all(workDir, ec);
        }
        return kSuccess;
    }
    if (g_jobResult == RENDORIX_JOB_CANCELED) return kCanceled;
    std::fprintf(stderr, "halvoran-convert: the conversion failed; rendorix.log says why. Working files are in %s\n",
                 workDir.c_str());
    return kError;
}
