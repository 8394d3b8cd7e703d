/*
 * Runs disc jobs through the engine's entry points and checks the result code, the notifications,
 * the log and the files left behind. A test adds decks and replaces stages, then runJob starts the
 * job thread and serves its notifications on the calling thread until the end message has come.
 * recordNote stores what arrives in globals under a mutex and hands back the test's answer, which
 * can let the job go on or cancel it. Two tests do without runJob: one leaves the engine while a
 * send is pending, the other calls the step count directly with no job at all.
 */
#include "base/Dispatcher.h"
#include "base/EngineError.h"
#include "base/PptObjects.h"
#include "base/WorkFiles.h"
#include "host/JobStart.h"
#include "host/Stages.h"
#include "support/MediaTools.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

using namespace rendorix;
using rendorix::test::EngineTest;
using rendorix::test::readLog;

namespace {

// One notification as the host saw it. What wParam holds depends on the message: the step count
// for CM_ENCODE_TOTAL_P, the deck's index for CM_ENCODE_PPT, the job's result for CM_ENCODE_END.
struct Note {
    uint32_t message;
    intptr_t wParam;
    std::u16string text;
    bool onHostThread;
};

// Guards g_notes and g_ended. g_answer is outside it and so has to be set before the job starts.
std::mutex g_mutex;
std::vector<Note> g_notes;
// Empty means that every notification is answered with 1, which lets the job go on.
std::function<int32_t(const Note&)> g_answer;
bool g_ended = false;

int32_t recordNote(uint32_t message, intptr_t wParam, intptr_t lParam) {
    // The application object lives on the thread that serves events, so comparing with its thread
    // tells whether the callback was delivered there or called straight from the job thread.
    Note note{message, wParam, {}, QThread::currentThread() == QCoreApplication::instance()->thread()};
    if (message == CM_ENCODE_STEP && lParam)
        note.text = reinterpret_cast<const char16_t*>(lParam);
    {
        // The lock ends before g_answer is called, so an answer may sleep or read notes() without
        // blocking or deadlocking on the mutex.
        std::lock_guard lock(g_mutex);
        g_notes.push_back(note);
        // Set under the same lock as the push, so whoever sees ended() return true also finds the
        // end note in the list.
        if (message == CM_ENCODE_END)
            g_ended = true;
    }
    return g_answer ? g_answer(note) : 1;
}

// Gives each test an initialised engine with recordNote as its callback, empty records, and
// working and output folders below the test's own temporary folder.
class Job : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        g_notes.clear();
        // Answers capture locals of their test by reference, so one left over would refer to
        // variables that no longer exist.
        g_answer = nullptr;
        g_ended = false;
        initAndSetUp(1, 0, 100);
        SetNotifyCallback(recordNote);
        // The job's own control is under test here, not the stages it drives.
        stages().EnCodeSlide = [](const JobSettings&) { return true; };
        stages().DirAdeauthor = [](const JobSettings&) { return true; };
        copyText(g_para().szTempPath, (tempDir() / "work").string());
        copyText(g_para().szDvdPath, (tempDir() / "out").string());
    }

    // Runs the job to its end while this thread serves the notifications, as a host does.
    int32_t runJob() {
        // The return value is the wParam of the end message, or -99 if the last note is some other
        // message. A notification arriving after the end therefore shows up as a wrong result.
        EXPECT_EQ(PrepareConversion(), 1);
        EXPECT_EQ(StartCreateDvdImage(), 1);
        QElapsedTimer timer;
        timer.start();
        // The job thread waits for an answer to its notifications, so this thread has to keep
        // processing events. Slices of 20 ms let it notice the end soon, and after 20 seconds the
        // loop gives up and the check below fails.
        while (!ended() && timer.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(ended()) << "the job did not end";
        // Joined only after the loop: a join while the job still waits for an answer would leave
        // nobody to give it. Once joined, plain variables written by the stages can be read
        // without a lock.
        engine().jobThread.join();
        return notes().back().message == CM_ENCODE_END ? int32_t(notes().back().wParam) : -99;
    }
    static bool ended() {
        std::lock_guard lock(g_mutex);
        return g_ended;
    }
    // Returns a copy, so callers can walk the notes without holding the mutex.
    static std::vector<Note> notes() {
        std::lock_guard lock(g_mutex);
        return g_notes;
    }
    static std::vector<uint32_t> messages() {
        std::vector<uint32_t> out;
        for (const auto& n : notes())
            out.push_back(n.message);
        return out;
    }
    // A presentation that already has its frame file.
    static TPowerPoint* capturedPresentation(int32_t slides, int32_t buildsPerSlide) {
        TPowerPoint* ppt = AddPowerPoint(u"deck.pptx");
        for (int32_t s = 0; s < slides; ++s) {
            TSlide* slide = newSlide(*ppt->lpSlideList);
            // Starts at 1 because a new slide already has its first build: for 2 builds a slide,
            // one is added.
            for (int32_t b = 1; b < buildsPerSlide; ++b)
                newBuild(*slide->lpBuildList);
        }
        // A non-null hFilePlay is what makes the job skip the capture. The variable is static so
        // that its address stays valid after the function returns.
        static int fakeHandle;
        ppt->hFilePlay = &fakeHandle;
        return ppt;
    }
};

