/*
 * Holds the identifiers of the library's interfaces and classes and turns a class identifier or
 * program name into a live object. The GUID constants are parsed from text and then referred to by
 * address in the class table, which the program name lookup searches. A program name resolves to a
 * class identifier, which selects a creator function, and the new object is then asked for the
 * wanted interface. A separate table numbers the members of each interface for lookup by name.
 * Both tables are built on first use and not changed afterwards.
 */
#include "ComBase.h"

#include <array>
#include <mutex>
#include <vector>

namespace discwright {
namespace {

// Reads exactly n hex digits, most significant first, without checking them, so the caller must
// pass valid digits. "1A" gives 1, then 1 * 16 + 10 = 26.
constexpr std::uint32_t Hex(const char* s, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        const char c = s[i];
        // Digits sort before letters in ASCII, so one comparison separates them. Setting bit 0x20
        // turns 'A' into 'a', so both cases parse alike.
        v = v * 16 + std::uint32_t(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return v;
}

// From the registry form without braces: XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX.
constexpr GUID G(const char* s) {
    // The offsets 0, 9, 14, 19 and 24 step over the hyphens at 8, 13, 18 and 23. Text in braces
    // would shift every group by one.
    GUID g{Hex(s, 8), std::uint16_t(Hex(s + 9, 4)), std::uint16_t(Hex(s + 14, 4)), {}};
    g.data4[0] = std::uint8_t(Hex(s + 19, 2));
    g.data4[1] = std::uint8_t(Hex(s + 21, 2));
    // The last group is six bytes of two digits each; i = 5 reads positions 34 and 35, the end of
    // the 36 characters.
    for (int i = 0; i < 6; ++i)
        g.data4[2 + i] = std::uint8_t(Hex(s + 24 + 2 * i, 2));
    return g;
}

} // namespace

// Clients and the tables below identify interfaces by these values, so changing one breaks every
// caller that holds the old one.
const IID IID_IDiscInfo = G("CCF0B62C-61B6-4833-A574-9035345BAFF6");
const IID IID_IDevice = G("BB72D3D1-F2FD-4A6A-AFDE-1871493196EE");
const IID IID_IDevices = G("9016236B-B08B-4A33-86C1-120626ED735E");
const IID IID_IDVDVideoImage = G("B715179D-354A-4AA8-BE41-40B81F44A2E5");
const IID IID_INodeDateTime = G("0252707D-C45A-478C-9445-23AA7D409566");
const IID IID_INode = G("8DD49F5D-9F25-4853-A5B3-E2E445F5838F");
const IID IID_IJolietImage = G("3FC82B5E-27B5-438B-B2B5-88B1F151EE77");
const IID IID_ISimpleCallBack = G("0A593F99-7B17-422B-91B1-ED05979777E0");
const IID IID_IStarBurnCallBack = G("79E442CF-D971-4022-B12B-7A5119F3681D");

const CLSID CLSID_CDiscInfo = G("0E74A4B3-4A0D-4048-8D8B-EBF363065DBD");
const CLSID CLSID_CDevice = G("3C2CECEB-F686-401D-B0A3-54D1AE515399");
const CLSID CLSID_CDevices = G("18F648A2-81A4-4386-9D6C-A4402C1F8419");
const CLSID CLSID_CDVDVideoImage = G("1ABF0EF9-4AD0-4867-A2DB-B1EE1F33F36C");
const CLSID CLSID_CNodeDateTime = G("EC820991-2D68-4E02-9568-E7B1B523886B");
const CLSID CLSID_CNode = G("53355E02-3929-48D6-8DCF-912F0144489D");
const CLSID CLSID_CJolietImage = G("CB27B30C-8B1D-422A-A670-8C10BCD16B48");
const CLSID CLSID_CSimpleCallBack = G("8EFCF4E9-2392-41C8-93FD-FA908159CEEA");

// One row for each class that can be created, with a program name ending in a version and one
// without. IStarBurnCallBack has no row, because it is an interface that CSimpleCallBack also
// implements and not a class. The array is static, so the returned span stays valid after the
// call.
std::span<const ClassInfo> Classes() {
    static const ClassInfo classes[] = {
        {"CDiscInfo", &CLSID_CDiscInfo, "IDiscInfo", &IID_IDiscInfo, "Discwright.DiscInfo.1",
         "Discwright.DiscInfo", "CDiscInfo Object"},
        {"CDevice", &CLSID_CDevice, "IDevice", &IID_IDevice, "Discwright.Device.1", "Discwright.Device",
         "CDevice Object"},
        {"CDevices", &CLSID_CDevices, "IDevices", &IID_IDevices, "Discwright.Devices.1", "Discwright.Devices",
         "CDevices Object"},
        {"CDVDVideoImage", &CLSID_CDVDVideoImage, "IDVDVideoImage", &IID_IDVDVideoImage,
         "Discwright.DVDVideoImage.1", "Discwright.DVDVideoImage", "CDVDVideoImage Object"},
        {"CNodeDateTime", &CLSID_CNodeDateTime, "INodeDateTime", &IID_INodeDateTime,
         "Discwright.NodeDateTime.1", "Discwright.NodeDateTime", "CNodeDateTime Object"},
        {"CNode", &CLSID_CNode, "INode", &IID_INode, "Discwright.Node.1", "Discwright.Node", "CNode Object"},
        {"CJolietImage", &CLSID_CJolietImage, "IJolietImage", &IID_IJolietImage, "Discwright.JolietImage.1",
         "Discwright.JolietImage", "CJolietImage Object"},
        {"CSimpleCallBack", &CLSID_CSimpleCallBack, "ISimpleCallBack", &IID_ISimpleCallBack,
         "Discwright.SimpleCallBack.1", "Discwright.SimpleCallBack", "CSimpleCallBack Object"},
    };
    return classes;
}

// The lambda runs once, on the first call, and later calls return the same vector. Identifiers
// come from list order, so inserting or moving a name renumbers the members after it; new names
// belong at the end of a list.
std::span<const DispatchEntry> DispatchTable() {
    static const std::vector<DispatchEntry> table = [] {
        static const struct {
            const char* interfaceName;
            std::vector<const char*> members; // in order; the position from 1 is the identifier
        } interfaces[] = {
            {"IDiscInfo",
             {"IsBlank", "FreeLBs", "NextWritableAddress", "TrackNumber", "IsErasable", "DiscStatus",
              "LastSessionStatus"}},
            {"IDevice",
             {"ProductID",
              "VendorID",
              "SupportCDRRead",
              "SupportCDRWrite",
              "SupportCDRWRead",
              "SupportCDRWWrite",
              "SupportDVDRAMRead",
              "SupportDVDRAMWrite",
              "SupportDVDRRead",
              "SupportDVDRWrite",
              "SupportDVDROMRead",
              "SupportTestWrite",
              "SupportDVDPlusRRead",
              "SupportDVDPlusRWrite",
              "SupportDVDPlusRWRead",
              "SupportDVDPlusRWWrite",
              "DeviceName",
              "Revision",
              "CacheSizeInBytes",
              "Load",
              "Eject",
              "ErrorMessage",
              "Erase",
              "TestUnitReady",
              "SetSpeeds",
              "GetSpeeds",
              "GetInsertedDiscType",
              "CloseSession",
              "SendOPC",
              "GetBUP",
              "SetBUP",
              "Callback",
              "TrackAtOnceFromFileSystemHandle",
              "GetDiscInfo",
              "TrackAtOnceFromFile",
              "LastSenseKey",
              "Padding"}},
            {"IDevices", {"GetDevice", "Count"}},
            {"IStarBurnCallBack", {"ProgressCallBack"}},
            {"ISimpleCallBack", {"Reset", "Percent"}},
            {"IDVDVideoImage",
             {"AddFile", "Build", "SaveImageToFile", "ErrorMessage", "FileSystemHandle", "ImageSizeInBytes",
              "Cancel"}},
            {"IJolietImage",
             {"Root", "ImageSizeInBytes", "Cancel", "BootImageFile", "Build", "FileSystemHandle",
              "ErrorMessage", "SaveImageToFile"}},
            {"INode",
             {"Parent", "FirstKid", "NextKid", "FileSystemImage", "Remove", "FileSizeInBytes", "AbsoluteName",
              "ImageLongName", "ImageShortName", "Attributes", "DateTime", "CreateNewFolder", "AddFolder",
              "AddFile"}},
            {"INodeDateTime", {"Year", "Month", "Day", "Hour", "Minute", "Second"}},
        };
        std::vector<DispatchEntry> rows;
        // Numbering restarts at 1 for each interface, so Count in IDevices gets 2. No row gets 0,
        // which leaves 0 free to mean not found.
        for (const auto& i : interfaces)
            for (std::size_t k = 0; k < i.members.size(); ++k)
                rows.push_back({i.interfaceName, i.members[k], std::int32_t(k + 1)});
        return rows;
    }();
    return table;
}

// Both names must match exactly, including case. The interface name is needed because members
// share names: ErrorMessage is 22 in IDevice, 4 in IDVDVideoImage and 7 in IJolietImage.
std::int32_t DispatchId(std::string_view interfaceName, std::string_view memberName) {
    for (const auto& row : DispatchTable())
        if (interfaceName == row.interfaceName && memberName == row.memberName)
            return row.id;
    return 0;
}

// The new object starts with one reference, held by the local pointer. QueryInterface adds the
// caller's reference and the local one is dropped on return, so the caller ends up with exactly
// one. If the interface is not supported, dropping the local reference destroys the object.
HRESULT CreateInstance(const CLSID& clsid, const IID& iid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    ComPtr<IUnknown> made;
    // This result stands when no branch below matches the class identifier.
    HRESULT hr = CLASS_E_CLASSNOTAVAILABLE;
    // The second argument is a null pointer that only carries the interface type; the lambda's own
    // copy receives the object. Attach takes over the creator's reference without adding another.
    auto make = [&](auto creator, auto typed) {
        hr = creator(&typed);
        if (Succeeded(hr))
            made = ComPtr<IUnknown>::Attach(typed);
    };
    if (clsid == CLSID_CDevices)
        make(CreateDevicesObject, static_cast<IDevices*>(nullptr));
    else if (clsid == CLSID_CDevice)
        make(CreateDeviceObject, static_cast<IDevice*>(nullptr));
    else if (clsid == CLSID_CDiscInfo)
        make(CreateDiscInfoObject, static_cast<IDiscInfo*>(nullptr));
    else if (clsid == CLSID_CSimpleCallBack)
        make(CreateSimpleCallBackObject, static_cast<ISimpleCallBack*>(nullptr));
    else if (clsid == CLSID_CDVDVideoImage)
        make(CreateDvdVideoImageObject, static_cast<IDVDVideoImage*>(nullptr));
    else if (clsid == CLSID_CJolietImage)
        make(CreateJolietImageObject, static_cast<IJolietImage*>(nullptr));
    else if (clsid == CLSID_CNode)
        make(CreateNodeObject, static_cast<INode*>(nullptr));
    else if (clsid == CLSID_CNodeDateTime)
        make(CreateNodeDateTimeObject, static_cast<INodeDateTime*>(nullptr));
    // Returning here keeps the call below from going through an empty pointer.
    if (Failed(hr))
        return hr;
    return made->QueryInterface(iid, object);
}

// Accepts either form of the name, so "Discwright.Node.1" and "Discwright.Node" create the same
// class. A known name leaves the check for a null object to the overload above.
HRESULT CreateInstance(std::string_view progId, const IID& iid, void** object) {
    for (const auto& c : Classes())
        if (progId == c.progId || progId == c.versionIndependentProgId)
            return CreateInstance(*c.clsid, iid, object);
    // The other overload is not reached for an unknown name, so the output is cleared here.
    if (object)
        *object = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
}

} // namespace discwright
