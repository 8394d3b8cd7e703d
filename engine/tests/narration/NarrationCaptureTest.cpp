// Narration recorded from a private sound server: a null sink's monitor is the input, fed with a
// tone the test plays into the sink. The files are read back by FFmpeg and their headers
// checked byte by byte, since other programs read them as plain WAV. Each test has a server of
// its own and, under CTest, a process of its own: the sound stack stays bound to the first server
// it met.
#include "narration/NarrationCapture.h"
#include "base/PptObjects.h"
#include "host/Stages.h"
#include "narration/NarrationTakes.h"
#include "preview/PlayWindow.h"

#include "support/MusicTestSupport.h"
#include "support/SoundServer.h"
#include <QImage>

#include <cmath>
#include <fstream>
#include <thread>

namespace rendorix::test {
namespace {

class NarrationTest : public MusicTest {
protected:
    void SetUp() override {
        m_server = std::make_unique<SoundServer>();
        ASSERT_TRUE(m_server->start()) << "the private sound server did not start";
        // Qt lists no monitor as an input: a source remapped from the sink's monitor stands in
        // for the microphone.
        ASSERT_TRUE(microphoneOf(SoundServer::kSink, "Microphone"));
        ASSERT_TRUE(pactl({"set-default-source", std::string(SoundServer::kSink) + "-mic"}));
        MusicTest::SetUp();
    }
    void TearDown() override {
        StopRecord();
        m_players.clear();
        MusicTest::TearDown();
    }

    // Plays a tone of `hz` into a sink until the test ends.
    void playInto(const char* sink, double hz, double seconds = 30, bool settle = true) {
        const auto file = tempDir() / (std::string(sink) + "-" + std::to_string(int(hz)) + ".wav");
        writeToneWav(file, 48000, 2, 16, false, hz, seconds);
        ChildProcess player;
        ASSERT_TRUE(player.start({"paplay", std::string("--device=") + sink, file.string()}));
        m_players.push_back(std::move(player));
        if (settle)
            spin(300); // the stream reaches the sink
    }
    // Starts a recording and waits for its first sound: a null sink's monitor may take a second
    // or two to deliver its first fragment, which a microphone does not.
    static void startRecording(const std::filesystem::path& file, int32_t* length) {
        ASSERT_EQ(StartRecord(file.u16string().c_str(), length), 1);
        ASSERT_TRUE(waitFor([&] { return std::filesystem::file_size(file) > 44; }, 5000)) << "no sound came";
    }
    static bool microphoneOf(const std::string& sink, const std::string& description) {
        return pactl({"load-module", "module-remap-source", "master=" + sink + ".monitor",
                      "source_name=" + sink + "-mic", "source_properties=device.description=" + description});
    }
    static bool pactl(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"pactl"};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildProcess p;
        return p.start(argv) && p.wait(std::chrono::seconds(10)) && p.exitStatus() == 0;
    }

