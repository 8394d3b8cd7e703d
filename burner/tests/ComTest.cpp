/*
 * Tests the library's creation paths, published numbers and texts, and the shared module's entry
 * points. The table-driven cases create each listed class by both ProgIDs and by CLSID, then
 * compare dispatch ids with literal values. Single tests cover refused requests, error codes,
 * diagnostic lines and the stored percentage. The last test loads the module by path and follows
 * its unload answer while a factory and then an object are alive.
 */
#include "discwright/Discwright.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace discwright {

namespace {

struct ClassCase {
    const char* progId;
    const IID* iid;
};

// GoogleTest finds this overload by argument-dependent lookup, so a failing case is reported by
// its ProgID rather than as raw bytes.
void PrintTo(const ClassCase& c, std::ostream* os) {
    *os << c.progId;
}

class DiscwrightFactory : public ::testing::TestWithParam<ClassCase> {};

// Every class is made by its ProgID, versioned and not, and by its CLSID, and answers for
// IUnknown with one identity.
TEST_P(DiscwrightFactory, CreatesEveryClassByProgIdAndClsid) {
    const auto& c = GetParam();
    const ClassInfo* info = nullptr;
    // The versioned ProgID is the search key. With no match info stays null, and the assertion
    // below ends the case before it is dereferenced.
    for (const auto& k : Classes())
        if (std::string(k.progId) == c.progId)
            info = &k;
    ASSERT_NE(info, nullptr);
    for (const std::string_view name :
         {std::string_view(info->progId), std::string_view(info->versionIndependentProgId)}) {
        ComPtr<IUnknown> object;
        ASSERT_EQ(CreateInstance(name, *c.iid, reinterpret_cast<void**>(object.Put())), S_OK) << name;
        ComPtr<IUnknown> a, b;
        // The two queries start from the same object: a takes its IUnknown directly, while b goes
        // through the class interface so that the identity check below has a second route.
        ASSERT_EQ(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(a.Put())), S_OK);
        ASSERT_EQ(object->QueryInterface(*c.iid, reinterpret_cast<void**>(b.Put())), S_OK);
        ComPtr<IUnknown> again;
        ASSERT_EQ(b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(again.Put())), S_OK);
        // COM identity requires IUnknown to be the same pointer whichever interface it is asked
        // through. Other interface pointers may differ, which is why b itself is not compared.
        EXPECT_EQ(again.Get(), a.Get());
        // Starts non-null by pointing at itself, so the null check below proves that the failed
        // query wrote the output.
        void* none = &none;
        // Picks an interface that the class must not answer for: IDevice for the Devices class,
        // IDevices for the others.
        EXPECT_EQ(object->QueryInterface(IID_IDevices == *c.iid ? IID_IDevice : IID_IDevices, &none),
                  E_NOINTERFACE);
        EXPECT_EQ(none, nullptr);
    }
    ComPtr<IUnknown> byClsid;
    // The CLSID comes from the same table entry as the names, so all three keys must lead to a
    // class that supports the interface.
    EXPECT_EQ(CreateInstance(*info->clsid, *c.iid, reinterpret_cast<void**>(byClsid.Put())), S_OK);
}

const ClassCase kClasses[] = {
    {"Discwright.DiscInfo.1", &IID_IDiscInfo},         {"Discwright.Device.1", &IID_IDevice},
    {"Discwright.Devices.1", &IID_IDevices},           {"Discwright.DVDVideoImage.1", &IID_IDVDVideoImage},
    {"Discwright.NodeDateTime.1", &IID_INodeDateTime}, {"Discwright.Node.1", &IID_INode},
    {"Discwright.JolietImage.1", &IID_IJolietImage},   {"Discwright.SimpleCallBack.1", &IID_ISimpleCallBack},
};
INSTANTIATE_TEST_SUITE_P(Classes, DiscwrightFactory, ::testing::ValuesIn(kClasses));

