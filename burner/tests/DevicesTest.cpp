/*
 * Drives the device collection, burning, erasing and disc information against pseudo-drives whose
 * media are ordinary files. The fixture registers extra drive addresses, creates the collection
 * and picks its last device, so the tests do not touch the machine's real drives when they write.
 * Burned files are then read back and compared byte for byte with their source. A callback object
 * records progress and reference counts along the way. The closing table checks the free-space
 * rule without a drive.
 */
#include "BurnDrive.h"
#include "TestSupport.h"
#include "discwright/Discwright.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace discwright {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Lives on the test's stack, so Release only counts and never deletes. The count starts at 1 for
// the test's own reference, which makes a reference taken by the device show up as 2.
// QueryInterface refuses everything, so the device has to work with the pointer it was given.
class Percentages final : public IStarBurnCallBack {
public:
    HRESULT QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
    std::uint32_t AddRef() override { return ++references; }
    std::uint32_t Release() override { return --references; }
    HRESULT ProgressCallBack(std::int32_t percent) override {
        reports.push_back(percent);
        return S_OK;
    }
    std::vector<std::int32_t> reports;
    std::uint32_t references = 1;
};

// CDevices over the machine's drives plus pseudo-drives that write into files.
class DiscwrightDevices : public ::testing::Test {
protected:
    // The extra addresses outlast the fixture object, so they are cleared to keep one test's
    // pseudo-drive out of the next test's collection.
    void TearDown() override { SetExtraDriveAddresses({}); }

    ComPtr<IDevices> Enumerate(const std::vector<std::string>& extra, HRESULT expected = S_OK) {
        // Must come before the creation below, because drives are opened while the collection is
        // being created. That is also why a bad address shows up as a creation result, which
        // callers pass as expected.
        SetExtraDriveAddresses(extra);
        ComPtr<IDevices> devices;
        EXPECT_EQ(
            CreateInstance("Discwright.Devices.1", IID_IDevices, reinterpret_cast<void**>(devices.Put())),
            expected);
        return devices;
    }
    // The pseudo-drive comes last, after whatever real drives the machine has.
    ComPtr<IDevice> LastDevice(IDevices* devices) {
        std::int32_t count = 0;
        EXPECT_EQ(devices->get_Count(&count), S_OK);
        ComPtr<IDevice> device;
        // Indexes start at zero, so with two real drives and one pseudo-drive the count is 3 and
        // the pseudo-drive is index 2.
        EXPECT_EQ(devices->GetDevice(count - 1, device.Put()), S_OK);
        return device;
    }
    ComPtr<IDVDVideoImage> BuiltImage() {
        ComPtr<IDVDVideoImage> image;
        EXPECT_EQ(
            CreateInstance(CLSID_CDVDVideoImage, IID_IDVDVideoImage, reinterpret_cast<void**>(image.Put())),
            S_OK);
        // Directory iteration has no defined order, so the image must build whatever order the
        // files are added in.
        for (const auto& entry : fs::directory_iterator(test::AuthoredVideoTs()))
            EXPECT_EQ(image->AddFile(entry.path().string()), S_OK);
        EXPECT_EQ(image->Build("BURN_TEST", VARIANT_FALSE), S_OK);
        return image;
    }

    // GoogleTest makes a new fixture for each test, so each gets its own directory and target
    // files cannot collide.
    TempDir m_dir;
};

