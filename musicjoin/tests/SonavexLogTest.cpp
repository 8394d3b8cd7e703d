// Where the joiner's log lines go, and how long they may be.
#include "Fixtures.h"

#include "sonavex/SonavexLog.h"

#include <fstream>
#include <sstream>

namespace sonavex::testing {
namespace {

class SonavexLog : public SonavexTest {};

// Reads the whole file at once; a file that cannot be opened gives an empty string.
std::string readFile(const std::filesystem::path& file) {
    std::ostringstream text;
    text << std::ifstream(file).rdbuf();
    return text.str();
}

// Logs once with the callback and twice without it, then checks that each line arrived in one
// place only.
TEST_F(SonavexLog, LinesGoToTheCallbackElseToTheSinkFile) {
    TempDir dir;
    const auto file = dir / "Sonavex.log";
    ASSERT_TRUE(Log::setFile(file));

    SVX_FAILED("to the callback");
    captureLog(false);
    SVX_FAILED("to the file");
    SVX_LOG("Canceled by user .\n");
    // An empty path closes the file and returns the sink to standard error, so later tests do not
    // write into the temporary folder.
    ASSERT_TRUE(Log::setFile({}));

    ASSERT_EQ(logLines().size(), 1u);
    EXPECT_TRUE(logLines()[0].starts_with("FAILED on to the callback, FILE:SonavexLogTest, LINE:"));
    EXPECT_TRUE(logLines()[0].ends_with("\n"));
    const std::string written = readFile(file);
    EXPECT_NE(written.find("FAILED on to the file, FILE:SonavexLogTest, LINE:"), std::string::npos);
    // The leading line end proves that the line before was finished and this one starts on its
    // own.
    EXPECT_NE(written.find("\nCanceled by user .\n"), std::string::npos);
    EXPECT_EQ(written.find("to the callback"), std::string::npos);
    // Opening creates a missing file but not a missing folder.
    EXPECT_FALSE(Log::setFile(dir / "no-such-folder" / "Sonavex.log"));
}

// The callback receives the text without an added line end, so the sizes can be compared exactly.
// In the last case the limit falls after the first of the euro sign's three bytes; the whole sign
// is dropped and kMaxText - 1 bytes remain.
TEST_F(SonavexLog, LongLinesAreCutWithoutSplittingACharacter) {
    struct Case {
        const char* name;
        std::string text;
        size_t expected;
    };
    const std::string euro = "\xE2\x82\xAC"; // three bytes
    const Case cases[] = {
        {"short", "short line\n", 11},
        {"exactly the limit", std::string(Log::kMaxText, 'a'), Log::kMaxText},
        {"ASCII over the limit", std::string(5000, 'a'), Log::kMaxText},
        {"a character across the limit", std::string(Log::kMaxText - 1, 'a') + euro, Log::kMaxText - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearLog();
        Log::write(c.text);
        ASSERT_EQ(logLines().size(), 1u);
        EXPECT_EQ(logLines()[0].size(), c.expected);
    }
}

// Checks only the name and that the folder exists; the log file itself need not be there.
TEST_F(SonavexLog, TheSinkBesideTheModuleIsNamed) {
    const auto file = Log::besideModule();
    EXPECT_EQ(file.filename(), "Sonavex.log");
    EXPECT_TRUE(std::filesystem::is_directory(file.parent_path()));
}

} // namespace
} // namespace sonavex::testing
