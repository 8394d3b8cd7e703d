/*
 * Builds DVD-Video images through IDVDVideoImage, saves them and reads them back with udfinfo,
 * isoinfo and libdvdread, so that outside readers judge both file systems on the image. The calls
 * follow one path: AddFile, Build, then SaveImageToFile or the handle of the built image. A failed
 * build must drop the earlier one, and a cancelled or refused save must leave no file. The save
 * loop is also tested alone, on a source that records the reads it gets.
 */
#include "ImageSave.h"
#include "TestSupport.h"
#include "discwright/Discwright.h"
#include "halvoran/UniqueFd.h"

#include <algorithm>
#include <dvdread/dvd_reader.h>
#include <dvdread/dvd_udf.h>
#include <dvdread/ifo_read.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <regex>

namespace discwright {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::RunProgram;
using test::TempDir;

ComPtr<IDVDVideoImage> NewImage() {
    ComPtr<IDVDVideoImage> image;
    EXPECT_EQ(
        CreateInstance("Discwright.DVDVideoImage", IID_IDVDVideoImage, reinterpret_cast<void**>(image.Put())),
        S_OK);
    return image;
}

class Progress final : public IStarBurnCallBack {
public:
    HRESULT QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
    // The counts are constants because the object lives on the test's stack and must not be
    // deleted through Release.
    std::uint32_t AddRef() override { return 2; }
    std::uint32_t Release() override { return 1; }
    HRESULT ProgressCallBack(std::int32_t percent) override {
        // Stored before onReport runs, so a handler that cancels still finds its own report
        // counted.
        reports.push_back(percent);
        if (onReport)
            onReport(percent);
        return S_OK;
    }
    std::vector<std::int32_t> reports;
    std::function<void(std::int32_t)> onReport;
};

struct DvdReaderCloser {
    void operator()(dvd_reader_t* d) const { DVDClose(d); }
};
// Handles opened from a dvd_reader_t must close before it does. The test declares the reader
// first, and destruction in reverse order sees to that.
struct IfoCloser {
    void operator()(ifo_handle_t* i) const { ifoClose(i); }
};

// Extent start sectors of the ISO 9660 side, by name, as isoinfo lists them.
std::map<std::string, std::uint32_t> IsoExtents(const std::string& listing) {
    std::map<std::string, std::uint32_t> extents;
    // From "[ 300 00]  VIDEO_TS.IFO;1" this takes 300 and the name without its version. Folders
    // carry no ";1", so they stay out of the map.
    static const std::regex line(R"(\[\s*(\d+)\s+\d+\]\s+(\S+);1)");
    for (std::sregex_iterator it(listing.begin(), listing.end(), line), end; it != end; ++it)
        extents[(*it)[2]] = std::uint32_t(std::stoul((*it)[1]));
    return extents;
}

class DiscwrightDvdVideoImage : public ::testing::Test {
protected:
    TempDir m_dir;
};

TEST_F(DiscwrightDvdVideoImage, AuthoredFolderReadsBackThroughEveryReader) {
    const fs::path& videoTs = test::AuthoredVideoTs();
    auto image = NewImage();
    std::vector<fs::path> sources;
    for (const auto& entry : fs::directory_iterator(videoTs))
        sources.push_back(entry.path());
    // Added in an order unlike the layout, to see the sort at work.
    std::sort(sources.rbegin(), sources.rend());
    for (const auto& p : sources)
        ASSERT_EQ(image->AddFile(p.string()), S_OK);
    ASSERT_EQ(image->Build("HALVORAN_TEST", VARIANT_FALSE), S_OK);
    std::uint64_t size = 0;
    ASSERT_EQ(image->get_ImageSizeInBytes(&size), S_OK);
    EXPECT_EQ(size % 2048, 0u);
    const auto iso = (m_dir.Path() / "dvd.iso").string();
    Progress progress;
    ASSERT_EQ(image->SaveImageToFile(iso, &progress), S_OK);
    // The size told after Build, before anything is saved, has to be the size of the file.
    EXPECT_EQ(fs::file_size(iso), size);
    ASSERT_FALSE(progress.reports.empty());
    EXPECT_TRUE(std::is_sorted(progress.reports.begin(), progress.reports.end()));
    // No two neighbours are equal; with the sorted check this means strictly rising percentages,
    // none reported twice.
    EXPECT_EQ(std::adjacent_find(progress.reports.begin(), progress.reports.end()), progress.reports.end());
    EXPECT_EQ(progress.reports.back(), 100);

    std::string out;
    EXPECT_EQ(RunProgram({"udfinfo", iso}, &out), 0) << out;
    EXPECT_NE(out.find("label=HALVORAN_TEST"), std::string::npos) << out;
    EXPECT_NE(out.find("udfrev=1.02"), std::string::npos) << out;

    ASSERT_EQ(RunProgram({"isoinfo", "-d", "-i", iso}, &out), 0) << out;
    EXPECT_NE(out.find("Volume id: HALVORAN_TEST"), std::string::npos) << out;
    ASSERT_EQ(RunProgram({"isoinfo", "-l", "-i", iso}, &out), 0) << out;
    EXPECT_NE(out.find("Directory listing of /AUDIO_TS/"), std::string::npos) << out;
    auto isoExtents = IsoExtents(out);

    std::unique_ptr<dvd_reader_t, DvdReaderCloser> dvd(DVDOpen(iso.c_str()));
    ASSERT_TRUE(dvd);
    // Backups of the title sets follow the data of both sets, while VIDEO_TS.BUP stays next to its
    // IFO. The size check below stops the test if the authored folder holds another number of
    // files.
    const std::vector<std::string> layout{"VIDEO_TS.IFO", "VIDEO_TS.BUP", "VTS_01_0.IFO", "VTS_01_1.VOB",
                                          "VTS_02_0.IFO", "VTS_02_1.VOB", "VTS_01_0.BUP", "VTS_02_0.BUP"};
    ASSERT_EQ(sources.size(), layout.size());
    const auto imageBytes = ReadBytes(iso);
    std::map<std::string, std::uint32_t> start, end; // end: the sector after the file
    // 0 stands for no file seen yet, so the first file may start anywhere.
    std::uint32_t expectedSector = 0;
    for (const auto& name : layout) {
        SCOPED_TRACE(name);
        std::uint32_t fileSize = 0;
        const std::uint32_t sector = UDFFindFile(dvd.get(), ("/VIDEO_TS/" + name).c_str(), &fileSize);
        ASSERT_NE(sector, 0u);
        if (expectedSector != 0) {
            EXPECT_EQ(sector, expectedSector) << "files must follow each other without gaps";
        }
        const auto source = ReadBytes(videoTs / name);
        ASSERT_EQ(fileSize, source.size());
        // Rounds up to whole sectors: 2048 bytes take one, 2049 take two.
        expectedSector = sector + std::uint32_t((source.size() + 2047) / 2048);
        start[name] = sector;
        end[name] = expectedSector;
        EXPECT_EQ(isoExtents.count(name), 1u);
        EXPECT_EQ(isoExtents[name], sector) << "both file systems must share the data";
    }

    // VOB files are stored as they are; IFO and BUP files differ only in the sector addresses
    // that the new layout moves.
    for (const auto& name : layout) {
        SCOPED_TRACE(name);
        const auto source = ReadBytes(videoTs / name);
        const auto stored = imageBytes.begin() + std::ptrdiff_t(start[name]) * 2048;
        std::vector<std::size_t> changed;
        for (std::size_t i = 0; i < source.size(); ++i)
            if (source[i] != stored[std::ptrdiff_t(i)])
                changed.push_back(i);
        if (name.ends_with(".VOB")) {
            EXPECT_TRUE(changed.empty());
            continue;
        }
        // In VIDEO_TS files the four bytes at 0xC4 hold, high byte first, the sector of the title
        // table counted from the start of the file. In title set files they hold another address,
        // so 0 switches the table check off.
        const std::size_t titleTable = name.starts_with("VIDEO_TS")
                                           ? 2048 * std::size_t(source[0xC4] << 24 | source[0xC5] << 16 |
                                                                source[0xC6] << 8 | source[0xC7])
                                           : 0;
        for (std::size_t at : changed) {
            // The header fields allowed to change are the last sector at 0x0C and the two sector
            // addresses at 0xC0 and 0xC4.
            const bool header = (at >= 0x0C && at < 0x10) || (at >= 0xC0 && at < 0xC8);
            // The table has an 8-byte head and 12-byte entries whose last four bytes are the title
            // set's sector. Byte 16 of the table gives (16 - 8) % 12 = 8 and may change; byte 20
            // gives 0 and may not.
            const bool titleSector =
                titleTable != 0 && at >= titleTable + 8 && (at - titleTable - 8) % 12 >= 8;
            EXPECT_TRUE(header || titleSector) << "unexpected change at byte " << at;
        }
    }

    std::unique_ptr<ifo_handle_t, IfoCloser> vmg(ifoOpen(dvd.get(), 0));
    ASSERT_TRUE(vmg);
    ASSERT_EQ(vmg->vmgi_mat->vmg_nr_of_title_sets, 2);
    // The end is the sector after the file, so 1 comes off, and the result counts from
    // VIDEO_TS.IFO. With a start of 300 and an end of 310 it is 9.
    EXPECT_EQ(vmg->vmgi_mat->vmg_last_sector, end["VIDEO_TS.BUP"] - 1 - start["VIDEO_TS.IFO"]);
    for (int vts = 1; vts <= 2; ++vts) {
        SCOPED_TRACE(vts);
        char ifoName[16], vobName[16], bupName[16];
        std::snprintf(ifoName, sizeof ifoName, "VTS_%02d_0.IFO", vts);
        std::snprintf(vobName, sizeof vobName, "VTS_%02d_1.VOB", vts);
        std::snprintf(bupName, sizeof bupName, "VTS_%02d_0.BUP", vts);
        // Hardware players find title sets by these sectors, not by name.
        EXPECT_EQ(vmg->tt_srpt->title[vts - 1].title_set_sector, start[ifoName] - start["VIDEO_TS.IFO"]);
        std::unique_ptr<ifo_handle_t, IfoCloser> ifo(ifoOpen(dvd.get(), vts));
        ASSERT_TRUE(ifo);
        // Addresses inside a title set count from its own IFO, not from VIDEO_TS.IFO.
        EXPECT_EQ(ifo->vtsi_mat->vtstt_vobs, start[vobName] - start[ifoName]);
        // The first set's BUP lies behind the second set's VOB, so the range of set 1 also spans
        // the IFO and VOB of set 2.
        EXPECT_EQ(ifo->vtsi_mat->vts_last_sector, end[bupName] - 1 - start[ifoName]);
        // The title's program chain still plays from the VOB data.
        dvd_file_t* title = DVDOpenFile(dvd.get(), vts, DVD_READ_TITLE_VOBS);
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(DVDFileSize(title), ssize_t(end[vobName] - start[vobName]));
        DVDCloseFile(title);
    }
    // The walker of the authoring work, which navigates menus, is not available to this folder.
}

TEST_F(DiscwrightDvdVideoImage, EmptyBuildHasBothFoldersAndNoFiles) {
    auto image = NewImage();
    ASSERT_EQ(image->Build("EMPTY", VARIANT_FALSE), S_OK);
    const auto iso = (m_dir.Path() / "empty.iso").string();
    ASSERT_EQ(image->SaveImageToFile(iso, nullptr), S_OK);
    std::string out;
    EXPECT_EQ(RunProgram({"udfinfo", iso}, &out), 0) << out;
    ASSERT_EQ(RunProgram({"isoinfo", "-l", "-i", iso}, &out), 0) << out;
    EXPECT_NE(out.find("/AUDIO_TS/"), std::string::npos);
    EXPECT_NE(out.find("/VIDEO_TS/"), std::string::npos);
    // isoinfo ends file names with ";1", so a listing without it holds no files.
    EXPECT_EQ(out.find(";1"), std::string::npos) << out;
}

TEST_F(DiscwrightDvdVideoImage, FilesFromAnyFolderLandUpperCasedInVideoTs) {
    fs::create_directories(m_dir.Path() / "a");
    fs::create_directories(m_dir.Path() / "b");
    // Lengths around the sector edge: 5000 leaves the third sector partly filled, 2048 * 3 fills
    // three exactly, and 1 byte takes a sector of its own. The file "Empty" adds the zero case.
    const auto ifo = test::PatternBytes(5000, 1), vob = test::PatternBytes(2048 * 3, 2),
               tiny = test::PatternBytes(1, 3);
    test::WriteBytes(m_dir.Path() / "a" / "Video_ts.ifo", ifo);
    test::WriteBytes(m_dir.Path() / "b" / "vts_01_1.Vob", vob);
    test::WriteBytes(m_dir.Path() / "b" / "vts_01_0.vob", tiny);
    test::WriteBytes(m_dir.Path() / "b" / "Empty", {});
    auto image = NewImage();
    for (const char* p : {"b/vts_01_1.Vob", "b/Empty", "b/vts_01_0.vob", "a/Video_ts.ifo"})
        ASSERT_EQ(image->AddFile((m_dir.Path() / p).string()), S_OK);
    ASSERT_EQ(image->Build("MIXED", VARIANT_TRUE), S_OK);
    const auto iso = (m_dir.Path() / "mixed.iso").string();
    ASSERT_EQ(image->SaveImageToFile(iso, nullptr), S_OK);
    std::string out;
    EXPECT_EQ(RunProgram({"udfinfo", iso}, &out), 0) << out;
    std::unique_ptr<dvd_reader_t, DvdReaderCloser> dvd(DVDOpen(iso.c_str()));
    ASSERT_TRUE(dvd);
    const auto bytes = ReadBytes(iso);
    const struct {
        const char* name;
        const std::vector<std::uint8_t>& content;
    } expected[] = {{"VIDEO_TS.IFO", ifo}, {"VTS_01_0.VOB", tiny}, {"VTS_01_1.VOB", vob}};
    std::uint32_t previous = 0;
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        std::uint32_t size = 1;
        const std::uint32_t sector =
            UDFFindFile(dvd.get(), (std::string("/VIDEO_TS/") + e.name).c_str(), &size);
        ASSERT_NE(sector, 0u);
        EXPECT_GE(sector, previous);
        previous = sector;
        ASSERT_EQ(size, e.content.size());
        EXPECT_TRUE(
            std::equal(e.content.begin(), e.content.end(), bytes.begin() + std::ptrdiff_t(sector) * 2048));
    }
    ASSERT_EQ(RunProgram({"isoinfo", "-l", "-i", iso}, &out), 0);
    const auto isoExtents = IsoExtents(out);
    // The fourth entry is the empty file. ISO 9660 keeps the dot of a name without an extension,
    // hence "EMPTY.".
    EXPECT_EQ(isoExtents.size(), 4u) << out;
    EXPECT_EQ(isoExtents.count("VIDEO_TS.IFO"), 1u) << out;
    EXPECT_EQ(isoExtents.count("EMPTY."), 1u) << out;
}

