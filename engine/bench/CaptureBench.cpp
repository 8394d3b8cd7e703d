// Prints whether the capture keeps real time and how close it comes to the show's own length,
// on generated decks: 20 slides that fade in from the last one (in PAL, for a 1080p video file and
// in NTSC), and 30 slides with two click fades each and their own timings (PAL). For each: frames taken
// against frames due, late ticks, the producer's share of a frame period, the hook's copy time per picture,
// the frame file and its size per minute of capture, the engine's peak memory, and the wall time against the
// show's own length (what its effects and transitions take by the decks' effect trees) with the goal of 1.2
// times that plus 0.3 s a build. Usage: capture_bench [DECK] (default: the two generated decks), or
// capture_bench --video HEIGHT [DECK]: the show captured for a 16:9 video file of that height (720 or 1080)
// at 25 frames per second (default: the twenty fades).
#include "base/Engine.h"
#include "base/EngineLog.h"
#include "base/PptObjects.h"
#include "show/FrameToAvi.h"
#include "show/PlayPpt.h"
#include "show/Tavrik.h"

#include <QApplication>
#include <QElapsedTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <string>
#include <vector>

using namespace rendorix;

namespace {

std::atomic<int32_t> g_end{-99};
FrameCapture::Stats g_stats;

int32_t onNotify(uint32_t message, intptr_t wParam, intptr_t) {
    if (message == CM_CAPTURE_END) {
        if (FrameCapture* capture = currentFrameCapture())
            g_stats = capture->stats();
        g_end = int32_t(wParam);
    }
    return 1;
}

// The deck's head: `slides` page styles of different colours that fade in from the last page,
// with `pageTiming` added to each, and `styles` as the deck's own styles.
void startDeck(std::ofstream& out, int slides, const char* transitionSpeed, const char* pageTiming,
               const char* styles) {
    out << R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
    xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
    xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
    xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
    xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
    xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
    xmlns:smil="urn:oasis:names:tc:opendocument:xmlns:smil-compatible:1.0"
    xmlns:anim="urn:oasis:names:tc:opendocument:xmlns:animation:1.0"
    xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"
    office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
  <office:styles>)"
        << styles << R"(</office:styles>
  <office:automatic-styles>
    <style:page-layout style:name="PM1">
      <style:page-layout-properties fo:page-width="28cm" fo:page-height="21cm"/>
    </style:page-layout>
)";
    for (int i = 0; i < slides; ++i) {
        char colour[8];
        std::snprintf(colour, sizeof colour, "#%02x%02x%02x", 20 + i * 7, 200 - i * 5, 90 + (i * 37) % 160);
        out << "    <style:style style:name=\"dp" << i << "\" style:family=\"drawing-page\">"
            << "<style:drawing-page-properties draw:fill=\"solid\" draw:fill-color=\"" << colour
            << "\" smil:type=\"fade\" smil:subtype=\"crossfade\" presentation:transition-speed=\""
            << transitionSpeed << "\"" << pageTiming << "/></style:style>\n";
    }
    out << R"(  </office:automatic-styles>
  <office:master-styles><style:master-page style:name="Default" style:page-layout-name="PM1"/></office:master-styles>
  <office:body><office:presentation>
)";
}

// Twenty still slides of different colours with a slow fade between them.
void writeDeck(const std::filesystem::path& file) {
    std::ofstream out(file);
    startDeck(out, 20, "slow", "", "");
    for (int i = 0; i < 20; ++i)
        out << "    <draw:page draw:name=\"S" << i + 1
            << "\" draw:master-page-name=\"Default\" draw:style-name=\"dp" << i
            << "\"><draw:frame svg:x=\"2cm\" svg:y=\"8cm\" svg:width=\"24cm\" "
               "svg:height=\"4cm\"><draw:text-box>"
            << "<text:p>Slide " << i + 1 << "</text:p></draw:text-box></draw:frame></draw:page>\n";
    out << "  </office:presentation></office:body>\n</office:document>\n";
}

