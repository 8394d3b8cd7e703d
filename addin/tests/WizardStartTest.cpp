// The button's checks and questions as a table, and the wizard's start as a real process.
#include "vantrel/WizardStart.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace vantrel;

namespace {

// One message as the host was asked to show it. The same type holds what FakeHost recorded and
// what a table row expects, so the two lists can be compared entry by entry.
struct Shown {
    Kind kind;
    std::string text;
};

// Stands in for the office in handOver: the public settings decide what each call returns, and the
// lists and the counter keep what was asked of it. Each table row gets a new one, so nothing
// recorded for one row reaches the next.
class FakeHost : public Host {
public:
    Answer answer = Answer::Yes;
    bool saveWorks = true;
    bool startWorks = true;
    std::vector<Shown> shown;
    int saves = 0;
    std::vector<std::string> started;

    Answer show(Kind kind, const std::string& text) override {
        shown.push_back({kind, text});
        // The row's answer goes to questions only. Information and error messages return Yes
        // whatever the row says, so an Answer of No or Cancel can act only through the save
        // question.
        return kind == Kind::Question ? answer : Answer::Yes;
    }
    bool save(std::string& reason) override {
        // Counted before the result is known, so a refused save counts too: the "save refused" row
        // expects 1.
        ++saves;
        // Filled in even when the save works. The "changes saved first" row expects the question
        // alone, so handOver must not show this text after a successful save.
        reason = "the disk is full";
        return saveWorks;
    }
    bool startWizard(const std::string& file, std::string& reason) override {
        // A failed start gives its reason and records nothing, so started lists only the files of
        // starts that worked.
        if (!startWorks) {
            reason = "/usr/bin/halvoran: No such file or directory";
            return false;
        }
        started.push_back(file);
        return true;
    }
};

// One row: the presentation and the host's settings first, then what must come out. Rows are
// filled by position, so a field added or moved here means changing every row.
struct Case {
    const char* name;
    Presentation presentation;
    Answer answer;
    bool saveWorks;
    bool startWorks;
    Outcome outcome;
    std::vector<Shown> shown;
    int saves;
    bool started;
};

const std::string kDeck = "/home/ann/My Talks/Spring sales.pptx";
// The two differ only in the fourth flag, which brings up the save question. Both copy kDeck, so
// they must stay below it: globals in one source file are initialised from top to bottom.
const Presentation kSaved{true, true, true, false, kDeck};
const Presentation kEdited{true, true, true, true, kDeck};
const std::string kQuestion = "Do you want to save the changes you made to " + kDeck + " ?";

// The rows also fix which check wins when several apply. "never saved" has its third flag false,
// as "kept on a server" has, and its fourth true, as kEdited has, yet it expects only the
// kNeverSaved message: that check comes before the other two.
TEST(HandOver, ChecksQuestionsAndStartInTheirOrder) {
    const Case cases[] = {
        {"nothing open",
         {},
         Answer::Yes,
         true,
         true,
         Outcome::NoPresentation,
         {{Kind::Information, kNoPresentation}},
         0,
         false},
        {"never saved",
         {true, false, false, true, ""},
         Answer::Yes,
         true,
         true,
         Outcome::NeverSaved,
         {{Kind::Information, kNeverSaved}},
         0,
         false},
        {"kept on a server",
         {true, true, false, false, ""},
         Answer::Yes,
         true,
         true,
         Outcome::NotLocal,
         {{Kind::Information, kNotLocal}},
         0,
         false},
        {"saved and unchanged", kSaved, Answer::Yes, true, true, Outcome::Started, {}, 0, true},
        {"changes saved first",
         kEdited,
         Answer::Yes,
         true,
         true,
         Outcome::Started,
         {{Kind::Question, kQuestion}},
         1,
         true},
        {"changes left out",
         kEdited,
         Answer::No,
         true,
         true,
         Outcome::Started,
         {{Kind::Question, kQuestion}},
         0,
         true},
        {"cancelled",
         kEdited,
         Answer::Cancel,
         true,
         true,
         Outcome::Cancelled,
         {{Kind::Question, kQuestion}},
         0,
         false},
        {"save refused",
         kEdited,
         Answer::Yes,
         false,
         true,
         Outcome::SaveFailed,
         {{Kind::Question, kQuestion}, {Kind::Error, fill(kSaveFailed, "the disk is full")}},
         1,
         false},
        {"wizard missing",
         kSaved,
         Answer::Yes,
         true,
         false,
         Outcome::StartFailed,
         {{Kind::Error, fill(kStartFailed, "/usr/bin/halvoran: No such file or directory")}},
         0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        host.answer = c.answer;
        host.saveWorks = c.saveWorks;
        host.startWorks = c.startWorks;
        const Outcome outcome = handOver(c.presentation, host);
        EXPECT_EQ(outcome, c.outcome) << outcomeName(outcome);
        // The loop below indexes host.shown by the expected count, so a shorter list would be read
        // past its end. ASSERT leaves the whole test here, and the rows after this one do not run.
        ASSERT_EQ(host.shown.size(), c.shown.size());
        for (size_t i = 0; i < c.shown.size(); ++i) {
            EXPECT_EQ(host.shown[i].kind, c.shown[i].kind);
            EXPECT_EQ(host.shown[i].text, c.shown[i].text);
        }
        EXPECT_EQ(host.saves, c.saves);
        // The loop after this passes on an empty list, so this line is what notices a start that
        // did not happen, or one that should not have.
        EXPECT_EQ(!host.started.empty(), c.started);
        for (const auto& file : host.started)
            EXPECT_EQ(file, kDeck);
    }
}

TEST(HandOver, MessageTextsAreTheProductsOwn) {
    EXPECT_STREQ(kCaption, "Halvoran 2.0 for LibreOffice Impress");
    // The path goes in as it is, blank included, and the text keeps a blank before its question
    // mark, as kQuestion does.
    EXPECT_EQ(fill(kSaveChanges, "/a b/c.odp"), "Do you want to save the changes you made to /a b/c.odp ?");
}

// A new folder for one test, removed with all it holds when the object goes out of scope, also
// when an ASSERT leaves the test early.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "vantrel-test-XXXXXX").string();
        // mkdtemp replaces the six X in place, so it needs a writable string, and the path is
        // taken from that string only after the call succeeded.
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~TempFolder() {
        // With an error code remove_all reports a failed removal instead of throwing, which would
        // end the program from inside a destructor.
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// Looks every 25 ms, at most 200 times, so it gives up after about 5 seconds and then returns an
// empty text. It waits for the name alone, so whoever writes the file must give it that name only
// once it is complete.
std::string waitForFile(const fs::path& file) {
    for (int i = 0; i < 200 && !fs::exists(file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stand-in writes the descriptors it holds, then how many arguments it got and each on a
// line of its own.
fs::path writeStandIn(const fs::path& folder, const fs::path& output) {
    const fs::path script = folder / "wizard stand-in";
    // The script writes under this name and renames at the end, so waitForFile cannot read half a
    // list.
    const std::string part = output.string() + ".part";
    // The descriptors come first, so their list is complete once the output file exists. $$ is the
    // script's own shell, so the list shows what that shell was given and not what ls opened.
    std::ofstream(script) << "#!/bin/sh\nls -l /proc/$$/fd > '" << folder.string() << "/descriptors'\n"
                          << "{ echo $#; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" << part
                          << "' && mv '" << part << "' '" << output.string() << "'\n";
    // Without the execute permission the start would fail with "Permission denied", as the
    // not-a-program row further down expects.
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

TEST(StartDetached, APathWithBlanksAndQuotesArrivesAsOneArgumentAndNoDescriptorOfTheCaller) {
    TempFolder folder;
    const fs::path output = folder.path() / "arguments";
    // Like the office's open document: a descriptor without close-on-exec.
    const fs::path held = folder.path() / "held-by-the-caller";
    std::ofstream(held) << "x";
    // Opened without O_CLOEXEC, so a started program inherits it unless startDetached sees to it.
    const int descriptor = ::open(held.c_str(), O_RDONLY);
    ASSERT_GE(descriptor, 0);
    const std::string deck = "/tmp/My \"best\" deck; rm -rf x.pptx";
    std::string reason;
    // The result is kept and checked only after the close, so a failed start does not leave the
    // descriptor open for the tests that follow.
    const bool started = startDetached(writeStandIn(folder.path(), output), {deck}, reason);
    ::close(descriptor);
    ASSERT_TRUE(started) << reason;
    EXPECT_EQ(waitForFile(output), "1\n" + deck + "\n");
    std::ifstream in(folder.path() / "descriptors");
    std::stringstream descriptors;
    descriptors << in.rdbuf();
    // ls -l prints the file each descriptor points to, so an inherited one would show by name. An
    // empty list would pass here but fails the next check, which wants standard input on
    // /dev/null.
    EXPECT_EQ(descriptors.str().find("held-by-the-caller"), std::string::npos) << descriptors.str();
    EXPECT_NE(descriptors.str().find("0 -> /dev/null"), std::string::npos) << descriptors.str();
}

// The reason must reach the caller even though the program is started detached: it has to name the
// program and carry the system's text, for a path that does not exist and for a file without
// execute permission.
TEST(StartDetached, AProgramThatCannotRunGivesItsReason) {
    TempFolder folder;
    const fs::path plain = folder.path() / "not-a-program";
    std::ofstream(plain) << "text\n";
    struct Row {
        fs::path program;
        const char* reason;
    } rows[] = {{folder.path() / "missing", "No such file or directory"}, {plain, "Permission denied"}};
    for (const Row& row : rows) {
        std::string reason;
        EXPECT_FALSE(startDetached(row.program, {"deck.odp"}, reason));
        EXPECT_NE(reason.find(row.program.string()), std::string::npos) << reason;
        EXPECT_NE(reason.find(row.reason), std::string::npos) << reason;
    }
}

TEST(WizardProgram, TheEnvironmentNamesAStandInElseTheInstalledWizard) {
    ::unsetenv(kWizardVariable);
    EXPECT_EQ(fs::path(wizardProgram()).filename(), "halvoran");
    EXPECT_TRUE(fs::path(wizardProgram()).is_absolute());
    ::setenv(kWizardVariable, "/opt/stand-in", 1);
    EXPECT_EQ(wizardProgram(), "/opt/stand-in");
    ::unsetenv(kWizardVariable);
}

} // namespace
