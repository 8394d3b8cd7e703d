// "Open the volume mixer": the desktop's own mixer first, pavucontrol otherwise, and a FAILED
// line when none is installed. Fake mixers in a private PATH record how they were started.
#include "preview/MusicPreview.h"
#include "support/MusicTestSupport.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace rendorix::test {
namespace {

class VolumeMixerTest : public MusicTest {
protected:
    void SetUp() override {
        MusicTest::SetUp();
        m_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
        m_desktop = desktop ? std::optional<std::string>(desktop) : std::nullopt;
        m_bin = tempDir() / "bin";
        std::filesystem::create_directories(m_bin);
        setenv("PATH", m_bin.c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", m_path.c_str(), 1);
        if (m_desktop)
            setenv("XDG_CURRENT_DESKTOP", m_desktop->c_str(), 1);
        else
            unsetenv("XDG_CURRENT_DESKTOP");
        MusicTest::TearDown();
    }
    // A program that writes its name and arguments into <name>.started and stays up a while.
    void install(const std::string& name) {
        const auto file = m_bin / name;
        std::ofstream(file) << "#!/bin/sh\necho \"$0 $*\" > \"" << (tempDir() / (name + ".started")).string()
                            << "\"\nexec /bin/sleep 30\n";
        ::chmod(file.c_str(), 0755);
    }
    std::string started(const std::string& name) {
        std::ifstream in(tempDir() / (name + ".started"));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::filesystem::path m_bin;

private:
    std::string m_path;
    std::optional<std::string> m_desktop;
};

TEST_F(VolumeMixerTest, StartsTheDesktopsMixerOrPavucontrol) {
    struct Case {
        const char* desktop;
        std::vector<std::string> installed;
        std::string expected; // program name and arguments as the program saw them
    };
    const Case cases[] = {
        {"", {"pavucontrol"}, "pavucontrol "},
        {"GNOME", {"pavucontrol", "gnome-control-center"}, "gnome-control-center sound"},
        {"ubuntu:GNOME", {"gnome-control-center"}, "gnome-control-center sound"},
        {"KDE", {"pavucontrol", "kcmshell5"}, "kcmshell5 kcm_pulseaudio"},
        {"XFCE", {"gnome-control-center", "pavucontrol"}, "pavucontrol "},
        {"MATE", {"pavucontrol-qt"}, "pavucontrol-qt "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desktop);
        for (const auto& entry : std::filesystem::directory_iterator(m_bin))
            std::filesystem::remove(entry);
        for (const auto& entry : std::filesystem::directory_iterator(tempDir()))
            if (entry.path().extension() == ".started")
                std::filesystem::remove(entry);
        for (const auto& program : c.installed)
            install(program);
        setenv("XDG_CURRENT_DESKTOP", c.desktop, 1);
        releaseMusicPreview(); // ends the previous case's mixer

        ASSERT_EQ(OpenVolumeControl(), 1);
        const std::string program = c.expected.substr(0, c.expected.find(' '));
        ASSERT_TRUE(waitFor([&] { return !started(program).empty(); }, 3000));
        EXPECT_EQ(started(program), (m_bin / program).string() + c.expected.substr(program.size()) + "\n");
        // A second request while it is open starts no second mixer.
        std::filesystem::remove(tempDir() / (program + ".started"));
        EXPECT_EQ(OpenVolumeControl(), 1);
        spin(200);
        EXPECT_EQ(started(program), "");
    }
}

TEST_F(VolumeMixerTest, FailsWithItsLineWhenNoMixerIsInstalled) {
    setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    EXPECT_EQ(OpenVolumeControl(), 0);
    EXPECT_NE(readLog().find("FAILED on StartVolumeMixer(), FILE:MusicPreview"), std::string::npos);
}

} // namespace
} // namespace rendorix::test
