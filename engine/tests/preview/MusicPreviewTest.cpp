// The music preview against a private sound server with a null sink.
#include "preview/MusicPreview.h"
#include "support/MusicTestSupport.h"
#include "support/SoundServer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <thread>

namespace rendorix::test {
namespace {

std::unique_ptr<SoundServer> s_server;

class SoundServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        s_server = std::make_unique<SoundServer>();
        ASSERT_TRUE(s_server->start()) << "the private sound server did not start";
    }
    void TearDown() override { s_server.reset(); }
};
::testing::Environment* const g_sound = ::testing::AddGlobalTestEnvironment(new SoundServerEnvironment);

using Messages = std::vector<uint32_t>;
const Messages kEnd{CM_MUSIC_END};
const Messages kErrorEnd{CM_MUSIC_ERROR, CM_MUSIC_END};

class MusicPreviewTest : public MusicTest {};

TEST_F(MusicPreviewTest, PlaysToTheEndAndTellsTheHostOnce) {
    const auto file = tone(0.3);
    ASSERT_EQ(PlayBgMusic(file.u16string().c_str()), 1);
    EXPECT_TRUE(messages().empty()) << "nothing may arrive before the call returns";
    ASSERT_TRUE(waitFor([] { return !messages().empty(); }));
    spin(300);
    EXPECT_EQ(messages(), kEnd);
    const std::string log = readLog();
    EXPECT_NE(log.find("Play music:" + file.string()), std::string::npos);
    EXPECT_NE(log.find("Audio play complete."), std::string::npos);
    // The player is gone: the controls have nothing to act on.
    EXPECT_EQ(PauseBgMusic(), 0);
    EXPECT_EQ(MuteBgMusic(), 0);
}

// The formats the wizard offers for music, made by the ffmpeg program.
TEST_F(MusicPreviewTest, PlaysTheMusicFormatsOfTheWizard) {
    for (const char* extension : {"mp3", "wma", "mp2"}) {
        SCOPED_TRACE(extension);
        const auto file = tempDir() / (std::string("music.") + extension);
        ChildProcess ffmpeg;
        ASSERT_TRUE(
            ffmpeg.start({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                          "sine=frequency=440:duration=0.3", "-ac", "2", "-ar", "48000", file.string()}));
        ASSERT_TRUE(ffmpeg.wait(std::chrono::seconds(20)));
        ASSERT_TRUE(std::filesystem::file_size(file) > 0);
        const size_t before = messages().size();
        ASSERT_EQ(PlayBgMusic(file.u16string().c_str()), 1);
        ASSERT_TRUE(waitFor([&] { return messages().size() > before; }));
        EXPECT_EQ(messages().back(), CM_MUSIC_END) << "the file did not play";
    }
    EXPECT_EQ(messages(), (Messages(3, CM_MUSIC_END)));
}

