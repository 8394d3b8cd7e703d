/*
 * Runs the save, burn and speed functions and judges what they leave behind with udfinfo, byte
 * comparison and a DVD walk. A "stdio:" address lets a plain file or a FIFO play the drive, and
 * the authored VIDEO_TS folder is the input. The workflow test makes one burn per table row,
 * answers its questions through scripted callbacks and compares the questions asked with those
 * expected. Drive capacities and the list of extra drives outlast the calls that set them, so the
 * tests put them back.
 */
#include "discwright/DiscTasks.h"
#include "DvdWalk.h"
#include "TestSupport.h"
#include "discwright/Discwright.h"
#include "halvoran/UniqueFd.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace discwright {
namespace {

namespace fs = std::filesystem;
using test::RunProgram;
using test::TempDir;

class DiscwrightTasks : public ::testing::Test {
protected:
    fs::path DvdFolder() const { return test::AuthoredVideoTs().parent_path(); }
    TempDir m_dir;
};

TEST_F(DiscwrightTasks, SavesAnIsoThenBurnsItAndTheFolder) {
    const auto iso = m_dir.Path() / "out.iso";
    std::vector<int> seen;
    std::string error;
    // push_back returns nothing, so the comma makes the callback answer true, which lets the save
    // go on.
    ASSERT_EQ(SaveDvdVideoIso(
                  DvdFolder(), "TASKS", iso, [&](int p) { return seen.push_back(p), true; }, &error),
              S_OK)
        << error;
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 100);
    std::string out;
    EXPECT_EQ(RunProgram({"udfinfo", iso.string()}, &out), 0) << out;

    const auto disc = m_dir.Path() / "disc.img";
    // The 100 left by the save would otherwise stand before the burn's first percentages and break
    // the sorted check.
    seen.clear();
    ASSERT_EQ(BurnImageFile(
                  iso, "stdio:" + disc.string(), {}, [&](int p) { return seen.push_back(p), true; }, &error),
              S_OK)
        << error;
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    const auto written = test::ReadBytes(disc), expected = test::ReadBytes(iso);
    // The disc may be longer than the image, so only its beginning is compared. The size check
    // comes first because std::equal would otherwise read past the end of written.
    ASSERT_GE(written.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), written.begin()));

    // The pseudo-drive now holds a complete disc: burning again needs an erase first.
    EXPECT_EQ(BurnImageFile(iso, "stdio:" + disc.string(), {}, nullptr, &error), DW_E_NO_SPACE);

    const auto direct = m_dir.Path() / "direct.img";
    // Here the VIDEO_TS folder itself is passed, while the save above was given its parent: both
    // forms are accepted.
    ASSERT_EQ(BurnDvdVideoFolder(DvdFolder() / "VIDEO_TS", "DIRECT", "stdio:" + direct.string(), {}, nullptr,
                                 &error),
              S_OK)
        << error;
    EXPECT_EQ(RunProgram({"udfinfo", direct.string()}, &out), 0) << out;
    EXPECT_NE(out.find("label=DIRECT"), std::string::npos) << out;
}

TEST_F(DiscwrightTasks, FailuresLeaveNothingBehind) {
    const auto iso = m_dir.Path() / "cancelled.iso";
    std::string error;
    EXPECT_EQ(SaveDvdVideoIso(
                  DvdFolder(), "X", iso, [](int) { return false; }, &error),
              FromException(14));
    EXPECT_EQ(error, "Cancelled");
    EXPECT_FALSE(fs::exists(iso));
    EXPECT_EQ(SaveDvdVideoIso(m_dir.Path(), "X", iso, nullptr, &error), FromSystemError(ENOENT));
    EXPECT_NE(error.find("No VIDEO_TS folder"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(iso));
    EXPECT_EQ(BurnImageFile(m_dir.Path() / "missing.iso", "stdio:" + (m_dir.Path() / "d").string(), {},
                            nullptr, &error),
              FromSystemError(ENOENT));
    // Covers the target "d" as well: a burn whose image is missing must not create it.
    EXPECT_TRUE(fs::is_empty(m_dir.Path()));
}

} // namespace
} // namespace discwright

