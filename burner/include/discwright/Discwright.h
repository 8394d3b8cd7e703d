// Discwright: drives, discs and disc images as reference-counted objects.
// Texts (the automation BSTRs) are UTF-8. Every member returns an HRESULT; out values come last.
#pragma once

#include "discwright/Com.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace discwright {

struct IStarBurnCallBack : IUnknown {
    virtual HRESULT ProgressCallBack(std::int32_t percent) = 0;

protected:
    ~IStarBurnCallBack() = default;
};

struct ISimpleCallBack : IUnknown {
    virtual HRESULT Reset() = 0;
    virtual HRESULT get_Percent(std::int32_t* percent) = 0;

protected:
    ~ISimpleCallBack() = default;
};

struct IDiscInfo : IUnknown {
    virtual HRESULT get_IsBlank(VARIANT_BOOL* value) = 0;
    virtual HRESULT get_FreeLBs(std::int32_t* value) = 0;
    virtual HRESULT get_NextWritableAddress(std::int32_t* value) = 0;
    virtual HRESULT get_TrackNumber(std::int32_t* value) = 0;
    virtual HRESULT get_IsErasable(VARIANT_BOOL* value) = 0;
    virtual HRESULT get_DiscStatus(std::uint8_t* value) = 0;
    virtual HRESULT get_LastSessionStatus(std::uint8_t* value) = 0;

protected:
    ~IDiscInfo() = default;
};

