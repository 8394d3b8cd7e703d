// Captures real decks end to end: the office's show on the private display, the hook, the frame
// file and the slide check. Decks are short and their slides last one second.
#include "base/PptObjects.h"
#include "show/FrameToAvi.h"
#include "show/PptConsole.h"
#include "show/Tavrik.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>

#include <signal.h>

#include <cstring>
#include <functional>
#include <set>
#include <utility>

using namespace rendorix;
using rendorix::test::EngineTest;
using rendorix::test::readLog;

namespace {

// Shared sample decks by name; this folder's own fixtures by their path.
std::string deck(const char* name) {
    if (std::strchr(name, '/'))
        return name;
    return std::string(HALVORAN_TESTDECKS) + "/" + name;
}
std::string fixture(const char* name) {
    return std::string(HALVORAN_FIXTURE_DECKS) + "/" + name;
}

std::atomic<int32_t> g_captureEnd{-99};
int32_t onNotify(uint32_t message, intptr_t wParam, intptr_t) {
    if (message == CM_CAPTURE_END)
        g_captureEnd = int32_t(wParam);
    return 1;
}

class Capture : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        initAndSetUp(1, 0, 100);
        copyText(g_para().szTempPath, tempDir().string());
        SetNotifyCallback(onNotify);
    }

    // Captures one deck; `whileRunning` is called from the host's loop until the capture ends.
    TPowerPoint* capture(const char* name, int32_t& result, const std::function<void()>& whileRunning = {}) {
        std::u16string path = toUtf16(deck(name));
        TPowerPoint* ppt = AddPowerPoint(path.c_str());
        EXPECT_NE(ppt, nullptr);
        if (!ppt)
            return nullptr;
        ppt->fSlideDuration = 1.0;
        EXPECT_EQ(SelectPowerPoint(g_para().lpPowerPointList->nCount - 1), 1);
        g_captureEnd = -99;
        EXPECT_EQ(CreateTempFile(), 1);
        QElapsedTimer timer;
        timer.start();
        while (g_captureEnd == -99 && timer.elapsed() < 90000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (whileRunning)
                whileRunning();
        }
        result = g_captureEnd;
        return ppt;
    }

    static bool logHas(const char* text) { return readLog().find(text) != std::string::npos; }
};

// The picture at the end of each slide's builds, read back from the frame file.
std::vector<std::vector<uint32_t>> lastPictures(const TPowerPoint& ppt) {
    std::vector<std::vector<uint32_t>> out;
    FrameFile* file = frameFileOf(ppt.hFilePlay);
    if (!file)
        return out;
    FrameReader reader(size_t(g_para().nSlidePixels));
    for (int32_t s = 0; s < ppt.lpSlideList->nCount; ++s) {
        const TSlide& slide = *ppt.lpSlideList->ppItems[s];
        int error = 0;
        if (!file->seek(slide.lpBuildList->ppItems[0]->liStartPosition, error))
            return out;
        for (int32_t b = 0; b < slide.lpBuildList->nCount; ++b)
            for (int32_t f = 0; f < slide.lpBuildList->ppItems[b]->nAnimation; ++f)
                if (!reader.loadNext(*file))
                    return out;
        out.push_back(reader.picture());
    }
    return out;
}

