/*
 * Checks the silence files and the job's choice of sound by making real files in the test's own
 * folder, then measuring and decoding them. The fixture points the user's data folder into that
 * folder and starts the engine, so the tests need only set the record's fields, above all
 * szAppPath, which decides where the shared silence goes. Sizes and frame headers are compared
 * exactly for MP2, while the other formats are judged by their decoded length and level. Sharing
 * is tested by adding four bytes to a file and preparing again: the bytes survive only if the file
 * was kept.
 */
#include "encode/WaveFile.h"
#include "base/Engine.h"
#include "base/EngineError.h"
#include "base/PptObjects.h"
#include "encode/SoundFormat.h"
#include "host/JobStart.h"
#include "support/MediaCheck.h"
#include "support/MediaTools.h"
#include "support/TestSupport.h"

#include <sys/mount.h>

#include <cstdlib>
#include <fstream>

namespace rendorix::test {
namespace {

namespace fs = std::filesystem;

// The {} becomes a default iterator, which stands for the end of the file. A file that cannot be
// opened gives an empty string, not an error.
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
    // A frame is 384 bytes and 1152 samples, 24 ms at 48 kHz, and one zero byte closes the file.
    // In these cases the file holds one frame more than the length needs: 1000 ms needs 42 frames
    // and gets 43, so 43 * 384 + 1 = 16513 bytes. Zero and negative lengths still give one frame,
    // 385 bytes.
    for (const Case& c : {Case{0, 385}, Case{1000, 16513}, Case{2500, 106 * 384 + 1}, Case{-5, 385}}) {
        SCOPED_TRACE("llMs " + std::to_string(c.llMs));
        const auto file = tempDir() / "s.mp2";
        ASSERT_TRUE(CreateMp2File(file, c.llMs));
        EXPECT_EQ(fs::file_size(file), c.bytes);
        EXPECT_EQ(Mp2FileSize(c.llMs), c.bytes);

        const std::string bytes = readAll(file);
        // The bound takes whole frames only, so the closing byte is never read as a header. The
        // explicit length of 4 keeps the header's last byte, a zero, which would otherwise end the
        // string.
        for (size_t at = 0; at + 384 <= bytes.size(); at += 384)
            ASSERT_EQ(bytes.substr(at, 4), std::string("\xFF\xFD\x84\x00", 4)) << "frame at " << at;
        EXPECT_EQ(bytes.back(), '\0');

        const MpegAudioFrames audio = decodeMpegAudio(file);
        // Taking off the closing byte first gives the exact count: (16513 - 1) / 384 = 43, which
        // must then decode to 43 * 1152 = 49536 samples per channel.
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
    // The old content is far longer than the new file, so a writer that did not truncate would
    // leave 100000 bytes instead of 385.
    std::ofstream(file) << std::string(100'000, 'x');
    ASSERT_TRUE(CreateMp2File(file, 0));
    EXPECT_EQ(fs::file_size(file), 385u);

    EXPECT_FALSE(CreateMp2File(tempDir() / "none" / "s.mp2", 1000));
    EXPECT_NE(readLog().find("Faild to Create wav file."), std::string::npos);
}

TEST_F(WaveFileTest, SharedSilenceIsMadeOnceAndNeverRewritten) {
    copyText(g_para().szAppPath, tempDir().string());
    // The first call has to make the file, because the program folder it was just given holds
    // none.
    ASSERT_TRUE(InitWaveUnit());
    const auto silence = tempDir() / "slience.mp2";
    EXPECT_EQ(SharedSilenceFile(), silence);
    EXPECT_EQ(fs::file_size(silence), Mp2FileSize(DEFAULT_WAV_LEN));
    EXPECT_EQ(fs::file_size(silence), 2521u * 384 + 1);

    // Mark the file: a second preparation must keep it as it is.
    { std::ofstream(silence, std::ios::binary | std::ios::app) << "mark"; }
    // The added bytes make the file's size wrong on purpose. It must still be accepted, so the
    // size after this call is the full silence plus 4; a rewrite would bring back the plain size.
    ASSERT_TRUE(InitWaveUnit());
    EXPECT_EQ(fs::file_size(silence), Mp2FileSize(DEFAULT_WAV_LEN) + 4);
    EXPECT_EQ(SharedSilenceFile(), silence);
}

// The sound a job gets: what the host chose, else AC-3 on NTSC discs (the only sound many NTSC
// players play, with PCM) and MPEG-1 layer II on PAL discs and in MPEG files.
TEST_F(WaveFileTest, TheJobsSoundIsTheChoiceElseTheStandardOfTheTvSystem) {
    copyText(g_para().szAppPath, tempDir().string());
    struct Case {
        int32_t asked, video;
        bool mpeg;
        int32_t format;
        const char* logged;
    };
    constexpr int32_t kStandard = RENDORIX_AUDIO_STANDARD, kMp2 = RENDORIX_AUDIO_MP2,
                      kAc3 = RENDORIX_AUDIO_AC3, kPcm = RENDORIX_AUDIO_PCM, kNtsc = RENDORIX_NTSC,
                      kPal = RENDORIX_PAL;
    // Only the standard choice depends on the disc or the TV system: it gives AC-3 for an NTSC
    // disc and layer II in its three other rows. An explicit choice wins everywhere, even AC-3 in
    // an MPEG file.
    const Case cases[] = {
        {kStandard, kNtsc, false, kAc3, "Sound: AC-3, 48 kHz stereo."},
        {kStandard, kPal, false, kMp2, "Sound: MPEG-1 layer II, 48 kHz stereo."},
        {kStandard, kNtsc, true, kMp2, "Sound: MPEG-1 layer II"},
        {kStandard, kPal, true, kMp2, "Sound: MPEG-1 layer II"},
        {kMp2, kNtsc, false, kMp2, "Sound: MPEG-1 layer II"},
        {kMp2, kPal, false, kMp2, "Sound: MPEG-1 layer II"},
        {kAc3, kNtsc, false, kAc3, "Sound: AC-3"},
        {kAc3, kPal, false, kAc3, "Sound: AC-3"},
        {kAc3, kNtsc, true, kAc3, "Sound: AC-3"},
        {kPcm, kNtsc, false, kPcm, "Sound: linear PCM, 48 kHz stereo."},
        {kPcm, kPal, false, kPcm, "Sound: linear PCM"},
        {kPcm, kPal, true, kPcm, "Sound: linear PCM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.asked) + (c.video == kPal ? " PAL" : " NTSC") +
                     (c.mpeg ? " MPEG" : " disc"));
        ASSERT_EQ(SetVideoFormat(c.video), 1);
        g_para().bOutMpegFile = c.mpeg ? 1 : 0;
        ASSERT_EQ(SetAudioFormat(c.asked), 1);
        // The search below starts at the log's present end, so a line written for an earlier case
        // cannot satisfy this one; several rows expect the same text.
        const size_t logged = readLog().size();
        ASSERT_TRUE(PrepareJobSound(currentJobSettings()));
        EXPECT_EQ(JobAudioFormat(), c.format);
        EXPECT_NE(readLog().find(c.logged, logged), std::string::npos);
    }
    for (int32_t unknown : {-2, 3, 0x2000})
        EXPECT_EQ(SetAudioFormat(unknown), 0) << unknown;
}

// AC-3 silence is copies of one encoded frame, PCM silence zero samples: each decodes as 48 kHz
// stereo silence at least as long as asked, and at most one AC-3 frame and a bit longer.
TEST_F(WaveFileTest, SilenceInTheOtherDiscFormatsDecodesAsSilenceOfItsLength) {
    struct Case {
        int32_t format;
        const char* file;
        const char* codec;
        int64_t llMs;
    };
    const Case cases[] = {
        {RENDORIX_AUDIO_AC3, "s.ac3", "ac3", 1000},
        {RENDORIX_AUDIO_AC3, "zero.ac3", "ac3", 0},
        {RENDORIX_AUDIO_AC3, "long.ac3", "ac3", 7777},
        {RENDORIX_AUDIO_PCM, "s.lpcm", "pcm_s16be", 1000},
        {RENDORIX_AUDIO_PCM, "long.lpcm", "pcm_s16be", 7777},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto file = tempDir() / c.file;
        // Leftover text at the start or the end would spoil the stream, so the file has to be
        // replaced, not extended.
        std::ofstream(file) << "an older file";
        ASSERT_TRUE(CreateSilenceFile(file, c.llMs, c.format)) << readLog();
        const DecodedAudio a = decodeAudio(file);
        ASSERT_EQ(a.error, "");
        EXPECT_EQ(a.codec, c.codec);
        EXPECT_EQ(a.sampleRate, 48000);
        // The length below divides the interleaved samples by two, which holds only for stereo.
        ASSERT_EQ(a.channels, 2);
        EXPECT_LT(peakLevel(a), 1e-3f) << "silent: below -60 dB";
        // Samples per channel over 48 give milliseconds at 48 kHz.
        const double ms = double(a.samples.size() / 2) / 48.0;
        EXPECT_GE(ms, double(c.llMs));
        // An AC-3 frame is 1536 samples, 32 ms, so the limit allows two. For 7777 ms, 244 whole
        // frames last 7808 ms, between 7777 and 7841.
        EXPECT_LE(ms, double(c.llMs) + 2 * 32.0);
    }
}

// Every format's shared silence lies beside the MP2 one, made when a job first needs it and
// kept from then on; the job's clips get the silence of the job's format.
TEST_F(WaveFileTest, EachFormatHasItsOwnSharedSilenceMadeOnce) {
    copyText(g_para().szAppPath, tempDir().string());
    ASSERT_TRUE(InitWaveUnit());
    // MP2 comes last and already exists from InitWaveUnit, so for it even the first
    // PrepareJobSound finds a file to keep.
    for (int32_t format : {RENDORIX_AUDIO_AC3, RENDORIX_AUDIO_PCM, RENDORIX_AUDIO_MP2}) {
        const auto silence = tempDir() / (std::string("slience.") + AudioExtension(format));
        SCOPED_TRACE(silence.string());
        ASSERT_EQ(SetAudioFormat(format), 1);
        ASSERT_TRUE(PrepareJobSound(currentJobSettings())) << readLog();
        EXPECT_EQ(SharedSilenceFile(), silence);
        const DecodedAudio a = decodeAudio(silence);
        EXPECT_EQ(a.error, "");
        EXPECT_LT(peakLevel(a), 1e-3f) << "silent: below -60 dB";
        EXPECT_GE(double(a.samples.size() / 2) / 48000, double(DEFAULT_WAV_LEN) / 1000);

        // The size is taken before the mark is added, and the inner block closes the stream so
        // that the four bytes are on disk before the next preparation looks.
        const auto size = fs::file_size(silence);
        { std::ofstream(silence, std::ios::binary | std::ios::app) << "mark"; }
        ASSERT_TRUE(PrepareJobSound(currentJobSettings()));
        EXPECT_EQ(fs::file_size(silence), size + 4) << "never rewritten";
    }
}

TEST_F(WaveFileTest, ReadOnlyProgramFolderPutsTheSilenceInTheUserDataFolder) {
    const auto app = tempDir() / "app";
    fs::create_directories(app);
    // A read-only mount also stops a privileged user, whom permission bits would not. Without the
    // right to mount, the test leaves here, before the environment is changed, so nothing has to
    // be undone.
    if (::mount("tmpfs", app.c_str(), "tmpfs", MS_RDONLY, nullptr) != 0)
        GTEST_SKIP() << "this user may not mount a read-only folder";
    const char* oldData = std::getenv("XDG_DATA_HOME");
    // The value is copied because a later setenv may invalidate the pointer getenv returned.
    const std::string saved = oldData ? oldData : "";
    ::setenv("XDG_DATA_HOME", (tempDir() / "data").c_str(), 1);

    copyText(g_para().szAppPath, app.string());
    // The result is only stored here: a failing ASSERT returns at once and would skip the unmount
    // and the restored variable below.
    const bool made = InitWaveUnit();
    ::umount2(app.c_str(), MNT_DETACH);
    if (oldData)
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");

    ASSERT_TRUE(made);
    // The test never creates the data folder, so the fallback has to make the missing folders too.
    EXPECT_EQ(SharedSilenceFile(), tempDir() / "data" / "halvoran" / "slience.mp2");
    EXPECT_EQ(fs::file_size(SharedSilenceFile()), Mp2FileSize(DEFAULT_WAV_LEN));
}

} // namespace
} // namespace rendorix::test
