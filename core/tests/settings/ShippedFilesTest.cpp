#include "halvoran/ShippedFiles.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace halvoran {
namespace {

// A build keeps the shipped files beside its programs; an installed program finds them in
// share/halvoran beside its bin/ folder, and only when the templates are really there.
TEST(ShippedFiles, BesideTheProgramOrInTheInstalledDataFolder) {
    struct Case {
        const char* name;
        const char* made; // folder made below the root, or nothing
        const char* program;
        const char* expected;
    } cases[] = {
        {"build folder", "build/bin/MenuTemplate", "build/bin", "build/bin"},
        {"installed", "usr/share/halvoran/MenuTemplate", "usr/bin", "usr/share/halvoran"},
        {"data folder without templates", "usr/share/halvoran/help", "usr/bin", "usr/bin"},
        {"nothing shipped", nullptr, "opt/bin", "opt/bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        QDir(root.path()).mkpath(c.program);
        if (c.made)
            QDir(root.path()).mkpath(c.made);
        const std::filesystem::path base = root.path().toStdString();
        EXPECT_EQ(ShippedFilesFolder(base / c.program), base / c.expected);
    }
}

} // namespace
} // namespace halvoran
