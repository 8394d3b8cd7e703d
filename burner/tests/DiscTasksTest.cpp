#include "discwright/DiscTasks.h"
#include "TestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>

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
    ASSERT_EQ(SaveDvdVideoIso(
                  DvdFolder(), "TASKS", iso, [&](int p) { return seen.push_back(p), true; }, &error),
              S_OK)
        << error;
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 100);
    std::string out;
    EXPECT_EQ(RunProgram({"udfinfo", iso.string()}, &out), 0) << out;

    const auto disc = m_dir.Path() / "disc.img";
    seen.clear();
    ASSERT_EQ(BurnImageFile(
                  iso, "stdio:" + disc.string(), {}, [&](int p) { return seen.push_back(p), true; }, &error),
              S_OK)
        << error;
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    const auto written = test::ReadBytes(disc), expected = test::ReadBytes(iso);
    ASSERT_GE(written.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), written.begin()));

    // The pseudo-drive now holds a complete disc: burning again needs an erase first.
    EXPECT_EQ(BurnImageFile(iso, "stdio:" + disc.string(), {}, nullptr, &error), DW_E_NO_SPACE);

    const auto direct = m_dir.Path() / "direct.img";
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
    EXPECT_TRUE(fs::is_empty(m_dir.Path()));
}

} // namespace
} // namespace discwright
