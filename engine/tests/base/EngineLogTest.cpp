/*
 * Checks the engine's log by writing real lines and comparing the bytes that land on disk. The
 * fixture opens the one EngineLog instance on a file in a fresh directory, with a clock the case
 * can move, and closes it again, so cases share the instance but not its file. The run-log case
 * stands outside the fixture because there the engine picks the file name itself, from the
 * environment and two overrides that the case puts back at its end. The last cases look at signal
 * handling, which is process-wide and tied to opening and closing the log.
 */
#include "base/EngineLog.h"
#include "base/ChildProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

using rendorix::EngineLog;

namespace {

// Each case writes through its own log file and a clock it drives.
class Log : public ::testing::Test {
protected:
    // mkdtemp overwrites the X's of its argument in place, so it gets the data of a writable
    // string. The clock lambda captures the fixture, so the log must be closed before the fixture
    // dies; TearDown sees to that.
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "rendorix-log-XXXXXX").string();
        m_dir = mkdtemp(pattern.data());
        ASSERT_TRUE(EngineLog::instance().open(m_dir / "rendorix.log", [this] { return m_now.load(); }));
    }
    void TearDown() override {
        EngineLog::instance().close();
        std::filesystem::remove_all(m_dir);
    }
    // Reads through a second handle while the log is still open, so a case passes only if a line
    // is in the file by the time its write returns. Binary mode keeps the \r\n endings as written.
    std::string contents() const {
        std::ifstream in(m_dir / "rendorix.log", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Milliseconds. The start value is not zero, so a prefix taken from the raw clock instead of
    // the time since opening would show. It is atomic because the thread case makes several
    // threads log at once.
    std::atomic<int64_t> m_now{1'000'000};
    std::filesystem::path m_dir;
};

TEST_F(Log, TimePrefixCountsFromTheOpening) {
    struct Case {
        int64_t elapsed;
        const char* prefix;
    };
    // Minutes are never folded into hours: 61'234 ms is 1 min 1.234 s, and 65 minutes stay 65:00.
    // The minutes are padded to three places, and a fourth digit widens the prefix instead of
    // being cut.
    const Case cases[] = {
        {0, "  0:00.000        "},
        {61'234, "  1:01.234        "},
        {65 * 60'000, " 65:00.000        "},
        {1000 * 60'000 + 5, "1000:00.005        "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EngineLog::timePrefix(c.elapsed), c.prefix) << c.elapsed;

    // The clock now reads 4'900'000, yet the line must say 65:00.000, since the opening at
    // 1'000'000 counts as zero.
    m_now += 65 * 60'000;
    RX_LOG("after %d minutes", 65);
    EXPECT_EQ(contents(), " 65:00.000        after 65 minutes\r\n");
}

// The limit of 1007 counts the message alone; the time prefix and the \r\n come on top. One line
// goes through write and one through the formatting macro, so both paths must cut alike and still
// end the line.
TEST_F(Log, LongMessagesAreCutTo1007Bytes) {
    EngineLog::instance().write(std::string(2000, 'x'));
    RX_LOG("%s", std::string(2000, 'y').c_str());
    const std::string log = contents();
    const size_t prefix = EngineLog::timePrefix(0).size();
    const size_t line = prefix + 1007 + 2;
    ASSERT_EQ(log.size(), 2 * line);
    EXPECT_EQ(log.substr(prefix, 1007), std::string(1007, 'x'));
    EXPECT_EQ(log.substr(line - 2, 2), "\r\n");
    EXPECT_EQ(log.substr(line + prefix, 1007), std::string(1007, 'y'));
    EXPECT_EQ(log.substr(2 * line - 2, 2), "\r\n");
}

TEST_F(Log, CutNeverSplitsACharacter) {
    // 1006 ASCII bytes then a three-byte character that would straddle the limit.
    std::string message(1006, 'a');
    // The message is 1006 + 3 + 5 bytes long. A plain cut at 1007 would keep the lone lead byte
    // E2, so the cut has to step back to 1006.
    message += "\xE2\x82\xAC tail";
    EXPECT_EQ(EngineLog::cut(message), std::string(1006, 'a'));
}

TEST_F(Log, LinesFromManyThreadsStayWhole) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            // The text before the letters has a fixed width of 18 characters, because t has one
            // digit and i is padded to three. Two lines mixed together would therefore show as a
            // wrong length.
            for (int i = 0; i < 200; ++i)
                RX_LOG("thread %d line %03d %s", t, i, std::string(100, char('a' + t)).c_str());
        });
    for (auto& th : threads)
        th.join();
    std::istringstream in(contents());
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        ASSERT_EQ(line.back(), '\r');
        // 18 characters of text, 100 letters, and the \r that getline leaves behind because it
        // splits at \n only.
        ASSERT_EQ(line.size(), EngineLog::timePrefix(0).size() + 18 + 100 + 1) << line;
    }
    EXPECT_EQ(lines, 1600);
}

TEST_F(Log, FailedLinesNameTheUnitAndLine) {
    // Holds the number of the line just below, so the macro call must stay directly under this
    // one.
    const int line = __LINE__ + 1;
    RX_FAILED("InitGlobalVar()");
    EXPECT_NE(contents().find("FAILED on InitGlobalVar(), FILE:EngineLogTest, LINE:" + std::to_string(line) +
                              "\r\n"),
              std::string::npos);
}

// A hint shown to the user wins even when a FAILED line follows it. Without one, the reason is the
// line telling what went wrong plus the first FAILED line; later FAILED lines are callers passing
// the failure on. Progress lines such as "Run PowerPoint ... " are not taken, and with no failure
// the reason is empty.
TEST_F(Log, TheReasonIsTheHintShownElseWhatWentWrongAndTheFirstFailedLine) {
    struct Case {
        const char* name;
        std::vector<std::string> lines; // "hint:" lines are shown to the user
        const char* reason;
    };
    const Case cases[] = {
        {"nothing failed", {"Slides count : 3", "Run Slide ..."}, ""},
        {"a hint",
         {"Slides count : 1", "hint:You should at least have 2 slides.", "FAILED on A(), FILE:X, LINE:1"},
         "You should at least have 2 slides."},
        {"the first failed step",
         {"Run PowerPoint ... ", "Faild to open d.ppt: the office refused it.",
          "Faild to OpenPresentation ...", "Get avi file exit [-1].",
          "FAILED on WaitForGetAviTempFile(), FILE:X, LINE:1", "FAILED on Job(), FILE:Y, LINE:2"},
         "Faild to open d.ppt: the office refused it.\nFAILED on WaitForGetAviTempFile(), FILE:X, LINE:1"},
        {"the line before the chain",
         {"\nRun Slide ...", "Encoder stopped at frame 12", "Exception on Encode", "!!!!!",
          "FAILED on EnCodeSlide(), FILE:X, LINE:1"},
         "Encoder stopped at frame 12\nFAILED on EnCodeSlide(), FILE:X, LINE:1"},
        {"a chain alone", {"FAILED on Job(), FILE:Y, LINE:2"}, "FAILED on Job(), FILE:Y, LINE:2"},
    };
    for (const auto& c : cases) {
        // Forgets the previous case's lines. Otherwise the hint of the second case would also be
        // the reason in the cases after it.
        EngineLog::instance().beginJob();
        for (const auto& line : c.lines) {
            if (line.rfind("hint:", 0) == 0)
                EngineLog::instance().noteHint(line.substr(5));
            else
                EngineLog::instance().write(line);
        }
        EXPECT_EQ(EngineLog::instance().reason(), c.reason) << c.name;
    }
}

TEST(RunLog, EachRunWritesItsOwnFileAndOnlyTheLastFewAreKept) {
    std::string pattern = (std::filesystem::temp_directory_path() / "rendorix-state-XXXXXX").string();
    const std::filesystem::path state = mkdtemp(pattern.data());
    const char* before = std::getenv("XDG_STATE_HOME");
    // The pointer from getenv may go stale once setenv runs, so the text is copied. The pointer
    // itself is used later only to tell an unset variable from an empty one.
    const std::string saved = before ? before : "";
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    // With no folder override in place, the folder comes from XDG_STATE_HOME.
    EngineLog::setFolderOverride({});
    const auto folder = state / "halvoran";
    std::filesystem::create_directories(folder);
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    // Makes two logs more than are kept, with modification times one second apart, so file 0 is
    // the oldest.
    for (size_t i = 0; i < EngineLog::kKeptLogs + 2; ++i) {
        const auto file =
            folder / ("rendorix-2020010" + std::to_string(i % 10) + "-00000" + std::to_string(i) + "-1.log");
        std::ofstream(file) << i;
        std::filesystem::last_write_time(file, old + std::chrono::seconds(i));
    }
    std::ofstream(folder / "notes.txt") << "not a log";

    // Asking for the name also clears out old logs. The new file is not created yet, which is why
    // the count below is one short of kKeptLogs: of kKeptLogs + 2 files, the three oldest are
    // gone.
    const auto file = EngineLog::runFile();
    EXPECT_EQ(file.parent_path(), folder);
    EXPECT_EQ(file.filename().string().rfind("rendorix-", 0), 0u) << file;
    EXPECT_NE(file.filename().string().find("-" + std::to_string(getpid()) + ".log"), std::string::npos)
        << file;
    size_t logs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        logs += entry.path().extension() == ".log";
    EXPECT_EQ(logs, EngineLog::kKeptLogs - 1) << "room for this run's log";
    EXPECT_FALSE(std::filesystem::exists(folder / "rendorix-20200100-000000-1.log"))
        << "the oldest went first";
    EXPECT_TRUE(std::filesystem::exists(folder / "notes.txt"));

    // A host that names the file gets exactly that file.
    EngineLog::setFileOverride(state / "mine.log");
    EXPECT_EQ(EngineLog::runFile(), state / "mine.log");
    EngineLog::setFileOverride({});

    // The environment and the overrides belong to the whole process, so later cases would
    // otherwise log into the folder deleted below.
    if (before)
        setenv("XDG_STATE_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_STATE_HOME");
    EngineLog::setFolderOverride(rendorix::test::logFolder());
    std::filesystem::remove_all(state);
}

TEST_F(Log, HeaderNamesTheSystemAndVersions) {
    rendorix::writeLogHeader();
    const std::string log = contents();
    EXPECT_NE(log.find("OS version:Linux "), std::string::npos);
    EXPECT_NE(log.find("Program version:{"), std::string::npos);
    EXPECT_NE(log.find("SSE2 ... YES"), std::string::npos); // every x86-64 processor has it
}

// Reads the set of ignored signals from a /proc status file.
uint64_t ignoredSignals(const std::filesystem::path& status) {
    std::ifstream in(status);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("SigIgn:", 0) == 0)
            return std::stoull(line.substr(7), nullptr, 16);
    // With no SigIgn line every bit is set, so an unreadable status file fails the check for a
    // clear bit instead of passing it.
    return ~uint64_t(0);
}
// The mask keeps signal n in bit n - 1: SIGPIPE is 13 on Linux, which gives 0x1000.
constexpr uint64_t kPipeBit = uint64_t(1) << (SIGPIPE - 1);

