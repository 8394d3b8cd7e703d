// The page rules as tables, without a window.
#include "halvoran/pages/PageRules.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace halvoran;
using pages::kGiB;
using pages::Room;

TEST(PageRules, RoomForTheResults) {
    // Each limit is tried exactly and one byte above: 2 GiB is still Low, one byte more is Enough.
    // The shared warning holds only above 2 and up to 4 GiB, since less room already shows in the
    // Room value. An unknown size counts as TooLittle.
    const struct {
        std::optional<std::uint64_t> free;
        Room room;
        bool sharedLow;
    } rows[] = {
        {std::nullopt, Room::TooLittle, false}, {0, Room::TooLittle, false},
        {kGiB, Room::TooLittle, false},         {kGiB + 1, Room::Low, false},
        {2 * kGiB, Room::Low, false},           {2 * kGiB + 1, Room::Enough, true},
        {4 * kGiB, Room::Enough, true},         {4 * kGiB + 1, Room::Enough, false},
        {100 * kGiB, Room::Enough, false},
    };
    for (const auto& row : rows) {
        // The largest number stands in for an unknown size, in the failure message only.
        const std::uint64_t shown = row.free.value_or(~0ull);
        EXPECT_EQ(pages::FolderRoom(row.free), row.room) << shown;
        EXPECT_EQ(pages::SharedRoomLow(row.free), row.sharedLow) << shown;
    }
}

TEST(PageRules, OutputMustNotLieInTheWorkingFolder) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir dir(root.path());
    // work2 begins with the same letters as work, so comparing the paths as plain text would
    // wrongly put it inside.
    ASSERT_TRUE(dir.mkpath("work/inside") && dir.mkpath("work2") && dir.mkpath("out"));
    ASSERT_TRUE(QFile::link(dir.filePath("work"), dir.filePath("link-to-work")));
    // The working folder itself counts as inside, as do folders not made yet and paths through a
    // link on either side. The reverse nesting, with the working folder inside the output, is
    // allowed.
    const struct {
        const char* output;
        const char* working;
        bool inside;
    } rows[] = {
        {"out", "work", false},
        {"work", "work", true},
        {"work/", "work", true},
        {"work/inside", "work", true},
        {"work/not-made-yet/dvd", "work", true},
        {"link-to-work/inside", "work", true},
        {"work/inside", "link-to-work", true},
        {"work2", "work", false},
        {"work", "work/inside", false},
        {"not-made-yet", "work", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(pages::OutputInWorkingFolder(dir.filePath(row.output), dir.filePath(row.working)),
                  row.inside)
            << row.output << " in " << row.working;
}

// A folder typed on the page may be anything: the kernel's own folders are neither written to nor
// opened in a file dialog, which would hang there.
TEST(PageRules, FoldersToWriteInAndToOpenDialogsIn) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir dir(root.path());
    ASSERT_TRUE(dir.mkpath("good/inner") && dir.mkpath("last"));
    const QString good = dir.filePath("good"), last = dir.filePath("last"), home = QDir::homePath();
    const struct {
        QString start, lastGood, opensIn;
    } rows[] = {
        {good, last, good},
        {dir.filePath("good/inner"), last, dir.filePath("good/inner")},
        {dir.filePath("good/not/yet/made"), last, good},
        {{}, last, last},
        {"/proc", last, last},
        {"/proc/self/fd", last, last},
        {"/sys/kernel/not-there", last, last},
        {"/proc", "/sys", home},
        {"/proc", dir.filePath("gone"), home},
    };
    for (const auto& row : rows)
        EXPECT_EQ(pages::DialogStartFolder(row.start, row.lastGood), row.opensIn)
            << row.start.toStdString() << " after " << row.lastGood.toStdString();

    EXPECT_EQ(pages::FolderWriteProblem(good), QString());
    EXPECT_EQ(QDir(good).entryList(QDir::Files | QDir::Hidden), QStringList()) << "the probe is removed";
    for (const char* system : {"/proc", "/sys"})
        EXPECT_EQ(pages::FolderWriteProblem(system),
                  QStringLiteral("it is one of the system's own folders, which hold no files"))
            << system;
}

TEST(PageRules, EveryPresentationPlaysOneWayAtLeast) {
    auto deck = [](bool automatic, bool manual) {
        TPPTMenu entry;
        entry.flags.automatic = automatic;
        entry.flags.manual = manual;
        return entry;
    };
    // The result is the index of the first deck with both modes off, or -1 if there is none. In
    // the last row decks 1 and 2 both fail, and 1 is reported.
    const struct {
        std::vector<TPPTMenu> decks;
        int first;
    } rows[] = {
        {{}, -1},
        {{deck(true, false)}, -1},
        {{deck(false, true), deck(true, true)}, -1},
        {{deck(false, false)}, 0},
        {{deck(true, false), deck(false, false), deck(false, false)}, 1},
    };
    for (const auto& row : rows)
        EXPECT_EQ(pages::FirstWithoutPlayMode(row.decks), row.first) << row.decks.size() << " decks";
}
