/*
 * Builds a Joliet image from small generated files through the library's COM-style interfaces,
 * saves it to disk and reads it back with isoinfo. The fixture creates the image and fetches its
 * root node before each test. The tests then hang folders and files under that root, call Build,
 * and only then save. Source files are written to a temporary folder with repeatable bytes, so
 * extracted content can be compared exactly. Calls that must be refused, including a save before
 * Build, are checked by their result codes.
 */
#include "TestSupport.h"
#include "discwright/Discwright.h"

#include <gtest/gtest.h>
#include <iconv.h>

namespace discwright {
namespace {

namespace fs = std::filesystem;
using test::RunProgram;
using test::TempDir;

// isoinfo prints Joliet names in an 8-bit charset of its own list, never UTF-8; the listing is
// converted back so names compare as written.
std::string JolietListing(const std::string& iso, const char* isoinfoCharset, const char* iconvCharset) {
    std::string out;
    EXPECT_EQ(RunProgram({"isoinfo", "-J", "-j", isoinfoCharset, "-l", "-i", iso}, &out), 0) << out;
    iconv_t cd = iconv_open("UTF-8", iconvCharset);
    // Four output bytes per input byte leave room to spare: a character of the 8-bit charsets used
    // here takes at most three bytes in UTF-8.
    std::string utf8(out.size() * 4, '\0');
    char *in = out.data(), *to = utf8.data();
    std::size_t inLeft = out.size(), outLeft = utf8.size();
    iconv(cd, &in, &inLeft, &to, &outLeft);
    iconv_close(cd);
    // iconv lowers outLeft by what it wrote, so the difference is the converted length. A 100-byte
    // listing with 10 Cyrillic letters starts with 400 bytes, uses 110, leaves 290 and is cut to
    // 110.
    utf8.resize(utf8.size() - outLeft);
    return utf8;
}

class DiscwrightJolietImage : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so the tests may use m_image and
    // m_root without checking them.
    void SetUp() override {
        ASSERT_EQ(CreateInstance("Discwright.JolietImage", IID_IJolietImage,
                                 reinterpret_cast<void**>(m_image.Put())),
                  S_OK);
        ASSERT_EQ(m_image->get_Root(m_root.Put()), S_OK);
    }
    // The name may contain subfolders, which are created as needed. Size and seed fix the content,
    // so a test can compute the same bytes again instead of reading the file.
    fs::path Source(const std::string& name, std::size_t size, unsigned seed) {
        const auto path = m_dir.Path() / "src" / name;
        fs::create_directories(path.parent_path());
        test::WriteBytes(path, test::PatternBytes(size, seed));
        return path;
    }