// Streams an image into a file, leaving holes where it is zero, so huge images stay cheap.
void SaveSparse(const ImageSource& image, const fs::path& path) {
    LibraryError error;
    auto reader = image.OpenReader(&error);
    ASSERT_TRUE(reader);
    halvoran::UniqueFd fd = halvoran::UniqueFd::open(path.string(), O_WRONLY | O_CREAT | O_TRUNC);
    ASSERT_TRUE(bool(fd));
    std::vector<std::uint8_t> buffer(1 << 20);
    std::uint64_t at = 0;
    // A failed read and the end of the image both stop the loop; the size check after it tells
    // them apart.
    for (std::size_t got = 0; reader->Read(buffer.data(), buffer.size(), &got, &error) && got > 0;
         at += got) {
        // A chunk with a nonzero byte is written whole at its own offset; a zero chunk only moves
        // the position forward.
        if (std::any_of(buffer.begin(), buffer.begin() + std::ptrdiff_t(got),
                        [](std::uint8_t b) { return b != 0; })) {
            ASSERT_EQ(::pwrite(fd.get(), buffer.data(), got, off_t(at)), ssize_t(got));
        }
    }
    ASSERT_EQ(at, image.SizeInBytes());
    // Gives the file its full length when the last chunks were zero and so not written.
    ASSERT_EQ(::ftruncate(fd.get(), off_t(at)), 0);
}