TEST_F(MusicPreviewTest, BadFilesFailAtOnceOrThroughTheErrorMessage) {
    struct Case {
        const char* name;
        std::function<std::filesystem::path(const std::filesystem::path&)> make;
        int32_t result;
        Messages expected;
    };
    const Case cases[] = {
        {"missing", [](const auto& dir) { return dir / "missing.wav"; }, 0, {}},
        {"folder", [](const auto& dir) { return dir; }, 0, {}},
        {"unreadable",
         [](const auto& dir) {
             auto f = dir / "locked.wav";
             writeToneWav(f, 48000, 2, 16, false, 440, 0.2);
             ::chmod(f.c_str(), 0);
             return f;
         },
         // root reads every file
         ::geteuid() == 0 ? 1 : 0, ::geteuid() == 0 ? kEnd : Messages{}},
        {"garbage",
         [](const auto& dir) {
             auto f = dir / "garbage.mp3";
             std::ofstream out(f, std::ios::binary);
             for (int i = 0; i < 20000; ++i)
                 out.put(char((i * 7919) >> 3));
             return f;
         },
         1, kErrorEnd},
        {"empty",
         [](const auto& dir) {
             auto f = dir / "empty.wav";
             std::ofstream{f};
             return f;
         },
         1, kErrorEnd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = c.make(tempDir());
        const size_t before = messages().size();
        EXPECT_EQ(PlayBgMusic(file.u16string().c_str()), c.result);
        if (c.result == 0) {
            EXPECT_NE(readLog().find("FAILED on BeginAudio(wFile), FILE:MusicPreview"), std::string::npos);
        }
        if (!c.expected.empty())
            waitFor([&] { return messages().size() >= before + c.expected.size(); });
        spin(200);
        const Messages all = messages();
        EXPECT_EQ(Messages(all.begin() + before, all.end()), c.expected);
    }
}

TEST_F(MusicPreviewTest, StopEndsThePlayerOnceAndOnlyWhenOnePlays) {
    EXPECT_EQ(StopBgMusic(), 1);
    EXPECT_TRUE(messages().empty());

    // As the wizard binds it.
    auto* play = reinterpret_cast<int32_t (*)(const char16_t*)>(RendorixProcByOrdinal(ordinal::PlayBgMusic));
    auto* stop = reinterpret_cast<int32_t (*)()>(RendorixProcByOrdinal(ordinal::StopBgMusic));
    ASSERT_TRUE(play && stop);
    ASSERT_EQ(play(tone(0.5).u16string().c_str()), 1);
    spin(100);
    EXPECT_EQ(stop(), 1);
    EXPECT_EQ(messages(), kEnd) << "the end is told during the stop";
    spin(800); // past the file's end: no second end
    EXPECT_EQ(messages(), kEnd);
    EXPECT_EQ(StopBgMusic(), 1);
    EXPECT_EQ(messages(), kEnd);
}

// The host asked for the new file, so the first one ends without a message.
TEST_F(MusicPreviewTest, PlayingAgainReplacesTheFirstFileSilently) {
    ASSERT_EQ(PlayBgMusic(tone(1.0, "long.wav").u16string().c_str()), 1);
    spin(100);
    ASSERT_EQ(PlayBgMusic(tone(0.2).u16string().c_str()), 1);
    EXPECT_TRUE(messages().empty());
    ASSERT_TRUE(waitFor([] { return !messages().empty(); })) << "the second file did not end";
    spin(1500); // past the first file's end
    EXPECT_EQ(messages(), kEnd);
}

TEST_F(MusicPreviewTest, PauseHoldsThePositionAndResumeGoesOn) {
    EXPECT_EQ(PauseBgMusic(), 0);
    EXPECT_EQ(ResumeBgMusic(), 0);
    ASSERT_EQ(PlayBgMusic(tone(0.4).u16string().c_str()), 1);
    spin(100);
    ASSERT_EQ(PauseBgMusic(), 1);
    spin(3000); // well past the file's end and the sink's latency
    EXPECT_TRUE(messages().empty()) << "a paused file ended";
    ASSERT_EQ(ResumeBgMusic(), 1);
    EXPECT_TRUE(waitFor([] { return !messages().empty(); }));
    EXPECT_EQ(messages(), kEnd);
}

// What reaches the sound card is recorded from the null sink's monitor and decoded.
TEST_F(MusicPreviewTest, MuteSilencesTheOutputAndASecondMuteRestoresIt) {
    struct Case {
        int mutes;
        bool audible;
    };
    const Case cases[] = {{0, true}, {1, false}, {2, true}, {3, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mutes);
        const auto recording = tempDir() / ("heard" + std::to_string(c.mutes) + ".wav");
        ChildProcess recorder;
        ASSERT_TRUE(recorder.start(
            {"parec", "-s", s_server->address(), "-d", std::string(SoundServer::kSink) + ".monitor",
             "--file-format=wav", "--latency-msec=20", "--rate=48000", "--channels=2", recording.string()}));
        // The recorder is connected once the monitor's silence arrives.
        ASSERT_TRUE(waitFor([&] {
            std::error_code ec;
            return std::filesystem::file_size(recording, ec) > 20000 && !ec;
        }));
        const size_t before = messages().size();
        ASSERT_EQ(PlayBgMusic(tone(0.5).u16string().c_str()), 1);
        for (int i = 0; i < c.mutes; ++i)
            EXPECT_EQ(MuteBgMusic(), 1);
        ASSERT_TRUE(waitFor([&] { return messages().size() > before; }));
        spin(200);
        recorder.stop();

        const DecodedAudio heard = decodeAudio(recording);
        ASSERT_TRUE(heard.error.empty()) << heard.error;
        const auto loud = std::count_if(heard.samples.begin(), heard.samples.end(),
                                        [](float v) { return std::abs(v) > 0.05f; });
        const double loudSeconds = double(loud) / (48000.0 * 2);
        if (c.audible)
            EXPECT_GT(loudSeconds, 0.3) << "the tone did not reach the sink";
        else
            EXPECT_LT(loudSeconds, 0.05) << "the muted tone reached the sink";
    }
    EXPECT_EQ(messages(), (Messages(4, CM_MUSIC_END)));
}

// A sound server that goes away in the middle of a file (a restart of the desktop's sound
// system) is an error of that file. The file plays on a second server of its own.
TEST_F(MusicPreviewTest, LosingTheSoundServerIsAnError) {
    const std::string shared = std::getenv("PULSE_SERVER");
    const std::string config = std::getenv("PULSE_CLIENTCONFIG");
    auto doomed = std::make_unique<SoundServer>();
    ASSERT_TRUE(doomed->start());
    ASSERT_EQ(PlayBgMusic(tone(5.0).u16string().c_str()), 1);
    spin(500);
    doomed.reset();
    setenv("PULSE_SERVER", shared.c_str(), 1);
    setenv("PULSE_CLIENTCONFIG", config.c_str(), 1);
    ASSERT_TRUE(waitFor([] { return messages().size() >= 2; }));
    spin(200);
    EXPECT_EQ(messages(), kErrorEnd);
}

// What a host may do while it hears of an error: stop the preview (one end, not two), or show
// a message box, whose event loop runs while the player's signal is still on the stack.
TEST_F(MusicPreviewTest, HostActionsInsideTheErrorMessage) {
    const auto shortTone = tone(0.2);
    struct Case {
        const char* name;
        std::function<void()> onError;
    };
    const Case cases[] = {
        {"stop", [] { StopBgMusic(); }},
        {"message box", [] { spin(300); }},
        // The errored file ends silently; the end is that of the new file.
        {"play another file", [&] { PlayBgMusic(shortTone.u16string().c_str()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s_onMessage = [&](uint32_t message) {
            if (message == CM_MUSIC_ERROR)
                c.onError();
        };
        const auto file = tempDir() / "empty.mp3";
        std::ofstream{file};
        const size_t before = messages().size();
        ASSERT_EQ(PlayBgMusic(file.u16string().c_str()), 1);
        ASSERT_TRUE(waitFor([&] { return messages().size() >= before + 2; }));
        spin(200);
        const Messages all = messages();
        EXPECT_EQ(Messages(all.begin() + before, all.end()), kErrorEnd);
    }
}

// The exports may come from a thread without an event loop; the player stays on the engine's.
TEST_F(MusicPreviewTest, WorksFromAnotherThread) {
    const auto file = tone(0.3);
    int32_t played = -1, paused = -1, resumed = -1;
    std::thread host([&] {
        played = PlayBgMusic(file.u16string().c_str());
        paused = PauseBgMusic();
        resumed = ResumeBgMusic();
    });
    waitFor([&] { return resumed != -1; });
    host.join();
    EXPECT_EQ(played, 1);
    EXPECT_EQ(paused, 1);
    EXPECT_EQ(resumed, 1);
    EXPECT_TRUE(waitFor([] { return !messages().empty(); }));
    EXPECT_EQ(messages(), kEnd);
}

TEST_F(MusicPreviewTest, ExitWhilePlayingTellsNobodyAndLeavesNothing) {
    ASSERT_EQ(PlayBgMusic(tone(1.0).u16string().c_str()), 1);
    spin(100);
    ExitEngine();
    spin(1200);
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(PlayBgMusic(tone(0.2).u16string().c_str()), 0);
}

} // namespace
} // namespace rendorix::test
