/*
 * Checks the order in which the files of a DVD are laid out. Each case turns its paths into infos
 * with MakeDvdFileInfo, takes from DvdLayoutOrder positions into that list, and compares the
 * stored names in that order with the expected ones. A separate test looks at how a path is split.
 */
#include "DvdFileOrder.h"

#include <gtest/gtest.h>

namespace discwright {
namespace {

struct OrderCase {
    const char* what;
    std::vector<std::string> added;
    std::vector<std::string> laidOut; // names as stored
};

// googletest finds this by its name and prints the text in place of the raw bytes of the struct.
void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.what;
}

class DiscwrightDvdFileOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(DiscwrightDvdFileOrder, LaysOutAsDesigned) {
    const auto& c = GetParam();
    std::vector<DvdFileInfo> infos;
    for (const auto& path : c.added)
        infos.push_back(MakeDvdFileInfo(path));
    std::vector<std::string> names;
    for (std::size_t i : DvdLayoutOrder(infos))
        names.push_back(infos[i].name);
    EXPECT_EQ(names, c.laidOut);
}

// VIDEO_TS files come first with their own backup, then other files by name and extension rank,
// then the remaining BUP files. So VIDEO_TS.BUP precedes VTS_01_0.IFO, while VTS_01_0.BUP follows
// VTS_02_1.VOB. In the signed case 0xC3 counts as -61 and sorts before B, which is 66.
const OrderCase kOrderCases[] = {
    {"title set folder",
     {"/d/VIDEO_TS.IFO", "/d/VIDEO_TS.BUP", "/d/VIDEO_TS.VOB", "/d/VTS_01_0.BUP", "/d/VTS_01_0.IFO",
      "/d/VTS_01_1.VOB", "/d/VTS_01_0.VOB"},
     {"VIDEO_TS.IFO", "VIDEO_TS.VOB", "VIDEO_TS.BUP", "VTS_01_0.IFO", "VTS_01_0.VOB", "VTS_01_1.VOB",
      "VTS_01_0.BUP"}},
    {"two title sets, backups after all",
     {"/x/VTS_02_0.BUP", "/x/VTS_02_1.VOB", "/x/VTS_01_0.BUP", "/x/VTS_02_0.IFO", "/x/VTS_01_1.VOB",
      "/x/VTS_01_0.IFO", "/x/VIDEO_TS.IFO"},
     {"VIDEO_TS.IFO", "VTS_01_0.IFO", "VTS_01_1.VOB", "VTS_02_0.IFO", "VTS_02_1.VOB", "VTS_01_0.BUP",
      "VTS_02_0.BUP"}},
    {"mixed case sorts by upper case",
     {"/m/vts_01_1.vob", "/m/Video_ts.Ifo", "/m/VTS_01_0.ifo"},
     {"VIDEO_TS.IFO", "VTS_01_0.IFO", "VTS_01_1.VOB"}},
    {"extension rank: IFO, INF, VOB, AOB, BUP, others by first letter",
     {"/r/A.ZZZ", "/r/A.AOB", "/r/A.VOB", "/r/A.INF", "/r/A.IFO", "/r/A.CAT"},
     {"A.IFO", "A.INF", "A.VOB", "A.AOB", "A.CAT", "A.ZZZ"}},
    {"a longer extension that begins with a known one ranks by its first letter",
     {"/r/A.IFOX", "/r/A.BAD", "/r/A.IFO"},
     {"A.IFO", "A.BAD", "A.IFOX"}},
    {"an extension beginning with BUP goes last even before its name",
     {"/b/A.BUPX", "/b/Z.VOB"},
     {"Z.VOB", "A.BUPX"}},
    {"the end of a name sorts before a dot or a letter",
     {"/e/AB.C", "/e/ABC", "/e/AB"},
     {"AB", "AB.C", "ABC"}},
    {"bytes compare as signed, so high bytes come first",
     {"/s/B.VOB", "/s/\xC3\x84.VOB"},
     {"\xC3\x84.VOB", "B.VOB"}},
    {"equal names keep their order, from any folder",
     {"/one/VTS_01_1.VOB", "/two/vts_01_1.vob"},
     {"VTS_01_1.VOB", "VTS_01_1.VOB"}},
    {"names without a folder or extension", {"README", "VIDEO_TS"}, {"VIDEO_TS", "README"}},
    {"nothing listed", {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, DiscwrightDvdFileOrder, ::testing::ValuesIn(kOrderCases));

TEST(DiscwrightDvdFileOrderInfo, SplitsNameAndExtension) {
    // The dot in the folder name must not count, and the extension runs from the first dot of the
    // file name, not the last.
    const auto info = MakeDvdFileInfo("/some/Dir.x/vts_01_0.ifo.bak");
    EXPECT_EQ(info.name, "VTS_01_0.IFO.BAK");
    EXPECT_EQ(info.extension, "IFO.BAK");
}

} // namespace
} // namespace discwright