TEST_F(DiscwrightDvdVideoImage, FilesOverAGigabyteSpanSeveralExtents) {
    // One short allocation descriptor holds just under 1 GiB; this VOB needs two.
    const std::uint64_t size = (1ull << 30) + 3 * 2048 + 5;
    const auto vob = m_dir.Path() / "VTS_01_1.VOB";
    {
        // The block closes the file before the image reads it, and ftruncate makes it long without
        // filling the disk.
        halvoran::UniqueFd fd = halvoran::UniqueFd::open(vob.string(), O_WRONLY | O_CREAT | O_TRUNC);
        ASSERT_EQ(::ftruncate(fd.get(), off_t(size)), 0);
        // The marks sit at the start, across the extent boundary and at the end. 0x3FFFF800 is 1
        // GiB less one sector, so two bytes of the middle mark fall in the first extent and one in
        // the second, which holds the remaining 8197 bytes.
        for (const std::uint64_t at : {std::uint64_t(0), std::uint64_t(0x3FFFF800 - 2), size - 3})
            ASSERT_EQ(::pwrite(fd.get(), "XYZ", 3, off_t(at)), 3);
    }
    auto image = NewImage();
    ASSERT_EQ(image->AddFile(vob.string()), S_OK);
    ASSERT_EQ(image->Build("BIG", VARIANT_FALSE), S_OK);
    std::uint64_t handle = 0;
    // The handle leads to the built image itself, which lets SaveSparse read it instead of writing
    // over 1 GiB through SaveImageToFile.
    ASSERT_EQ(image->get_FileSystemHandle(&handle), S_OK);
    const auto source = FindImage(std::uint32_t(handle));
    ASSERT_TRUE(source);
    const auto iso = m_dir.Path() / "big.iso";
    SaveSparse(*source, iso);

    std::string out;
    EXPECT_EQ(RunProgram({"udfinfo", iso.string()}, &out), 0) << out;
    std::unique_ptr<dvd_reader_t, DvdReaderCloser> dvd(DVDOpen(iso.c_str()));
    ASSERT_TRUE(dvd);
    std::uint32_t found = 0;
    const std::uint32_t sector = UDFFindFile(dvd.get(), "/VIDEO_TS/VTS_01_1.VOB", &found);
    ASSERT_NE(sector, 0u);
    // libdvdread reports a file's first extent only: the largest whole-sector short extent.
    EXPECT_EQ(found, 0x3FFFF800u);
    // Offsets count from the first extent's sector throughout, so the last mark is found only if
    // the second extent follows directly. The cast keeps the product in 64 bits.
    halvoran::UniqueFd fd = halvoran::UniqueFd::open(iso.string(), O_RDONLY);
    for (const std::uint64_t at : {std::uint64_t(0), std::uint64_t(0x3FFFF800 - 2), size - 3}) {
        char got[3] = {};
        ASSERT_EQ(::pread(fd.get(), got, 3, off_t(std::uint64_t(sector) * 2048 + at)), 3);
        EXPECT_EQ(std::string(got, 3), "XYZ") << "at " << at;
    }
    ASSERT_EQ(RunProgram({"isoinfo", "-l", "-i", iso.string()}, &out), 0);
    // The ISO side must list the whole length, 1073747973 bytes, and not just one extent.
    EXPECT_NE(out.find(std::to_string(size)), std::string::npos) << out;
}

