// CDevices, CDevice, CDiscInfo and CSimpleCallBack: drives and discs over libburn.
#include "BurnDrive.h"
#include "ComBase.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace discwright {
namespace {

// Guards g_extraAddresses, which SetExtraDriveAddresses replaces and Devices::Enumerate copies,
// possibly on different threads.
std::mutex g_extraLock;
std::vector<std::string> g_extraAddresses;

// A snapshot of the disc taken when the object was made. It never asks the drive again, so after a
// write or an erase the caller needs a new object from Device::GetDiscInfo.
class DiscInfo final : public ComObject<IDiscInfo> {
public:
    // The default argument lets CreateObject build one without a disc state.
    explicit DiscInfo(const DiscState& state = {}) : m_state(state) {}

    // A disc counts as blank only when its track information could be read; otherwise the answer
    // is VARIANT_FALSE whatever the blank flag holds.
    HRESULT get_IsBlank(VARIANT_BOOL* v) override {
        return Give(v, ToVariantBool(m_state.trackValid && m_state.blank), "CDiscInfo::get_IsBlank");
    }
    HRESULT get_FreeLBs(std::int32_t* v) override {
        return Give(v, m_state.trackValid ? m_state.freeBlocks : 0, "CDiscInfo::get_FreeLBs");
    }
    // Gives -1 without valid track information, because 0 is a real block address.
    HRESULT get_NextWritableAddress(std::int32_t* v) override {
        return Give(v, m_state.trackValid ? m_state.nextWritableAddress : -1,
                    "CDiscInfo::get_NextWritableAddress");
    }
    HRESULT get_TrackNumber(std::int32_t* v) override {
        return Give(v, m_state.trackValid ? m_state.trackNumber : -1, "CDiscInfo::get_TrackNumber");
    }
    // Unlike the track values above, this and the two status getters do not depend on trackValid.
    HRESULT get_IsErasable(VARIANT_BOOL* v) override {
        return Give(v, ToVariantBool(m_state.erasable), "CDiscInfo::get_IsErasable");
    }
    HRESULT get_DiscStatus(std::uint8_t* v) override {
        return Give(v, m_state.discStatus, "CDiscInfo::get_DiscStatus");
    }
    HRESULT get_LastSessionStatus(std::uint8_t* v) override {
        return Give(v, m_state.lastSessionStatus, "CDiscInfo::get_LastSessionStatus");
    }

private:
    DiscState m_state;
};

// One object with two faces: a writer reports through IStarBurnCallBack while a client polls
// get_Percent through ISimpleCallBack. The value is atomic, so the two may run on different
// threads without a lock.
class SimpleCallBack final : public ComObject<ISimpleCallBack, IStarBurnCallBack> {
public:
    HRESULT ProgressCallBack(std::int32_t percent) override {
        m_percent = percent;
        return S_OK;
    }
    HRESULT Reset() override {
        m_percent = 0;
        return S_OK;
    }
    HRESULT get_Percent(std::int32_t* percent) override {
        DW_CHECK_OUT(percent, "CSimpleCallBack::get_Percent");
        *percent = m_percent;
        return S_OK;
    }

private:
    std::atomic<std::int32_t> m_percent{0};
};

// Construction leaves the object without a drive; InitDevice attaches one. Operations that run
// through Call answer with the invalid state result until then, while the property getters return
// their initial values. Error text and callback have separate locks, so reading the text does not
// wait for a callback change.
class Device final : public ComObject<IDevice> {
public:
    // Opens the drive and reads what it is; the result of a failure is the creation's.
    HRESULT InitDevice(const std::string& address) {
        Diag("\nCDevice(%p)::InitDevice(): Probing SCSI address %s for CD/DVD device... ",
             static_cast<void*>(this), address.c_str());
        LibraryError error;
        // Grab reports failure with an empty pointer and fills in error, which supplies both the
        // text and the result below.
        m_drive = BurnDrive::Grab(address, &error);
        if (!m_drive) {
            SetErrorText(error.text);
            return error.exception == kExceptionSystem ? FromSystemError(error.systemError)
                                                       : FromException(error.exception);
        }
        // The identity is copied once, so the name and support getters answer from memory without
        // touching the drive.
        const DriveIdentity id = m_drive->Identity();
        m_vendor = id.vendor;
        m_product = id.product;
        m_revision = id.revision;
        Diag("\nCDevice(%p)::InitDevice(): Found CD/DVD device '%s' '%s' '%s'\n", static_cast<void*>(this),
             m_vendor.c_str(), m_product.c_str(), m_revision.c_str());
        // The library's order: CD-R read, CD-RW read, DVD-ROM read, DVD-R read, DVD-RAM read,
        // test write, CD-R write, CD-RW write, DVD-R write, DVD-RAM write.
        VARIANT_BOOL* targets[10] = {&m_cdrRead,   &m_cdrwRead, &m_dvdromRead, &m_dvdrRead,  &m_dvdramRead,
                                     &m_testWrite, &m_cdrWrite, &m_cdrwWrite,  &m_dvdrWrite, &m_dvdramWrite};
        // Position is the only link between the two arrays, so their order must stay in step:
        // media[5] goes to m_testWrite.
        for (int i = 0; i < 10; ++i)
            *targets[i] = ToVariantBool(id.media[i]);
        // Here the rewritable format comes first in each pair: plusMedia[0] is DVD+RW read and
        // plusMedia[1] is DVD+R read.
        VARIANT_BOOL* plus[4] = {&m_plusRwRead, &m_plusRRead, &m_plusRwWrite, &m_plusRWrite};
        for (int i = 0; i < 4; ++i)
            *plus[i] = ToVariantBool(id.plusMedia[i]);
        // Reached only after the drive was opened, so a non-empty name is an address that worked.
        m_deviceName = address;
        return S_OK;
    }

