// A whole DVD job after the capture, against the running time of the disc it makes: a generated
// 20-slide presentation with automatic play (with music) and manual play (thumbnail and list
// indexes, an ending page, a menu of its own), from already-captured frames to VIDEO_TS.
//
// The capture runs in real time and has its own benchmark (capture_bench), so it is left out:
// the presentation records and the frame file are filled as a capture leaves them (fades as full
// pictures, still slides as one picture, the engine's own slide check for the showing times),
// and the job finds nothing to capture.
//
// Stage times come from outside the engine: the job's stage entries are wrapped, and inside
// them the progress steps the engine announces split the time (a build's encoding, the
// multiplexer with its 100 steps, the sub-picture step with its one, the authoring step). The CPU
// time of child processes (the multiplexer's forked runs, spumux where it still runs, dvdauthor) is
// read from the kernel's
// account of reaped children.
//
// The same pictures then go through `ffmpeg -target pal-dvd` (or ntsc-dvd), read back from the
// titles' VOBs, for a reference: its encoding time is its whole run less decoding alone.
//
// Usage: dvd_bench [--ntsc] [--slides N] [--seconds S] [--silent] [--keep]
//   --seconds: automatic-play time of a slide (default 5); --silent: no music under automatic
//   play; --keep: keep the working and output folders.
#include "base/Engine.h"
#include "base/EngineLog.h"
#include "base/PptObjects.h"
#include "disc/PaintBtn.h"
#include "encode/PptEncode.h"
#include "show/FrameToAvi.h"
#include "show/PlayPpt.h"
#include "support/JobStageTiming.h"
#include "support/MediaCheck.h"
#include "support/MediaTools.h"

#include <QApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using namespace rendorix;

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    int32_t format = 1; // PAL
    int32_t slides = 20;
    double slideSeconds = 5.0;
    bool music = true;
    bool keep = false;
};

// ---- The timeline of the job ------------------------------------------------------------------

enum class Event {
    JobStart,
    AudioBegin,
    AudioEnd,
    EncodeBegin,
    EncodeEnd,
    IndexBegin,
    IndexEnd,
    AuthorBegin,
    AuthorEnd,
    StepEncoding,  // a build's frames go to the encoder
    StepMux,       // the multiplexer (it announces 100 steps)
    StepSpuMux,    // the sub-picture step (it announces one)
    StepAuthoring, // dvdauthor over the control file
    StepOther,
    Notification, // anything else the host is told
    JobEnd,
};

struct Mark {
    Clock::time_point at;
    Event event;
    double childCpu; // seconds of CPU of reaped child programs so far
};

std::mutex g_mutex;
std::vector<Mark> g_marks;
int32_t g_result = -99;