// Second case: the click that ends the first slide never reaches the show as a click, as a
// starved office lost it when the slide was not yet waiting for one; the show is moved to the next
// slide and the capture goes on. The seconds spent waiting for the lost click are still the first
// slide's picture, captured at the head of the second slide's build.
TEST_F(Capture, StillSlidesGiveOneBuildEachAtTheirTimings) {
    for (const int lost : {0, 1}) {
        SCOPED_TRACE(lost ? "the first slide's click lost" : "every click taken");
        const size_t logFrom = readLog().size();
        PptConsole::instance().loseClickStepsForTesting(lost);
        int32_t result = -99;
        TPowerPoint* ppt = capture("testPPT.ppsx", result);
        PptConsole::instance().loseClickStepsForTesting(0);
        ASSERT_EQ(result, 0);
        ASSERT_NE(ppt->hFilePlay, nullptr);
        ASSERT_EQ(ppt->lpSlideList->nCount, 3);
        for (int32_t s = 0; s < 3; ++s) {
            const TSlide& slide = *ppt->lpSlideList->ppItems[s];
            EXPECT_EQ(slide.lpBuildList->nCount, 1) << "slide " << s;
            EXPECT_GT(slide.lpBuildList->ppItems[0]->nAnimation, 0) << "slide " << s;
            if (lost && s == 1) {
                EXPECT_GT(slide.lpBuildList->ppItems[0]->nPlay, 25);
                continue;
            }
            EXPECT_EQ(slide.lpBuildList->ppItems[0]->nPlay, 25) << "one second at 25 frames per second";
            EXPECT_EQ(slide.nMinFrames, 25);
        }
        const std::string log = readLog().substr(logFrom);
        EXPECT_EQ(log.find("the capture starts over"), std::string::npos);
        EXPECT_EQ(log.find("the show is moved to the next slide") != std::string::npos, lost == 1);
        const TavrikStats stats = TavrikStatistics();
        EXPECT_GT(stats.damageEvents, 0);
        EXPECT_TRUE(stats.sharedMemory);
        EXPECT_NE(log.find("CheckSlideButton finish ."), std::string::npos);
        EXPECT_NE(log.find("Get avi file exit [0]."), std::string::npos);
    }
}

// The pictures are the slides themselves: the show window paints on the private display.
TEST_F(Capture, CapturedPicturesShowTheSlides) {
    int32_t result = -99;
    TPowerPoint* ppt = capture("testPPT.ppsx", result);
    ASSERT_EQ(result, 0);
    // Each slide's picture is the slide, not a black or empty screen, and the three differ.
    const auto pictures = lastPictures(*ppt);
    ASSERT_EQ(pictures.size(), 3u);
    // HALVORAN_CAPTURE_PNG=<folder> keeps the pictures for a look.
    if (const char* folder = std::getenv("HALVORAN_CAPTURE_PNG"))
        for (size_t i = 0; i < pictures.size(); ++i)
            QImage(reinterpret_cast<const uchar*>(pictures[i].data()), g_para().nWidthSlide,
                   g_para().nHeightSlide, QImage::Format_RGB32)
                .save(QString("%1/slide%2.png").arg(folder).arg(i + 1));
    for (const auto& picture : pictures) {
        std::set<uint32_t> colours(picture.begin(), picture.end());
        EXPECT_GT(colours.size(), 8u);
    }
    EXPECT_NE(pictures[0], pictures[1]);
    EXPECT_NE(pictures[1], pictures[2]);
}

// The mean difference, over a column or row of pixels, between a line of a captured picture and
// a line of the office's own export of the slide (0 to 255 per channel).
double lineDifference(const std::vector<uint32_t>& picture, const QImage& exported, bool column, int at,
                      int exportedAt) {
    const int width = exported.width(), length = column ? exported.height() : width;
    double sum = 0;
    for (int i = 0; i < length; ++i) {
        const int x = column ? at : i, y = column ? i : at;
        const uint32_t a = picture[size_t(y) * size_t(width) + size_t(x)];
        const QRgb b = column ? exported.pixel(exportedAt, y) : exported.pixel(x, exportedAt);
        sum += std::abs(int(qRed(a)) - qRed(b)) + std::abs(int(qGreen(a)) - qGreen(b)) +
               std::abs(int(qBlue(a)) - qBlue(b));
    }
    return sum / (3.0 * length);
}