struct BuildFailure {
    const char* what;
    std::vector<std::string> files; // relative to the test folder; "" entries are created empty
    HRESULT result;
    const char* errorText;
};

void PrintTo(const BuildFailure& c, std::ostream* os) {
    *os << c.what;
}

class DiscwrightDvdVideoImageBuildFailure : public ::testing::TestWithParam<BuildFailure> {};

TEST_P(DiscwrightDvdVideoImageBuildFailure, LeavesTheImageNotBuilt) {
    const auto& c = GetParam();
    TempDir dir;
    // Both files are named VIDEO_TS.IFO once upper-cased, which is the clash that the row about
    // two files of one name needs.
    test::WriteBytes(dir.Path() / "VIDEO_TS.IFO", test::PatternBytes(100, 3));
    fs::create_directories(dir.Path() / "other");
    test::WriteBytes(dir.Path() / "other" / "video_ts.ifo", test::PatternBytes(100, 4));
    auto image = NewImage();
    // A good build first, to see that a failed one drops it.
    ASSERT_EQ(image->AddFile((dir.Path() / "VIDEO_TS.IFO").string()), S_OK);
    ASSERT_EQ(image->Build("X", VARIANT_FALSE), S_OK);
    // AddFile takes missing paths, folders and duplicates without complaint; the failure shows in
    // Build.
    for (const auto& f : c.files)
        ASSERT_EQ(image->AddFile((dir.Path() / f).string()), S_OK);
    EXPECT_EQ(image->Build("X", VARIANT_FALSE), c.result);
    std::string text;
    ASSERT_EQ(image->get_ErrorMessage(&text), S_OK);
    EXPECT_NE(text.find(c.errorText), std::string::npos) << text;
    // Starts at 1 so that the 0 must have been written. After the failed build the size still
    // answers S_OK, while the handle is refused.
    std::uint64_t value = 1;
    EXPECT_EQ(image->get_ImageSizeInBytes(&value), S_OK);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(image->get_FileSystemHandle(&value), DW_E_NOT_BUILT);
}

