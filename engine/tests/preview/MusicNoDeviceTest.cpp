// The music preview on a machine without any sound output: the host hears of the error and of
// the end, and nothing hangs. This process is pointed at a sound server that does not exist.
#include "support/MusicTestSupport.h"
#include "support/SoundServer.h"

namespace rendorix::test {
namespace {

class NoSoundEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "rendorix-nosound-XXXXXX").string();
        m_folder = mkdtemp(pattern.data());
        SoundServer::pointAtNothing(m_folder);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }

private:
    std::filesystem::path m_folder;
};
::testing::Environment* const g_noSound = ::testing::AddGlobalTestEnvironment(new NoSoundEnvironment);

class MusicWithoutSoundTest : public MusicTest {};

TEST_F(MusicWithoutSoundTest, ErrorAndEndReachTheHost) {
    ASSERT_EQ(PlayBgMusic(tone(0.3).u16string().c_str()), 1);
    EXPECT_TRUE(messages().empty()) << "nothing may arrive before the call returns";
    ASSERT_TRUE(waitFor([] { return messages().size() >= 2; }, 3000));
    spin(200);
    EXPECT_EQ(messages(), (std::vector<uint32_t>{CM_MUSIC_ERROR, CM_MUSIC_END}));
    EXPECT_NE(readLog().find("No audio output device."), std::string::npos);
    // Stopping in between is still one end.
    ASSERT_EQ(PlayBgMusic(tone(0.3).u16string().c_str()), 1);
    EXPECT_EQ(StopBgMusic(), 1);
    spin(300);
    EXPECT_EQ(messages(), (std::vector<uint32_t>{CM_MUSIC_ERROR, CM_MUSIC_END, CM_MUSIC_END}));
}

} // namespace
} // namespace rendorix::test