    HRESULT get_ProductID(std::string* v) override { return Give(v, m_product, "CDevice::get_ProductID"); }
    HRESULT get_VendorID(std::string* v) override { return Give(v, m_vendor, "CDevice::get_VendorID"); }
    // The support getters return what InitDevice stored. On a device without a drive they succeed
    // with VARIANT_FALSE instead of failing.
    HRESULT get_SupportCDRRead(VARIANT_BOOL* v) override {
        return Give(v, m_cdrRead, "CDevice::get_SupportCDRRead");
    }
    HRESULT get_SupportCDRWrite(VARIANT_BOOL* v) override {
        return Give(v, m_cdrWrite, "CDevice::get_SupportCDRWrite");
    }
    HRESULT get_SupportCDRWRead(VARIANT_BOOL* v) override {
        return Give(v, m_cdrwRead, "CDevice::get_SupportCDRWRead");
    }
    HRESULT get_SupportCDRWWrite(VARIANT_BOOL* v) override {
        return Give(v, m_cdrwWrite, "CDevice::get_SupportCDRWWrite");
    }
    HRESULT get_SupportDVDRAMRead(VARIANT_BOOL* v) override {
        return Give(v, m_dvdramRead, "CDevice::get_SupportDVDRAMRead");
    }
    HRESULT get_SupportDVDRAMWrite(VARIANT_BOOL* v) override {
        return Give(v, m_dvdramWrite, "CDevice::get_SupportDVDRAMWrite");
    }
    HRESULT get_SupportDVDRRead(VARIANT_BOOL* v) override {
        return Give(v, m_dvdrRead, "CDevice::get_SupportDVDRRead");
    }
    HRESULT get_SupportDVDRWrite(VARIANT_BOOL* v) override {
        return Give(v, m_dvdrWrite, "CDevice::get_SupportDVDRWrite");
    }
    HRESULT get_SupportDVDROMRead(VARIANT_BOOL* v) override {
        return Give(v, m_dvdromRead, "CDevice::get_SupportDVDROMRead");
    }
    HRESULT get_SupportTestWrite(VARIANT_BOOL* v) override {
        return Give(v, m_testWrite, "CDevice::get_SupportTestWrite");
    }
    HRESULT get_SupportDVDPlusRRead(VARIANT_BOOL* v) override {
        return Give(v, m_plusRRead, "CDevice::get_SupportDVDPlusRRead");
    }
    HRESULT get_SupportDVDPlusRWrite(VARIANT_BOOL* v) override {
        return Give(v, m_plusRWrite, "CDevice::get_SupportDVDPlusRWrite");
    }
    HRESULT get_SupportDVDPlusRWRead(VARIANT_BOOL* v) override {
        return Give(v, m_plusRwRead, "CDevice::get_SupportDVDPlusRWRead");
    }
    HRESULT get_SupportDVDPlusRWWrite(VARIANT_BOOL* v) override {
        return Give(v, m_plusRwWrite, "CDevice::get_SupportDVDPlusRWWrite");
    }
    HRESULT get_DeviceName(std::string* v) override {
        return Give(v, m_deviceName, "CDevice::get_DeviceName");
    }
    HRESULT get_Revision(std::string* v) override { return Give(v, m_revision, "CDevice::get_Revision"); }
    HRESULT get_CacheSizeInBytes(std::uint32_t* v) override {
        return Give(v, m_cacheSize, "CDevice::get_CacheSizeInBytes");
    }