double seconds(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

double cpuOf(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void mark(Event event) {
    const double children = cpuOf(RUSAGE_CHILDREN);
    std::lock_guard lock(g_mutex);
    g_marks.push_back({Clock::now(), event, children});
}

Event stepOf(intptr_t steps, const char16_t* text) {
    const std::u16string_view t = text ? std::u16string_view(text) : std::u16string_view();
    if (t == hintText(ht_encoding))
        return Event::StepEncoding;
    if (t == hintText(ht_processing))
        return steps == 1 ? Event::StepSpuMux : Event::StepMux;
    if (t == hintText(ht_image))
        return Event::StepAuthoring;
    return Event::StepOther;
}

int32_t onNotify(uint32_t message, intptr_t wParam, intptr_t lParam) {
    switch (message) {
    case CM_ENCODE_STEP:
        mark(stepOf(wParam, reinterpret_cast<const char16_t*>(lParam)));
        break;
    case CM_ENCODE_END:
        mark(Event::JobEnd);
        {
            std::lock_guard lock(g_mutex);
            g_result = int32_t(wParam);
        }
        QCoreApplication::quit();
        break;
    case CM_ENCODE_SUB_P:
        break; // many, and they split nothing
    default:
        mark(Event::Notification);
    }
    return 1;
}

void timed(rendorix::test::JobStage stage, Event begin, Event end) {
    const auto before = [begin] { mark(begin); };
    const auto after = [end] { mark(end); };
    rendorix::test::aroundJobStage(stage, before, after);
}

enum Row {
    AutoEncode,
    AutoMux,
    ManualEncode,
    ManualMux,
    ManualSpuMux,
    Audio,
    IndexPages,
    Menus,
    Authoring,
    Other,
    kRows
};

struct Figures {
    double wall = 0;
    double rows[kRows] = {};
    double childCpu[kRows] = {};
    // Sub-pictures on manual-play pages and on menus and index pages. Only a page's is timed on
    // its own: on menus and index pages the next clip is drawn and encoded before the next step.
    int32_t spumuxRuns[2] = {};
    double spumuxCpu = 0; // child CPU of the runs on manual-play pages
};

// Each stretch between two marks goes to what the job was doing when it began: the stage entry
// it was in and the last step announced inside it.
Figures account(const std::vector<Mark>& marks, bool autoPlay) {
    Figures f;
    if (marks.size() < 2)
        return f;
    f.wall = std::chrono::duration<double>(marks.back().at - marks.front().at).count();
    enum class Phase { None, Audio, Encode, Index, Author } phase = Phase::None;
    Event step = Event::StepOther;
    bool manual = !autoPlay, autoMuxed = false;
    for (size_t i = 0; i + 1 < marks.size(); ++i) {
        const Mark& m = marks[i];
        switch (m.event) {
        case Event::AudioBegin:
            phase = Phase::Audio;
            step = Event::StepOther;
            break;
        case Event::EncodeBegin:
            phase = Phase::Encode;
            step = Event::StepEncoding;
            break;
        case Event::IndexBegin:
            phase = Phase::Index;
            step = Event::StepOther;
            break;
        case Event::AuthorBegin:
            phase = Phase::Author;
            step = Event::StepOther;
            break;
        case Event::AudioEnd:
        case Event::EncodeEnd:
        case Event::IndexEnd:
        case Event::AuthorEnd:
            phase = Phase::None;
            break;
        case Event::StepEncoding:
        case Event::StepMux:
        case Event::StepSpuMux:
        case Event::StepAuthoring:
            // Automatic play encodes first and ends with its one multiplexer run.
            if (phase == Phase::Encode && m.event == Event::StepEncoding && autoMuxed)
                manual = true;
            if (phase == Phase::Encode && m.event == Event::StepMux && !manual)
                autoMuxed = true;
            if (phase != Phase::Author || step != Event::StepAuthoring)
                step = m.event;
            break;
        default:
            break;
        }
        const double d = std::chrono::duration<double>(marks[i + 1].at - m.at).count();
        const double cpu = marks[i + 1].childCpu - m.childCpu;
        Row row = Other;
        switch (phase) {
        case Phase::None:
            row = Other;
            break;
        case Phase::Audio:
            row = Audio;
            break;
        case Phase::Encode:
            if (!manual)
                row = step == Event::StepMux ? AutoMux : AutoEncode;
            else
                row = step == Event::StepMux      ? ManualMux
                      : step == Event::StepSpuMux ? ManualSpuMux
                                                  : ManualEncode;
            break;
        case Phase::Index:
            row = IndexPages;
            break;
        case Phase::Author:
            row = step == Event::StepAuthoring ? Authoring : Menus;
            break;
        }
        f.rows[row] += d;
        f.childCpu[row] += cpu;
        if (m.event == Event::StepSpuMux)
            ++f.spumuxRuns[phase == Phase::Encode ? 0 : 1];
        if (row == ManualSpuMux)
            f.spumuxCpu += cpu;
    }
    return f;
}

// ---- The presentation, as a capture leaves it -------------------------------------------------

struct DeckShape {
    int32_t fades = 0, secondBuilds = 0, links = 0;
    int64_t autoFrames = 0;   // the automatic-play title
    int64_t manualFrames = 0; // every manual-play clip together
    int32_t manualClips = 0;
    int64_t frameFileBytes = 0;
};

QImage slidePicture(int32_t index, int32_t count, bool secondBuild, int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient back(0, 0, width, height);
    back.setColorAt(0, QColor::fromHsv(index * 360 / std::max(count, 1) % 360, 60, 250));
    back.setColorAt(1, QColor::fromHsv((index * 360 / std::max(count, 1) + 40) % 360, 120, 200));
    p.fillRect(image.rect(), back);
    p.fillRect(QRect(0, 0, width, height / 6), QColor(30, 40, 90));
    p.setPen(Qt::white);
    QFont title("DejaVu Sans");
    title.setPixelSize(height / 14);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRect(width / 20, 0, width, height / 6), Qt::AlignVCenter,
               QString("Slide %1: quarterly review").arg(index + 1));
    QFont body("DejaVu Sans");
    body.setPixelSize(height / 24);
    p.setFont(body);
    p.setPen(QColor(20, 20, 20));
    const int lines = secondBuild ? 5 : 4;
    for (int i = 0; i < lines; ++i)
        p.drawText(width / 12, height / 4 + i * height / 12,
                   QString("- point %1 about the figures of part %2").arg(i + 1).arg(index + 1));
    for (int b = 0; b < 5; ++b) {
        const int h = height / 10 + ((index * 7 + b * 13) % 5) * height / 25;
        p.fillRect(QRect(width * 6 / 10 + b * width / 16, height * 9 / 10 - h, width / 22, h),
                   QColor::fromHsv(b * 60, 200, 180));
    }
    return image;
}

// The pictures of a fade from `from` to `to` over `frames` frames, the last one `to` itself.
std::vector<QImage> fade(const QImage& from, const QImage& to, int32_t frames) {
    std::vector<QImage> out;
    for (int32_t k = 1; k <= frames; ++k) {
        QImage mixed = from.copy();
        QPainter p(&mixed);
        p.setOpacity(double(k) / frames);
        p.drawImage(0, 0, to);
        out.push_back(std::move(mixed));
    }
    return out;
}

bool writeFull(FrameFile& file, const QImage& picture) {
    int error = 0;
    const size_t pixels = size_t(picture.width()) * size_t(picture.height());
    const FrameRecordHeader header{kFrameFull, uint32_t(pixels)};
    return file.write(&header, sizeof header, error) && file.write(picture.constBits(), 4 * pixels, error);
}

// Slides 1, 5, 9, ... fade in over a second; slides 4, 9, 14, ... have a second build that fades
// in over half a second; slide 2 links to the last slide.
TPowerPoint* capturedPresentation(const Options& o, const std::filesystem::path& folder, DeckShape& shape) {
    auto& p = g_para();
    const int w = p.nWidthSlide, h = p.nHeightSlide;
    const int32_t fps = int32_t(1000.0 / p.fDelay + 0.5);
    TPowerPoint* ppt = AddPowerPoint(u"quarterly-review.odp");
    if (!ppt)
        return nullptr;
    int error = 0;
    const auto framePath = folder / "frames.dat";
    auto file = FrameFile::create(framePath, error);
    if (!file) {
        std::fprintf(stderr, "cannot create %s: %s\n", framePath.c_str(), std::strerror(error));
        return nullptr;
    }
    QImage previous(w, h, QImage::Format_ARGB32);
    previous.fill(Qt::black);
    for (int32_t s = 0; s < o.slides; ++s) {
        TSlide* slide = newSlide(*ppt->lpSlideList);
        slide->SlideID = 256 + s;
        copyText(slide->szTitle, toUtf16("Slide " + std::to_string(s + 1) + ": quarterly review"));
        slide->nMinFrames = int32_t(o.slideSeconds * fps + 0.5);
        const bool fades = s % 4 == 0, second = s % 5 == 3;
        const QImage picture = slidePicture(s, o.slides, false, w, h);
        const auto thumb = folder / ("slide" + std::to_string(s + 1) + ".png");
        if (!picture.scaled(320, 240, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                 .save(QString::fromStdString(thumb.string())))
            return nullptr;
        copyText(slide->BmpFile, thumb.string());

        TBuild* first = slide->lpBuildList->ppItems[0];
        if (fades) {
            for (const QImage& frame : fade(previous, picture, fps))
                if (!writeFull(*file, frame))
                    return nullptr;
            first->nAnimation = fps;
            ++shape.fades;
        } else {
            if (!writeFull(*file, picture))
                return nullptr;
            first->nAnimation = 1;
        }
        previous = picture;
        if (second) {
            const QImage more = slidePicture(s, o.slides, true, w, h);
            TBuild* build = newBuild(*slide->lpBuildList);
            for (const QImage& frame : fade(picture, more, fps / 2))
                if (!writeFull(*file, frame))
                    return nullptr;
            build->nAnimation = fps / 2;
            previous = more;
            ++shape.secondBuilds;
        }
        if (s == 1 && o.slides > 2) {
            TButton* link = newButton(*slide->lpButtonList);
            link->Action = BUTTON_JUMP_TO_SLIDE;
            link->LinkID = 256 + o.slides - 1;
            link->rcNormal = {float(engine().slideOffsetX + w * 6 / 10), float(engine().slideOffsetY + h / 4),
                              float(w / 4), float(h / 12)};
            link->rcMask = toFrameSpace(link->rcNormal);
            ++shape.links;
        }
    }
    shape.frameFileBytes = file->position();
    copyText(ppt->szPlayFile, framePath.string());
    ppt->hFilePlay = registerFrameFile(std::move(file));
    // The showing times as the engine's slide check gives them after a capture.
    CheckSlides(*ppt->lpSlideList);

    for (int32_t s = 0; s < ppt->lpSlideList->nCount; ++s) {
        const TSlide& slide = *ppt->lpSlideList->ppItems[s];
        shape.autoFrames += slide.nMinFrames;
        for (int32_t b = 0; b < slide.lpBuildList->nCount; ++b) {
            // A manual-play page: the build's captured frames and a short hold, at least a menu clip.
            shape.manualFrames += std::max(DEF_MIN_FRAME, slide.lpBuildList->ppItems[b]->nAnimation + 5);
            ++shape.manualClips;
        }
    }
    return ppt;
}

bool savePicture(const std::filesystem::path& file, int width, int height, const QColor& top,
                 const QColor& bottom, const QString& text) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient back(0, 0, 0, height);
    back.setColorAt(0, top);
    back.setColorAt(1, bottom);
    p.fillRect(image.rect(), back);
    if (!text.isEmpty()) {
        QFont font("DejaVu Sans");
        font.setPixelSize(40);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 60, width, 80), Qt::AlignCenter, text);
        const char* labels[] = {"Play", "Pages", "Thumbnails", "Contents"};
        font.setPixelSize(18);
        p.setFont(font);
        for (int k = 0; k < 4; ++k) {
            p.fillRect(QRect(60 + 160 * k, 420, 140, 40), QColor(40, 60, 120));
            p.drawText(QRect(60 + 160 * k, 420, 140, 40), Qt::AlignCenter, labels[k]);
        }
    }
    p.end();
    return image.save(QString::fromStdString(file.string()));
}