    std::unique_ptr<SoundServer> m_server;
    std::vector<ChildProcess> m_players;
};

struct WaveCheck {
    uint32_t riffSize = 0, dataSize = 0;
    uint64_t fileSize = 0;
};

WaveCheck readHeader(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char h[44] = {};
    in.read(reinterpret_cast<char*>(h), sizeof h);
    auto u32 = [&](int at) {
        return uint32_t(h[at] | h[at + 1] << 8 | h[at + 2] << 16 | uint32_t(h[at + 3]) << 24);
    };
    return {u32(4), u32(40), std::filesystem::file_size(file)};
}

// The tone's frequency from the left channel's rising zero crossings.
double frequencyOf(const DecodedAudio& audio) {
    int crossings = 0;
    const size_t frames = audio.samples.size() / size_t(audio.channels);
    for (size_t i = 1; i < frames; ++i)
        if (audio.samples[(i - 1) * size_t(audio.channels)] < 0 &&
            audio.samples[i * size_t(audio.channels)] >= 0)
            ++crossings;
    return frames ? crossings * double(audio.sampleRate) / double(frames) : 0;
}

void expectCompleteWave(const std::filesystem::path& file, int32_t reportedMs) {
    const WaveCheck h = readHeader(file);
    EXPECT_EQ(h.riffSize, h.fileSize - 8);
    EXPECT_EQ(h.dataSize, h.fileSize - 44);
    EXPECT_EQ(int64_t(h.dataSize) / 192, reportedMs) << "the length reported is the file's";
}

TEST_F(NarrationTest, RecordsTheVoiceWithoutWhatWasSaidWhilePaused) {
    playInto(SoundServer::kSink, 440);
    const auto file = tempDir() / "record0.wav";
    int32_t length = -1;
    startRecording(file, &length);
    spin(2000);
    PauseRecord();
    spin(1000);
    EXPECT_EQ(ResumeRecord(), 1);
    spin(1000);
    ASSERT_EQ(StopRecord(), 1);
    EXPECT_NEAR(length, 3000, 300) << "two seconds, then one after the pause";
    expectCompleteWave(file, length);

    const DecodedAudio audio = decodeAudio(file);
    ASSERT_EQ(audio.error, "");
    EXPECT_EQ(audio.codec, "pcm_s16le");
    EXPECT_EQ(audio.sampleRate, 48000);
    EXPECT_EQ(audio.channels, 2);
    EXPECT_NEAR(double(audio.samples.size()) / 2 / 48000 * 1000, length, 2);
    EXPECT_GT(peakLevel(audio), 0.1f) << "the tone was recorded";
    EXPECT_NEAR(frequencyOf(audio), 440, 15);

    // A second recording over the same name replaces it.
    startRecording(file, &length);
    spin(500);
    ASSERT_EQ(StopRecord(), 1);
    EXPECT_NEAR(length, 500, 250);
    expectCompleteWave(file, length);
}

TEST_F(NarrationTest, OneRecordingAtATimeAndAFileThatCannotBeWrittenIsRefused) {
    int32_t length = -1;
    const auto file = tempDir() / "a.wav";
    ASSERT_EQ(StartRecord(file.u16string().c_str(), &length), 1);
    EXPECT_EQ(StartRecord((tempDir() / "b.wav").u16string().c_str(), &length), 0);
    ASSERT_EQ(StopRecord(), 1);
    EXPECT_GE(length, 0);
    EXPECT_EQ(StopRecord(), 1) << "stopping twice is harmless";
    EXPECT_FALSE(std::filesystem::exists(tempDir() / "b.wav"));
    length = -1;
    EXPECT_EQ(StartRecord((tempDir() / "no-folder" / "c.wav").u16string().c_str(), &length), 0);
    EXPECT_EQ(length, -1) << "a failed start leaves the length alone";
    EXPECT_NE(readLog().find("Could not create the recording"), std::string::npos);
}

TEST_F(NarrationTest, DevicesAreListedDefaultFirstAndTheChosenOneIsRecorded) {
    ASSERT_TRUE(pactl({"load-module", "module-null-sink", "sink_name=second"}));
    ASSERT_TRUE(microphoneOf("second", "Second"));
    playInto(SoundServer::kSink, 440);
    playInto("second", 880);
    const int32_t count = GetRecordDeviceCount();
    ASSERT_GE(count, 2);
    int32_t second = -1;
    for (int32_t i = 0; i < count; ++i)
        if (std::u16string_view(GetRecordDeviceName(i)).find(u"Second") != std::u16string_view::npos)
            second = i;
    ASSERT_GT(second, 0) << "the default input comes first";
    EXPECT_EQ(std::u16string_view(GetRecordDeviceName(count)), u"");

    struct Case {
        const char* name;
        int32_t index;
        double hz;
    } cases[] = {{"the second sink's monitor", second, 880},
                 {"the first, the default", 0, 440},
                 {"past the list: the default", 15, 440}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(SelectRecordDevice(c.index), 1);
        const auto file = tempDir() / "chosen.wav";
        int32_t length = 0;
        startRecording(file, &length);
        spin(1000);
        ASSERT_EQ(StopRecord(), 1);
        const DecodedAudio audio = decodeAudio(file);
        ASSERT_EQ(audio.error, "");
        EXPECT_NEAR(frequencyOf(audio), c.hz, 20);
    }
    EXPECT_EQ(SelectRecordDevice(16), 0);
    EXPECT_EQ(SelectRecordDevice(-1), 0);
}

TEST(NarrationPrograms, TheInputTabComesFirstForTheRecordingVolume) {
    const auto volume = recordingVolumeCandidates("GNOME");
    ASSERT_FALSE(volume.empty());
    EXPECT_EQ(volume.front(), (std::vector<std::string>{"pavucontrol", "--tab=4"}));
    EXPECT_EQ(std::count(volume.begin(), volume.end(), std::vector<std::string>{"pavucontrol"}), 0);
    const auto settings = soundSettingsCandidates("KDE");
    ASSERT_FALSE(settings.empty());
    EXPECT_EQ(settings.front().front(), "kcmshell5") << "the desktop's own settings first";
}

// Mode 4: the speaker rehearses the captured show full screen and talks over it. Each build's
// speech lands in a file of its own, as long as the build stayed on the screen; kept, the takes
// become the builds' sounds, heard in automatic play at each build's time.
class NarrationSessionTest : public NarrationTest {
protected:
    void SetUp() override {
        NarrationTest::SetUp();
        ASSERT_EQ(SetVideoFormat(1), 1);
        ASSERT_EQ(SetAspect(0), 1);
        ASSERT_EQ(SetSlidePercent(100), 1);
        auto& p = g_para();
        copyText(p.szTempPath, tempDir().string());
        p.nWidthSlide = 16;
        p.nHeightSlide = 12;
        p.nSlidePixels = 16 * 12;
        s_ends.clear();
        SetNotifyCallback([](uint32_t message, intptr_t wParam, intptr_t) {
            if (message == CM_FULLSCREEN_END)
                s_ends.push_back(wParam);
            if (message == CM_ENCODE_END)
                s_jobEnd = int32_t(wParam);
            return int32_t(1);
        });
    }
    void TearDown() override {
        setQuestionBox({});
        NarrationTest::TearDown();
    }
    // Stays on the build for `ms` once its frames were shown, then moves on.
    // Stays on the build for `ms` once its frames were shown, then the speaker goes on to the
    // next build in another voice (a tone of `nextHz`; 0: silence).
    void stayAndGoOn(int ms, double nextHz) {
        ASSERT_TRUE(waitFor([] { return PlayBarButtonVisible(cmd_next_build); }));
        spin(ms);
        m_players.clear();
        if (nextHz > 0)
            playInto(SoundServer::kSink, nextHz, 30, false);
        PlayBarPress(cmd_next_build);
    }
    static inline std::vector<intptr_t> s_ends;
    static inline std::atomic<int32_t> s_jobEnd{-99};
};

// The parts of `audio` in the middle third of each build's time, `msPerBuild` long each.
std::vector<DecodedAudio> middles(const DecodedAudio& audio, const std::vector<int64_t>& msPerBuild) {
    std::vector<DecodedAudio> parts;
    size_t at = 0;
    const size_t channels = size_t(audio.channels), perMs = size_t(audio.sampleRate) / 1000;
    for (int64_t ms : msPerBuild) {
        const size_t frames = size_t(ms) * perMs;
        DecodedAudio part = audio;
        const size_t from = std::min(audio.samples.size(), (at + frames / 3) * channels);
        const size_t to = std::min(audio.samples.size(), (at + frames * 2 / 3) * channels);
        part.samples.assign(audio.samples.begin() + std::ptrdiff_t(from),
                            audio.samples.begin() + std::ptrdiff_t(to));
        parts.push_back(std::move(part));
        at += frames;
    }
    return parts;
}

TEST_F(NarrationSessionTest, EachBuildGetsItsSpeechAndAutomaticPlayHearsItThere) {
    // A voice of its own for each build, so that a take cut in the wrong place shows.
    static constexpr double kVoices[] = {440, 660, 880};
    playInto(SoundServer::kSink, 440);
    // The null sink's monitor is slow to deliver the first time; a microphone is not.
    {
        int32_t ignored = 0;
        startRecording(tempDir() / "warm.wav", &ignored);
        ASSERT_EQ(StopRecord(), 1);
    }
    struct Case {
        const char* name;
        bool keep;
        intptr_t result;
    } cases[] = {{"not kept", false, 0}, {"kept", true, 2}}; // the job at the end ends the engine
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_ends.clear();
        if (g_para().lpPowerPointList && g_para().lpPowerPointList->nCount > 0) {
            ASSERT_EQ(RemovePowerPoint(), 1);
        }
        TPowerPoint* ppt = capturedDeck({{2, 2}, {2}}, 2, [](int32_t s, int32_t b, int32_t f) {
            return 0xff000000u | uint32_t(s) << 16 | uint32_t(b) << 8 | uint32_t(f);
        });
        ppt->nCurSlide = 0;
        int32_t asked = -1;
        setQuestionBox([&](int32_t hint) {
            asked = hint;
            return c.keep;
        });
        m_players.clear();
        playInto(SoundServer::kSink, kVoices[0]);
        ASSERT_EQ(::SetPlayMode(4), 1);
        // The null sink's monitor may take over a second to deliver a new stream's first sound,
        // which the first build's take holds as silence: that build stays longer.
        for (int k = 0; k < 3; ++k)
            stayAndGoOn(k == 0 ? 3000 : 1200, k < 2 ? kVoices[k + 1] : 0);
        ASSERT_TRUE(waitFor([] { return s_ends.size() == 1; }));
        EXPECT_EQ(asked, 33);
        EXPECT_EQ(s_ends.front(), c.result);
        ::SetPlayMode(0);

        const std::filesystem::path takes[] = {NarrationTakes::takeFile(*ppt, 0, 0),
                                               NarrationTakes::takeFile(*ppt, 0, 1),
                                               NarrationTakes::takeFile(*ppt, 1, 0)};
        const TBuild* builds[] = {ppt->lpSlideList->ppItems[0]->lpBuildList->ppItems[0],
                                  ppt->lpSlideList->ppItems[0]->lpBuildList->ppItems[1],
                                  ppt->lpSlideList->ppItems[1]->lpBuildList->ppItems[0]};
        if (!c.keep) {
            for (const auto& take : takes)
                EXPECT_FALSE(std::filesystem::exists(take)) << take;
            for (const auto& entry : std::filesystem::directory_iterator(tempDir()))
                EXPECT_EQ(entry.path().filename().string().rfind("record", 0), std::string::npos)
                    << "left behind: " << entry.path();
            EXPECT_EQ(textOf(ppt->szAudioFile), u"");
            continue;
        }
        int64_t totalMs = 0;
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            const TBuild& build = *builds[k];
            const int64_t shownMs = int64_t(build.nPlay) * 40;
            EXPECT_EQ(build.nPlay, build.nRehearsed);
            EXPECT_EQ(textOf(build.szAudioFile), takes[k].u16string());
            EXPECT_EQ(textOf(build.szAudioTempFile), takes[k].u16string());
            EXPECT_EQ(build.nAudioLength, shownMs) << "the take lasts as long as the build was shown";
            expectCompleteWave(takes[k], build.nAudioLength);
            const DecodedAudio audio = decodeAudio(takes[k]);
            ASSERT_EQ(audio.error, "");
            const DecodedAudio middle = middles(audio, {shownMs}).front();
            EXPECT_GT(peakLevel(middle), 0.1f);
            EXPECT_NEAR(frequencyOf(middle), kVoices[k], 20) << "the build's own voice";
            totalMs += shownMs;
        }
        // The narration replaces the presentation's music.
        EXPECT_EQ(textOf(ppt->szAudioFile), u"");
        EXPECT_EQ(textOf(ppt->szMusicFiles[0]), u"");
        std::vector<int64_t> msPerBuild;
        for (const TBuild* build : builds)
            msPerBuild.push_back(int64_t(build->nPlay) * 40);