struct IDevice : IUnknown {
    virtual HRESULT get_ProductID(std::string* value) = 0;
    virtual HRESULT get_VendorID(std::string* value) = 0;
    virtual HRESULT get_SupportCDRRead(VARIANT_BOOL* value) = 0;
    virtual HRESULT get_SupportCDRWrite(VARIANT_BOOL* value) = 0;
    virtual HRESULT get_SupportCDRWRead(VARIANT_BOOL* value) = 0;
    virtual HRESULT get_SupportCDRWWrite(VARIANT_BOOL* value) = 0;
    virtual HRESULT get_SupportDVDRAMRead(VARIANT_BOOL* value) = 0;
    virtual HRESULT get_SupportDVDRAMWrite(VARIANT_BOOL* value) = 0;
    virtual HRESULT get_SupportDVDRRead(VARIANT_BOOL* value) = 0;
    virtual HRESULT get_SupportDVDRWrite(VARIANT_BOOL* value) = 0;
    virtual HRESULT get_SupportDVDROMRead(VARIANT_BOOL* value) = 0;
    virtual HRESULT get_SupportTestWrite(VARIANT_BOOL* value) = 0;
    virtual HRESULT get_SupportDVDPlusRRead(VARIANT_BOOL* value) = 0;
    virtual HRESULT get_SupportDVDPlusRWrite(VARIANT_BOOL* value) = 0;
    virtual HRESULT get_SupportDVDPlusRWRead(VARIANT_BOOL* value) = 0;
    virtual HRESULT get_SupportDVDPlusRWWrite(VARIANT_BOOL* value) = 0;
    virtual HRESULT get_DeviceName(std::string* value) = 0;
    virtual HRESULT get_Revision(std::string* value) = 0;
    virtual HRESULT get_CacheSizeInBytes(std::uint32_t* value) = 0;
    virtual HRESULT Load() = 0;
    virtual HRESULT Eject() = 0;
    virtual HRESULT get_ErrorMessage(std::string* value) = 0;
    virtual HRESULT Erase(VARIANT_BOOL fullErase) = 0;
    virtual HRESULT TestUnitReady() = 0;
    // Speeds are libburn's: kilobytes per second (1000 bytes), 0 = as slow as possible, 65535 and
    // more = as fast as possible.
    virtual HRESULT SetSpeeds(std::uint32_t readSpeed, std::uint32_t writeSpeed) = 0;
    virtual HRESULT GetSpeeds(std::uint32_t* currentRead, std::uint32_t* maximumRead,
                              std::uint32_t* currentWrite, std::uint32_t* maximumWrite) = 0;
    virtual HRESULT GetInsertedDiscType(std::int32_t* discType) = 0;
    virtual HRESULT CloseSession() = 0;
    virtual HRESULT SendOPC() = 0;
    virtual HRESULT GetBUP(VARIANT_BOOL* enabled, VARIANT_BOOL* supported) = 0;
    virtual HRESULT SetBUP(VARIANT_BOOL enable) = 0;
    virtual HRESULT get_Callback(IStarBurnCallBack** value) = 0;
    virtual HRESULT put_Callback(IStarBurnCallBack* value) = 0;
    virtual HRESULT TrackAtOnceFromFileSystemHandle(std::uint64_t fileSystemHandle, VARIANT_BOOL testWrite,
                                                    VARIANT_BOOL nextSessionAllowed) = 0;
    virtual HRESULT GetDiscInfo(IDiscInfo** discInfo) = 0;
    virtual HRESULT TrackAtOnceFromFile(const std::string& trackFileName, VARIANT_BOOL testWrite,
                                        VARIANT_BOOL nextSessionAllowed) = 0;
    virtual HRESULT get_LastSenseKey(std::uint8_t* value) = 0;
    virtual HRESULT get_Padding(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_Padding(VARIANT_BOOL value) = 0;

protected:
    ~IDevice() = default;
};

struct IDevices : IUnknown {
    virtual HRESULT GetDevice(std::int32_t index, IDevice** device) = 0;
    virtual HRESULT get_Count(std::int32_t* count) = 0;

protected:
    ~IDevices() = default;
};

struct IDVDVideoImage : IUnknown {
    virtual HRESULT AddFile(const std::string& fileName) = 0;
    virtual HRESULT Build(const std::string& volumeId, VARIANT_BOOL patchIfo) = 0;
    virtual HRESULT SaveImageToFile(const std::string& imageFileName, IStarBurnCallBack* userCallBack) = 0;
    virtual HRESULT get_ErrorMessage(std::string* value) = 0;
    virtual HRESULT get_FileSystemHandle(std::uint64_t* value) = 0;
    virtual HRESULT get_ImageSizeInBytes(std::uint64_t* value) = 0;
    // Stops a save in progress from any thread; the save fails and leaves no file.
    virtual HRESULT Cancel() = 0;

protected:
    ~IDVDVideoImage() = default;
};

struct INodeDateTime : IUnknown {
    virtual HRESULT get_Year(std::uint16_t* value) = 0;
    virtual HRESULT get_Month(std::int16_t* value) = 0;
    virtual HRESULT get_Day(std::uint16_t* value) = 0;
    virtual HRESULT get_Hour(std::uint16_t* value) = 0;
    virtual HRESULT get_Minute(std::uint16_t* value) = 0;
    virtual HRESULT get_Second(std::uint16_t* value) = 0;

protected:
    ~INodeDateTime() = default;
};

struct INode : IUnknown {
    virtual HRESULT get_Parent(INode** value) = 0;
    virtual HRESULT get_FirstKid(INode** value) = 0;
    virtual HRESULT get_NextKid(INode** value) = 0;
    virtual HRESULT get_FileSystemImage(IUnknown** value) = 0;
    virtual HRESULT Remove() = 0;
    virtual HRESULT get_FileSizeInBytes(std::uint64_t* value) = 0;
    virtual HRESULT get_AbsoluteName(std::string* value) = 0;
    virtual HRESULT get_ImageLongName(std::string* value) = 0;
    virtual HRESULT put_ImageLongName(const std::string& value) = 0;
    virtual HRESULT get_ImageShortName(std::string* value) = 0;
    virtual HRESULT get_Attributes(std::uint32_t* value) = 0;
    virtual HRESULT get_DateTime(INodeDateTime** value) = 0;
    virtual HRESULT CreateNewFolder(const std::string& folderName, INode** node) = 0;
    virtual HRESULT AddFolder(const std::string& folderName, const std::string& absoluteFolderName,
                              INode** node) = 0;
    virtual HRESULT AddFile(const std::string& fileName, const std::string& absoluteFileName,
                            INode** node) = 0;

protected:
    ~INode() = default;
};

struct IJolietImage : IUnknown {
    virtual HRESULT get_Root(INode** value) = 0;
    virtual HRESULT get_ImageSizeInBytes(std::uint64_t* value) = 0;
    virtual HRESULT Cancel() = 0;
    virtual HRESULT get_BootImageFile(std::string* value) = 0;
    virtual HRESULT put_BootImageFile(const std::string& value) = 0;
    virtual HRESULT Build(std::uint32_t startingLba, const std::string& volumeSetName,
                          const std::string& applicationName) = 0;
    virtual HRESULT get_FileSystemHandle(std::uint64_t* value) = 0;
    virtual HRESULT get_ErrorMessage(std::string* value) = 0;
    virtual HRESULT SaveImageToFile(const std::string& imageFileName, IStarBurnCallBack* userCallBack) = 0;

protected:
    ~IJolietImage() = default;
};

DISCWRIGHT_API extern const IID IID_IStarBurnCallBack, IID_ISimpleCallBack, IID_IDiscInfo, IID_IDevice,
    IID_IDevices, IID_IDVDVideoImage, IID_INodeDateTime, IID_INode, IID_IJolietImage;
DISCWRIGHT_API extern const CLSID CLSID_CDiscInfo, CLSID_CDevice, CLSID_CDevices, CLSID_CDVDVideoImage,
    CLSID_CNodeDateTime, CLSID_CNode, CLSID_CJolietImage, CLSID_CSimpleCallBack;

struct ClassInfo {
    const char* className;
    const CLSID* clsid;
    const char* interfaceName;
    const IID* iid;
    const char* progId;
    const char* versionIndependentProgId;
    const char* description;
};
DISCWRIGHT_API std::span<const ClassInfo> Classes();

// Creates an object and hands out the asked interface with one reference.
DISCWRIGHT_API HRESULT CreateInstance(const CLSID& clsid, const IID& iid, void** object);
// By ProgID, versioned ("Discwright.Devices.1") or not ("Discwright.Devices").
DISCWRIGHT_API HRESULT CreateInstance(std::string_view progId, const IID& iid, void** object);

// The dispatch identifier of an interface member (get and put share one); 0 when unknown.
DISCWRIGHT_API std::int32_t DispatchId(std::string_view interfaceName, std::string_view memberName);
struct DispatchEntry {
    const char* interfaceName;
    const char* memberName;
    std::int32_t id;
};
DISCWRIGHT_API std::span<const DispatchEntry> DispatchTable();

// The description of a library exception number, as error information carries it.
DISCWRIGHT_API const char* ExceptionText(long exception);

// libburn speaks of drives; creating a CDevices lists what libburn finds on the machine, and
// after it these addresses (for instance "stdio:/path/to/file"), in this order.
// The pseudo-drives in DISCWRIGHT_PSEUDO_DRIVES (see DiscTasks.h) come after these.
DISCWRIGHT_API void SetExtraDriveAddresses(std::span<const std::string> addresses);

// Makes a pseudo-drive stand in for a disc of `bytes` (0: as large as its file system allows),
// so a disc too small for an image can be tried without one.
DISCWRIGHT_API void SetPseudoDriveCapacity(const std::string& address, std::uint64_t bytes);

} // namespace discwright