const BuildFailure kBuildFailures[] = {
    {"missing file", {"VTS_01_0.IFO"}, FromSystemError(ENOENT), "StarBurn_UDF_FormatTreeItemAsFile() failed"},
    {"a folder", {"other"}, FromSystemError(EISDIR), "StarBurn_UDF_FormatTreeItemAsFile() failed"},
    {"two files of one name", {"other/video_ts.ifo"}, FromException(2), "VIDEO_TS.IFO"},
};
INSTANTIATE_TEST_SUITE_P(Cases, DiscwrightDvdVideoImageBuildFailure, ::testing::ValuesIn(kBuildFailures));

TEST_F(DiscwrightDvdVideoImage, SavingBeforeBuildLeavesNoFile) {
    auto image = NewImage();
    const auto iso = m_dir.Path() / "never.iso";
    ErrorInfo info;
    // Takes a record that an earlier test may have left, so that the one read below comes from
    // this save.
    GetErrorInfo(&info);
    EXPECT_EQ(image->SaveImageToFile(iso.string(), nullptr), DW_E_NOT_BUILT);
    EXPECT_FALSE(fs::exists(iso));
    EXPECT_TRUE(fs::is_empty(m_dir.Path()));
    std::string text;
    image->get_ErrorMessage(&text);
    // The object's message and the description in the error record are worded differently, and
    // both are matched whole.
    EXPECT_EQ(text, "Image was not built.");
    ASSERT_TRUE(GetErrorInfo(&info));
    EXPECT_EQ(info.description, "Image is not built");
    EXPECT_EQ(info.source, CLSID_CDVDVideoImage);
}