        // Automatic play of the narrated deck to an MPEG file: the voice goes with the builds.
        QImage layout(72, 54, QImage::Format_ARGB32);
        layout.fill(0xff204060u);
        ASSERT_TRUE(layout.save(QString::fromStdString((tempDir() / "layout.png").string())));
        copyText(g_para().szBgFile, (tempDir() / "layout.png").string());
        copyText(g_para().szDvdPath, (tempDir() / "out").string());
        ppt->bAutoPlay = -1;
        ppt->bManualPlay = 0;
        const auto mpeg = tempDir() / "narrated.mpg";
        copyText(ppt->szMpegFile, mpeg.string());
        g_para().bOutMpegFile = 1;
        stages().CreateSlideIndex = [](const JobSettings&) { return true; };
        s_jobEnd = -99;
        ASSERT_EQ(PrepareConversion(), 1);
        ASSERT_EQ(StartCreateDvdImage(), 1);
        ASSERT_TRUE(waitFor([] { return s_jobEnd != -99; }, 60000));
        if (engine().jobThread.joinable())
            engine().jobThread.join();
        ASSERT_EQ(s_jobEnd.load(), RENDORIX_JOB_SUCCESS) << readLog();
        const DecodedAudio sound = decodeAudio(mpeg);
        ASSERT_EQ(sound.error, "");
        // The sound track runs a second past the pictures, as every automatic play's does.
        EXPECT_NEAR(double(sound.samples.size()) / sound.channels / sound.sampleRate * 1000, totalMs + 1000,
                    120);
        const auto parts = middles(sound, msPerBuild);
        for (size_t k = 0; k < parts.size(); ++k) {
            EXPECT_GT(peakLevel(parts[k]), 0.1f) << "the voice is heard while its build is shown";
            EXPECT_NEAR(frequencyOf(parts[k]), kVoices[k], 20);
        }
    }
}