// Follows one image through the whole cycle: enumerate, query the blank disc, build, burn with
// progress, compare, eject and load again. The steps depend on each other, so most of those that
// later ones need use ASSERT.
TEST_F(DiscwrightDevices, BurnsAnImageToAPseudoDriveFromEnumerationToEject) {
    const auto target = m_dir.Path() / "disc.img";
    auto devices = Enumerate({"stdio:" + target.string()});
    ASSERT_TRUE(devices);
    auto device = LastDevice(devices.Get());
    ASSERT_TRUE(device);
    std::string name;
    ASSERT_EQ(device->get_DeviceName(&name), S_OK);
    EXPECT_EQ(name, "stdio:" + target.string());

    ASSERT_EQ(device->TestUnitReady(), S_OK);
    ComPtr<IDiscInfo> before;
    ASSERT_EQ(device->GetDiscInfo(before.Put()), S_OK);
    VARIANT_BOOL blank = 0;
    std::int32_t freeBlocks = 0, track = 0;
    before->get_IsBlank(&blank);
    before->get_FreeLBs(&freeBlocks);
    before->get_TrackNumber(&track);
    EXPECT_EQ(blank, VARIANT_TRUE);
    EXPECT_GT(freeBlocks, 0);
    EXPECT_EQ(track, 1);

    auto image = BuiltImage();
    std::uint64_t handle = 0, size = 0;
    ASSERT_EQ(image->get_FileSystemHandle(&handle), S_OK);
    ASSERT_EQ(image->get_ImageSizeInBytes(&size), S_OK);
    Percentages sink;
    ASSERT_EQ(device->put_Callback(&sink), S_OK);
    // One reference from the test and one taken by the device when the callback was set.
    EXPECT_EQ(sink.references, 2u);
    ASSERT_EQ(device->TrackAtOnceFromFileSystemHandle(handle, VARIANT_FALSE, VARIANT_FALSE), S_OK);
    // Guards the call to back() below, which is undefined on an empty vector.
    ASSERT_FALSE(sink.reports.empty());
    // Sorted order allows repeated values, so progress may stand still but not go backwards.
    EXPECT_TRUE(std::is_sorted(sink.reports.begin(), sink.reports.end()));
    EXPECT_EQ(sink.reports.back(), 100);

    const auto saved = m_dir.Path() / "saved.iso";
    // Saving the same image to a file gives the reference bytes for the comparison with the burned
    // target.
    ASSERT_EQ(image->SaveImageToFile(saved.string(), nullptr), S_OK);
    const auto burned = test::ReadBytes(target), expected = test::ReadBytes(saved);
    // The three-iterator std::equal trusts the second range to be long enough, so the size is
    // asserted first. The target may be longer than the image, but whatever follows must be zeros.
    ASSERT_GE(burned.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), burned.begin()));
    EXPECT_TRUE(std::all_of(burned.begin() + std::ptrdiff_t(expected.size()), burned.end(),
                            [](std::uint8_t b) { return b == 0; }));

    ComPtr<IDiscInfo> after;
    ASSERT_EQ(device->GetDiscInfo(after.Put()), S_OK);
    after->get_IsBlank(&blank);
    EXPECT_EQ(blank, VARIANT_FALSE);

    // The device was declared before sink and is destroyed after it, so it has to drop the
    // callback while sink still exists. The count returning to 1 proves that it did.
    ASSERT_EQ(device->put_Callback(nullptr), S_OK);
    EXPECT_EQ(sink.references, 1u);
    EXPECT_EQ(device->Eject(), S_OK);
    // Loading again finds the written disc.
    ASSERT_EQ(device->Load(), S_OK);
    EXPECT_EQ(device->TestUnitReady(), S_OK);
    ASSERT_EQ(device->GetDiscInfo(after.Put()), S_OK);
    std::uint8_t status = 0;
    after->get_DiscStatus(&status);
    // A written disc reports 2, where the erase test gets 0 for a blank one.
    EXPECT_EQ(status, 2);
}

TEST_F(DiscwrightDevices, ErasesAPseudoDriveAndReadsItsDiscInfo) {
    const auto target = m_dir.Path() / "written.img";
    // Written before enumeration so that the drive starts with a used disc of 64 sectors, 131072
    // bytes.
    test::WriteBytes(target, test::PatternBytes(64 * 2048, 7));
    auto devices = Enumerate({"stdio:" + target.string()});
    ASSERT_TRUE(devices);
    auto device = LastDevice(devices.Get());
    ComPtr<IDiscInfo> info;
    ASSERT_EQ(device->GetDiscInfo(info.Put()), S_OK);
    VARIANT_BOOL blank = 0, erasable = 0;
    info->get_IsBlank(&blank);
    info->get_IsErasable(&erasable);
    EXPECT_EQ(blank, VARIANT_FALSE);
    EXPECT_EQ(erasable, VARIANT_TRUE);
    ASSERT_EQ(device->Erase(VARIANT_FALSE), S_OK);
    // Asks the drive again, since the information read before the erase still describes the
    // written disc.
    ASSERT_EQ(device->GetDiscInfo(info.Put()), S_OK);
    // Start values that differ from the expected results, so a getter that leaves its output alone
    // is caught.
    std::int32_t nwa = -1, track = -1;
    std::uint8_t status = 9;
    info->get_IsBlank(&blank);
    info->get_NextWritableAddress(&nwa);
    info->get_TrackNumber(&track);
    info->get_DiscStatus(&status);
    EXPECT_EQ(blank, VARIANT_TRUE);
    EXPECT_EQ(nwa, 0);
    EXPECT_EQ(track, 1);
    EXPECT_EQ(status, 0);
    // A snapshot: it does not change when the drive does.
    test::WriteBytes(target, test::PatternBytes(2048, 1));
    // The target file now has data again, but info was filled before that write and must still say
    // blank.
    info->get_IsBlank(&blank);
    EXPECT_EQ(blank, VARIANT_TRUE);
}