uintmax_t folderBytes(const std::filesystem::path& folder, int& files) {
    uintmax_t bytes = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.is_regular_file(ec)) {
            bytes += entry.file_size(ec);
            ++files;
        }
    return bytes;
}

void printLogTail(const std::filesystem::path& log) {
    std::ifstream in(log, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "---- engine log (last 4000 bytes) ----\n%s\n----\n",
                 text.substr(text.size() > 4000 ? text.size() - 4000 : 0).c_str());
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--ntsc")
            o.format = 0;
        else if (a == "--pal")
            o.format = 1;
        else if (a == "--silent")
            o.music = false;
        else if (a == "--keep")
            o.keep = true;
        else if (a == "--slides" && i + 1 < argc)
            o.slides = std::atoi(argv[++i]);
        else if (a == "--seconds" && i + 1 < argc)
            o.slideSeconds = std::atof(argv[++i]);
        else
            return false;
    }
    return o.slides >= 2 && o.slides <= 99 && o.slideSeconds >= 1.0 && o.slideSeconds <= 600.0;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: dvd_bench [--ntsc] [--slides 2..99] [--seconds 1..600] [--silent] [--keep]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::string pattern = (std::filesystem::temp_directory_path() / "dvd-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return 2;
    const std::filesystem::path work = pattern;
    auto done = [&](int rc) {
        std::error_code ec;
        if (o.keep || rc != 0)
            std::fprintf(stderr, "folders kept in %s\n", work.c_str());
        else
            std::filesystem::remove_all(work, ec);
        return rc;
    };

    EngineLog::setFolderOverride(work);
    auto& p = g_para();
    // The step buttons sit below the slide, as the wizard's video layout places them.
    p.PtPrev = {600.f, 508.f};
    p.PtNext = {640.f, 508.f};
    if (!InitEngine() || !SetVideoFormat(o.format) || !SetAspect(0) || !SetSlidePercent(85))
        return done(2);
    SetNotifyCallback(onNotify);
    copyText(p.szTempPath, (work / "work").string());
    copyText(p.szDvdPath, (work / "out").string());
    copyText(p.szAppPath, work.string() + "/");
    const std::filesystem::path buttons = std::filesystem::path(HALVORAN_RESOURCES) / "MenuButton";
    copyText(p.szButtonNext, (buttons / "0.bmp").string());
    copyText(p.szButtonMenu, (buttons / "1.bmp").string());
    copyText(p.szButtonPrev, (buttons / "2.bmp").string());
    p.bEndingpage = 1;
    p.bOutMpegFile = 0;
    if (!savePicture(work / "Videolayout.png", 720, 540, QColor(30, 40, 70), QColor(90, 110, 150), {}) ||
        !savePicture(work / "Menu0.png", 720, 540, QColor(20, 60, 110), QColor(120, 160, 210),
                     "Quarterly review"))
        return done(2);
    copyText(p.szBgFile, (work / "Videolayout.png").string());

    DeckShape shape;
    TPowerPoint* ppt = capturedPresentation(o, work, shape);
    if (!ppt)
        return done(2);
    ppt->bAutoPlay = 1;
    ppt->bManualPlay = 1;
    ppt->bThumbIndex = 1;
    ppt->bListIndex = 1;
    ppt->bLoopAuto = 0;
    ppt->fSlideDuration = o.slideSeconds;
    // One presentation: no main menu, its own menu with automatic play, manual play and the indexes.
    ppt->DvdMenu.bEnable = 1;
    copyText(ppt->DvdMenu.szMenuBmp, (work / "Menu0.png").string());
    ppt->DvdMenu.nButtons = 4;
    for (int k = 0; k < 4; ++k)
        ppt->DvdMenu.Buttons[k] = {float(60 + 160 * k), 420.f, 140.f, 40.f};
    const double autoSeconds = double(shape.autoFrames) * p.fDelay / 1000.0;
    if (o.music) {
        // As the wizard hands it over: the joined music as a WAV file, as long as the show.
        const auto music = work / "music.wav";
        rendorix::test::writeToneWav(music, 44100, 2, 16, false, 440.0, autoSeconds);
        copyText(ppt->szAudioFile, music.string());
    }
    SelectPowerPoint(0);
    if (!PrepareConversion())
        return done(2);

    using rendorix::test::JobStage;
    timed(JobStage::ConvertAudio, Event::AudioBegin, Event::AudioEnd);
    timed(JobStage::EncodeSlides, Event::EncodeBegin, Event::EncodeEnd);
    timed(JobStage::SlideIndex, Event::IndexBegin, Event::IndexEnd);
    timed(JobStage::Authoring, Event::AuthorBegin, Event::AuthorEnd);

    const double selfBefore = cpuOf(RUSAGE_SELF), childrenBefore = cpuOf(RUSAGE_CHILDREN);
    mark(Event::JobStart);
    if (!StartCreateDvdImage())
        return done(2);
    app.exec();
    engine().jobThread.join();
    const double selfCpu = cpuOf(RUSAGE_SELF) - selfBefore,
                 childCpu = cpuOf(RUSAGE_CHILDREN) - childrenBefore;

    // Figures of a failed job are never printed.
    const auto videoTs = work / "out" / "VIDEO_TS";
    int32_t result;
    std::vector<Mark> marks;
    {
        std::lock_guard lock(g_mutex);
        result = g_result;
        marks = g_marks;
    }
    int vobFiles = 0;
    const uintmax_t discBytes = folderBytes(videoTs, vobFiles);
    const bool complete = std::filesystem::is_regular_file(videoTs / "VIDEO_TS.IFO") &&
                          std::filesystem::is_regular_file(videoTs / "VTS_01_0.IFO") &&
                          std::filesystem::is_regular_file(videoTs / "VTS_02_0.IFO") &&
                          std::filesystem::is_directory(work / "out" / "AUDIO_TS");
    if (result != RENDORIX_JOB_SUCCESS || !complete) {
        std::fprintf(stderr, "the job failed (result %d%s): no figures\n", result,
                     complete ? "" : ", VIDEO_TS incomplete");
        printLogTail(work / "rendorix.log");
        return done(1);
    }

    const Figures f = account(marks, true);
    const double fps = 1000.0 / p.fDelay;
    const double manualSeconds = double(shape.manualFrames) * p.fDelay / 1000.0;
    const double running = autoSeconds + manualSeconds;
    std::printf(
        "dvd_bench: %s 4:3, %d slides (%d fade in over 1 s, %d with a second build, %d with a link), "
        "%.1f s a slide,\n  automatic play %s, manual play with thumbnail and list indexes, an ending "
        "page and the presentation's menu\n",
        o.format == 1 ? "PAL" : "NTSC", o.slides, shape.fades, shape.secondBuilds, shape.links,
        o.slideSeconds, o.music ? "with music" : "silent");
    std::printf("captured frames (not timed): %.1f MB frame file\n", double(shape.frameFileBytes) / 1e6);
    std::printf(
        "disc running time: %.1f s = automatic play %.1f s (%lld frames) + %d manual-play clips %.1f s "
        "(%lld frames)\n",
        running, autoSeconds, (long long)shape.autoFrames, shape.manualClips, manualSeconds,
        (long long)shape.manualFrames);
    std::printf(
        "  a viewer sees: the automatic play, %.1f s; and %d manual-play pages, each a clip of %.2f s "
        "on average that ends in a still held until the viewer moves on\n",
        autoSeconds, shape.manualClips, shape.manualClips ? manualSeconds / shape.manualClips : 0.0);
    std::printf("job after the capture: %.1f s wall = %.2f x the disc's running time (%.2f x the automatic "
                "play)\n",
                f.wall, running > 0 ? f.wall / running : 0.0, autoSeconds > 0 ? f.wall / autoSeconds : 0.0);
    std::printf("  CPU: this process %.1f s (%.2f cores busy on average), child programs %.1f s\n", selfCpu,
                f.wall > 0 ? selfCpu / f.wall : 0.0, childCpu);

    struct Line {
        Row row;
        std::string name;
    };
    const Line lines[] = {
        {AutoEncode, "video encoding, automatic play (" + std::to_string(shape.autoFrames) + " frames)"},
        {ManualEncode,
         "video encoding, manual-play clips (" + std::to_string(shape.manualFrames) + " frames)"},
        {Audio, std::string("audio (") + (o.music ? "music WAV to MP2" : "nothing to convert") + ")"},
        {AutoMux, "multiplexing, automatic play (1 run)"},
        {ManualMux, "multiplexing, manual-play clips (" + std::to_string(shape.manualClips) + " runs)"},
        {ManualSpuMux, "sub-pictures, manual-play clips (" + std::to_string(f.spumuxRuns[0]) + " clips)"},
        {IndexPages, "index page clips (encode, multiplex, sub-pictures)"},
        {Menus, "menu, ending page and blank clips, control tree"},
        {Authoring, "dvdauthor"},
        {Other, "other (set-up, background, clean-up, notifications)"},
    };
    double sum = 0;
    std::printf("  %-66s %8s %6s %10s\n", "stage", "seconds", "share", "child CPU");
    for (const Line& line : lines) {
        const double d = f.rows[line.row];
        sum += d;
        std::printf("  %-66s %8.2f %5.1f%% %10.2f\n", line.name.c_str(), d,
                    f.wall > 0 ? 100.0 * d / f.wall : 0.0, f.childCpu[line.row]);
    }
    std::printf("  %-66s %8.2f\n", "sum", sum);
    const int32_t pages = f.spumuxRuns[0];
    const double perRun = pages ? f.rows[ManualSpuMux] / pages : 0.0;
    std::printf(
        "sub-pictures: %d, %d on manual-play pages and %d on menus and index pages; %.3f s each on a "
        "page (fitting the overlays and multiplexing; child programs took %.3f s of CPU each), so about "
        "%.1f s for all\n",
        pages + f.spumuxRuns[1], pages, f.spumuxRuns[1], perRun, pages ? f.spumuxCpu / pages : 0.0,
        perRun * (pages + f.spumuxRuns[1]));
    std::printf("per manual-play clip: encoding %.3f s, multiplexing %.3f s, sub-picture %.3f s\n",
                shape.manualClips ? f.rows[ManualEncode] / shape.manualClips : 0.0,
                shape.manualClips ? f.rows[ManualMux] / shape.manualClips : 0.0, perRun);
    std::printf("encoding speed: automatic play %.0f frames/s (%.1f x real time)\n",
                f.rows[AutoEncode] > 0 ? double(shape.autoFrames) / f.rows[AutoEncode] : 0.0,
                f.rows[AutoEncode] > 0 ? double(shape.autoFrames) / fps / f.rows[AutoEncode] : 0.0);
    std::printf("output: VIDEO_TS of %d files, %.1f MB; the job succeeded and dvdauthor exited 0\n", vobFiles,
                double(discBytes) / 1e6);

    // The same pictures through FFmpeg's own DVD encoding: the titles' VOBs (automatic play and
    // the manual-play pages), not the menus.
    std::vector<std::filesystem::path> titles;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(videoTs, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() == 12 && name.starts_with("VTS_") && name.ends_with(".VOB") && name[7] != '0')
            titles.push_back(entry.path());
    }
    std::sort(titles.begin(), titles.end());
    const test::FfmpegReference ref = test::ffmpegTargetDvd(titles, o.format == 1, work);
    if (!ref.ok) {
        std::printf("ffmpeg -target %s: could not run on the disc's titles\n",
                    o.format == 1 ? "pal-dvd" : "ntsc-dvd");
    } else {
        std::printf(
            "ffmpeg -target %s on the same %lld frames (the titles' VOBs): encoding %.1f s (%.3f x the "
            "running time; decoding them apart %.1f s)\n",
            o.format == 1 ? "pal-dvd" : "ntsc-dvd", (long long)ref.frames, ref.encodeSeconds,
            running > 0 ? ref.encodeSeconds / running : 0.0, ref.decodeSeconds);
        std::printf(
            "summary: job after the capture %.1f s = %.3f x the running time (%.1f s) = %.2f x ffmpeg's "
            "encoding\n",
            f.wall, running > 0 ? f.wall / running : 0.0, running,
            ref.encodeSeconds > 0 ? f.wall / ref.encodeSeconds : 0.0);
    }
    return done(0);
}