    // The two strings serve only the diagnostic line written on failure. The lambda may use
    // m_drive unchecked, because Call has tested it before running the lambda; the same holds for
    // the other operations passed to Call.
    HRESULT Load() override {
        return Call("CDevice::Load", "StarBurn_CdvdBurnerGrabber_Load()",
                    [&](LibraryError* e) { return m_drive->Load(e); });
    }
    HRESULT Eject() override {
        return Call("CDevice::Eject", "StarBurn_CdvdBurnerGrabber_Eject()",
                    [&](LibraryError* e) { return m_drive->Eject(e); });
    }
    HRESULT get_ErrorMessage(std::string* v) override {
        DW_CHECK_OUT(v, "CDevice::get_ErrorMessage");
        // The string is copied under the lock, so another thread's operation cannot change it
        // halfway through.
        std::lock_guard guard(m_textLock);
        *v = m_errorText;
        return S_OK;
    }
    // The drive's flag has the opposite sense: VARIANT_FALSE passes true to Blank, and any other
    // value passes false.
    HRESULT Erase(VARIANT_BOOL fullErase) override {
        return Call("CDevice::Erase", "StarBurn_CdvdBurnerGrabber_Blank()",
                    [&](LibraryError* e) { return m_drive->Blank(fullErase == VARIANT_FALSE, e); });
    }
    HRESULT TestUnitReady() override {
        return Call("CDevice::TestUnitReady", "StarBurn_CdvdBurnerGrabber_TestUnitReady()",
                    [&](LibraryError* e) { return m_drive->TestUnitReady(e); });
    }
    HRESULT SetSpeeds(std::uint32_t readSpeed, std::uint32_t writeSpeed) override {
        return Call("CDevice::SetSpeeds", "StarBurn_CdvdBurnerGrabber_SetSpeeds()",
                    [&](LibraryError* e) { return m_drive->SetSpeeds(readSpeed, writeSpeed, e); });
    }
    HRESULT GetSpeeds(std::uint32_t* currentRead, std::uint32_t* maximumRead, std::uint32_t* currentWrite,
                      std::uint32_t* maximumWrite) override {
        // All four pointers are tested before the drive is used, so a bad one costs no device
        // command and leaves the other outputs unwritten.
        DW_CHECK_OUT(currentRead, "CDevice::GetSpeeds");
        DW_CHECK_OUT(maximumRead, "CDevice::GetSpeeds");
        DW_CHECK_OUT(currentWrite, "CDevice::GetSpeeds");
        DW_CHECK_OUT(maximumWrite, "CDevice::GetSpeeds");
        DriveSpeeds speeds;
        // The outputs are written even when this fails, from whatever speeds then holds, so the
        // caller must look at the result first.
        const HRESULT hr = Call("CDevice::GetSpeeds", "StarBurn_CdvdBurnerGrabber_GetSpeeds()",
                                [&](LibraryError* e) { return m_drive->GetSpeeds(&speeds, e); });
        *currentRead = speeds.currentRead;
        *maximumRead = speeds.maximumRead;
        *currentWrite = speeds.currentWrite;
        *maximumWrite = speeds.maximumWrite;
        return hr;
    }
    // Does not go through Call, so a missing drive gives 0 with S_OK, and the text of an earlier
    // error is kept.
    HRESULT GetInsertedDiscType(std::int32_t* discType) override {
        DW_CHECK_OUT(discType, "CDevice::GetInsertedDiscType");
        // The MMC profile number of the medium (0x11 DVD-R, 0x1A DVD+RW, ...), 0 for none.
        *discType = m_drive ? m_drive->DiscType() : 0;
        return S_OK;
    }
    // The only command sent is a readiness test, so a failure here means the drive did not pass
    // that test.
    HRESULT CloseSession() override {
        // libburn closes the session at the end of every write that allows no next session;
        // there is nothing left open to close between writes.
        return Call("CDevice::CloseSession", "StarBurn_CdvdBurnerGrabber_CloseSession()",
                    [&](LibraryError* e) { return m_drive->TestUnitReady(e); });
    }
    // Succeeds even without a drive; that case only leaves a diagnostic line.
    HRESULT SendOPC() override {
        // libburn runs the power calibration itself at the start of each write.
        if (!m_drive)
            Diag("\nCDevice(%p)::SendOPC(): no drive\n", static_cast<void*>(this));
        return S_OK;
    }
    HRESULT GetBUP(VARIANT_BOOL* enabled, VARIANT_BOOL* supported) override {
        DW_CHECK_OUT(enabled, "CDevice::GetBUP");
        DW_CHECK_OUT(supported, "CDevice::GetBUP");
        // Both start as false, so without a drive the caller reads VARIANT_FALSE for each along
        // with the error result.
        bool on = false, can = false;
        const HRESULT hr =
            Call("CDevice::GetBUP", "StarBurn_CdvdBurnerGrabber_GetBUP()",
                 [&](LibraryError* e) { return m_drive->GetUnderrunProtection(&on, &can, e); });
        *enabled = ToVariantBool(on);
        *supported = ToVariantBool(can);
        return hr;
    }
    HRESULT SetBUP(VARIANT_BOOL enable) override {
        return Call("CDevice::SetBUP", "StarBurn_CdvdBurnerGrabber_SetBUP()", [&](LibraryError* e) {
            return m_drive->SetUnderrunProtection(enable != VARIANT_FALSE, e);
        });
    }
    HRESULT get_Callback(IStarBurnCallBack** value) override {
        DW_CHECK_OUT(value, "CDevice::get_Callback");
        // The reference is added while the lock is held. Otherwise put_Callback on another thread
        // could release the object between the copy and the AddRef.
        std::lock_guard guard(m_callbackLock);
        *value = m_callback.Get();
        if (*value)
            (*value)->AddRef();
        return S_OK;
    }
    // A null value switches progress reports off. The callback can be changed during a write,
    // because Progress looks it up again for each new percentage.
    HRESULT put_Callback(IStarBurnCallBack* value) override {
        ComPtr<IStarBurnCallBack> next(value);
        std::lock_guard guard(m_callbackLock);
        m_callback = std::move(next);
        return S_OK;
    }