TEST_F(DiscwrightDevices, BurnsAnImageFileAndRefusesWhatDoesNotFit) {
    const auto target = m_dir.Path() / "disc.img";
    auto devices = Enumerate({"stdio:" + target.string()});
    auto device = LastDevice(devices.Get());
    const auto file = m_dir.Path() / "track.bin";
    // 300 whole sectors, 614400 bytes, so the track needs no partial last block.
    const auto bytes = test::PatternBytes(300 * 2048, 11);
    test::WriteBytes(file, bytes);
    ComPtr<ISimpleCallBack> simple;
    ASSERT_EQ(CreateInstance("Discwright.SimpleCallBack", IID_ISimpleCallBack,
                             reinterpret_cast<void**>(simple.Put())),
              S_OK);
    ComPtr<IStarBurnCallBack> sink;
    // The device reports through this interface, and the percentage is read from the same object
    // through simple.
    ASSERT_EQ(simple->QueryInterface(IID_IStarBurnCallBack, reinterpret_cast<void**>(sink.Put())), S_OK);
    ASSERT_EQ(device->put_Callback(sink.Get()), S_OK);
    ASSERT_EQ(device->TrackAtOnceFromFile(file.string(), VARIANT_FALSE, VARIANT_FALSE), S_OK);
    std::int32_t percent = 0;
    simple->get_Percent(&percent);
    // The object keeps just the latest report, so 100 here means that the last one marked
    // completion.
    EXPECT_EQ(percent, 100);
    const auto burned = test::ReadBytes(target);
    ASSERT_GE(burned.size(), bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), burned.begin()));

    // A missing file fails with the system's error and a text.
    EXPECT_EQ(device->TrackAtOnceFromFile((m_dir.Path() / "missing").string(), VARIANT_FALSE, VARIANT_FALSE),
              FromSystemError(ENOENT));
    std::string text;
    device->get_ErrorMessage(&text);
    // Looks only for the file's own name, which leaves the rest of the message free to change.
    EXPECT_NE(text.find("missing"), std::string::npos) << text;
    // A handle that belongs to no built image is refused before anything is written.
    EXPECT_EQ(device->TrackAtOnceFromFileSystemHandle(0x7777, VARIANT_FALSE, VARIANT_FALSE),
              FromException(2));
}

TEST_F(DiscwrightDevices, ReportsIdentitySpeedsAndUnderrunProtection) {
    const auto target = m_dir.Path() / "disc.img";
    auto devices = Enumerate({"stdio:" + target.string()});
    auto device = LastDevice(devices.Get());
    std::string text;
    // Identity strings depend on the drive, so just the result is checked.
    EXPECT_EQ(device->get_VendorID(&text), S_OK);
    EXPECT_EQ(device->get_ProductID(&text), S_OK);
    // Starts at 1 so that the expected 0 must have been written by the getter.
    std::uint32_t cache = 1;
    EXPECT_EQ(device->get_CacheSizeInBytes(&cache), S_OK);
    EXPECT_EQ(cache, 0u);
    std::uint32_t s[4];
    EXPECT_EQ(device->SetSpeeds(65535, 0), S_OK);
    EXPECT_EQ(device->GetSpeeds(&s[0], &s[1], &s[2], &s[3]), S_OK);
    // One null among the four outputs is enough for a refusal, even though the same call with all
    // four has just succeeded.
    EXPECT_EQ(device->GetSpeeds(&s[0], nullptr, &s[2], &s[3]), E_POINTER);
    VARIANT_BOOL enabled = 1, supported = 1;
    EXPECT_EQ(device->GetBUP(&enabled, &supported), S_OK);
    EXPECT_EQ(device->SetBUP(VARIANT_FALSE), S_OK);
    // Read again after switching protection off. The first reading is not compared, because the
    // initial state is left to the drive.
    EXPECT_EQ(device->GetBUP(&enabled, &supported), S_OK);
    EXPECT_EQ(enabled, VARIANT_FALSE);
    EXPECT_EQ(device->SendOPC(), S_OK);
    VARIANT_BOOL padding = 1;
    // No test code has set padding on this device, so this pins the default as off.
    EXPECT_EQ(device->get_Padding(&padding), S_OK);
    EXPECT_EQ(padding, VARIANT_FALSE);
    std::int32_t type = -1;
    EXPECT_EQ(device->GetInsertedDiscType(&type), S_OK);
    std::uint8_t sense = 9;
    EXPECT_EQ(device->get_LastSenseKey(&sense), S_OK);
    EXPECT_EQ(sense, 0);
}

