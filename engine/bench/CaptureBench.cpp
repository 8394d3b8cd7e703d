// Prints whether the capture keeps real time: a 20-slide show (each slide fades in from the last
// one) captured in PAL and in NTSC. For each: frames taken against frames due, late ticks, the
// producer's share of a frame period, the hook's copy time per picture, the frame file, the
// engine's peak memory, and the wall time against the show's own length.
// Usage: capture_bench [DECK] (default: a generated deck of 20 slides).
#include "base/Engine.h"
#include "base/EngineLog.h"
#include "show/FrameToAvi.h"
#include "base/PptObjects.h"
#include "show/Tavrik.h"

#include <QApplication>
#include <QElapsedTimer>

#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdlib.h>

using namespace rendorix;

namespace {

std::atomic<int32_t> g_end{-99};
FrameCapture::Stats g_stats;

int32_t onNotify(uint32_t message, intptr_t wParam, intptr_t) {
    if (message == CM_CAPTURE_END) {
        if (FrameCapture* capture = currentFrameCapture()) g_stats = capture->stats();
        g_end = int32_t(wParam);
    }
    return 1;
}

// Twenty still slides of different colours with a one-second fade between them.
void writeDeck(const std::filesystem::path& file) {
    std::ofstream out(file);
    out << R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
    xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
    xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
    xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
    xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
    xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
    xmlns:smil="urn:oasis:names:tc:opendocument:xmlns:smil-compatible:1.0"
    xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"
    office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
  <office:automatic-styles>
    <style:page-layout style:name="PM1">
      <style:page-layout-properties fo:page-width="28cm" fo:page-height="21cm"/>
    </style:page-layout>
)";
    for (int i = 0; i < 20; ++i) {
        char colour[8];
        std::snprintf(colour, sizeof colour, "#%02x%02x%02x", 20 + i * 11, 200 - i * 9, 90 + (i * 37) % 160);
        out << "    <style:style style:name=\"dp" << i << "\" style:family=\"drawing-page\">"
            << "<style:drawing-page-properties draw:fill=\"solid\" draw:fill-color=\"" << colour
            << "\" smil:type=\"fade\" smil:subtype=\"crossfade\" presentation:transition-speed=\"slow\"/>"
            << "</style:style>\n";
    }
    out << R"(  </office:automatic-styles>
  <office:master-styles><style:master-page style:name="Default" style:page-layout-name="PM1"/></office:master-styles>
  <office:body><office:presentation>
)";
    for (int i = 0; i < 20; ++i)
        out << "    <draw:page draw:name=\"S" << i + 1 << "\" draw:master-page-name=\"Default\" draw:style-name=\"dp" << i
            << "\"><draw:frame svg:x=\"2cm\" svg:y=\"8cm\" svg:width=\"24cm\" svg:height=\"4cm\"><draw:text-box>"
            << "<text:p>Slide " << i + 1 << "</text:p></draw:text-box></draw:frame></draw:page>\n";
    out << "  </office:presentation></office:body>\n</office:document>\n";
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::string pattern = (std::filesystem::temp_directory_path() / "capture-bench-XXXXXX").string();
    const std::filesystem::path work = mkdtemp(pattern.data());
    std::filesystem::path deck = argc > 1 ? std::filesystem::path(argv[1]) : work / "twenty.fodp";
    if (argc <= 1) writeDeck(deck);
    EngineLog::setFolderOverride(work);

    std::printf("deck %s\n", deck.filename().c_str());
    std::printf("%-5s %7s %7s %7s %6s %6s %9s %9s %10s %8s %8s %8s\n", "", "taken", "due", "kept%", "late",
                "share", "longest", "copy/pic", "file MB", "peak MB", "wall s", "show s");
    for (const int32_t format : {1, 0}) {
        if (!InitEngine() || !SetVideoFormat(format) || !SetAspect(0) || !SetSlidePercent(100)) return 2;
        const std::filesystem::path folder = work / (format ? "pal" : "ntsc");
        std::filesystem::create_directories(folder);
        copyText(g_para().szTempPath, folder.string());
        SetNotifyCallback(onNotify);
        std::u16string path = toUtf16(deck.string());
        TPowerPoint* ppt = AddPowerPoint(path.c_str());
        if (!ppt || SelectPowerPoint(0) != 1) return 2;
        ppt->fSlideDuration = 1.0;
        const TavrikStats hookBefore = TavrikStatistics();
        g_end = -99;
        QElapsedTimer wall;
        wall.start();
        if (CreateTempFile() != 1) return 2;
        while (g_end == -99) QApplication::processEvents(QEventLoop::AllEvents, 20);
        const double wallSeconds = double(wall.elapsed()) / 1000.0;
        if (g_end != 0) {
            std::printf("%s: the capture failed (%d); see %s\n", format ? "PAL" : "NTSC", int(g_end),
                        (work / "rendorix.log").c_str());
            return 1;
        }
        const TavrikStats hook = TavrikStatistics();
        const FrameCapture::Stats& s = g_stats;
        const double fDelay = g_para().fDelay;
        const int64_t due = int64_t(double(s.capturedMs) / fDelay) + 1;
        int64_t played = 0;
        for (int32_t i = 0; i < ppt->lpSlideList->nCount; ++i) played += ppt->lpSlideList->ppItems[i]->nMinFrames;
        std::error_code ec;
        const auto fileBytes = std::filesystem::file_size(toUtf8(textOf(ppt->szPlayFile)), ec);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const int64_t copies = std::max<int64_t>(1, hook.copies - hookBefore.copies);
        std::printf("%-5s %7lld %7lld %6.1f%% %6lld %5.1f%% %7.1fms %7.2fms %10.1f %8.1f %8.1f %8.1f\n",
                    format ? "PAL" : "NTSC", (long long)s.framesDue, (long long)due,
                    100.0 * double(s.framesDue) / double(std::max<int64_t>(1, due)), (long long)s.lateTicks,
                    100.0 * double(s.compressMs) / double(std::max<int64_t>(1, s.capturedMs)),
                    double(s.longestTickUs) / 1000.0, double(hook.copyMicros - hookBefore.copyMicros) / 1000.0 / double(copies),
                    double(ec ? 0 : fileBytes) / 1e6, double(usage.ru_maxrss) / 1024.0, wallSeconds,
                    double(played) * fDelay / 1000.0);
        std::fflush(stdout);
        ExitEngine();
        resetEngineForTesting(); // the next format starts a fresh engine
    }
    std::printf("taken: pictures the producer took; due: frame periods from the first picture to the end;\n"
                "late: ticks that had to take more than one picture; share: producer time over capture time;\n"
                "copy/pic: the hook's copy of the show window per picture; show s: the slides' own length.\n");
    std::error_code ec;
    std::filesystem::remove_all(work, ec);
    return 0;
}
