#include "encode/WaveFile.h"
#include "base/EngineError.h"
#include "support/MediaTools.h"
#include "base/PptObjects.h"
#include "support/TestSupport.h"

#include <sys/mount.h>

#include <cstdlib>
#include <fstream>

namespace rendorix::test {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

class WaveFileTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // A shared silence left in the user's data folder by another program would be taken
        // in place of the one these tests make.
        ::setenv("XDG_DATA_HOME", (tempDir() / "user-data").c_str(), 1);
        initAndSetUp();
    }
};

TEST_F(WaveFileTest, SilentFilesHaveTheirLengthAndDecodeAsSilence) {
    struct Case {
        int64_t llMs;
        uint64_t bytes;
    };
    for (const Case& c : {Case{0, 385}, Case{1000, 16513}, Case{2500, 106 * 384 + 1}, Case{-5, 385}}) {
        SCOPED_TRACE("llMs " + std::to_string(c.llMs));
        const auto file = tempDir() / "s.mp2";
        ASSERT_TRUE(CreateMp2File(file, c.llMs));
        EXPECT_EQ(fs::file_size(file), c.bytes);
        EXPECT_EQ(Mp2FileSize(c.llMs), c.bytes);

        const std::string bytes = readAll(file);
        for (size_t at = 0; at + 384 <= bytes.size(); at += 384)
            ASSERT_EQ(bytes.substr(at, 4), std::string("\xFF\xFD\x84\x00", 4)) << "frame at " << at;
        EXPECT_EQ(bytes.back(), '\0');

        const MpegAudioFrames audio = decodeMpegAudio(file);
        const int frames = int((c.bytes - 1) / 384);
        EXPECT_EQ(audio.errors, 0);
        EXPECT_EQ(audio.strayBytes, 1) << "the closing zero byte";
        EXPECT_EQ(audio.frames, frames);
        EXPECT_EQ(audio.sampleRate, 48000);
        EXPECT_EQ(audio.channels, 2);
        EXPECT_EQ(audio.bitRate, 128000);
        EXPECT_EQ(audio.samples, int64_t(frames) * 1152);
        EXPECT_TRUE(audio.allSilent);
    }
}

TEST_F(WaveFileTest, AnOldFileIsReplacedAndAMissingFolderFails) {
    const auto file = tempDir() / "old.mp2";
    std::ofstream(file) << std::string(100'000, 'x');
    ASSERT_TRUE(CreateMp2File(file, 0));
    EXPECT_EQ(fs::file_size(file), 385u);

    EXPECT_FALSE(CreateMp2File(tempDir() / "none" / "s.mp2", 1000));
    EXPECT_NE(readLog().find("Faild to Create wav file."), std::string::npos);
}

TEST_F(WaveFileTest, SharedSilenceIsMadeOnceAndNeverRewritten) {
    copyText(g_para().szAppPath, tempDir().string());
    ASSERT_TRUE(InitWaveUnit());
    const auto silence = tempDir() / "slience.mp2";
    EXPECT_EQ(SharedSilenceFile(), silence);
    EXPECT_EQ(fs::file_size(silence), Mp2FileSize(DEFAULT_WAV_LEN));
    EXPECT_EQ(fs::file_size(silence), 2521u * 384 + 1);

    // Mark the file: a second preparation must keep it as it is.
    { std::ofstream(silence, std::ios::binary | std::ios::app) << "mark"; }
    ASSERT_TRUE(InitWaveUnit());
    EXPECT_EQ(fs::file_size(silence), Mp2FileSize(DEFAULT_WAV_LEN) + 4);
    EXPECT_EQ(SharedSilenceFile(), silence);
}

TEST_F(WaveFileTest, ReadOnlyProgramFolderPutsTheSilenceInTheUserDataFolder) {
    const auto app = tempDir() / "app";
    fs::create_directories(app);
    if (::mount("tmpfs", app.c_str(), "tmpfs", MS_RDONLY, nullptr) != 0)
        GTEST_SKIP() << "this user may not mount a read-only folder";
    const char* oldData = std::getenv("XDG_DATA_HOME");
    const std::string saved = oldData ? oldData : "";
    ::setenv("XDG_DATA_HOME", (tempDir() / "data").c_str(), 1);

    copyText(g_para().szAppPath, app.string());
    const bool made = InitWaveUnit();
    ::umount2(app.c_str(), MNT_DETACH);
    if (oldData)
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");

    ASSERT_TRUE(made);
    EXPECT_EQ(SharedSilenceFile(), tempDir() / "data" / "halvoran" / "slience.mp2");
    EXPECT_EQ(fs::file_size(SharedSilenceFile()), Mp2FileSize(DEFAULT_WAV_LEN));
}

} // namespace
} // namespace rendorix::test
