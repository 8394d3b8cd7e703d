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

// Narration without a sound server: no device to list, and a start that fails at once with the
// hint that tells the user to check the recording device.
TEST_F(MusicWithoutSoundTest, NarrationHasNoDeviceAndDoesNotStart) {
    EXPECT_EQ(GetRecordDeviceCount(), 0);
    EXPECT_EQ(std::u16string_view(GetRecordDeviceName(0)), u"");
    const auto file = tempDir() / "record0.wav";
    int32_t length = -1;
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(StartRecord(file.u16string().c_str(), &length), 0);
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(StopRecord(), 1);
    EXPECT_EQ(length, -1);
    EXPECT_FALSE(std::filesystem::exists(file));
    const std::string log = readLog();
    EXPECT_NE(log.find("No recording device"), std::string::npos);
    EXPECT_NE(log.find("Recording narration failed.please check your recording device."), std::string::npos);
}

} // namespace
} // namespace rendorix::test