// The office's show leaves its window's last column and row to its own background and the
// slide's one-pixel margin: a light and a dark line along the right and bottom of every slide.
// Each edge of each captured slide is compared with the office's export of that slide at the
// capture's size, for the sample deck at PAL size, at 720 and 1080 lines (the page made 16:9) and
// on an NTSC 16:9 disc with the slide at 90 % of the frame.
TEST_F(Capture, EveryEdgeOfACapturedSlideIsTheSlidesOwn) {
    struct Case {
        const char* name;
        int32_t height; // a video file's; 0 for a TV format
        int32_t format, aspect, percent;
        int32_t width, captured;
    };
    // The last case's page, made 16:9 to 1/100 mm, needs a window a few pixels wider than the
    // others to start at the corner.
    const Case cases[] = {
        {"PAL", 0, RENDORIX_PAL, RENDORIX_ASPECT_4_3, 100, 720, 540},
        {"720p", 720, RENDORIX_PAL, RENDORIX_ASPECT_16_9, 100, 1280, 720},
        {"1080p", 1080, RENDORIX_PAL, RENDORIX_ASPECT_16_9, 100, 1920, 1080},
        {"NTSC 16:9, the slide at 90 %", 0, RENDORIX_NTSC, RENDORIX_ASPECT_16_9, 90, 648, 365}};
    const std::string sample = std::string(HALVORAN_SAMPLES) + "/halvoran-tour.odp";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.height > 0 ? SetVideoFile(c.height, 25) : SetVideoFormat(c.format), 1);
        ASSERT_EQ(SetAspect(c.aspect), 1);
        ASSERT_EQ(SetSlidePercent(c.percent), 1);
        int32_t result = -99;
        TPowerPoint* ppt = capture(sample.c_str(), result);
        ASSERT_EQ(result, 0);
        ASSERT_EQ(g_para().nWidthSlide, c.width);
        ASSERT_EQ(g_para().nHeightSlide, c.captured);
        const auto pictures = lastPictures(*ppt);
        ASSERT_EQ(pictures.size(), size_t(ppt->lpSlideList->nCount));
        if (const char* folder = std::getenv("HALVORAN_CAPTURE_PNG"))
            for (size_t i = 0; i < pictures.size(); ++i) {
                QImage(reinterpret_cast<const uchar*>(pictures[i].data()), c.width, c.captured,
                       QImage::Format_RGB32)
                    .save(QString("%1/%2-slide%3.png").arg(folder).arg(c.name).arg(i + 1));
                QFile::copy(QString::fromStdString(toUtf8(textOf(ppt->lpSlideList->ppItems[i]->BmpFile))),
                            QString("%1/%2-export%3.png").arg(folder).arg(c.name).arg(i + 1));
            }
        for (size_t s = 0; s < pictures.size(); ++s) {
            const QImage exported(
                QString::fromStdString(toUtf8(textOf(ppt->lpSlideList->ppItems[s]->BmpFile))));
            ASSERT_EQ(exported.size(), QSize(c.width, c.captured)) << "slide " << s + 1;
            // The export blends its own last column and row with the white around the page, so
            // each captured edge may match the export's edge or the line next to it.
            const struct {
                const char* edge;
                bool column;
                int at, inner;
            } edges[] = {{"left", true, 0, 1},
                         {"right", true, c.width - 1, c.width - 2},
                         {"top", false, 0, 1},
                         {"bottom", false, c.captured - 1, c.captured - 2}};
            for (const auto& e : edges)
                EXPECT_LT(std::min(lineDifference(pictures[s], exported, e.column, e.at, e.at),
                                   lineDifference(pictures[s], exported, e.column, e.at, e.inner)),
                          8.0)
                    << "slide " << s + 1 << ", " << e.edge << " edge";
        }
    }
}

TEST_F(Capture, ClickStepsGiveOneBuildEachAndTimedSlidesTheirLength) {
    // decks/clicks.fodp: a 4 s slide whose two boxes fade in (1 s) on two clicks, then a 2 s
    // still slide. Second case: the show's player is paused behind its controller's back as
    // the first slide comes up, which leaves a show that drops every click step, as the office
    // did now and then under load; the capture starts over and still gets every step.
    for (const bool brokenShow : {false, true}) {
        SCOPED_TRACE(brokenShow ? "broken show" : "plain show");
        const size_t logFrom = readLog().size();
        auto& console = PptConsole::instance();
        bool broken = false;
        console.setOnFirstSlideForTesting([&] {
            if (brokenShow && !std::exchange(broken, true))
                console.pausePlayerForTesting();
        });
        int32_t result = -99;
        const std::string path = fixture("clicks.fodp");
        TPowerPoint* ppt = capture(path.c_str(), result);
        console.setOnFirstSlideForTesting({});
        ASSERT_EQ(result, 0);
        ASSERT_EQ(ppt->lpSlideList->nCount, 2);
        struct Expected {
            int32_t builds;
            int32_t frames; // the slide's own timing at 25 frames a second
        };
        const Expected expected[] = {{3, 100}, {1, 50}};
        for (int32_t s = 0; s < 2; ++s) {
            const TSlide& slide = *ppt->lpSlideList->ppItems[s];
            ASSERT_EQ(slide.lpBuildList->nCount, expected[s].builds) << "slide " << s;
            int32_t played = 0;
            for (int32_t b = 0; b < slide.lpBuildList->nCount; ++b)
                played += slide.lpBuildList->ppItems[b]->nPlay;
            EXPECT_EQ(played, expected[s].frames) << "slide " << s;
            EXPECT_EQ(slide.nMinFrames, expected[s].frames) << "slide " << s;
        }
        // Each click step holds its one-second fade (25 frames) and ends with it: nothing of the
        // next step, and no seconds of waiting for quiet.
        const TBuildList& steps = *ppt->lpSlideList->ppItems[0]->lpBuildList;
        for (int32_t b = 1; b < 3; ++b) {
            EXPECT_GE(steps.ppItems[b]->nAnimation, 22) << "build " << b;
            EXPECT_LE(steps.ppItems[b]->nAnimation, 32) << "build " << b;
        }
        const std::string log = readLog().substr(logFrom);
        EXPECT_EQ(log.find("moving to the next slide"), std::string::npos)
            << "every click step moved the show";
        // The plain show may need a new office too, now and then, under load: what counts there
        // is that every step is in the video.
        if (brokenShow) {
            EXPECT_NE(log.find("the capture starts over"), std::string::npos);
        }
    }
}