    // Declared first and so destroyed last: the interface pointers below are released before the
    // folder with the source files is deleted.
    TempDir m_dir;
    ComPtr<IJolietImage> m_image;
    ComPtr<INode> m_root;
};

TEST_F(DiscwrightJolietImage, LongAndNonLatinNamesReadBackThroughJoliet) {
    const std::string longFolder = "Ordner mit einem recht langen Namen für Joliet";
    const std::string cyrillic = "Документ с длинным именем.txt";
    const std::string japanese = "日本語のファイル名.dat";
    ComPtr<INode> folder, doc, jp, gone, tree;
    ASSERT_EQ(m_root->CreateNewFolder(longFolder, folder.Put()), S_OK);
    ASSERT_EQ(folder->AddFile(cyrillic, Source("a.txt", 5000, 1).string(), doc.Put()), S_OK);
    ASSERT_EQ(m_root->AddFile(japanese, Source("b.dat", 70000, 2).string(), jp.Put()), S_OK);
    // With an empty name the node takes the source file's own name, as the check on removed.bin
    // below expects.
    ASSERT_EQ(m_root->AddFile("", Source("removed.bin", 10, 3).string(), gone.Put()), S_OK);
    // The returned path is not needed: AddFolder is given the tree folder and has to find
    // inner/leaf.txt on disk by itself.
    Source("tree/inner/leaf.txt", 100, 4);
    ASSERT_EQ(m_root->AddFolder("Whole tree", (m_dir.Path() / "src" / "tree").string(), tree.Put()), S_OK);

    std::string text;
    ASSERT_EQ(gone->get_ImageLongName(&text), S_OK);
    EXPECT_EQ(text, "removed.bin");
    ASSERT_EQ(gone->Remove(), S_OK);
    // The pointer still holds the node after Remove, and its getter must answer with an error code
    // rather than the old name.
    EXPECT_EQ(gone->get_ImageLongName(&text), FromException(3));
    ASSERT_EQ(jp->get_AbsoluteName(&text), S_OK);
    EXPECT_EQ(text, (m_dir.Path() / "src" / "b.dat").string());
    std::uint64_t size = 0;
    ASSERT_EQ(jp->get_FileSizeInBytes(&size), S_OK);
    EXPECT_EQ(size, 70000u);
    std::uint32_t attributes = 0;
    ASSERT_EQ(folder->get_Attributes(&attributes), S_OK);
    EXPECT_EQ(attributes & 0x10, 0x10u);
    ComPtr<INodeDateTime> date;
    ASSERT_EQ(doc->get_DateTime(date.Put()), S_OK);
    std::uint16_t year = 0;
    date->get_Year(&year);
    EXPECT_GE(year, 2020);
    ComPtr<INode> parent;
    ASSERT_EQ(doc->get_Parent(parent.Put()), S_OK);
    parent->get_ImageLongName(&text);
    EXPECT_EQ(text, longFolder);
    // Having no parent is reported as S_FALSE, which is a success code, so a test with SUCCEEDED
    // would not tell the two cases apart.
    EXPECT_EQ(m_root->get_Parent(parent.Put()), S_FALSE);
    // Walk the root's children: folder, file, folder, and nothing removed.
    std::vector<std::string> kids;
    ComPtr<INode> kid;
    // Any result but S_OK ends the walk, an error as well as the end of the list; the count of
    // three below catches a walk that stopped early.
    for (HRESULT hr = m_root->get_FirstKid(kid.Put()); hr == S_OK;) {
        kid->get_ImageLongName(&text);
        kids.push_back(text);
        // A separate pointer receives the sibling because kid is still the object being called.
        ComPtr<INode> next;
        hr = kid->get_NextKid(next.Put());
        kid = next;
    }
    EXPECT_EQ(kids.size(), 3u);
    EXPECT_EQ(std::count(kids.begin(), kids.end(), "removed.bin"), 0);
    // The short name is upper case with the space as an underscore, cut to eight characters:
    // "Whole tree" becomes WHOLE_TREE, then WHOLE_TR.
    ASSERT_EQ(tree->get_ImageShortName(&text), S_OK);
    EXPECT_EQ(text, "WHOLE_TR");

    ASSERT_EQ(m_image->Build(0, "HALVORAN SET", "HALVORAN"), S_OK);
    std::uint64_t imageSize = 0;
    ASSERT_EQ(m_image->get_ImageSizeInBytes(&imageSize), S_OK);
    EXPECT_GT(imageSize, 70000u);
    const auto iso = (m_dir.Path() / "joliet.iso").string();
    ComPtr<ISimpleCallBack> progress;
    ASSERT_EQ(
        CreateInstance(CLSID_CSimpleCallBack, IID_ISimpleCallBack, reinterpret_cast<void**>(progress.Put())),
        S_OK);
    ComPtr<IStarBurnCallBack> sink;
    // Both pointers lead to the same object: saving reports through the sink interface, and the
    // test reads the percentage through progress.
    ASSERT_EQ(progress->QueryInterface(IID_IStarBurnCallBack, reinterpret_cast<void**>(sink.Put())), S_OK);
    ASSERT_EQ(m_image->SaveImageToFile(iso, sink.Get()), S_OK);
    // The size announced after Build must match the saved file to the byte.
    EXPECT_EQ(fs::file_size(iso), imageSize);
    std::int32_t percent = 0;
    progress->get_Percent(&percent);
    EXPECT_EQ(percent, 100);

    const std::string latin = JolietListing(iso, "iso8859-1", "ISO-8859-1");
    for (const auto& name : {longFolder, std::string("Whole tree"), std::string("leaf.txt")})
        EXPECT_NE(latin.find(name), std::string::npos) << name << "\n" << latin;
    EXPECT_EQ(latin.find("removed.bin"), std::string::npos) << latin;
    const std::string cyrillicListing = JolietListing(iso, "cp1251", "CP1251");
    EXPECT_NE(cyrillicListing.find(cyrillic), std::string::npos) << cyrillicListing;
    // No charset of isoinfo's holds Japanese; it shows one '_' per character.
    EXPECT_NE(latin.find("_________.dat"), std::string::npos) << latin;
    std::string content;
    ASSERT_EQ(RunProgram({"isoinfo", "-J", "-j", "cp1251", "-i", iso, "-x", "/Whole tree/inner/leaf.txt;1"},
                         &content),
              0);
    // Same size and seed as the Source call for leaf.txt. RunProgram captures standard error too,
    // so the match also needs isoinfo to print nothing but the file.
    const auto expected = test::PatternBytes(100, 4);
    EXPECT_EQ(content, std::string(expected.begin(), expected.end()));
    std::string pvd;
    ASSERT_EQ(RunProgram({"isoinfo", "-d", "-i", iso}, &pvd), 0);
    EXPECT_NE(pvd.find("Joliet with UCS level 3"), std::string::npos) << pvd;
    EXPECT_NE(pvd.find("Volume set id: HALVORAN_SET"), std::string::npos) << pvd;
}

TEST_F(DiscwrightJolietImage, SavingBeforeBuildLeavesNoFileAndBootImagesAreNotOffered) {
    const auto iso = m_dir.Path() / "never.iso";
    EXPECT_EQ(m_image->SaveImageToFile(iso.string(), nullptr), DW_E_NOT_BUILT);
    EXPECT_FALSE(fs::exists(iso));
    // Starts at 1 so that the 0 expected below proves the call wrote the value.
    std::uint64_t size = 1;
    EXPECT_EQ(m_image->get_ImageSizeInBytes(&size), S_OK);
    EXPECT_EQ(size, 0u);
    std::string text;
    EXPECT_EQ(m_image->get_BootImageFile(&text), E_NOTIMPL);
    EXPECT_EQ(m_image->put_BootImageFile("boot.img"), E_NOTIMPL);
    // Renaming works, and an item added from a missing file is refused.
    ComPtr<INode> node;
    EXPECT_EQ(m_root->AddFile("x", (m_dir.Path() / "missing").string(), node.Put()), FromException(1));
    ASSERT_EQ(m_root->AddFile("old", Source("f", 1, 1).string(), node.Put()), S_OK);
    ASSERT_EQ(node->put_ImageLongName("new name"), S_OK);
    node->get_ImageLongName(&text);
    EXPECT_EQ(text, "new name");
    // The root stays: it has nothing to be removed from.
    EXPECT_EQ(m_root->Remove(), E_FAIL);
    // The failure came from a node, but its text is read from the image. It is compared letter by
    // letter, so a change of wording in the library has to be made here too.
    m_image->get_ErrorMessage(&text);
    EXPECT_EQ(text, "Error occured when deleting the Node object");
}

} // namespace
} // namespace discwright