TEST_F(Job, EmptyJobReportsTotalThenEndOnTheHostThread) {
    EXPECT_EQ(runJob(), RENDORIX_JOB_SUCCESS);
    EXPECT_EQ(messages(), (std::vector<uint32_t>{CM_ENCODE_TOTAL_P, CM_ENCODE_END}));
    for (const auto& n : notes())
        EXPECT_TRUE(n.onHostThread) << n.message;
    EXPECT_EQ(notes()[0].wParam, 0) << "a job over nothing has no step to show";
    const std::string log = readLog();
    const char* const order[] = {
        "Now to CreateDvdImage ...",           "Now to CreateDvdImage [ThreadProcCreateDvdImage]...",
        "Account total progress ...",          "TotalProgress=0",
        "Convert all audio file ...",          "Encoder ...",
        "End of CreateDvdImage [Success]. \n", "Result=0"};
    // Each search starts where the previous match was found, so the lines have to appear in this
    // order while other lines may stand between them.
    size_t at = 0;
    for (const char* line : order) {
        size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line;
        at = found;
    }
}

TEST_F(Job, NotificationsArriveInOrderAndTheJobWaitsForEachAnswer) {
    capturedPresentation(2, 2);
    capturedPresentation(1, 1);
    // Written on the host thread and read on the job thread while both run, hence atomic.
    std::atomic<bool> answering{false};
    g_answer = [&](const Note&) {
        // While the host is inside its callback the job must not move on.
        answering = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        answering = false;
        return 1;
    };
    stages().EnCodeSlide = [&](const JobSettings&) {
        EXPECT_FALSE(answering.load());
        // A send that is refused returns false, which stops the chain and makes the stage fail
        // too.
        return SetRunMessageEx(2, ht_encoding) && SendSubProgress(1) && SendSubProgress(2);
    };
    EXPECT_EQ(runJob(), RENDORIX_JOB_SUCCESS);
    // The stage runs once a deck, not once a build: two decks with five builds in all give two
    // groups of one step and two sub-progress messages.
    const std::vector<uint32_t> expected = {
        CM_ENCODE_TOTAL_P, CM_ENCODE_PPT,  CM_ENCODE_PPT,   CM_ENCODE_STEP,  CM_ENCODE_SUB_P,
        CM_ENCODE_SUB_P,   CM_ENCODE_STEP, CM_ENCODE_SUB_P, CM_ENCODE_SUB_P, CM_ENCODE_END};
    EXPECT_EQ(messages(), expected);
    EXPECT_EQ(notes()[1].wParam, 0);
    EXPECT_EQ(notes()[2].wParam, 1);
    EXPECT_EQ(notes()[3].text, u"Encoding,Please wait...");
    for (const auto& n : notes())
        EXPECT_TRUE(n.onHostThread);
    EXPECT_NE(readLog().find("Tempfile[0] had created !"), std::string::npos);
    EXPECT_NE(readLog().find("Tempfile[1] had created !"), std::string::npos);
}