    // Checks come before anything is written: the drive, the handle, the disc state and then the
    // space. Each failure leaves an error text and returns before the padding setting is touched.
    HRESULT TrackAtOnceFromFileSystemHandle(std::uint64_t fileSystemHandle, VARIANT_BOOL testWrite,
                                            VARIANT_BOOL nextSessionAllowed) override {
        Diag("\nCDevice(%p)::TrackAtOnceFromFileSystemHandle(): ENTERed for %p, TestWrite = %d, "
             "NextSessionAllowed = "
             "%d\n",
             static_cast<void*>(this), reinterpret_cast<void*>(std::uintptr_t(fileSystemHandle)),
             int(testWrite), int(nextSessionAllowed));
        SetErrorText("");
        if (!m_drive)
            return NoDrive();
        // Only the low 32 bits of the handle are used for the lookup.
        const auto image = FindImage(std::uint32_t(fileSystemHandle));
        if (!image) {
            SetErrorText("The file system handle does not belong to a built image.");
            SetErrorInfo(CLSID_CDevice, ExceptionText(kExceptionInvalidParameter));
            return FromException(kExceptionInvalidParameter);
        }
        DiscState state;
        LibraryError error;
        // The state is read afresh for each write, since the disc may have been changed or written
        // to since the last call.
        if (!m_drive->ReadDiscState(&state, &error))
            return Fail("CDevice::TrackAtOnceFromFileSystemHandle",
                        "StarBurn_CdvdBurnerGrabber_GetTrackInformation()", error);
        // Whole blocks of 2048 bytes, for the diagnostic line only: 5000 bytes show as 2. The
        // space check below gets the exact byte size.
        const std::int64_t imageBlocks = std::int64_t(image->SizeInBytes() / 2048);
        // Without valid track information the disc is treated as having no free blocks.
        const std::int64_t freeBlocks = state.trackValid ? state.freeBlocks : 0;
        Diag("\nCDevice::TrackAtOnceFromFileSystemHandle() : Disc Free Size = %lld LBs, FileSystem Size = "
             "%lld LBs\n",
             static_cast<long long>(freeBlocks), static_cast<long long>(imageBlocks));
        if (!ImageFits(image->SizeInBytes(), freeBlocks)) {
            SetErrorText("Disc does not have enough space!");
            SetErrorInfo(CLSID_CDevice, "There is no enough space");
            return DW_E_NO_SPACE;
        }
        // The drive keeps its own padding setting; it is saved here so that this object's choice
        // applies to this one write.
        const bool keptPadding = m_drive->Padding();
        // Must come before the write call, because Options reads the padding flag back from the
        // drive.
        m_drive->SetPadding(m_padding != VARIANT_FALSE);
        Diag("\nCDevice(%p)::TrackAtOnceFromFileSystemHandle(): DVD Padding %s ", static_cast<void*>(this),
             m_padding != VARIANT_FALSE ? "enabled" : "disabled");
        const bool written =
            m_drive->WriteTrack(*image, Options(testWrite, nextSessionAllowed), Progress(), nullptr, &error);
        // Restored before the result is examined, so a failed write also leaves the drive with its
        // former setting.
        m_drive->SetPadding(keptPadding);
        if (!written)
            return Fail("CDevice::TrackAtOnceFromFileSystemHandle",
                        "StarBurn_CdvdBurnerGrabber_TrackAtOnceFromTree()", error);
        return S_OK;
    }