// Thirty slides, each with its own 2-second timing, a fast fade in from the last one and two
// boxes that fade in (0.5 s) on two clicks.
void writeClickDeck(const std::filesystem::path& file) {
    std::ofstream out(file);
    startDeck(out, 30, "fast", R"( presentation:transition-type="automatic" presentation:duration="PT2S")",
              R"(<style:style style:name="Box" style:family="graphic">
      <style:graphic-properties draw:fill="solid" draw:fill-color="#e63946" draw:stroke="none"/></style:style>)");
    const auto step = [&](int slide, int box) {
        out << "<anim:par smil:begin=\"next\"><anim:par smil:begin=\"0s\"><anim:par smil:begin=\"0s\" "
            << "smil:fill=\"hold\" presentation:node-type=\"on-click\" "
               "presentation:preset-class=\"entrance\" "
            << "presentation:preset-id=\"ooo-entrance-fade-in\"><anim:set smil:begin=\"0s\" "
               "smil:dur=\"0.001s\" "
            << "smil:fill=\"hold\" smil:targetElement=\"b" << slide << "-" << box
            << "\" smil:attributeName=\"visibility\" smil:to=\"visible\"/><anim:transitionFilter "
               "smil:dur=\"0.5s\" "
            << "smil:targetElement=\"b" << slide << "-" << box
            << "\" smil:type=\"fade\" smil:subtype=\"crossfade\"/></anim:par></anim:par></anim:par>";
    };
    for (int i = 0; i < 30; ++i) {
        out << "    <draw:page draw:name=\"S" << i + 1
            << "\" draw:master-page-name=\"Default\" draw:style-name=\"dp" << i
            << "\"><draw:frame svg:x=\"2cm\" svg:y=\"1cm\" svg:width=\"24cm\" "
               "svg:height=\"3cm\"><draw:text-box>"
            << "<text:p>Slide " << i + 1 << "</text:p></draw:text-box></draw:frame>";
        for (int box = 0; box < 2; ++box)
            out << "<draw:rect draw:id=\"b" << i << "-" << box << "\" draw:style-name=\"Box\" svg:x=\""
                << 3 + box * 13 << "cm\" svg:y=\"7cm\" svg:width=\"9cm\" svg:height=\"9cm\"/>";
        out << "<anim:par presentation:node-type=\"timing-root\"><anim:seq "
               "presentation:node-type=\"main-sequence\">";
        step(i, 0);
        step(i, 1);
        out << "</anim:seq></anim:par></draw:page>\n";
    }
    out << "  </office:presentation></office:body>\n</office:document>\n";
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::string pattern = (std::filesystem::temp_directory_path() / "capture-bench-XXXXXX").string();
    const std::filesystem::path work = mkdtemp(pattern.data());
    struct Run {
        std::filesystem::path deck;
        int32_t format;     // 1 PAL, 0 NTSC
        int32_t height = 0; // a video file's, else the TV format's
    };
    std::vector<Run> runs;
    if (argc > 2 && std::string(argv[1]) == "--video") {
        const int32_t height = std::atoi(argv[2]);
        std::filesystem::path deck = argc > 3 ? std::filesystem::path(argv[3]) : work / "twenty-fades.fodp";
        if (argc <= 3)
            writeDeck(deck);
        runs = {{deck, 1, height}};
    } else if (argc > 1) {
        runs = {{argv[1], 1}, {argv[1], 0}};
    } else {
        writeDeck(work / "twenty-fades.fodp");
        writeClickDeck(work / "thirty-clicks.fodp");
        runs = {{work / "twenty-fades.fodp", 1},
                {work / "twenty-fades.fodp", 1, 1080},
                {work / "twenty-fades.fodp", 0},
                {work / "thirty-clicks.fodp", 1}};
    }
    EngineLog::setFolderOverride(work);

    std::printf("%-18s %-5s %6s %6s %6s %5s %6s %8s %8s %7s %7s %7s %6s %6s %6s %6s %5s %6s\n", "deck", "",
                "taken", "due", "kept%", "late", "share", "longest", "copy/pic", "file MB", "MB/min",
                "peak MB", "builds", "show s", "capt s", "goal s", "ratio", "job s");
    for (const Run& run : runs) {
        const int32_t format = run.format;
        const std::string kind = run.height ? std::to_string(run.height) + "p" : format ? "PAL" : "NTSC";
        if (!InitEngine())
            return 2;
        const bool set = run.height ? SetVideoFile(run.height, 25) && SetAspect(RENDORIX_ASPECT_16_9)
                                    : SetVideoFormat(format) && SetAspect(0);
        if (!set || !SetSlidePercent(100))
            return 2;
        const std::filesystem::path folder = work / (run.deck.stem().string() + "-" + kind);
        std::filesystem::create_directories(folder);
        copyText(g_para().szTempPath, folder.string());
        SetNotifyCallback(onNotify);
        std::u16string path = toUtf16(run.deck.string());
        TPowerPoint* ppt = AddPowerPoint(path.c_str());
        if (!ppt || SelectPowerPoint(0) != 1)
            return 2;
        ppt->fSlideDuration = 1.0;
        const TavrikStats hookBefore = TavrikStatistics();
        g_end = -99;
        QElapsedTimer wall;
        wall.start();
        if (CreateTempFile() != 1)
            return 2;
        while (g_end == -99)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        const double jobSeconds = double(wall.elapsed()) / 1000.0;
        if (g_end != 0) {
            std::printf("%s: the capture failed (%d); see %s\n", kind.c_str(), int(g_end),
                        (work / "rendorix.log").c_str());
            return 1;
        }
        const TavrikStats hook = TavrikStatistics();
        const FrameCapture::Stats& s = g_stats;
        const ShowAccount account = lastShowAccount();
        const double fDelay = g_para().fDelay;
        const int64_t due = int64_t(double(s.capturedMs) / fDelay) + 1;
        std::error_code ec;
        const auto fileBytes = std::filesystem::file_size(toUtf8(textOf(ppt->szPlayFile)), ec);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const int64_t copies = std::max<int64_t>(1, hook.copies - hookBefore.copies);
        const double capturedSeconds = double(s.capturedMs) / 1000.0;
        const double goal = 1.2 * account.ownSeconds + 0.3 * account.builds;
        const double fileMb = double(ec ? 0 : fileBytes) / 1e6;
        std::printf("%-18s %-5s %6lld %6lld %5.1f%% %5lld %5.1f%% %6.1fms %6.2fms %7.1f %7.1f %7.1f %6d "
                    "%6.1f %6.1f %6.1f "
                    "%5.2f %6.1f\n",
                    run.deck.stem().c_str(), kind.c_str(), (long long)s.framesDue, (long long)due,
                    100.0 * double(s.framesDue) / double(std::max<int64_t>(1, due)), (long long)s.lateTicks,
                    100.0 * double(s.compressMs) / double(std::max<int64_t>(1, s.capturedMs)),
                    double(s.longestTickUs) / 1000.0,
                    double(hook.copyMicros - hookBefore.copyMicros) / 1000.0 / double(copies), fileMb,
                    fileMb * 60.0 / std::max(0.001, capturedSeconds), double(usage.ru_maxrss) / 1024.0,
                    int(account.builds), account.ownSeconds, capturedSeconds, goal,
                    capturedSeconds / std::max(0.001, account.ownSeconds), jobSeconds);
        if (account.unknown + account.endless > 0)
            std::printf("%-18s       %d builds of unknown length and %d endless ones (not in show s)\n", "",
                        int(account.unknown), int(account.endless));
        std::fflush(stdout);
        ExitEngine();
        resetEngineForTesting(); // the next run starts a fresh engine
    }
    std::printf(
        "taken: pictures the producer took; due: frame periods from the first picture to the end;\n"
        "late: ticks that had to take more than one picture; share: producer time over capture time;\n"
        "copy/pic: the hook's copy of the show window per picture; MB/min: frame file per minute captured;\n"
        "show s: what the builds' effects and transitions take; capt s: the show's wall time, against\n"
        "goal s = 1.2 x show s + 0.3 s a build; ratio: capt s / show s; job s: with the office's start.\n");
    std::error_code ec;
    std::filesystem::remove_all(work, ec);
    return 0;
}
