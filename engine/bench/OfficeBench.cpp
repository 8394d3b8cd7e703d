// Prints where the time goes when the office opens and analyses a large presentation: the
// connection cold (display and office started) and warm, the opening, the analysis and the
// slide pictures, in total and per slide.
#include "base/Engine.h"
#include "base/EngineLog.h"
#include "base/PptObjects.h"
#include "show/PptConsole.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdlib.h>

using namespace rendorix;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::string deck =
        argc > 1 ? argv[1] : std::string(HALVORAN_TESTDECKS) + "/23884_defense_FINAL_OOimport_edit.ppt";
    std::string pattern = (std::filesystem::temp_directory_path() / "office-bench-XXXXXX").string();
    const std::filesystem::path work = mkdtemp(pattern.data());
    // Set before InitEngine, so that the override is in place when the engine starts.
    EngineLog::setFolderOverride(work);
    // The chain stops at the first call that returns 0, and the program ends with 2.
    if (!InitEngine() || !SetVideoFormat(1) || !SetAspect(0) || !SetSlidePercent(100))
        return 2;
    copyText(g_para().szTempPath, work.string());
    auto& console = PptConsole::instance();

    // Both passes use the same console, and ExitEngine comes only after the loop, so the second
    // pass can use the connection that the first one set up.
    for (const char* pass : {"cold", "warm"}) {
        std::u16string path = toUtf16(deck);
        TPowerPoint* ppt = AddPowerPoint(path.c_str());
        // A new presentation is added at the end of the list, so its index is the count less one:
        // 0 when it is the only one.
        SelectPowerPoint(g_para().lpPowerPointList->nCount - 1);
        ppt->fSlideDuration = 5;
        const auto start = std::chrono::steady_clock::now();
        const bool ok = console.OpenPresentation();
        // Taken round the whole call and before closing, so it may exceed the sum of the stages
        // but leaves out the closing.
        const double total =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        console.ClosePresentation();
        const auto t = console.lastTimings();
        // A pass that failed before counting slides would otherwise divide by zero.
        const int n = t.slides > 0 ? t.slides : 1;
        std::printf("%s pass (%s): %s, %d slides\n", pass, std::filesystem::path(deck).filename().c_str(),
                    ok ? "ok" : "FAILED", t.slides);
        std::printf("  connect   %8.1f ms\n", t.connect);
        std::printf("  open      %8.1f ms\n", t.open);
        std::printf("  analyse   %8.1f ms  (%6.1f ms a slide)\n", t.analyse, t.analyse / n);
        std::printf("  pictures  %8.1f ms  (%6.1f ms a slide, %dx%d)\n", t.pictures, t.pictures / n,
                    g_para().nWidthSlide, g_para().nHeightSlide);
        std::printf("  total     %8.1f ms\n", total);
        // Takes this pass's entry out, so the next pass does not add a second one beside it.
        RemovePowerPoint();
    }
    ExitEngine();
    std::filesystem::remove_all(work);
    return 0;
}