namespace discwright {
namespace {

namespace fs = std::filesystem;
using test::RunProgram;
using test::TempDir;

TEST(DiscwrightSpeeds, StepsHalveFromTheMaximumAndAskForWhatTheyShow) {
    // 4224 / 176 is 24; halving with the fraction dropped then gives 12, 6, 3 and 1.
    EXPECT_EQ(SpeedSteps(4224), (std::vector<std::uint32_t>{24, 12, 6, 3, 1}));
    EXPECT_EQ(SpeedSteps(176), (std::vector<std::uint32_t>{1}));
    // Below 176 the whole number is 0, yet the list keeps one entry, even for a maximum of 0.
    EXPECT_EQ(SpeedSteps(175), (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(SpeedSteps(0), (std::vector<std::uint32_t>{0}));
    // "6 X" asks for six times 176, not a third of the maximum.
    EXPECT_EQ(SpeedOfStep(4224, 0), 4224u);
    EXPECT_EQ(SpeedOfStep(4224, 2), 1056u);
    // This step shows 1 but asks for 4224 / 16 = 264, one and a half times 176: the fraction
    // missing from the shown number is kept in the request.
    EXPECT_EQ(SpeedOfStep(4224, 4), 264u);
    EXPECT_EQ(SpeedOfStep(4224, 40), 0u);
}

// A burn as a person makes it, on pseudo-drives that stand in for the discs.
enum class Disc { Blank, Written, TooSmall, Pipe };
struct BurnCase {
    const char* name;
    Disc disc;
    bool eraseAnswer;               // what the erase question is answered
    int anotherDiscAnswers;         // how often "use another disc" is answered OK before Cancel
    bool cancel;                    // every progress report answers "stop"
    HRESULT result;                 // for the pipe, which fails as the drive fails, unused
    std::vector<std::string> asked; // the questions, in order
};

class DiscwrightBurnWorkflow : public ::testing::TestWithParam<BurnCase> {
protected:
    // The capacity belongs to the address, not to the fixture, so it is lifted here even when an
    // ASSERT has left the test early; 0 means no limit.
    void TearDown() override { SetPseudoDriveCapacity(m_address, 0); }
    fs::path DvdFolder() const { return test::AuthoredVideoTs().parent_path(); }
    TempDir m_dir;
    std::string m_address;
};

const HRESULT kCancelled = FromException(14);

TEST_P(DiscwrightBurnWorkflow, BurnsOrSaysWhy) {
    const BurnCase& c = GetParam();
    const fs::path target = m_dir.Path() / (c.disc == Disc::Pipe ? "pipe" : "disc.img");
    m_address = "stdio:" + target.string();
    std::vector<std::uint8_t> before;
    if (c.disc == Disc::Written)
        test::WriteBytes(target, before = test::PatternBytes(64 * 2048, 3));
    if (c.disc == Disc::TooSmall)
        SetPseudoDriveCapacity(m_address, 32 * 2048); // far smaller than the image
    std::thread reader;
    std::atomic<std::uint64_t> readBeforeGone{0};
    if (c.disc == Disc::Pipe) {
        // The drive goes away 128 KiB into the burn: its reading end closes.
        ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
        // Writing to a pipe without a reader raises SIGPIPE, which would end the whole test
        // program. Ignored, it lets the write fail with EPIPE, so the burn can report it.
        std::signal(SIGPIPE, SIG_IGN);
        // Opening a FIFO for writing waits until it is opened for reading, so the reader needs a
        // thread of its own.
        reader = std::thread([&] {
            halvoran::UniqueFd fd = halvoran::UniqueFd::open(target.string(), O_RDONLY);
            std::vector<char> buffer(65536);
            while (readBeforeGone < 128 * 1024) {
                const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
                if (n <= 0)
                    break;
                readBeforeGone += std::uint64_t(n);
            }
        });
    }
    std::vector<std::string> asked;
    std::vector<int> percents;
    std::vector<BurnStep> steps;
    int anotherDiscLeft = c.anotherDiscAnswers;
    int erasing = 0;
    BurnDialogue dialogue;
    dialogue.eraseDisc = [&] { return asked.push_back("erase"), c.eraseAnswer; };
    // One start and one end add up to 11; a start without its end would leave 1.
    dialogue.erasing = [&](bool running) { erasing += running ? 1 : 10; };
    dialogue.useAnotherDisc = [&](DiscProblem problem) {
        asked.push_back(problem == DiscProblem::NotEnoughSpace ? "space"
                        : problem == DiscProblem::EraseFailed  ? "erase failed"
                                                               : "no disc");
        // Counts down the OK answers: with 0 the first question already gets Cancel, with 1 the
        // second does. A lasting problem therefore cannot repeat the question without end.
        if (anotherDiscLeft-- <= 0)
            return false;
        SetPseudoDriveCapacity(m_address, 0); // a disc large enough goes in
        return true;
    };
    dialogue.step = [&](BurnStep s) { steps.push_back(s); };
    dialogue.progress = [&](int percent) {
        percents.push_back(percent);
        return !c.cancel;
    };
    std::string error;
    const HRESULT hr = BurnDvdVideoFolderToDisc(DvdFolder(), "WORKFLOW", m_address, {}, dialogue, &error);
    // Joined before readBeforeGone is checked, and because destroying a joinable std::thread ends
    // the program.
    if (reader.joinable())
        reader.join();
    EXPECT_EQ(asked, c.asked);
    // The exact code depends on how the drive fails, so the test asks only for a failure that is
    // not a cancel, and for no Finished step.
    if (c.disc == Disc::Pipe) {
        EXPECT_TRUE(Failed(hr));
        EXPECT_NE(hr, kCancelled);
        EXPECT_NE(error.find("Writing the track failed"), std::string::npos) << error;
        EXPECT_TRUE(std::find(steps.begin(), steps.end(), BurnStep::Finished) == steps.end());
        EXPECT_GE(readBeforeGone.load(), 128u * 1024u);
    } else {
        EXPECT_EQ(hr, c.result) << error;
    }
    EXPECT_EQ(erasing, c.disc == Disc::Written && c.eraseAnswer ? 11 : 0);
    if (hr == S_OK) {
        EXPECT_EQ(steps.back(), BurnStep::Finished);
        EXPECT_EQ(percents.back(), 100);
        // A player's view of the disc: UDF with our label, and every title reachable.
        std::string out;
        EXPECT_EQ(RunProgram({"udfinfo", target.string()}, &out), 0) << out;
        EXPECT_NE(out.find("label=WORKFLOW"), std::string::npos) << out;
        const dvdwalk::Walk walk = dvdwalk::walk(target.string());
        EXPECT_TRUE(walk.error.empty()) << walk.error;
        EXPECT_EQ(walk.report(), dvdwalk::walk(test::AuthoredVideoTs().string()).report());
    } else if (c.disc == Disc::Written && !c.eraseAnswer) {
        EXPECT_EQ(test::ReadBytes(target), before); // a disc kept is untouched
    }
    // The pipe is left out because its reader is gone. Only eraseDisc is set, so the burn has to
    // cope with the other callbacks being empty; the disc kept before is now erased.
    if (Failed(hr) && c.disc != Disc::Pipe) {
        // The drive still works: the same disc takes the image now.
        SetPseudoDriveCapacity(m_address, 0);
        BurnDialogue yes;
        yes.eraseDisc = [] { return true; };
        EXPECT_EQ(BurnDvdVideoFolderToDisc(DvdFolder(), "AGAIN", m_address, {}, yes, &error), S_OK) << error;
        std::string out;
        EXPECT_EQ(RunProgram({"udfinfo", target.string()}, &out), 0) << out;
    }
}

// A refused erase leads on to the question for another disc, hence "erase" and then "space". In
// TooSmallThenAnother the single OK lifts the capacity and the burn goes through. The last
// argument takes test names from the rows, so they must be unique and without spaces.
INSTANTIATE_TEST_SUITE_P(
    PseudoDrives, DiscwrightBurnWorkflow,
    ::testing::Values(
        BurnCase{"Blank", Disc::Blank, false, 0, false, S_OK, {}},
        BurnCase{"WrittenErased", Disc::Written, true, 0, false, S_OK, {"erase"}},
        BurnCase{"WrittenKeptThenCancel", Disc::Written, false, 0, false, DW_E_NO_SPACE, {"erase", "space"}},
        BurnCase{"TooSmallThenCancel", Disc::TooSmall, false, 0, false, DW_E_NO_SPACE, {"space"}},
        BurnCase{"TooSmallThenAnother", Disc::TooSmall, false, 1, false, S_OK, {"space"}},
        BurnCase{"CancelledBeforeWriting", Disc::Blank, false, 0, true, kCancelled, {}},
        BurnCase{"DriveGoneWhileWriting", Disc::Pipe, false, 0, false, E_FAIL, {}}),
    [](const ::testing::TestParamInfo<BurnCase>& info) { return std::string(info.param.name); });

TEST(DiscwrightBurners, PseudoDrivesAreListedAsDvdWriters) {
    TempDir dir;
    const std::string address = "stdio:" + (dir.Path() / "d.img").string();
    SetExtraDriveAddresses(std::vector<std::string>{address});
    std::vector<Burner> burners;
    std::string error;
    ASSERT_EQ(FindBurners(false, &burners, &error), S_OK) << error;
    // The list stays in force after the search, so it is emptied to keep this address out of later
    // ones.
    SetExtraDriveAddresses({});
    ASSERT_FALSE(burners.empty());
    const Burner& b = burners.back();
    EXPECT_EQ(b.address, address);
    EXPECT_TRUE(b.writesDvd);
    // rfind from position 0 can match only at the start, so this asks for a prefix.
    EXPECT_EQ(b.text.rfind(address + " ", 0), 0u) << b.text;
    // No file exists at the address yet, and that counts as a blank medium.
    EXPECT_NE(b.medium.find("blank"), std::string::npos) << b.medium;
}

} // namespace
} // namespace discwright