TEST(DiscwrightFactoryErrors, UnknownClassesAndPointers) {
    // Non-null at first, so that the refused creation has to clear it.
    void* object = &object;
    EXPECT_EQ(CreateInstance("Discwright.Nothing", IID_IUnknown, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    // An interface id is a valid GUID but names no class, so it gets the same refusal as an
    // unknown ProgID.
    EXPECT_EQ(CreateInstance(IID_IDevice, IID_IUnknown, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(CreateInstance(CLSID_CSimpleCallBack, IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(GuidToString(CLSID_CDevices), "{18F648A2-81A4-4386-9D6C-A4402C1F8419}");
    EXPECT_EQ(GuidToString(IID_IStarBurnCallBack), "{79E442CF-D971-4022-B12B-7A5119F3681D}");
}

struct DispatchCase {
    const char* interfaceName;
    const char* member;
    std::int32_t id;
};
void PrintTo(const DispatchCase& c, std::ostream* os) {
    *os << c.interfaceName << '.' << c.member;
}

class DiscwrightDispatchIds : public ::testing::TestWithParam<DispatchCase> {};
TEST_P(DiscwrightDispatchIds, CountFromOneInInterfaceOrder) {
    const auto& c = GetParam();
    // The ids are literals, so moving a listed member or inserting another ahead of it fails here.
    // The last table row shows that an unknown name gives 0, which is why numbering starts at one.
    EXPECT_EQ(DispatchId(c.interfaceName, c.member), c.id);
}
const DispatchCase kDispatch[] = {
    {"IDiscInfo", "IsBlank", 1},
    {"IDiscInfo", "LastSessionStatus", 7},
    {"IDevice", "ProductID", 1},
    {"IDevice", "SupportDVDPlusRWWrite", 16},
    {"IDevice", "CacheSizeInBytes", 19},
    {"IDevice", "Callback", 32},
    {"IDevice", "TrackAtOnceFromFile", 35},
    {"IDevice", "Padding", 37},
    {"IDevices", "Count", 2},
    {"IStarBurnCallBack", "ProgressCallBack", 1},
    {"ISimpleCallBack", "Percent", 2},
    {"IDVDVideoImage", "ImageSizeInBytes", 6},
    {"IJolietImage", "SaveImageToFile", 8},
    {"INode", "AddFile", 14},
    {"INodeDateTime", "Second", 6},
    {"IDevice", "NoSuchMember", 0},
};
INSTANTIATE_TEST_SUITE_P(Members, DiscwrightDispatchIds, ::testing::ValuesIn(kDispatch));

TEST(DiscwrightErrors, ExceptionTextsAndResults) {
    // Texts are compared character for character, so an edit to one in the library must be
    // repeated here.
    EXPECT_STREQ(ExceptionText(0), "Nothing really happened, operation completed successfuly");
    EXPECT_STREQ(ExceptionText(11), "Buffer underrun happened");
    EXPECT_STREQ(ExceptionText(22), "Unsupported audio format used as eithe input or output");
    // Code 23 has no text of its own and falls back to that of code 1.
    EXPECT_STREQ(ExceptionText(23), ExceptionText(1));
    // The exception number is added to 0x800A0200: 22 is 0x16, giving 0x800A0216. System errors go
    // into the low word of 0x80070000 instead.
    EXPECT_EQ(FromException(0), HRESULT(0x800A0200));
    EXPECT_EQ(FromException(22), HRESULT(0x800A0216));
    EXPECT_EQ(FromSystemError(2), HRESULT(0x80070002));
}

TEST(DiscwrightErrors, DiagnosticLinesGoToTheSink) {
    std::vector<std::string> lines;
    // The lambda captures nothing so that it converts to a plain function pointer. The vector
    // reaches it through the context argument.
    SetDiagnosticSink([](const char* line,
                         void* context) { static_cast<std::vector<std::string>*>(context)->push_back(line); },
                      &lines);
    ComPtr<IDevice> device;
    ASSERT_EQ(CreateInstance(CLSID_CDevice, IID_IDevice, reinterpret_cast<void**>(device.Put())), S_OK);
    // This device has no drive, yet the answer is E_POINTER, so the pointers are checked before
    // the drive is needed.
    EXPECT_EQ(device->GetSpeeds(nullptr, nullptr, nullptr, nullptr), E_POINTER);
    // Detached before the vector that the context points to goes out of scope.
    SetDiagnosticSink(nullptr, nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "\nCDevice::GetSpeeds(): Invalid pointer\n");
}

TEST(DiscwrightSimpleCallBack, StoresTheLastPercent) {
    ComPtr<ISimpleCallBack> simple;
    ASSERT_EQ(
        CreateInstance(CLSID_CSimpleCallBack, IID_ISimpleCallBack, reinterpret_cast<void**>(simple.Put())),
        S_OK);
    ComPtr<IStarBurnCallBack> sink;
    // The reporting side and the reading side are two interfaces of one object, so a value sent
    // through sink is read back through simple.
    ASSERT_EQ(simple->QueryInterface(IID_IStarBurnCallBack, reinterpret_cast<void**>(sink.Put())), S_OK);
    // An impossible start value shows that the getter really wrote the 0.
    std::int32_t percent = -1;
    simple->get_Percent(&percent);
    EXPECT_EQ(percent, 0);
    sink->ProgressCallBack(42);
    simple->get_Percent(&percent);
    EXPECT_EQ(percent, 42);
    simple->Reset();
    simple->get_Percent(&percent);
    EXPECT_EQ(percent, 0);
}

// The shared library's entry points, as a host that loads it sees them.
TEST(DiscwrightModule, ClassObjectsAndUnloading) {
    void* module = dlopen(DISCWRIGHT_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    using GetClassObject = HRESULT (*)(const CLSID*, const IID*, void**);
    using CanUnloadNow = HRESULT (*)();
    auto getClassObject = reinterpret_cast<GetClassObject>(dlsym(module, "DllGetClassObject"));
    auto canUnloadNow = reinterpret_cast<CanUnloadNow>(dlsym(module, "DllCanUnloadNow"));
    // Both pointers are called below, so a missing export has to stop the test here.
    ASSERT_TRUE(getClassObject && canUnloadNow);
    EXPECT_EQ(dlsym(module, "DllRegisterServer"), nullptr);
    // Baseline: nothing made through this module is alive yet.
    EXPECT_EQ(canUnloadNow(), S_OK);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(getClassObject(&CLSID_CSimpleCallBack, &IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    // A live class factory alone is enough to keep the module loaded.
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    ISimpleCallBack* simple = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ISimpleCallBack, reinterpret_cast<void**>(&simple)), S_OK);
    // With the factory gone, the object it made must hold the module by itself. Only releasing
    // that too brings the answer back to S_OK.
    factory->Release();
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    simple->Release();
    EXPECT_EQ(canUnloadNow(), S_OK);
    void* none = nullptr;
    EXPECT_EQ(getClassObject(&IID_IDevice, &IID_IClassFactory, &none), CLASS_E_CLASSNOTAVAILABLE);
    dlclose(module);
}

} // namespace
} // namespace discwright