    // The output is cleared before the drive is used, so every later failure leaves the caller
    // with a null pointer.
    HRESULT GetDiscInfo(IDiscInfo** discInfo) override {
        DW_CHECK_OUT(discInfo, "CDevice::GetDiscInfo");
        *discInfo = nullptr;
        SetErrorText("");
        if (!m_drive)
            return NoDrive();
        DiscState state;
        LibraryError error;
        if (!m_drive->ReadDiscState(&state, &error))
            return Fail("CDevice::GetDiscInfo", "StarBurn_CdvdBurnerGrabber_GetDiscInformation()", error);
        // The new object gets the state just read and keeps no link to this device, so it can
        // outlive it.
        auto info = MakeObject<DiscInfo>(state);
        if (!info) {
            Diag("\nCDevices::AddDevice() : CoCreateInstance() failed with %d\n", int(E_OUTOFMEMORY));
            SetErrorText("Can't create disc information object.");
            return E_OUTOFMEMORY;
        }
        *discInfo = info.Detach();
        return S_OK;
    }

    // Unlike the write from a handle, this does not apply m_padding; the drive's current setting
    // is used. It makes no space check of its own either, and leaves errors to WriteTrackFromFile.
    HRESULT TrackAtOnceFromFile(const std::string& trackFileName, VARIANT_BOOL testWrite,
                                VARIANT_BOOL nextSessionAllowed) override {
        // Turns any C++ exception from the write into E_FAIL, so none reaches the caller of the
        // interface.
        try {
            return Call("CDevice::TrackAtOnceFromFile", "StarBurn_CdvdBurnerGrabber_TrackAtOnceFromFile()",
                        [&](LibraryError* e) {
                            return m_drive->WriteTrackFromFile(trackFileName,
                                                               Options(testWrite, nextSessionAllowed),
                                                               Progress(), nullptr, e);
                        });
        } catch (...) {
            SetErrorText("Unknown error");
            return E_FAIL;
        }
    }

