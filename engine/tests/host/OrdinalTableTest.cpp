// The shared engine as a host loads it: every ordinal of the list resolves to the export of its
// name, and no ordinal is used twice.
#include "rendorix/Rendorix.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <set>

namespace {

TEST(OrdinalTable, EveryOrdinalResolvesToTheFunctionOfItsName) {
    void* library = dlopen(RENDORIX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using ProcByOrdinal = void* (*)(int32_t);
    const auto procByOrdinal = reinterpret_cast<ProcByOrdinal>(dlsym(library, "RendorixProcByOrdinal"));
    ASSERT_NE(procByOrdinal, nullptr);

    struct Export {
        int32_t ordinal;
        const char* name;
    };
#define RENDORIX_TEST_ENTRY(number, name) {number, #name},
    const Export exports[] = {RENDORIX_EXPORTS(RENDORIX_TEST_ENTRY)};
#undef RENDORIX_TEST_ENTRY
    std::set<int32_t> seen;
    for (const auto& e : exports) {
        EXPECT_TRUE(seen.insert(e.ordinal).second) << "ordinal " << e.ordinal << " is used twice";
        void* byName = dlsym(library, e.name);
        ASSERT_NE(byName, nullptr) << e.name << " is not exported";
        EXPECT_EQ(procByOrdinal(e.ordinal), byName) << "ordinal " << e.ordinal << " is not " << e.name;
    }
    for (int32_t unknown : {0, -1, 27, 206, 999})
        EXPECT_EQ(procByOrdinal(unknown), nullptr) << unknown;
    dlclose(library);
}

} // namespace
