// The office's profile: the URL it is started with, and the folders it may never be given.
#include "show/ShowDisplay.h"

#include <gtest/gtest.h>
#include <osl/file.hxx>
#include <rtl/ustring.hxx>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

using namespace rendorix;
namespace fs = std::filesystem;

namespace {

// The office reads the URL back with its own conversion; that is the one that must agree.
std::string officeReadsBack(const std::string& url) {
    // A refused URL gives a text that is no absolute path, so the comparison with the expected
    // name fails and shows the refusal.
    rtl::OUString path;
    if (osl::FileBase::getSystemPathFromFileURL(
            rtl::OStringToOUString(rtl::OString(url.c_str()), RTL_TEXTENCODING_UTF8), path) !=
        osl::FileBase::E_None)
        return "(refused)";
    return rtl::OUStringToOString(path, RTL_TEXTENCODING_UTF8).getStr();
}

// Each path is turned into a URL once and read back twice, by pathOfFileUrl and by the office's
// own conversion, and both must give the original path.
TEST(OfficeProfileUrl, NamesTheFolderAgainWhateverItsName) {
    // The names hold characters with a meaning of their own in URLs, such as # ? % and blanks,
    // along with quotes and letters outside ASCII. A bare percent sign matters most: left as it
    // is, it would be read as the start of an escape.
    const char* const names[] = {
        "/home/ann/.local/share/Quorvex/Halvoran 2/Temp/halvoran-show/lo-profile",
        "/home/ann/my#work/lo-profile",
        "/home/ann/100% done/lo-profile",
        "/home/ann/Ann's \"talks\"/lo-profile",
        "/home/ann/Лекции/lo-profile",
        "/home/ann/講義 資料/lo-profile",
        "/tmp/a?b&c=d;e+f,g@h!$'()*[]/lo-profile",
        "/tmp/plain-name_1.0~/lo-profile",
    };
    for (const char* name : names) {
        const std::string url = officeFileUrl(name);
        SCOPED_TRACE(url);
        // The office splits its configuration layers at spaces: one in the URL names another folder.
        EXPECT_EQ(url.find_first_of(" #?\"'"), std::string::npos);
        // The third slash begins the absolute path, as the host between the second and third is
        // empty.
        EXPECT_EQ(url.rfind("file:///", 0), 0u);
        EXPECT_EQ(pathOfFileUrl(url), fs::path(name));
        EXPECT_EQ(officeReadsBack(url), name);
    }
}

// Whatever is refused gives an empty path: another scheme, a host, an unescaped blank, an escape
// that is cut short or not hexadecimal, a fragment, or no path at all.
TEST(OfficeProfileUrl, OnlyPlainLocalUrlsNameAFolder) {
    const char* const urls[] = {"",
                                "file:",
                                "http:///tmp/x",
                                "file://host/tmp",
                                "file:///tmp/a b",
                                "file:///tmp/%2",
                                "file:///tmp/%zz",
                                "file:///tmp/x#y"};
    for (const char* url : urls)
        EXPECT_EQ(pathOfFileUrl(url), fs::path()) << url;
}

TEST(OfficeProfileGuard, OnlyAProfileOfTheEnginesOwnIsStarted) {
    // The process id keeps test programs running at the same time out of each other's folders;
    // what an earlier run with the same id left behind is removed first.
    const fs::path root = fs::temp_directory_path() / ("halvoran-guard-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path home = root / "home of ann";
    const fs::path work = home / "work folder" / "halvoran-show";
    const fs::path userProfile = home / ".config" / "libreoffice";
    fs::create_directories(work);
    fs::create_directories(userProfile / "4" / "user");
    // By its path this link lies directly in the display folder, so only a look at the link itself
    // can tell that it leads to the user's profile.
    fs::create_symlink(userProfile / "4", work / "linked-profile");

    struct Case {
        const char* what;
        fs::path profile, display;
        // A part of the expected reason, not its full wording.
        const char* refusal; // empty when the office may start
    };
    // The cases break one rule at a time where they can. The dots lead from the display folder
    // back up to the home folder, so comparing the start of the path is not enough, and the last
    // case is inside its display folder and still refused because that folder is the user's
    // profile.
    const Case cases[] = {
        {"the engine's own profile", work / "lo-profile", work, ""},
        {"a profile in a fresh folder", root / "new" / "lo-profile", root / "new", ""},
        {"the display folder given with a trailing separator", work / "lo-profile", work.string() + "/", ""},
        {"a relative profile", "lo-profile", work, "not an absolute path"},
        {"a profile outside the display folder", home / "lo-profile", work, "not inside the display folder"},
        {"a profile deeper in the display folder", work / "a" / "lo-profile", work,
         "not inside the display folder"},
        {"dots that lead out", work / ".." / ".." / "lo-profile", work, "not inside the display folder"},
        {"the home folder as display folder", home / "lo-profile", home, "home folder or a folder above it"},
        {"a folder above home as display folder", root / "lo-profile", root,
         "home folder or a folder above it"},
        {"a link to the user's own profile", work / "linked-profile", work, "is a link"},
        {"the user's own profile", userProfile / "4", userProfile, "the user's own office profile"},
    };
    for (const auto& c : cases) {
        const std::string why = unsafeProfileReason(c.profile, c.display, home, userProfile);
        if (*c.refusal == 0)
            EXPECT_EQ(why, "") << c.what;
        else
            EXPECT_NE(why.find(c.refusal), std::string::npos) << c.what << ": " << why;
    }
    // Removes the link itself without following it.
    fs::remove_all(root);
}

} // namespace