TEST_F(NarrationSessionTest, WithoutAMicrophoneTheSessionDoesNotStart) {
    ASSERT_TRUE(pactl({"unload-module", "module-remap-source"}));
    capturedDeck({{2}}, 2, [](int32_t, int32_t, int32_t) { return 0xff000000u; });
    EXPECT_EQ(::SetPlayMode(4), 0);
    EXPECT_TRUE(s_ends.empty());
    EXPECT_NE(readLog().find("No recording device: the narration cannot start."), std::string::npos);
}

// Last in this file: the server it kills is the one this process's sound stack knows.
TEST_F(NarrationTest, WhenTheServerGoesAwayWhatWasRecordedIsKept) {
    playInto(SoundServer::kSink, 440);
    const auto file = tempDir() / "cut.wav";
    int32_t length = -1;
    startRecording(file, &length);
    spin(1500);
    m_players.clear();
    m_server.reset();
    spin(1000);
    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(StopRecord(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5)) << "the stop hung";
    EXPECT_NEAR(length, 1500, 300) << "what came before the server went";
    expectCompleteWave(file, length);
    const DecodedAudio audio = decodeAudio(file);
    ASSERT_EQ(audio.error, "");
    EXPECT_GT(peakLevel(audio), 0.1f);
}

} // namespace
} // namespace rendorix::test