TEST_F(DiscwrightDevices, IndexesOutOfRangeAndBadDrivesAreRefused) {
    auto devices = Enumerate({});
    ASSERT_TRUE(devices);
    std::int32_t count = -1;
    ASSERT_EQ(devices->get_Count(&count), S_OK);
    ComPtr<IDevice> device;
    // The machine may have any number of real drives, even none, so the bad index is derived from
    // the count. The count itself is the first index past the end.
    EXPECT_EQ(devices->GetDevice(count, device.Put()), E_INVALIDARG);
    EXPECT_EQ(devices->GetDevice(-1, device.Put()), E_INVALIDARG);
    EXPECT_EQ(devices->get_Count(nullptr), E_POINTER);
    // One drive that can't be opened fails the whole collection, even after a good one.
    const std::string good = "stdio:" + (m_dir.Path() / "good.img").string();
    // The parent folder does not exist, so the target file cannot be created.
    const std::string bad = "stdio:" + (m_dir.Path() / "no-such-folder" / "disc.img").string();
    // The good address comes first to show that no partial collection is handed back: the returned
    // pointer is empty.
    EXPECT_FALSE(Enumerate({good, bad}, FromException(1)));
}

TEST_F(DiscwrightDevices, ADeviceWithoutADriveFailsCleanly) {
    ComPtr<IDevice> device;
    // Created directly by its CLSID instead of being taken from a collection, so it has no drive.
    // Operations that need one return exception 3, which is 0x800A0203.
    ASSERT_EQ(CreateInstance(CLSID_CDevice, IID_IDevice, reinterpret_cast<void**>(device.Put())), S_OK);
    EXPECT_EQ(device->Load(), FromException(3));
    ComPtr<IDiscInfo> info;
    EXPECT_EQ(device->GetDiscInfo(info.Put()), FromException(3));
    // Disc info that was never read reports the "no track" values.
    ASSERT_EQ(CreateInstance(CLSID_CDiscInfo, IID_IDiscInfo, reinterpret_cast<void**>(info.Put())), S_OK);
    std::int32_t value = 0;
    info->get_NextWritableAddress(&value);
    EXPECT_EQ(value, -1);
    info->get_TrackNumber(&value);
    EXPECT_EQ(value, -1);
    // value still holds -1 from the call above, so the 0 expected next shows that it was
    // overwritten.
    info->get_FreeLBs(&value);
    EXPECT_EQ(value, 0);
}

struct FitCase {
    std::uint64_t imageBytes;
    std::int64_t freeBlocks;
    bool fits;
};
void PrintTo(const FitCase& c, std::ostream* os) {
    *os << c.imageBytes << " bytes in " << c.freeBlocks << " blocks";
}

class DiscwrightSpaceCheck : public ::testing::TestWithParam<FitCase> {};
TEST_P(DiscwrightSpaceCheck, CountsWholeBlocksAndKeepsOneFree) {
    // The table agrees with dividing the bytes by 2048, rounding down, and requiring the result to
    // be less than the free blocks. For 20480 bytes that is 10, which is refused with 10 free and
    // accepted with 11.
    EXPECT_EQ(ImageFits(GetParam().imageBytes, GetParam().freeBlocks), GetParam().fits);
}
// The rows sit on both sides of the limit. 2049 bytes round down to 1, so 1 free block is too few
// and 2 are enough; an empty image still needs 1 free block.
const FitCase kFits[] = {
    {2048 * 10, 10, false},                   // exactly the free space
    {2048 * 10, 11, true},  {2049, 1, false}, // 2049 bytes count as one block
    {2049, 2, true},        {0, 0, false},    {0, 1, true},
};
INSTANTIATE_TEST_SUITE_P(Sizes, DiscwrightSpaceCheck, ::testing::ValuesIn(kFits));

} // namespace
} // namespace discwright
