/*
 * Fills a job's sound fields with WAV paths, runs ConvertAllWavAudio2Mp2 and checks that each
 * field then names a converted file in the temporary folder. The fixture prepares the engine, and
 * the tests put sounds into the main menu, a presentation's menu, its automatic show and one build
 * of a slide. The conversion rewrites the fields in place, so the paths are read back only after
 * it returns. One test repeats this for three output formats; the other makes a source missing and
 * looks at the result, the log and the field.
 */
#include "base/Engine.h"
#include "base/PptObjects.h"
#include "encode/BGMusic.h"
#include "host/JobStart.h"
#include "support/MediaCheck.h"
#include "support/TestSupport.h"

using namespace rendorix;
using rendorix::test::EngineTest;
using rendorix::test::readLog;

namespace {

class AudioTracks : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        initAndSetUp(1, 0, 100);
        // The results are expected in tempDir(), so the job's folder has to point there before a
        // conversion runs.
        copyText(g_para().szTempPath, tempDir().string());
    }
    std::string wav(const char* name, int rate, int channels) {
        const auto file = tempDir() / name;
        rendorix::test::writeToneWav(file, rate, channels, 16, false, 440, 0.5);
        return file.string();
    }
    static std::string field(const char16_t* text) { return toUtf8(textOf(text)); }
};

struct TrackFormat {
    int32_t format;
    const char* extension;
    // What the decoder reports, which can differ from the extension: an "lpcm" file reads back as
    // pcm_s16be.
    const char* codec;
};

class AudioTrackFormats : public AudioTracks, public ::testing::WithParamInterface<TrackFormat> {};

// The sources mix 11025 to 48000 Hz, mono and stereo, yet all must come out as 48000 Hz stereo.
TEST_P(AudioTrackFormats, EverySoundOfTheJobBecomesTheJobsFormatInItsField) {
    const TrackFormat& f = GetParam();
    copyText(g_para().DvdMenu.szAudioTempFile, wav("main.wav", 44100, 2));
    TPowerPoint* first = AddPowerPoint(u"a.pptx");
    TPowerPoint* second = AddPowerPoint(u"b.pptx");
    copyText(second->DvdMenu.szAudioTempFile, wav("menu1.wav", 48000, 1));
    first->bAutoPlay = -1;
    copyText(first->szAudioFile, wav("auto0.wav", 22050, 2));
    second->bManualPlay = -1;
    TSlide* slide = newSlide(*second->lpSlideList);
    // One call, yet the sound goes into item 1: the slide is relied on to hold build 0 already,
    // which stays silent.
    newBuild(*slide->lpBuildList);
    copyText(slide->lpBuildList->ppItems[1]->szAudioTempFile, wav("narration.wav", 11025, 1));

    JobSettings job = currentJobSettings();
    job.audioFormat = f.format;
    ASSERT_TRUE(ConvertAllWavAudio2Mp2(job));
    const std::string ext = f.extension;
    // Numbers in the names count from zero: "m1-000-01" is the second presentation, its first
    // slide, build 1.
    const std::pair<std::string, std::string> expected[] = {
        {field(g_para().DvdMenu.szAudioTempFile), "MainMenu." + ext},
        {field(second->DvdMenu.szAudioTempFile), "Menu1." + ext},
        {field(first->szAudioFile), "a0." + ext},
        {field(slide->lpBuildList->ppItems[1]->szAudioTempFile), "m1-000-01." + ext},
    };
    for (const auto& [stored, name] : expected) {
        EXPECT_EQ(stored, (tempDir() / name).string());
        const auto audio = rendorix::test::decodeAudio(stored);
        EXPECT_EQ(audio.codec, f.codec) << name << audio.error;
        EXPECT_EQ(audio.sampleRate, 48000) << name;
        EXPECT_EQ(audio.channels, 2) << name;
        EXPECT_GT(rendorix::test::peakLevel(audio), 0.3) << name << ": the tone, not silence";
    }
    EXPECT_TRUE(textOf(slide->lpBuildList->ppItems[0]->szAudioTempFile).empty())
        << "a build without sound stays so";
    // The first presentation was given no menu sound, so its field must stay empty.
    EXPECT_TRUE(textOf(first->DvdMenu.szAudioTempFile).empty());
}

INSTANTIATE_TEST_SUITE_P(Formats, AudioTrackFormats,
                         ::testing::Values(TrackFormat{RENDORIX_AUDIO_MP2, "mp2", "mp2"},
                                           TrackFormat{RENDORIX_AUDIO_AC3, "ac3", "ac3"},
                                           TrackFormat{RENDORIX_AUDIO_PCM, "lpcm", "pcm_s16be"}),
                         [](const auto& info) {
                             // The std::string makes this compare text; two char pointers would
                             // compare addresses.
                             return std::string(
                                 info.param.codec == std::string("pcm_s16be") ? "Pcm" : info.param.extension);
                         });

TEST_F(AudioTracks, AMissingSourceFailsTheConversionWithItsLines) {
    TPowerPoint* ppt = AddPowerPoint(u"a.pptx");
    ppt->bAutoPlay = -1;
    copyText(ppt->szAudioFile, (tempDir() / "gone.wav").string());
    EXPECT_FALSE(ConvertAllWavAudio2Mp2(currentJobSettings()));
    const std::string log = readLog();
    EXPECT_NE(log.find("FAILED(hr=0x"), std::string::npos);
    // The log quotes the failing call as text, so rewording that message breaks this check.
    EXPECT_NE(log.find("FAILED on ConvertAudio2Mp2(lpPowerPoint->szAudioFile, wszMp2File)"),
              std::string::npos);
    EXPECT_EQ(field(ppt->szAudioFile), (tempDir() / "gone.wav").string())
        << "a failed field keeps its source";
}

} // namespace
