// A whole conversion of one deck to an MPEG file, timed stage by stage: the capture against the
// show's length, everything after it against the video's length and against `ffmpeg -target
// pal-dvd` encoding the same pictures, and the peak memory of this process and of the office it
// drives.
//
// Usage: mpeg_bench [DECK] [SECONDS_PER_SLIDE]   (default: the largest test deck, 2 s)
#include "base/Engine.h"
#include "base/EngineLog.h"
#include "base/PptObjects.h"
#include "support/MediaTools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

using namespace rendorix;

namespace {

using Clock = std::chrono::steady_clock;

// What onNotify records while the conversion runs. Main sets only the start, and reads the rest
// once the event loop has ended and the job's thread is joined.
struct Marks {
    Clock::time_point start, captured, muxing, end;
    bool muxSeen = false;
    // Keeps this value until CM_ENCODE_END delivers the real result, so a job that never got that
    // far is not taken for a success.
    int32_t result = -99;
    int64_t showFrames = 0;  // captured
    int64_t videoFrames = 0; // shown (nPlay)
    int32_t slides = 0;
};
Marks g_marks;

// Receives the engine's progress messages and turns them into time marks and frame counts. Each
// message is answered with 1, including those it has no case for.
int32_t onNotify(uint32_t message, intptr_t wParam, intptr_t lParam) {
    switch (message) {
    // This moment ends the capture time and starts the time counted as "after the capture".
    case CM_ENCODE_TOTAL_P:
        g_marks.captured = Clock::now();
        break;
    // Adds up two lengths: the frames each slide is shown for, and the frames captured for its
    // builds. Two slides with an nMinFrames of 50 add 100 video frames, which main turns into 4
    // seconds.
    case CM_ENCODE_PPT: {
        const TSlideList* slides = g_para().lpPowerPoint->lpSlideList;
        g_marks.slides = slides->nCount;
        for (int32_t s = 0; s < slides->nCount; ++s) {
            g_marks.videoFrames += slides->ppItems[s]->nMinFrames;
            const TBuildList& builds = *slides->ppItems[s]->lpBuildList;
            for (int32_t b = 0; b < builds.nCount; ++b)
                g_marks.showFrames += builds.ppItems[b]->nAnimation;
        }
        break;
    }
    case CM_ENCODE_STEP:
        // The multiplexer's step is the last of its name, once all frames are encoded (the
        // capture's steps have the same name).
        if (lParam && std::u16string(reinterpret_cast<const char16_t*>(lParam)).find(u"Processing") == 0) {
            // Written again at each match, so the last matching step decides. Earlier matches from
            // the capture are overwritten.
            g_marks.muxing = Clock::now();
            g_marks.muxSeen = true;
        }
        break;
    case CM_ENCODE_END:
        g_marks.end = Clock::now();
        g_marks.result = int32_t(wParam);
        // Ends app.exec() in main, which would otherwise wait for ever.
        QCoreApplication::quit();
        break;
    }
    return 1;
}

// Peak resident memory (VmHWM, KiB) of every process whose command line names `text`.
void samplePeaks(const std::string& text, std::map<int, std::pair<std::string, long>>& peaks) {
    // Names in /proc that are not numbers, such as "self", convert to 0 and are skipped. A process
    // can end between the listing and the reading, so a file that won't open is passed over and is
    // no error.
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        if (pid.toInt() <= 0)
            continue;
        QFile cmdline("/proc/" + pid + "/cmdline");
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray args = cmdline.readAll();
        // The arguments are separated by zero bytes, and the search runs over the raw block. Main
        // passes the name of its own temporary folder, which keeps unrelated processes out.
        if (!args.contains(text.c_str()))
            continue;
        QFile status("/proc/" + pid + "/status");
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:")) {
                // From "VmHWM:   123456 kB" the label's six characters are dropped and the spaces
                // trimmed, and the first word left is 123456.
                const long kib = line.mid(6).trimmed().split(' ').value(0).toLong();
                auto& entry = peaks[pid.toInt()];
                entry.first =
                    QFileInfo(QString::fromUtf8(args.split('\0').value(0))).fileName().toStdString();
                // The entry stays in the map after its process has ended, so the last peak seen is
                // still there for the report.
                entry.second = std::max(entry.second, kib);
            }
    }
}

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const std::string deck =
        argc > 1 ? argv[1] : std::string(HALVORAN_TESTDECKS) + "/23884_defense_FINAL_OOimport_edit.ppt";
    const double slideSeconds = argc > 2 ? std::atof(argv[2]) : 2.0;
    // mkdtemp replaces the X characters inside this string, so `work` is made from it only
    // afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "mpeg-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return 2;
    const std::filesystem::path work = pattern;

    if (!InitEngine())
        return 2;
    SetVideoFormat(1);
    SetAspect(0);
    SetSlidePercent(100);
    SetNotifyCallback(onNotify);
    auto& p = g_para();
    // All output goes below the temporary folder, so removing that one folder at the end clears
    // everything.
    copyText(p.szTempPath, (work / "work").string());
    copyText(p.szDvdPath, (work / "out").string());
    TPowerPoint* ppt = AddPowerPoint(toUtf16(deck).c_str());
    SelectPowerPoint(0);
    ppt->bAutoPlay = -1;
    ppt->fSlideDuration = slideSeconds;
    const auto output = work / "bench.mpg";
    copyText(ppt->szMpegFile, output.string());
    p.bOutMpegFile = 1;
    // Comes after all the settings above and before the start; if it fails, no job is started.
    if (!PrepareConversion())
        return 2;

    std::map<int, std::pair<std::string, long>> peaks;
    // Set before the job starts, so that no notification can carry an earlier time.
    g_marks.start = Clock::now();
    StartCreateDvdImage();
    // The host waits in its event loop, as the wizard and the command line do.
    QTimer sampler;
    // Looks every 200 ms while the event loop runs. The kernel keeps the peak itself, so short
    // spikes between two looks are not lost as long as the process lives until the next one.
    QObject::connect(&sampler, &QTimer::timeout, [&] { samplePeaks(work.string(), peaks); });
    sampler.start(200);
    app.exec();
    // The notification that ends the loop comes before the job's thread is done. Joining makes
    // sure that nothing changes g_marks while it is read below.
    engine().jobThread.join();

    // 40 ms a frame is 25 frames per second, so 1500 frames make 60 seconds.
    const double fDelay = 40.0;
    const double show = g_marks.showFrames * fDelay / 1000.0, video = g_marks.videoFrames * fDelay / 1000.0;
    // The two ratios printed from these run opposite ways. A capture of 66 s for a 60 s show
    // prints 1.10, where more is slower; 20 s of work for 60 s of video prints 3.0, where more is
    // faster.
    const double capture = seconds(g_marks.start, g_marks.captured),
                 after = seconds(g_marks.captured, g_marks.end);
    std::error_code ec;
    std::printf("deck %s: %d slides, result %d, %lld bytes\n", deck.c_str(), g_marks.slides, g_marks.result,
                (long long)std::filesystem::file_size(output, ec));
    std::printf(
        "capture (office start, load, show): %.1f s wall for %.1f s of captured show (%.2f x real time)\n",
        capture, show, show > 0 ? capture / show : 0.0);
    std::printf("after the capture: %.1f s wall for %.1f s of video (%.1f x faster than real time)\n", after,
                video, after > 0 ? video / after : 0.0);
    if (g_marks.muxSeen)
        std::printf("  encoding %.1f s, multiplexing and the rest %.1f s\n",
                    seconds(g_marks.captured, g_marks.muxing), seconds(g_marks.muxing, g_marks.end));
    // The same pictures through FFmpeg's own DVD encoding, read back from the file the job wrote.
    if (g_marks.result == RENDORIX_JOB_SUCCESS) {
        // Needs the finished MPEG file, so it runs before the folder is removed, and only when the
        // job succeeded.
        const test::FfmpegReference ref = test::ffmpegTargetDvd({output}, true, work);
        if (ref.ok)
            std::printf(
                "ffmpeg -target pal-dvd on the same %lld frames: encoding %.1f s (%.1f x faster than real "
                "time; decoding them apart %.1f s)\n"
                "summary: after the capture %.1f x real time = %.2f x ffmpeg's encoding time\n",
                (long long)ref.frames, ref.encodeSeconds,
                ref.encodeSeconds > 0 ? video / ref.encodeSeconds : 0.0, ref.decodeSeconds,
                after > 0 ? video / after : 0.0, ref.encodeSeconds > 0 ? after / ref.encodeSeconds : 0.0);
        else
            std::printf("ffmpeg -target pal-dvd: could not run on the MPEG file\n");
    }
    rusage self{};
    // Linux gives ru_maxrss in KiB, so dividing by 1024 yields MiB. RUSAGE_SELF leaves child
    // processes out; the sampled peaks below cover those.
    getrusage(RUSAGE_SELF, &self);
    std::printf("peak memory: this process %.1f MiB\n", self.ru_maxrss / 1024.0);
    for (const auto& [pid, entry] : peaks)
        std::printf("peak memory: %s (pid %d) %.1f MiB\n", entry.first.c_str(), pid, entry.second / 1024.0);
    std::filesystem::remove_all(work, ec);
    return g_marks.result == RENDORIX_JOB_SUCCESS ? 0 : 1;
}