    // Only Fail updates this value. It survives later successful calls, so it describes the last
    // failed drive operation and not necessarily the last call.
    HRESULT get_LastSenseKey(std::uint8_t* value) override {
        return Give(value, m_senseKey, "CDevice::get_LastSenseKey");
    }
    HRESULT get_Padding(VARIANT_BOOL* value) override {
        return Give(value, m_padding, "CDevice::get_Padding");
    }
    HRESULT put_Padding(VARIANT_BOOL value) override {
        // Reduces any non-zero input to VARIANT_TRUE, so get_Padding returns one of the two
        // standard values even after a caller passed 1.
        m_padding = value != VARIANT_FALSE ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

private:
    void SetErrorText(const std::string& text) {
        std::lock_guard guard(m_textLock);
        m_errorText = text;
    }
    // A device made on its own, outside a collection, has no drive behind it.
    HRESULT NoDrive() {
        SetErrorText("The device object is not attached to a drive.");
        SetErrorInfo(CLSID_CDevice, ExceptionText(kExceptionInvalidState));
        return FromException(kExceptionInvalidState);
    }
    // The common end of failed drive operations: logs the details, then keeps the sense key and
    // text for the getters. ResultOf builds the result and, unless it was a system error, stores a
    // description for the calling thread.
    HRESULT Fail(const char* member, const char* function, const LibraryError& error) {
        Diag("\n%s(%p): %s failed, exception %ld, status %ld, text '%s'\n", member, static_cast<void*>(this),
             function, error.exception, error.systemError, error.text.c_str());
        m_senseKey = m_drive ? m_drive->LastSenseKey() : 0;
        SetErrorText(error.text);
        return ResultOf(error, &CLSID_CDevice);
    }
    // Runs one drive operation, which must return false and fill in the error on failure. The text
    // is cleared first, so after a success get_ErrorMessage does not show an older failure.
    template <class F> HRESULT Call(const char* member, const char* function, F&& operation) {
        SetErrorText("");
        if (!m_drive)
            return NoDrive();
        LibraryError error;
        if (!operation(&error))
            return Fail(member, function, error);
        return S_OK;
    }
    // Reads settings from the drive, so the caller must have made sure that m_drive is set.
    BurnOptions Options(VARIANT_BOOL testWrite, VARIANT_BOOL nextSessionAllowed) const {
        BurnOptions options;
        options.testWrite = testWrite != VARIANT_FALSE;
        options.nextSessionAllowed = nextSessionAllowed != VARIANT_FALSE;
        bool on = true, can = false;
        LibraryError ignored;
        // The query runs before on is read, so on holds the drive's answer. If the query fails,
        // protection stays off for the write and the error is dropped.
        options.underrunProtection = m_drive->GetUnderrunProtection(&on, &can, &ignored) && on;
        options.padding = m_drive->Padding();
        return options;
    }
    // Builds the function that turns byte or block counts into percentages. It captures this, so
    // it must not be called after the device is gone.
    BurnProgress Progress() {
        // Starting at -1 makes the first report count as a change, even when it is 0 percent.
        return [this, last = std::int32_t(-1)](std::uint64_t total, std::uint64_t done) mutable {
            // Avoids a division by zero while the total is not known.
            if (total == 0)
                return;
            // Integer division rounds down: with a total of 2000, done = 19 gives 0 and done = 20
            // gives 1. The repeat test below then limits calls to one for each change of
            // percentage.
            const auto percent = std::int32_t(done * 100 / total);
            if (percent == last)
                return;
            last = percent;
            // The callback is copied under the lock but called after its release, so it may itself
            // use get_Callback or put_Callback. The copy keeps it alive if another thread replaces
            // it meanwhile. Its result is ignored, so it cannot stop the write.
            ComPtr<IStarBurnCallBack> sink;
            {
                std::lock_guard guard(m_callbackLock);
                sink = m_callback;
            }
            if (sink)
                sink->ProgressCallBack(percent);
        };
    }

    // Empty for a device made through CreateDeviceObject; otherwise this object is the drive's
    // sole owner.
    std::unique_ptr<BurnDrive> m_drive;
    std::string m_product, m_vendor, m_deviceName, m_revision;
    std::uint32_t m_cacheSize = 0;
    VARIANT_BOOL m_cdrRead = 0, m_cdrWrite = 0, m_cdrwRead = 0, m_cdrwWrite = 0, m_dvdramRead = 0,
                 m_dvdramWrite = 0, m_dvdrRead = 0, m_dvdrWrite = 0, m_dvdromRead = 0, m_testWrite = 0,
                 m_plusRRead = 0, m_plusRWrite = 0, m_plusRwRead = 0, m_plusRwWrite = 0;
    VARIANT_BOOL m_padding = VARIANT_FALSE;
    std::mutex m_textLock;
    std::string m_errorText;
    std::mutex m_callbackLock;
    ComPtr<IStarBurnCallBack> m_callback;
    std::uint8_t m_senseKey = 0;
};

// The list is filled by Enumerate before the collection is handed out and is not changed later, so
// the getters need no lock. Finding newly attached drives takes a new collection.
class Devices final : public ComObject<IDevices> {
public:
    // Gathers addresses from the scan, the extra list and the environment, in that order, which
    // also fixes the index of each device. One drive that fails to open ends the whole enumeration
    // with its error.
    HRESULT Enumerate() {
        LibraryError error;
        std::vector<std::string> addresses = ScanDriveAddresses(&error);
        // Success is judged by the error code, since an empty list is a normal result when no
        // drive is present.
        if (error.exception != kExceptionNone) {
            Diag("\nCDevices::Enumerate() : drive scan failed, exception %ld, text '%s'\n", error.exception,
                 error.text.c_str());
            return ResultOf(error, &CLSID_CDevices);
        }
        {
            // The lock covers only the copy, so opening drives, which can take long, does not
            // block SetExtraDriveAddresses.
            std::lock_guard guard(g_extraLock);
            addresses.insert(addresses.end(), g_extraAddresses.begin(), g_extraAddresses.end());
        }
        // An address already listed is skipped, so a pseudo drive is not opened a second time.
        for (const auto& address : EnvironmentPseudoDrives())
            if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
                addresses.push_back(address);
        for (const auto& address : addresses) {
            Diag("\nFindCallback(): Found SCSI address %s for CD/DVD device... ", address.c_str());
            auto device = MakeObject<Device>();
            if (!device) {
                Diag("\nCDevices::AddDevice() : InitDevice failed with %d\n", int(E_OUTOFMEMORY));
                return E_OUTOFMEMORY;
            }
            const HRESULT hr = device->InitDevice(address);
            if (Failed(hr)) {
                Diag("\nCDevices::AddDevice() : InitDevice failed with %d\n", int(hr));
                return hr;
            }
            // Growing the vector can throw; the exception becomes a result code here, and the
            // device is released with its local pointer.
            try {
                m_devices.push_back(std::move(device));
            } catch (const std::bad_alloc&) {
                Diag("\nCDevices::AddDevice() : m_vecDevices.push_back() failed\n");
                return E_OUTOFMEMORY;
            }
        }
        return S_OK;
    }

