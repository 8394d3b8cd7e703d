// The instance table, handles and index checks of the flat interface.
#include "Fixtures.h"

#include "sonavex/Sonavex.h"

#include <dlfcn.h>
#include <functional>
#include <memory>

namespace sonavex::testing {
namespace {

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class SonavexInstances : public SonavexTest {};

// Fills the table up to kMaxInstances, expects the next creation to fail with a log line, and then
// checks that a deletion makes room again.
TEST_F(SonavexInstances, SeventeenthInstanceIsRefusedUntilOneIsDeleted) {
    std::vector<std::unique_ptr<Instance>> instances;
    for (int i = 0; i < kMaxInstances; ++i) {
        instances.push_back(std::make_unique<Instance>());
        ASSERT_NE(instances.back()->get(), nullptr) << "instance " << i;
    }
    // Called directly and not through Instance, since a null handle leaves nothing to delete.
    EXPECT_EQ(api::CreateAudioUtil(), nullptr);
    EXPECT_TRUE(logged("!! Too Many AudioUtil !!!\n\n"));

    // Erasing the pointer destroys the Instance, whose destructor deletes the handle. The slot
    // lies in the middle, so a table that could reuse only its last slot would fail here.
    instances.erase(instances.begin() + 5);
    Instance again;
    EXPECT_NE(again.get(), nullptr);
}

// Calls each function that takes a handle and returns a status with three kinds of wrong handle.
// Each call must return 0 and log the reason, and the one valid instance must stay as it was.
TEST_F(SonavexInstances, UnknownHandlesAreRefusedByEveryExport) {
    // Keeps the table from being empty, so that a lookup has to compare handles and cannot simply
    // find nothing there.
    Instance live;
    ASSERT_TRUE(live.add(toneWav(440, 1)));
    // Created while the other instance is alive, so the two handles differ. After the deletion it
    // may only be compared, not followed.
    HAUDIOUTIL deleted = api::CreateAudioUtil();
    api::DeleteAudioUtil(deleted);
    int notAnInstance = 0;
    const auto file = wide(toneWav(440, 1));
    const auto out = wide(fixtureDir() / "never-written.wav");

    // The lambdas bring the different signatures to one shape, with the handle as the only open
    // argument. The files exist and the index 0 would be valid for the live instance, so a refusal
    // points to the handle.
    const std::vector<std::pair<const char*, std::function<int32_t(HAUDIOUTIL)>>> exports = {
        {"AddFileToAudioUtil", [&](HAUDIOUTIL h) { return api::AddFileToAudioUtil(h, file.c_str()); }},
        {"AddFilePartToAudioUtil",
         [&](HAUDIOUTIL h) { return api::AddFilePartToAudioUtil(h, file.c_str(), 0, 0); }},
        {"InsertFileToAudioUtil",
         [&](HAUDIOUTIL h) { return api::InsertFileToAudioUtil(h, file.c_str(), 0, 0, 0); }},
        {"RenderAudioUtilToFile",
         [&](HAUDIOUTIL h) { return api::RenderAudioUtilToFile(h, out.c_str(), 48000); }},
        {"FadeLastFileOfAudioUtil", [](HAUDIOUTIL h) { return api::FadeLastFileOfAudioUtil(h, 100, 0); }},
        {"FadeFileOfAudioUtil", [](HAUDIOUTIL h) { return api::FadeFileOfAudioUtil(h, 0, 0, 100, 1); }},
        {"HasFilesInAudioUtil", [](HAUDIOUTIL h) { return api::HasFilesInAudioUtil(h); }},
        {"GetAudioUtilFileCount", [](HAUDIOUTIL h) { return api::GetAudioUtilFileCount(h); }},
        {"GetLastAddAudioLength",
         [](HAUDIOUTIL h) {
             // Left unset on purpose: the call has to refuse before it writes, and the value is
             // not read.
             int64_t v;
             return api::GetLastAddAudioLength(h, &v);
         }},
        {"GetAddAudioLength",
         [](HAUDIOUTIL h) {
             int64_t v;
             return api::GetAddAudioLength(h, 0, &v);
         }},
        {"GetLastFileTimeline",
         [](HAUDIOUTIL h) {
             int64_t a, b;
             return api::GetLastFileTimeline(h, &a, &b);
         }},
        {"GetFileTimeline",
         [](HAUDIOUTIL h) {
             int64_t a, b;
             return api::GetFileTimeline(h, 0, &a, &b);
         }},
        {"GetAudioUtilLength",
         [](HAUDIOUTIL h) {
             int64_t v;
             return api::GetAudioUtilLength(h, &v);
         }},
    };
    const std::vector<std::pair<const char*, HAUDIOUTIL>> handles = {
        {"null", nullptr},
        {"deleted", deleted},
        {"foreign address", reinterpret_cast<HAUDIOUTIL>(&notAnInstance)},
    };
    for (const auto& [name, call] : exports) {
        for (const auto& [kind, handle] : handles) {
            // Without this, the message of an earlier call would satisfy the check for this one.
            clearLog();
            EXPECT_EQ(call(handle), 0) << name << " with a " << kind << " handle";
            EXPECT_TRUE(logged("!! AudioUtil not found !!!\n\n")) << name << " with a " << kind << " handle";
        }
    }
    // The refused render must not have created its output, and the live instance still has its one
    // file.
    EXPECT_FALSE(std::filesystem::exists(fixtureDir() / "never-written.wav"));
    EXPECT_EQ(api::GetAudioUtilFileCount(live.get()), 1);
}

TEST_F(SonavexInstances, DeletingAnUnknownHandleFreesNothing) {
    Instance live;
    ASSERT_TRUE(live.add(toneWav(440, 1)));
    int notAnInstance = 0;
    // The address of a local variable was not handed out as a handle. The deletion must recognise
    // this by lookup, because treating it as an object would corrupt the stack.
    api::DeleteAudioUtil(reinterpret_cast<HAUDIOUTIL>(&notAnInstance));
    EXPECT_TRUE(logged("!! AudioUtil not found !!!\n\n"));
    EXPECT_EQ(api::GetAudioUtilFileCount(live.get()), 1);
}

// With two files the valid indexes are 0 and 1. The test tries the neighbours -1 and 2 as well as
// the ends of the integer range, where careless arithmetic in a bounds check would overflow.
TEST_F(SonavexInstances, IndexesOutsideTheFilesAreRefusedAndOutValuesUntouched) {
    Instance instance;
    ASSERT_TRUE(instance.add(toneWav(440, 1)));
    ASSERT_TRUE(instance.add(toneWav(440, 1)));
    // No length or position can be negative, so any write to an out value shows.
    constexpr int64_t untouched = -777;
    for (int32_t index : {-1, 2, 3, 1000, INT32_MIN, INT32_MAX}) {
        int64_t length = untouched, start = untouched, stop = untouched;
        EXPECT_EQ(api::GetAddAudioLength(instance.get(), index, &length), 0) << index;
        EXPECT_EQ(api::GetFileTimeline(instance.get(), index, &start, &stop), 0) << index;
        EXPECT_EQ(api::FadeFileOfAudioUtil(instance.get(), index, 0, 500, 1), 0) << index;
        EXPECT_EQ(length, untouched);
        EXPECT_EQ(start, untouched);
        EXPECT_EQ(stop, untouched);
    }
    // The counter-check: index 1 is accepted and the tone of one second measures 1000 ms, so the
    // refusals above come from the index alone.
    int64_t length = 0;
    EXPECT_EQ(api::GetAddAudioLength(instance.get(), 1, &length), 1);
    EXPECT_EQ(length, 1000);
}

// Each query must return 0 for a timeline without files and leave the out values alone. The
// variable a is passed to several calls, so checking it once at the end covers them all.
TEST_F(SonavexInstances, AnEmptyInstanceAnswersNoFile) {
    Instance instance;
    constexpr int64_t untouched = -777;
    int64_t a = untouched, b = untouched;
    EXPECT_EQ(api::HasFilesInAudioUtil(instance.get()), 0);
    EXPECT_EQ(api::GetAudioUtilFileCount(instance.get()), 0);
    EXPECT_EQ(api::GetLastAddAudioLength(instance.get(), &a), 0);
    EXPECT_EQ(api::GetLastFileTimeline(instance.get(), &a, &b), 0);
    EXPECT_EQ(api::GetAudioUtilLength(instance.get(), &a), 0);
    EXPECT_EQ(api::FadeLastFileOfAudioUtil(instance.get(), 1000, 2000), 0);
    EXPECT_EQ(a, untouched);
    EXPECT_EQ(b, untouched);
}

// A failed conversion must give back any instance it used. Three times as many failures as the
// table has slots would fill it if each left one behind.
TEST_F(SonavexInstances, FailedConversionsInARowLeaveTheTableEmpty) {
    TempDir dir;
    const auto missing = wide(dir / "missing.mp3");
    const auto out = wide(dir / "out.wav");
    for (int i = 0; i < 3 * kMaxInstances; ++i) {
        int64_t length = -1;
        ASSERT_EQ(api::ConvertAudioFile(missing.c_str(), out.c_str(), &length), 0);
        EXPECT_EQ(length, -1) << "a failed measurement writes no length";
    }
    // Shows that the conversions failed at adding the missing file. A full table would also give
    // 0, so the return value alone proves little.
    EXPECT_TRUE(logged("FAILED on AddFileToAudioUtil(lpAudioUtil, lpFile), FILE:Library, LINE:"));
    std::vector<std::unique_ptr<Instance>> instances;
    // Only a completely free table can hold this many instances at once, so a single slot left
    // taken makes the last creation fail.
    for (int i = 0; i < kMaxInstances; ++i) {
        instances.push_back(std::make_unique<Instance>());
        EXPECT_NE(instances.back()->get(), nullptr) << "slot " << i << " was left taken";
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
}

// The same short file is added again and again, so the limit counts entries and not distinct
// files. The 257th is refused and the count stays at 256.
TEST_F(SonavexInstances, ATimelineHoldsAtMost256Files) {
    Instance instance;
    const auto file = toneWav(440, 0.1);
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(instance.add(file)) << i;
    EXPECT_FALSE(instance.add(file));
    EXPECT_TRUE(logged("one timeline holds at most 256 files"));
    EXPECT_EQ(api::GetAudioUtilFileCount(instance.get()), 256);
}

// The shared library as a host binds it: by ordinal.
TEST_F(SonavexInstances, OrdinalTableOfTheSharedLibrary) {
    // RTLD_NOW resolves all symbols at once, so that a missing one fails here and not in a later
    // call. The pointers taken below are valid only until the deleter closes the library at the
    // end of the test.
    std::unique_ptr<void, int (*)(void*)> library(dlopen(SONAVEX_LIBRARY, RTLD_NOW | RTLD_LOCAL), &dlclose);
    ASSERT_NE(library, nullptr) << dlerror();
    auto byOrdinal = reinterpret_cast<void* (*)(int32_t)>(dlsym(library.get(), "SonavexProcByOrdinal"));
    ASSERT_NE(byOrdinal, nullptr);

    // Listed in the order of the ordinals; the first name belongs to ordinal 1, hence the index
    // ordinal - 1 below.
    const char* names[] = {"SetAudioUtilLogCallBack", "SetAudioUtilProgressCallBack",
                           "CreateAudioUtil",         "DeleteAudioUtil",
                           "AddFileToAudioUtil",      "AddFilePartToAudioUtil",
                           "InsertFileToAudioUtil",   "RenderAudioUtilToFile",
                           "FadeLastFileOfAudioUtil", "FadeFileOfAudioUtil",
                           "HasFilesInAudioUtil",     "GetAudioUtilFileCount",
                           "GetLastAddAudioLength",   "GetAddAudioLength",
                           "GetLastFileTimeline",     "GetFileTimeline",
                           "GetAudioUtilLength",      "ReservedAudioUtil",
                           "GetAudioFileLength",      "ConvertAudioFile"};
    for (int32_t ordinal = 1; ordinal <= 20; ++ordinal) {
        void* named = dlsym(library.get(), names[ordinal - 1]);
        EXPECT_NE(named, nullptr) << names[ordinal - 1];
        // Both ways of binding must lead to the same address, which catches two swapped entries
        // that a mere null check would miss.
        EXPECT_EQ(byOrdinal(ordinal), named) << "ordinal " << ordinal;
    }
    // 0 and 21 lie directly outside the table's valid range.
    for (int32_t ordinal : {0, -1, 21, 400})
        EXPECT_EQ(byOrdinal(ordinal), nullptr) << ordinal;
    // Only the flat interface leaves the library, not the core's C++ inside.
    EXPECT_EQ(dlsym(library.get(), "_ZN7sonavex3Log5writeESt17basic_string_viewIcSt11char_traitsIcEE"),
              nullptr);

    // The casts must repeat the exported signatures exactly, since an untyped pointer lets the
    // compiler check nothing. Using the named constants also tests that their numbers agree with
    // the table.
    auto create = reinterpret_cast<HAUDIOUTIL (*)()>(byOrdinal(ordinal::CreateAudioUtil));
    auto add =
        reinterpret_cast<int32_t (*)(HAUDIOUTIL, const char16_t*)>(byOrdinal(ordinal::AddFileToAudioUtil));
    auto count = reinterpret_cast<int32_t (*)(HAUDIOUTIL)>(byOrdinal(ordinal::GetAudioUtilFileCount));
    auto reserved = reinterpret_cast<int32_t (*)(int32_t, int32_t, int32_t, int32_t, int32_t)>(
        byOrdinal(ordinal::ReservedAudioUtil));
    auto destroy = reinterpret_cast<void (*)(HAUDIOUTIL)>(byOrdinal(ordinal::DeleteAudioUtil));
    // A short run through the bound pointers shows that they can really be called. The instance is
    // deleted through the library that created it, before that library is closed.
    HAUDIOUTIL instance = create();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(add(instance, wide(toneWav(440, 1)).c_str()), 1);
    EXPECT_EQ(count(instance), 1);
    EXPECT_EQ(reserved(1, 2, 3, 4, 5), 1);
    destroy(instance);
}

} // namespace
} // namespace sonavex::testing