TEST_F(DiscwrightDvdVideoImage, SavingOverAFileReplacesIt) {
    const auto iso = m_dir.Path() / "old.iso";
    test::WriteBytes(iso, test::PatternBytes(5 * 1024 * 1024, 9));
    auto image = NewImage();
    ASSERT_EQ(image->Build("NEW", VARIANT_FALSE), S_OK);
    ASSERT_EQ(image->SaveImageToFile(iso.string(), nullptr), S_OK);
    std::uint64_t size = 0;
    image->get_ImageSizeInBytes(&size);
    // A tail left over from the 5 MiB of old content would make the file longer than the image.
    EXPECT_EQ(fs::file_size(iso), size);
    std::string out;
    EXPECT_EQ(RunProgram({"udfinfo", iso.string()}, &out), 0) << out;
    // Built once, saved twice: the image stays built.
    const auto again = m_dir.Path() / "again.iso";
    ASSERT_EQ(image->SaveImageToFile(again.string(), nullptr), S_OK);
    EXPECT_EQ(ReadBytes(again), ReadBytes(iso));
}

TEST_F(DiscwrightDvdVideoImage, CancelStopsTheSaveAndLeavesNoFile) {
    const auto vob = m_dir.Path() / "VTS_01_1.VOB";
    // 2 MiB need many chunks, so the save is far from done when the first report cancels it.
    test::WriteBytes(vob, test::PatternBytes(2 * 1024 * 1024, 5));
    auto image = NewImage();
    ASSERT_EQ(image->AddFile(vob.string()), S_OK);
    ASSERT_EQ(image->Build("CANCEL", VARIANT_FALSE), S_OK);
    Progress progress;
    progress.onReport = [&](std::int32_t) { image->Cancel(); };
    const auto iso = m_dir.Path() / "cancelled.iso";
    EXPECT_EQ(image->SaveImageToFile(iso.string(), &progress), FromException(14));
    EXPECT_EQ(progress.reports.size(), 1u);
    EXPECT_FALSE(fs::exists(iso));
    // Only the VOB remains, so no partial file is left under another name either.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.Path()), fs::directory_iterator()), 1);
    // The flag belongs to one save; the next one runs through.
    progress.onReport = nullptr;
    EXPECT_EQ(image->SaveImageToFile(iso.string(), &progress), S_OK);
}