// A show that drops its click steps in every new office fails the capture: a video without
// its click steps is never reported as done.
TEST_F(Capture, AShowThatKeepsDroppingClickStepsFailsTheCapture) {
    auto& console = PptConsole::instance();
    console.setOnFirstSlideForTesting([&] { console.pausePlayerForTesting(); });
    int32_t result = -99;
    const std::string path = fixture("clicks.fodp");
    capture(path.c_str(), result);
    console.setOnFirstSlideForTesting({});
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(logHas("The show dropped click steps in 3 offices in a row; the capture stops."));
}

TEST_F(Capture, AShowThatEndsBeforeItsLastSlideFinishesCleanly) {
    // decks/early-end.fodp: two slides and a hidden third, which the show never reaches.
    int32_t result = -99;
    const std::string path = fixture("early-end.fodp");
    TPowerPoint* ppt = capture(path.c_str(), result);
    ASSERT_EQ(result, 0);
    ASSERT_EQ(ppt->lpSlideList->nCount, 2) << "the slide never shown has no frames and goes";
    for (int32_t s = 0; s < 2; ++s)
        EXPECT_EQ(ppt->lpSlideList->ppItems[s]->lpBuildList->nCount, 1) << "no build for the closing page";
    EXPECT_TRUE(logHas("The end of the show was detected"));
}

TEST_F(Capture, CancelAKilledOfficeOrDisplayEndTheCaptureAndTheNextOneWorks) {
    auto onSlide2 = [](const std::function<void()>& act) {
        return [act, from = readLog().size(), done = false]() mutable {
            if (!done && readLog().find("Processing slide 2 of 3.", from) != std::string::npos) {
                done = true;
                act();
            }
        };
    };
    int32_t result = -99;
    TPowerPoint* ppt = capture("testPPT.ppsx", result, onSlide2([] { sendMain(CM_ESCAPE); }));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(ppt->hFilePlay, nullptr);
    EXPECT_EQ(ppt->szPlayFile[0], 0) << "a cancelled capture leaves no frame file";

    ppt = capture("testPPT.ppsx", result,
                  onSlide2([] { ::kill(PptConsole::instance().officePid(), SIGKILL); }));
    EXPECT_EQ(result, -1);
    EXPECT_EQ(ppt->hFilePlay, nullptr);

    ppt = capture("testPPT.ppsx", result);
    EXPECT_EQ(result, 0) << "the office comes back for the next capture";
    EXPECT_NE(ppt->hFilePlay, nullptr);

    // The show's display dying ends the capture, not the program holding the engine, and the
    // next capture gets a display again.
    ppt = capture("testPPT.ppsx", result,
                  onSlide2([] { ::kill(PptConsole::instance().serverPid(), SIGKILL); }));
    EXPECT_NE(result, 0);
    EXPECT_EQ(ppt->hFilePlay, nullptr);
    ppt = capture("testPPT.ppsx", result);
    EXPECT_EQ(result, 0) << "the display comes back for the next capture";
    EXPECT_NE(ppt->hFilePlay, nullptr);
}

} // namespace