TEST_F(Job, AnsweringZeroToTheFirstStepCancels) {
    // Zero goes to the step message alone; the total is still answered with 1, so the job gets as
    // far as its first stage.
    g_answer = [](const Note& n) { return n.message == CM_ENCODE_STEP ? 0 : 1; };
    bool laterStageRan = false;
    stages().ConvertAllWavAudio2Mp2 = [](const JobSettings&) {
        // With the answer 0 this returns false, just as a failing stage would. The job has to tell
        // the two apart and end as canceled, not with an error.
        return SetRunMessageEx(-1, ht_mediafile, {std::u16string(u"a.wav")});
    };
    stages().DirAdeauthor = [&](const JobSettings&) {
        laterStageRan = true;
        return true;
    };
    EXPECT_EQ(runJob(), RENDORIX_JOB_CANCELED);
    EXPECT_FALSE(laterStageRan);
    const std::string log = readLog();
    EXPECT_NE(log.find("Canceled !!!"), std::string::npos);
    EXPECT_NE(log.find("End of CreateDvdImage [Canceled]."), std::string::npos);
    EXPECT_NE(log.find("Result=1"), std::string::npos);
}

// One way to break a job: breakIt replaces a single stage, and logged is the text that the failure
// has to leave in the log.
struct FailingStage {
    const char* name;
    std::function<void(Stages&)> breakIt;
    const char* logged;
};

TEST_F(Job, AFailingStageEndsTheJobWithError) {
    const FailingStage cases[] = {
        {"multiplexer", [](Stages& s) { s.InitMplexMpeg = [](const JobSettings&) { return false; }; },
         "FAILED on InitMplexMpeg()"},
        {"audio", [](Stages& s) { s.ConvertAllWavAudio2Mp2 = [](const JobSettings&) { return false; }; },
         "FAILED on ConvertAllWavAudio2Mp2()"},
        {"background", [](Stages& s) { s.LoadBackgroundFile = [](const char16_t*) { return false; }; },
         "FAILED on LoadBackgroundFile(g_para.szBgFile)"},
        {"authoring", [](Stages& s) { s.DirAdeauthor = [](const JobSettings&) { return false; }; },
         "FAILED on DirAdeauthor()"},
        {"exception",
         [](Stages& s) {
             // An exception leaving a thread's function would terminate the process, so the job
             // has to turn it into the error result.
             s.DirAdeauthor = [](const JobSettings&) -> bool { throw TextException("INTERNAL ERROR !!!"); };
         },
         "Excepption in ThreadProcCreateDvdImage !!!"},
    };
    for (const auto& c : cases) {
        // The framework has already set the fixture up once, so each round tears down first. The
        // calls stay paired, and the framework's own TearDown closes the last round.
        TearDown();
        SetUp();
        c.breakIt(stages());
        EXPECT_EQ(runJob(), RENDORIX_JOB_ERROR) << c.name;
        EXPECT_NE(readLog().find(c.logged), std::string::npos) << c.name;
        EXPECT_NE(readLog().find("End of CreateDvdImage [Error]."), std::string::npos) << c.name;
    }
}

TEST_F(Job, MpegOutputSkipsAuthoring) {
    g_para().bOutMpegFile = 1;
    bool authored = false;
    stages().DirAdeauthor = [&](const JobSettings&) {
        authored = true;
        return true;
    };
    EXPECT_EQ(runJob(), RENDORIX_JOB_SUCCESS);
    EXPECT_FALSE(authored);
    EXPECT_EQ(notes()[0].wParam, 0) << "no authoring step is counted";
}

TEST_F(Job, MissingFrameFilesAreCapturedFirst) {
    // Only the second deck lacks a frame file, so exactly one capture is expected.
    capturedPresentation(1, 1);
    AddPowerPoint(u"fresh.pptx");
    int captures = 0;
    std::thread capture;
    stages().StartCapture = [&] {
        ++captures;
        // A capture runs on its own thread and reports its end to the main window.
        capture = std::thread([] { sendMain(CM_CAPTURE_END, 0, 0); });
        return true;
    };
    EXPECT_EQ(runJob(), RENDORIX_JOB_SUCCESS);
    // A thread still joinable when it is destroyed terminates the program, so it is joined before
    // the test leaves.
    capture.join();
    EXPECT_EQ(captures, 1);
    for (uint32_t m : messages())
        EXPECT_NE(m, CM_CAPTURE_END) << "a capture inside the job is not forwarded";
}

TEST_F(Job, AFailedCaptureEndsTheJob) {
    AddPowerPoint(u"fresh.pptx");
    std::thread capture;
    stages().StartCapture = [&] {
        // A wParam of -1 reports the failure; the log shows it as 32-bit hexadecimal, 0xFFFFFFFF.
        capture = std::thread([] { sendMain(CM_CAPTURE_END, -1, 0); });
        return true;
    };
    EXPECT_EQ(runJob(), RENDORIX_JOB_ERROR);
    capture.join();
    EXPECT_NE(readLog().find("FAILED on WaitForGetAviTempFile() [0xFFFFFFFF]"), std::string::npos);
}