TEST_F(DiscwrightDvdVideoImage, UnusableOutPointersAreRefused) {
    auto image = NewImage();
    // The size getter has a code of its own for null; the other two answer E_POINTER.
    EXPECT_EQ(image->get_ImageSizeInBytes(nullptr), E_INVALIDARG);
    EXPECT_EQ(image->get_ErrorMessage(nullptr), E_POINTER);
    EXPECT_EQ(image->get_FileSystemHandle(nullptr), E_POINTER);
}

// An image of a given size with known bytes, to watch the save loop alone.
class CountingImage final : public ImageSource {
public:
    explicit CountingImage(std::uint64_t size) : m_size(size) {}
    std::uint64_t SizeInBytes() const override { return m_size; }
    // The reader keeps a plain pointer to this image, so the image has to outlive it.
    std::unique_ptr<ImageReader> OpenReader(LibraryError*) const override {
        struct Reader final : ImageReader {
            const CountingImage* image;
            std::uint64_t at = 0;
            // Delivers the full length asked for, even past m_size, so the save loop itself has to
            // cut the last chunk short and stop.
            bool Read(std::uint8_t* buffer, std::size_t length, std::size_t* got, LibraryError*) override {
                image->reads.push_back(length);
                // The value follows the position in the image, carried over from read to read, so
                // the test can compute it again from the file offset.
                for (std::size_t i = 0; i < length; ++i)
                    buffer[i] = std::uint8_t((at + i) * 7);
                at += length;
                *got = length;
                return true;
            }
        };
        auto r = std::make_unique<Reader>();
        r->image = this;
        return r;
    }
    // mutable because OpenReader is const and its reader sees the image as const.
    mutable std::vector<std::size_t> reads;

private:
    std::uint64_t m_size;
};

struct ProgressCase {
    std::uint64_t size;
    std::vector<std::size_t> chunks;
    std::vector<std::int32_t> reports;
};

void PrintTo(const ProgressCase& c, std::ostream* os) {
    *os << c.size << " bytes";
}

class DiscwrightImageSaveProgress : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(DiscwrightImageSaveProgress, ChunksAndPercentages) {
    const auto& c = GetParam();
    TempDir dir;
    CountingImage source(c.size);
    Progress progress;
    std::atomic<bool> cancel{false};
    std::string text;
    const auto file = dir.Path() / "out.img";
    ASSERT_EQ(SaveImageToFile(source, file.string(), &progress, cancel, "Test", CLSID_CDVDVideoImage, &text),
              S_OK);
    EXPECT_EQ(source.reads, c.chunks);
    EXPECT_EQ(progress.reports, c.reports);
    const auto bytes = ReadBytes(file);
    ASSERT_EQ(bytes.size(), c.size);
    // The step is no multiple of the sector or chunk size, so the samples fall on changing
    // offsets.
    for (std::size_t i = 0; i < bytes.size(); i += 4099)
        ASSERT_EQ(bytes[i], std::uint8_t(i * 7));
}

// Percentages are rounded down: 65536 of 65537 bytes is 99. Reads are at most 65536 bytes long,
// and an empty image is not read at all yet still reports 100.
const ProgressCase kProgressCases[] = {
    {65536, {65536}, {100}},
    {65537, {65536, 1}, {99, 100}},
    {65536 * 4, {65536, 65536, 65536, 65536}, {25, 50, 75, 100}},
    {1, {1}, {100}},
    {0, {}, {100}},
};
INSTANTIATE_TEST_SUITE_P(Sizes, DiscwrightImageSaveProgress, ::testing::ValuesIn(kProgressCases));

} // namespace
} // namespace discwright
