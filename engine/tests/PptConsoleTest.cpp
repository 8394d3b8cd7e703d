// Drives the real office on its private display with the sample presentations.
#include "PptConsole.h"
#include "TestSupport.h"

#include <signal.h>

#include <fstream>

using namespace rendorix;
using rendorix::test::EngineTest;
using rendorix::test::readLog;

namespace {

// Each test asks the engine, through CheckPowerPointFile, for the slide count and page size of one
// or more presentations. The fixture starts the engine before each test, so a test body can call
// check() straight away. One test compares good decks with known figures, one feeds files that
// must be refused and then a good one, and the last shuts the engine down and looks for surviving
// processes.
std::string deck(const char* name) { return std::string(HALVORAN_TESTDECKS) + "/" + name; }

struct DeckCase {
    const char* file;
    int32_t slides, width, height; // from the decks' own XML: slide size in EMU / 12700
};

class Office : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // against an engine that did not start.
        ASSERT_EQ(InitEngine(), 1);
    }
    static bool check(const std::string& path, int32_t& slides, int32_t& width, int32_t& height) {
        std::u16string wide = toUtf16(path);
        return CheckPowerPointFile(wide.c_str(), &slides, &width, &height) == 1;
    }
};

TEST_F(Office, ChecksReportSlidesAndPageSize) {
    const DeckCase cases[] = {
        {"typical.pptx", 15, 720, 540},
        {"AnimationAudio.pptx", 2, 960, 540},
        {"au.asn.aes.www_conferences_2011_presentations_Fri_20Room4Level4_20930_20Maloney.pptx", 28, 780, 540},
        {"smartart-simple.pptx", 1, 141, 85},
        {"testPPT.ppsx", 3, 720, 540},
        {"Issue_00141.odp", 3, 793, 595},
        {"bug45124.ppt", 2, 792, 612},
        {"br.com.tvcamboriu.www_pps_Pensar_5b1_5d.pps", 14, 720, 540},
        {"doc2.odp", 1, 720, 540}, // a .pptx package under an .odp name
    };
    for (const auto& c : cases) {
        // Starting at -1, which no row expects, shows up a result that was never written.
        int32_t slides = -1, width = -1, height = -1;
        ASSERT_TRUE(check(deck(c.file), slides, width, height)) << c.file;
        EXPECT_EQ(slides, c.slides) << c.file;
        EXPECT_EQ(width, c.width) << c.file;
        EXPECT_EQ(height, c.height) << c.file;
    }
}

TEST_F(Office, UnopenableFilesFailClearlyAndQuickly) {
    const auto garbage = tempDir() / "garbage.pptx";
    {
        std::ofstream out(garbage, std::ios::binary);
        // The pattern runs 0, 138, 25 and so on, the same on each run. Its first byte is zero, so
        // the file lacks the "PK" that opens a ZIP package.
        for (int i = 0; i < 4096; ++i) out.put(char(i * 7919 % 251));
    }
    const std::string cases[] = {deck("Password_Protected-hello.ppt"), garbage.string(),
                                 (tempDir() / "missing.pptx").string()};
    for (const auto& path : cases) {
        int32_t slides = -1, width = -1, height = -1;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(check(path, slides, width, height)) << path;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << path;
        // A refused file must leave the caller's slide count untouched.
        EXPECT_EQ(slides, -1) << path;
    }
    EXPECT_NE(readLog().find("Exception on ChechPowerPintFile."), std::string::npos);
    EXPECT_NE(readLog().find("answered with cancel"), std::string::npos) << "the password question was cancelled";
    EXPECT_NE(readLog().find("not exists !"), std::string::npos);
    // The office still works after refusing them.
    int32_t slides = 0, width = 0, height = 0;
    EXPECT_TRUE(check(deck("testPPT.ppsx"), slides, width, height));
}

TEST_F(Office, NothingOutlivesTheEngine) {
    int32_t slides = 0, width = 0, height = 0;
    ASSERT_TRUE(check(deck("testPPT.ppsx"), slides, width, height));
    // Read both ids before ExitEngine(), which resets the server's to 0. The checks for more than
    // 0 matter too: kill(-0, 0) would ask about the test's own process group.
    const int server = PptConsole::instance().serverPid(), office = PptConsole::instance().officePid();
    ASSERT_GT(server, 0);
    ASSERT_GT(office, 0);
    ExitEngine();
    // Both process groups are gone (kill with signal 0 only asks whether they exist).
    EXPECT_NE(::kill(-server, 0), 0);
    EXPECT_NE(::kill(-office, 0), 0);
    EXPECT_EQ(PptConsole::instance().serverPid(), 0);
}

} // namespace