    HRESULT GetDevice(std::int32_t index, IDevice** device) override {
        DW_CHECK_OUT(device, "CDevices::GetDevice");
        // The index counts from 0, so with two drives 0 and 1 are valid. A negative value is
        // rejected before the cast to an unsigned type.
        if (index < 0 || std::size_t(index) >= m_devices.size()) {
            Diag("\nCDevices::GetDevice() : Index is out of range.\n");
            return E_INVALIDARG;
        }
        // The caller gets its own reference, so the device stays usable after the collection is
        // released.
        return HandOut<IDevice>(m_devices[std::size_t(index)], device);
    }
    HRESULT get_Count(std::int32_t* count) override {
        DW_CHECK_OUT(count, "CDevices::get_Count");
        *count = std::int32_t(m_devices.size());
        return S_OK;
    }

private:
    std::vector<ComPtr<Device>> m_devices;
};

} // namespace

// Replaces the whole list, and an empty span clears it. Collections that already exist keep their
// devices; the change shows in the next one created.
void SetExtraDriveAddresses(std::span<const std::string> addresses) {
    std::lock_guard guard(g_extraLock);
    g_extraAddresses.assign(addresses.begin(), addresses.end());
}

HRESULT CreateDevicesObject(IDevices** out) {
    auto devices = MakeObject<Devices>();
    if (!devices)
        return E_OUTOFMEMORY;
    // The drives are opened before the object is handed out. On failure the local pointer releases
    // the collection with the devices already opened, and out is not written.
    const HRESULT hr = devices->Enumerate();
    if (Failed(hr))
        return hr;
    *out = devices.Detach();
    return S_OK;
}

// No InitDevice call here, so the device stays without a drive and its operations run through Call
// report that state.
HRESULT CreateDeviceObject(IDevice** out) {
    return CreateObject<Device>(out);
}

// Holds a default disc state; an object describing a real disc comes from Device::GetDiscInfo.
HRESULT CreateDiscInfoObject(IDiscInfo** out) {
    return CreateObject<DiscInfo>(out);
}

HRESULT CreateSimpleCallBackObject(ISimpleCallBack** out) {
    return CreateObject<SimpleCallBack>(out);
}

} // namespace discwright