// The test neither replaces StartCapture nor creates fresh.pptx, so the failure has to come from
// the capture itself, with no end message sent from here.
TEST_F(Job, AnUncapturedDeckThatIsGoneFailsTheJob) {
    AddPowerPoint(u"fresh.pptx");
    EXPECT_EQ(runJob(), RENDORIX_JOB_ERROR);
    EXPECT_NE(readLog().find("Get avi file exit [-1]."), std::string::npos);
    EXPECT_NE(readLog().find("FAILED on WaitForGetAviTempFile()"), std::string::npos);
}

// The user's files are there before the job starts, while the clip and the profile folder are made
// by a stage. Cleaning up has to go by what was registered through workFile and trackFolder, not
// by what the folder contains, and the folder itself stays.
TEST_F(Job, SuccessRemovesOnlyWhatTheEngineMadeInTheWorkingFolder) {
    const auto work = tempDir() / "work";
    std::filesystem::create_directories(work / "mine");
    { std::ofstream(work / "thesis.pptx") << "the user's own file"; }
    { std::ofstream(work / "mine" / "notes.txt") << "also the user's"; }
    stages().EnCodeSlide = [](const JobSettings&) {
        std::ofstream(workFile("100_0_0.m2v")) << "clip";
        const auto folder = std::filesystem::path(toUtf8(textOf(g_para().szTempPath))) / "lo-profile";
        std::filesystem::create_directories(folder / "user");
        std::ofstream(folder / "user" / "registrymodifications.xcu") << "x";
        workFiles().trackFolder(folder);
        return true;
    };
    // The stage needs a deck to run for; without it, the checks for removed files would pass
    // though nothing had been made.
    capturedPresentation(1, 1);
    EXPECT_EQ(runJob(), RENDORIX_JOB_SUCCESS);
    EXPECT_TRUE(std::filesystem::exists(work / "thesis.pptx"));
    EXPECT_TRUE(std::filesystem::exists(work / "mine" / "notes.txt"));
    EXPECT_FALSE(std::filesystem::exists(work / "100_0_0.m2v"));
    EXPECT_FALSE(std::filesystem::exists(work / "lo-profile"));
    EXPECT_TRUE(std::filesystem::is_directory(work));
}

TEST_F(Job, FailureKeepsTheWorkingFilesForDiagnosis) {
    const auto work = tempDir() / "work";
    stages().DirAdeauthor = [](const JobSettings&) {
        // An output stream creates no folders, so the working folder has to exist by the time the
        // stage runs.
        std::ofstream(workFile("dvdauthor.xml")) << "<dvdauthor/>";
        return false;
    };
    EXPECT_EQ(runJob(), RENDORIX_JOB_ERROR);
    EXPECT_TRUE(std::filesystem::exists(work / "dvdauthor.xml"));
}

// The deck list is gone once the job has ended, so a deck pointer taken earlier must not be
// followed after runJob.
TEST_F(Job, EndTearsTheEngineDown) {
    capturedPresentation(1, 1);
    EXPECT_EQ(runJob(), RENDORIX_JOB_SUCCESS);
    EXPECT_EQ(g_para().lpPowerPointList, nullptr);
    EXPECT_EQ(g_para().nCurPowerPoint, -1);
    EXPECT_EQ(InitEngine(), 1) << "initialisation runs once per process";
}

TEST_F(Job, ExitWhileTheHostIsNotListeningDoesNotHang) {
    std::atomic<bool> inStage{false};
    stages().EnCodeSlide = [&](const JobSettings&) {
        inStage = true;
        // The host never serves this send: it is busy in ExitEngine below.
        return SetRunMessageEx(1, ht_encoding);
    };
    capturedPresentation(1, 1);
    ASSERT_EQ(PrepareConversion(), 1);
    ASSERT_EQ(StartCreateDvdImage(), 1);
    // Events are served up to this point because the job sends notifications before it reaches the
    // stage and would otherwise wait there. runJob is of no use here, as it would go on to serve
    // the stage's own send.
    while (!inStage)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Gives the job thread time to block in its send; no events are processed meanwhile.
    // ExitEngine then has to release that send before it can join the thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ExitEngine();
    EXPECT_FALSE(engine().jobThread.joinable());
    EXPECT_FALSE(engine().jobRunning.load());
}