TEST_F(Log, AReaderThatWentAwayFailsTheWriteAndChildrenStillEndOnIt) {
    // While the engine runs, writing to a closed pipe or socket (an office that crashed) is an
    // error, not the end of the host.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    // Under the default action of SIGPIPE this write would kill the test process; with the signal
    // ignored it returns -1 and sets EPIPE.
    errno = 0;
    EXPECT_EQ(::write(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(fds[1]);

    // The tools the engine starts keep the default action.
    const auto status = m_dir / "status.txt";
    // An ignored signal stays ignored across exec, so the child has the default action only if it
    // is put back when the child is started. The child prints its own status, which makes the mask
    // its own and not the test's.
    rendorix::ChildProcess cat;
    rendorix::ChildProcess::Options options;
    options.stdoutFile = status;
    ASSERT_TRUE(cat.start({"cat", "/proc/self/status"}, options));
    ASSERT_TRUE(cat.wait(std::chrono::seconds(10)));
    EXPECT_EQ(ignoredSignals(status) & kPipeBit, 0u);

    // A host that never opened the engine gets its default back.
    EngineLog::instance().close();
    // A null new action makes sigaction a pure query. TearDown closes the log a second time after
    // this case, so closing twice has to work.
    struct sigaction current {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
}

// A real hardware fault, hidden from the undefined-behaviour checker of sanitizer builds.
__attribute__((no_sanitize_undefined, noipa)) int divide(int a, int b) {
    // noipa stops the compiler from using what it knows about the caller's arguments, so the
    // division is really carried out. On x86 an integer division by zero raises SIGFPE.
    return a / b;
}

using LogDeathTest = Log;

TEST_F(LogDeathTest, FatalSignalIsLoggedAndStillEndsTheProcess) {
    // "fast" forks without re-running SetUp, so parent and child share the log folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    const auto file = m_dir / "crash.log";
    // The block runs in a forked child, which moves its own log to crash.log. KilledBySignal
    // demands death by the signal itself, so a handler that logged and then called exit would
    // fail.
    EXPECT_EXIT(
        {
            EngineLog::instance().open(file);
            volatile int zero = 0;
            volatile int result = divide(1, zero);
            (void)result;
        },
        ::testing::KilledBySignal(SIGFPE), "");
    // The parent reads this after the child has died, so the crash lines must have reached the
    // file before the signal ended the process.
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_NE(s.str().find("!!!!!\r\n"), std::string::npos);
    EXPECT_NE(s.str().find("Floating-point exception: integer divide by zero\r\n"), std::string::npos);
}

} // namespace