// build prepares the engine's state for one case, and total is the step count expected from it.
struct TotalCase {
    const char* name;
    std::function<void()> build;
    int32_t total;
};

TEST_F(Job, TotalProgressCountsEveryStep) {
    // A step is what the job announces with CM_ENCODE_STEP: automatic play sends one a build and
    // one for its multiplexing, manual play three a build (clip, sub-picture, multiplexing), each
    // sound to convert one, each index one, and authoring one for the whole disc.
    auto deck = [](bool autoPlay, bool manual, int32_t slides, int32_t builds) {
        TPowerPoint* ppt = capturedPresentation(slides, builds);
        ppt->bAutoPlay = autoPlay;
        ppt->bManualPlay = manual;
        ppt->bThumbIndex = ppt->bListIndex = false;
        return ppt;
    };
    auto withMovie = [this](TPowerPoint* ppt) {
        const auto movie = tempDir() / "movie.mp4";
        // The movie has to be a real, readable file, since one that cannot be read adds no steps.
        // A failed assertion here leaves only this lambda, not the test.
        ASSERT_TRUE(test::makeMovie(movie, {.seconds = 0.4}));
        copyText(ppt->lpSlideList->ppItems[0]->szVideoFile, movie.string());
    };
    // Totals are written as sums in the order sounds, play steps, extras, authoring. Automatic
    // play of one build with music gives 1 + (1 + 1) + 1 = 4. The first two cases have no deck and
    // count no authoring: menu music alone gives 1, not 2.
    const TotalCase cases[] = {
        {"nothing", [] {}, 0},
        {"main menu music", [] { copyText(g_para().DvdMenu.szAudioTempFile, std::u16string_view(u"m.wav")); },
         1},
        {"auto play, 2 slides of 2 builds", [&] { deck(true, false, 2, 2); }, 4 + 1 + 1},
        {"auto play with music",
         [&] { copyText(deck(true, false, 1, 1)->szAudioFile, std::u16string_view(u"a.wav")); }, 1 + 2 + 1},
        {"music set for manual play only is not converted",
         [&] { copyText(deck(false, true, 1, 1)->szAudioFile, std::u16string_view(u"a.wav")); }, 3 + 1},
        {"manual with one narrated build",
         [&] {
             // The sound is on the second build: 1 for converting it, 2 builds at 3 steps each, 1
             // for authoring, 8 in all.
             TPowerPoint* p = deck(false, true, 1, 2);
             copyText(p->lpSlideList->ppItems[0]->lpBuildList->ppItems[1]->szAudioTempFile,
                      std::u16string_view(u"n.wav"));
         },
         1 + 6 + 1},
        {"both and a menu with music",
         [&] { copyText(deck(true, true, 1, 1)->DvdMenu.szAudioTempFile, std::u16string_view(u"p.wav")); },
         1 + 2 + 3 + 1},
        {"thumbnail and list index",
         [&] {
             TPowerPoint* p = deck(false, true, 3, 1);
             // Both flags together add one step, not two: 3 builds at 3 steps make 9, then 1 for
             // the index and 1 for authoring, 11 in all.
             p->bThumbIndex = p->bListIndex = true;
         },
         9 + 1 + 1},
        {"MPEG file",
         [&] {
             deck(true, false, 2, 1);
             // Authoring drops out of the count: 2 builds and 1 multiplexing give 3.
             g_para().bOutMpegFile = true;
         },
         2 + 1},
        {"manual, a movie", [&] { withMovie(deck(false, true, 1, 1)); },
         // The movie's clip multiplexed and given its buttons.
         3 + 2 + 1},
        {"manual, a movie that cannot be read",
         [&] {
             // No such file is created, so the total stays at the 4 of a manual deck without a
             // movie.
             copyText(deck(false, true, 1, 1)->lpSlideList->ppItems[0]->szVideoFile,
                      std::u16string_view(u"v.avi"));
         },
         // Left out: no step for it.
         3 + 1},
        {"auto play, a movie", [&] { withMovie(deck(true, false, 1, 1)); },
         // Part of its build's step.
         1 + 1 + 1},
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        c.build();
        // Called directly on the current settings, so no job thread or notification is involved.
        EXPECT_EQ(AccountTotalProgress(currentJobSettings()), c.total) << c.name;
    }
}

} // namespace
