/*
 * Runs MPEG-2 video and sound through the multiplexer and judges the result from outside: by pack
 * headers, by probing and decoding the output, by dvdauthor and libdvdread, and by the error text
 * and log. The fixture prepares the engine and installs a callback that records sub-progress in a
 * global list and can answer with a cancel. Tests take fresh copies of clips made once for the
 * suite, because a successful run removes its video input. The unit tests at the start need no
 * files. The failure table also checks that a run leaves no child process or open descriptor
 * behind.
 */
#include "encode/Mplex.h"
#include "base/PptObjects.h"
#include "encode/AudioLib.h"
#include "encode/SoundFormat.h"
#include "encode/VideoLib.h"
#include "encode/WaveFile.h"
#include "host/JobStart.h"
#include "support/MediaTools.h"
#include "support/TestSupport.h"

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>

namespace rendorix::test {
namespace {

namespace fs = std::filesystem;

// Filled by recordNote while a run is going and read after it. SetUp clears it, and a test with a
// second run must clear it itself.
std::vector<int32_t> g_subProgress;
// The count starts at 1. The resting value -1 can never equal the list's size, so no run is
// cancelled unless a test sets it.
std::atomic<int32_t> g_cancelAt{-1}; // answer 0 to the n-th sub-progress

// The value is stored before the sizes are compared, so g_cancelAt = 1 answers 0 to the very first
// sub-progress and that value is still in the list. Other messages get 1, which lets the run go
// on.
int32_t recordNote(uint32_t message, intptr_t wParam, intptr_t) {
    if (message != CM_ENCODE_SUB_P)
        return 1;
    g_subProgress.push_back(int32_t(wParam));
    return int32_t(g_subProgress.size()) == g_cancelAt.load() ? 0 : 1;
}

std::u16string u16(const fs::path& p) {
    return toUtf16(p.string());
}

// The converted strings are temporaries that live until the call returns, so the pointers hold for
// the whole run but not beyond it.
int32_t mplexFiles(const fs::path& video, const fs::path& audio, const fs::path& output, int64_t llMs) {
    return MplexMpeg(u16(video).c_str(), u16(audio).c_str(), u16(output).c_str(), llMs);
}

// True when the process has no child left, running or unreaped.
bool noChildren() {
    // With WNOHANG a running child gives 0 and an unreaped one gives its pid, so both count as a
    // child left. Only -1 with ECHILD means none. The call reaps the finished child it finds, so a
    // second call could answer differently.
    return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

// Reads the pack headers of a program stream: every 2,048-byte sector must open with an
// MPEG-2 pack header (start code 0x000001BA, then the '01' marker bits).
bool mpeg2PacksOf2048(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    // An empty file would pass the loop below without one check, so it is refused here, as is a
    // file that ends within a sector.
    if (bytes.empty() || bytes.size() % 2048 != 0)
        return false;
    for (size_t at = 0; at < bytes.size(); at += 2048) {
        const auto* b = reinterpret_cast<const uint8_t*>(bytes.data() + at);
        // The mask keeps the top two bits of the fifth byte: 0x44 gives 0x40 and passes, while
        // 0x21, as an MPEG-1 pack would have, gives 0 and fails.
        if (b[0] != 0 || b[1] != 0 || b[2] != 1 || b[3] != 0xBA || (b[4] & 0xC0) != 0x40)
            return false;
    }
    return true;
}

class MplexTest : public EngineTest {
protected:
    // The list and the cancel mark are reset before the callback goes in, so nothing from an
    // earlier test can be counted or can cancel this one.
    void SetUp() override {
        EngineTest::SetUp();
        initAndSetUp();
        g_subProgress.clear();
        g_cancelAt = -1;
        SetNotifyCallback(recordNote);
        ASSERT_TRUE(InitMplexMpeg(currentJobSettings()));
    }
    // The replaced clock is global to the multiplexer. An empty function takes it out again, so
    // that a fake one does not reach the next test.
    void TearDown() override {
        SetMplexClockForTesting({});
        EngineTest::TearDown();
    }

    // Inputs made once for the whole suite; each test works on its own copies.
    static fs::path media() {
        // A static local is initialised on the first call only, so the clips are encoded once and
        // later calls just return the folder. Tests must not pass these files to a run directly,
        // since the video would be gone for the rest.
        static fs::path folder = [] {
            fs::path dir = logFolder() / "media";
            fs::create_directories(dir);
            makeVideo(dir / "clip.m0v", 3);
            makeAudio(dir / "clip.mp2", 3);
            return dir;
        }();
        return folder;
    }
    // dvdauthor makes one PAL title of the clip, and libdvdread reads it as one.
    void expectOneDvdTitle(const fs::path& clip, const std::string& name = "dvd") {
        // The name keeps the XML and the DVD folder of several titles in one test apart; a loop
        // that calls this must pass a different one each time.
        const auto xml = tempDir() / (name + ".xml");
        const auto dvd = tempDir() / name;
        std::ofstream(xml) << "<dvdauthor dest=\"" << dvd.string() << "\"><vmgm/><titleset><titles>"
                           << "<video format=\"pal\" aspect=\"4:3\"/><pgc><vob file=\"" << clip.string()
                           << "\"/></pgc></titles></titleset></dvdauthor>\n";
        std::string log;
        ASSERT_TRUE(runTool({"dvdauthor", "-x", xml.string()}, &log, {{"VIDEO_FORMAT", "PAL"}})) << log;
        dvd_reader_t* reader = DVDOpen(dvd.c_str());
        ASSERT_NE(reader, nullptr);
        // Title set 0 is the video manager, whose tt_srpt table lists the titles of the whole
        // disc.
        ifo_handle_t* vmg = ifoOpen(reader, 0);
        // From here on checks are EXPECT, not ASSERT: an early return would skip ifoClose and
        // DVDClose.
        EXPECT_NE(vmg, nullptr);
        if (vmg) {
            EXPECT_NE(vmg->tt_srpt, nullptr);
            if (vmg->tt_srpt) {
                EXPECT_EQ(vmg->tt_srpt->nr_of_srpts, 1);
            }
            ifoClose(vmg);
        }
        DVDClose(reader);
    }
    // Overwriting matters in loops, where the audio copy of the previous pass is still there. The
    // path is the same on each call for a name, so a new copy replaces one a test has changed.
    fs::path copyOf(const std::string& name) {
        fs::copy_file(media() / name, tempDir() / name, fs::copy_options::overwrite_existing);
        return tempDir() / name;
    }
};

// A millisecond is 27,000 ticks, so 1140 gives 30,780,000. An hour gives 97,200,000,000, far
// beyond 32 bits, so the product must be formed in 64.
TEST(MplexUnits, LimitIsCountedIn27MHzTicks) {
    EXPECT_EQ(mplex::limitTicks(0), 0);
    EXPECT_EQ(mplex::limitTicks(1140), 30'780'000);
    EXPECT_EQ(mplex::limitTicks(3'600'000), 97'200'000'000LL) << "an hour does not overflow";
}

// The second argument is the total of all inputs: 5.5 of 11 million bytes is 50. An empty total
// gives 0 instead of a division by zero, and 11 of 10 is held at 100.
TEST(MplexUnits, PercentIsIntegerShareOfAllInputs) {
    EXPECT_EQ(mplex::percentConsumed(5'500'000, 10'000'000 + 1'000'000), 50);
    EXPECT_EQ(mplex::percentConsumed(0, 0), 0);
    EXPECT_EQ(mplex::percentConsumed(11, 10), 100);
}

// A check that comes more than 200 ms after the last one restarts the wait even when it reports
// nothing. The unreported 0 at 201 moves the mark there, so 300 is 99 ms on and too early, and 402
// is 201 ms on and goes out.
TEST(MplexUnits, ProgressGoesOutOncePerChangeAndAtMostEvery200Ms) {
    struct Step {
        int64_t atMs;
        int32_t percent;
        bool reported;
    };
    const Step steps[] = {
        {100, 10, false}, // too early
        {200, 10, false}, // exactly 200 ms is not more than 200 ms
        {201, 0, false},  // 0 is the starting value: never reported
        {300, 50, false}, // only 99 ms after the last check
        {402, 50, true},  {403, 51, false}, {500, 51, false},  {603, 50, false}, // 50 again: unchanged
        {900, 50, false}, {1101, 51, true}, {1400, 51, false},
    };
    int64_t now = 0;
    // The gate reads the time through a reference to now, so setting now in the loop is what moves
    // its clock.
    mplex::ProgressGate gate([&] { return now; });
    for (const auto& step : steps) {
        now = step.atMs;
        EXPECT_EQ(gate.check(step.percent), step.reported)
            << "at " << step.atMs << " ms with " << step.percent;
    }
}

TEST_F(MplexTest, WholeInputsAndALimitMakeDvdProgramStreams) {
    struct Case {
        int64_t llMs;
        double expectSeconds;
    };
    // A limit of 0 means none, so the full 3 seconds come out. 1140 ms is 28.5 pictures of 40 ms;
    // the tolerance of one picture accepts 28 or 29, and the 1e-9 absorbs rounding.
    for (const Case& c : {Case{0, 3.0}, Case{1140, 1.14}}) {
        SCOPED_TRACE("limit " + std::to_string(c.llMs));
        const auto video = copyOf("clip.m0v"), audio = copyOf("clip.mp2");
        const auto output = tempDir() / "clip.m1v";
        ASSERT_EQ(mplexFiles(video, audio, output, c.llMs), 1) << MplexLastError();

        EXPECT_FALSE(fs::exists(video)) << "the video input goes after a successful run";
        EXPECT_TRUE(fs::exists(audio)) << "the audio input stays";
        EXPECT_TRUE(mpeg2PacksOf2048(output));
        const ProbeResult r = probe(output);
        EXPECT_EQ(r.formatName, "mpeg");
        EXPECT_EQ(r.videoStreams, 1);
        EXPECT_EQ(r.audioStreams, 1);
        EXPECT_EQ(r.videoCodec, "mpeg2video");
        EXPECT_EQ(r.audioCodec, "mp2");
        EXPECT_NEAR(r.videoFrames * 0.040, c.expectSeconds, 0.040 + 1e-9)
            << "video frames: " << r.videoFrames;
    }
    EXPECT_TRUE(noChildren());
}

// The buffer size given to the encoder is in bits: 1,835,008 is 229,376 bytes, so a first picture
// of about 150 KB takes most of it and has to be delivered well before it is shown.
TEST_F(MplexTest, AFirstPictureThatFillsTheVideoBufferArrivesInTime) {
    // A detailed, noisy first picture coded near the buffer's size (about 150 KB).
    const auto video = tempDir() / "busy.m0v", audio = copyOf("clip.mp2");
    std::vector<std::string> ffmpeg = {"ffmpeg",
                                       "-nostdin",
                                       "-v",
                                       "quiet",
                                       "-y",
                                       "-f",
                                       "lavfi",
                                       "-i",
                                       "testsrc2=size=720x576:rate=25:duration=1",
                                       "-vf",
                                       "noise=alls=40:allf=u"};
    for (const char* arg : {"-c:v", "mpeg2video", "-q:v", "2", "-maxrate", "8M", "-bufsize", "1835008", "-g",
                            "15", "-f", "mpeg2video"})
        ffmpeg.push_back(arg);
    ffmpeg.push_back(video.string());
    ASSERT_TRUE(runTool(ffmpeg));
    const auto output = tempDir() / "busy.m1v";
    ASSERT_EQ(mplexFiles(video, audio, output, 0), 1) << MplexLastError();
    // FFmpeg ends the stream without a sequence end code, so its last picture may not be counted.
    EXPECT_GE(probe(output).videoFrames, 24);
}

TEST_F(MplexTest, ClipWithSharedSilenceAuthorsAsOneDvdTitle) {
    copyText(g_para().szAppPath, tempDir().string());
    ASSERT_TRUE(InitWaveUnit());
    const struct {
        int32_t format;
        const char* codec;
    } cases[] = {{RENDORIX_AUDIO_MP2, "mp2"}, {RENDORIX_AUDIO_AC3, "ac3"}, {RENDORIX_AUDIO_PCM, "pcm_dvd"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codec);
        // The format is set before the job's sound is prepared, so the shared silence multiplexed
        // below is in this row's codec, as the probe then confirms.
        ASSERT_EQ(SetAudioFormat(c.format), 1);
        ASSERT_TRUE(PrepareJobSound(currentJobSettings()));
        const auto video = copyOf("clip.m0v");
        const auto output = tempDir() / (std::string("clip-") + c.codec + ".mpg");
        // No limit with the 60-second silence: the clip still ends with its video, which
        // manual-play clips rely on.
        ASSERT_EQ(mplexFiles(video, SharedSilenceFile(), output, 0), 1) << MplexLastError();
        EXPECT_TRUE(fs::exists(SharedSilenceFile()));
        const ProbeResult probed = probe(output);
        EXPECT_NEAR(probed.videoFrames * 0.040, 3.0, 0.040 + 1e-9);
        EXPECT_EQ(probed.audioCodec, c.codec);

        expectOneDvdTitle(output, std::string("dvd-") + c.codec);
    }
}

// The library reads its inputs 16 KiB at a time, and a limit that fell in a sound frame running
// over the end of such a read stalled the run until it gave up ("Too many frame drops"): here
// every frame start over more than one read of each format's shared silence is tried as the cut.
TEST_F(MplexTest, ACutAnywhereInTheSoundMakesAWholeProgramStream) {
    copyText(g_para().szAppPath, tempDir().string());
    ASSERT_TRUE(InitWaveUnit());
    // The frame lengths are those at 48 kHz: 1152 samples for MP2 are 24 ms, 1536 for AC-3 are 32
    // ms, and a DVD PCM frame is 1/600 of a second. The cuts therefore span about 1200, 832 and
    // 100 ms of sound.
    const struct {
        int32_t format;
        const char* codec;
        double frameMs;
        int cuts; // frame starts tried, from the video's end on
    } cases[] = {{RENDORIX_AUDIO_MP2, "mp2", 24, 50},
                 {RENDORIX_AUDIO_AC3, "ac3", 32, 26},
                 {RENDORIX_AUDIO_PCM, "pcm_dvd", 1000.0 / 600, 60}};
    for (const auto& c : cases) {
        ASSERT_EQ(SetAudioFormat(c.format), 1);
        ASSERT_TRUE(PrepareJobSound(currentJobSettings()));
        // Even k falls in the middle of a frame and odd k on its start, rounded to whole
        // milliseconds. For MP2, k = 0 gives 3012, k = 1 gives 3024 and k = 2 gives 3060.
        for (int k = 0; k < c.cuts; ++k) {
            // Half a frame past a frame start, and a frame start itself.
            const int64_t llMs = 3000 + int64_t(c.frameMs * (k + (k % 2 ? 0.0 : 0.5)) + 0.5);
            SCOPED_TRACE(std::string(c.codec) + " cut at " + std::to_string(llMs) + " ms");
            const auto video = copyOf("clip.m0v");
            const auto output = tempDir() / "cut.mpg";
            // The result is kept so that a failed cut is noted and the loop goes on to the next
            // one; an ASSERT would hide which other cuts fail.
            const int32_t muxed = mplexFiles(video, SharedSilenceFile(), output, llMs);
            EXPECT_EQ(muxed, 1) << MplexLastError();
            if (muxed != 1)
                continue;
            EXPECT_TRUE(mpeg2PacksOf2048(output));
            // The earliest cut is 3001 ms, past the end of the 3-second video, so its 75 pictures
            // are expected whatever the cut.
            const ProbeResult probed = probe(output);
            // FFmpeg ends its stream without a sequence end code, so its last picture may not be counted.
            EXPECT_NEAR(probed.videoFrames, 75, 1);
            EXPECT_EQ(probed.audioCodec, c.codec);
            // The frames that start before the cut, no more.
            const double seconds = decodedSoundSeconds(output, tempDir());
            // With MP2 cut at 3012 ms the last frame starts at 3000 ms, so 126 frames or 3.024 s
            // are decoded, between the bounds of 3.011 and 3.037. The extra millisecond allows for
            // the rounded limit.
            EXPECT_GE(seconds, llMs / 1000.0 - 1e-3);
            EXPECT_LT(seconds, llMs / 1000.0 + c.frameMs / 1000.0 + 1e-3);
        }
    }
}

TEST_F(MplexTest, ProgressReachesTheHostAndCancelEndsTheRun) {
    // A clock that jumps 300 ms per look lets every check through.
    auto fake = std::make_shared<int64_t>(0);
    // The function holds a share of the counter, so it stays valid for as long as the clock is
    // installed, even past the end of this test's body. 300 ms is above the gate's 200.
    SetMplexClockForTesting([fake] { return *fake += 300; });
    {
        const auto video = copyOf("clip.m0v"), audio = copyOf("clip.mp2");
        ASSERT_EQ(mplexFiles(video, audio, tempDir() / "a.m1v", 0), 1) << MplexLastError();
        ASSERT_FALSE(g_subProgress.empty());
        EXPECT_TRUE(std::is_sorted(g_subProgress.begin(), g_subProgress.end()));
        // Sorted and without equal neighbours together mean that the values strictly rise.
        EXPECT_EQ(std::adjacent_find(g_subProgress.begin(), g_subProgress.end()), g_subProgress.end())
            << "a value goes out once";
        EXPECT_GT(g_subProgress.front(), 0);
        EXPECT_EQ(g_subProgress.back(), 100) << "a run ends at its range";
        EXPECT_EQ(engine().bCancel.load(), 0);
    }
    {
        // The list must be emptied first, since the cancel mark is compared with its size: left
        // over values would carry the count past 1 and the run would never be cancelled.
        g_subProgress.clear();
        g_cancelAt = 1;
        const auto video = copyOf("clip.m0v"), audio = copyOf("clip.mp2");
        const auto output = tempDir() / "b.m1v";
        // A cancelled run reports success; the job ends as cancelled through the flag.
        EXPECT_EQ(mplexFiles(video, audio, output, 0), 1);
        // One entry shows that no further progress was sent once the host had answered 0.
        EXPECT_EQ(g_subProgress.size(), 1u);
        EXPECT_EQ(engine().bCancel.load(), 1);
        EXPECT_TRUE(fs::exists(output)) << "the truncated output stays";
        EXPECT_TRUE(noChildren());
    }
}

TEST_F(MplexTest, StreamsCutShortAreMultiplexedAsFarAsTheyGo) {
    for (const std::string name : {"clip.m0v", "clip.mp2"}) {
        SCOPED_TRACE(name);
        const auto video = copyOf("clip.m0v"), audio = copyOf("clip.mp2");
        // This is the path of one of the two copies just made, so shortening it shortens that
        // input and leaves the other whole.
        const auto cut = tempDir() / name;
        fs::resize_file(cut, fs::file_size(cut) / 2 + 777); // mid-frame
        const auto output = tempDir() / "cut.m1v";
        ASSERT_EQ(mplexFiles(video, audio, output, 0), 1) << MplexLastError();
        const ProbeResult r = probe(output);
        EXPECT_EQ(r.videoStreams, 1);
        EXPECT_EQ(r.audioStreams, 1);
        EXPECT_TRUE(mpeg2PacksOf2048(output));
    }
}

TEST_F(MplexTest, CancelBeforeTheRunOpensNothing) {
    // Replaces the recorder from SetUp. Only the step message is answered with 0, so the cancel
    // comes from there and not from sub-progress.
    SetNotifyCallback(
        [](uint32_t message, intptr_t, intptr_t) -> int32_t { return message == CM_ENCODE_STEP ? 0 : 1; });
    const auto video = copyOf("clip.m0v"), audio = copyOf("clip.mp2");
    // Unlike a cancel in mid-run, which returns 1 and keeps a truncated output, this one returns
    // 0, and the video input stays because nothing was multiplexed.
    EXPECT_EQ(mplexFiles(video, audio, tempDir() / "c.m1v", 0), 0);
    EXPECT_TRUE(fs::exists(video));
    EXPECT_FALSE(fs::exists(tempDir() / "c.m1v"));
    // The text stops before the line number, so edits that move the call do not break the match,
    // but a change to the logged expression does.
    EXPECT_NE(readLog().find("FAILED on SetRunMessageEx(100, ht_processing), FILE:Mplex, LINE:"),
              std::string::npos);
}

// A filesystem of its own for the output: full or read-only. Needs the right to mount.
class ScratchMount {
public:
    // "ro" becomes the MS_RDONLY flag with no option text; other strings, such as "size=64k", go
    // to tmpfs as they are. A refused mount does not throw but is kept in m_mounted, and the
    // caller has to ask mounted() before relying on it.
    ScratchMount(const fs::path& at, const std::string& options) : m_at(at) {
        fs::create_directories(at);
        m_mounted = ::mount("tmpfs", at.c_str(), "tmpfs", options == "ro" ? MS_RDONLY : 0,
                            options == "ro" ? nullptr : options.c_str()) == 0;
    }
    // MNT_DETACH takes the mount out of the tree even if something still uses it, so the temporary
    // folder can be cleaned up afterwards. Without a mount of its own it must leave the path
    // alone.
    ~ScratchMount() {
        if (m_mounted)
            ::umount2(m_at.c_str(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }

private:
    fs::path m_at;
    bool m_mounted = false;
};

TEST_F(MplexTest, EveryProvokedFailureEndsOnlyTheRun) {
    const auto dir = tempDir();
    // The stream is a temporary that is closed at the end of its statement, so the bytes are in
    // the file before the path is returned.
    auto writeBytes = [](const fs::path& p, const std::string& bytes) {
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    };
    // Copies only the first bytes of a clip to a file of its own. The 10 bytes used for the video
    // row are the 80 bits named in its expected error.
    auto head = [&](const std::string& name, size_t bytes) {
        std::ifstream in(media() / name, std::ios::binary);
        std::string data(bytes, '\0');
        in.read(data.data(), std::streamsize(bytes));
        return writeBytes(dir / ("cut-" + name), data);
    };
    std::string garbage(200'000, '\0');
    // Each byte differs from the one before by 138 modulo 251 and none exceeds 250. So there are
    // never two zeros in a row, as a start code needs, nor a 0xFF, as MPEG audio sync needs, and
    // the data is the same on each run.
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 7919 + 13) % 251);

    // Paths are functions, not values, so a row's files and mounts are made only when its turn
    // comes. Earlier rows remove the video, and a path prepared in advance would point to nothing.
    struct Case {
        std::string name;
        std::function<fs::path()> video, audio, output;
        std::string error; // what the last error must say
        bool needsMount = false;
    };
    auto video = [&] { return copyOf("clip.m0v"); };
    auto audio = [&] { return copyOf("clip.mp2"); };
    auto output = [&] { return dir / "out.m1v"; };
    // Declared outside the table so that a mount made by a row's output function lasts through the
    // run and is released at the end of that row.
    std::unique_ptr<ScratchMount> full, readOnly;
    const Case cases[] = {
        {"missing video", [&] { return dir / "none.m0v"; }, audio, output,
         "Could not open for read: " + (dir / "none.m0v").string() + "[0x2]"},
        {"missing audio", video, [&] { return dir / "none.mp2"; }, output,
         "Could not open for read: " + (dir / "none.mp2").string() + "[0x2]"},
        {"unreadable video",
         [&] {
             // A folder can be opened for reading on Linux but not read, so this row reaches the
             // read error and not the open error of the missing file.
             fs::create_directories(dir / "folder.m0v");
             return dir / "folder.m0v";
         },
         audio, output, "Unable to read from " + (dir / "folder.m0v").string() + "."},
        {"empty audio", video, [&] { return writeBytes(dir / "empty.mp2", ""); }, output,
         "Unable to read from " + (dir / "empty.mp2").string() + "."},
        {"garbage video", [&] { return writeBytes(dir / "garbage.m0v", garbage); }, audio, output,
         "unrecogniseable"},
        {"garbage audio", video, [&] { return writeBytes(dir / "garbage.mp2", garbage); }, output,
         "unrecogniseable"},
        {"truncated video header", [&] { return head("clip.m0v", 10); }, audio, output,
         "Illegal MPEG stream at offset (bits) 80: supposed marker bit not found."},
        {"truncated audio frame", video, [&] { return head("clip.mp2", 3); }, output,
         "Too many frame drops -exiting"},
        {"output folder missing", video, audio, [&] { return dir / "no-folder" / "out.m1v"; },
         "Could not open for writing: " + (dir / "no-folder" / "out.m1v").string()},
        {"output is the video", [&] { return copyOf("clip.m0v"); }, audio, [&] { return dir / "clip.m0v"; },
         "Could not open for writing: " + (dir / "clip.m0v").string()},
        {"output on a read-only filesystem", video, audio,
         [&] {
             readOnly = std::make_unique<ScratchMount>(dir / "ro", "ro");
             return dir / "ro" / "out.m1v";
         },
         "Could not open for writing: " + (dir / "ro" / "out.m1v").string(), true},
        {"output on a full filesystem", video, audio,
         [&] {
             full = std::make_unique<ScratchMount>(dir / "full", "size=64k");
             return dir / "full" / "out.m1v";
         },
         "Could not write to " + (dir / "full" / "out.m1v").string() + ": No space left on device", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = openDescriptors();
        // The three are evaluated from left to right, so in the row whose output is the video, the
        // copy already exists when its path is taken as the output.
        const fs::path v = c.video(), a = c.audio(), o = c.output();
        // Both pointers are reset after each row, so whichever one is mounted here belongs to this
        // row.
        if (c.needsMount && !(readOnly && readOnly->mounted()) && !(full && full->mounted())) {
            std::printf("  [ skipped ] %s: this user may not mount a scratch filesystem\n", c.name.c_str());
            continue;
        }
        EXPECT_EQ(mplexFiles(v, a, o, 0), 0);
        EXPECT_NE(MplexLastError().find(c.error), std::string::npos) << MplexLastError();
        EXPECT_NE(readLog().find("Faild to mplex : " + MplexLastError() + " !!!!"), std::string::npos);
        EXPECT_EQ(openDescriptors(), before) << "a failed run leaves no descriptor open";
        EXPECT_TRUE(noChildren());
        std::error_code ec;
        // A failed run keeps its video, unlike a successful one. The rows with a missing file or a
        // folder as video have nothing to remove here.
        if (fs::is_regular_file(v)) {
            // The inputs are free at once: they can be rewritten and removed.
            std::ofstream(v, std::ios::app) << "";
            EXPECT_TRUE(fs::remove(v, ec));
        }
        // Unmounting here, once the output is no longer needed, keeps the next row's mount check
        // from seeing this row's filesystem.
        readOnly.reset();
        full.reset();
    }
}

} // namespace
} // namespace rendorix::test

namespace rendorix::test {
namespace {

// The whole road of one clip through our own stages: frames drawn here and encoded by the
// engine's MPEG-2 writer, a WAV turned into MP2 by its converter, both multiplexed, and the
// result authored by dvdauthor into a title that libdvdread reads.
TEST_F(MplexTest, OurOwnClipGoesThroughEncoderConverterMultiplexerAndAuthoring) {
    const fs::path m0v = tempDir() / "p0-000.m0v";
    {
        // 50 pictures at 25 a second make the 2 seconds that the sound and the limit below also
        // have.
        auto encoder = qvx_BeginWrite(currentJobSettings(), m0v, 50);
        ASSERT_TRUE(encoder);
        std::vector<uint32_t> frame(size_t(720 * 576));
        for (int f = 0; f < 50; ++f) {
            // The pattern slides 8 pixels per picture, so the encoder gets real motion: at x = 0
            // the moving byte is 0, then 8, then 16, wrapping at 256. The row sets the next byte,
            // which stays still.
            for (int y = 0; y < 576; ++y)
                for (int x = 0; x < 720; ++x)
                    frame[size_t(y * 720 + x)] =
                        0xFF000000u | uint32_t((x + f * 8) % 256) << 16 | uint32_t(y % 256) << 8 | 0x40;
            ASSERT_TRUE(qvx_AddBitmap(encoder.get(), frame.data()));
        }
        // The encoder is handed over and ended before the multiplexer opens the file, so the input
        // is complete by then.
        ASSERT_TRUE(qvx_EndWrite(std::move(encoder)));
    }
    const fs::path wav = tempDir() / "sound.wav", mp2 = tempDir() / "sound.mp2";
    ASSERT_TRUE(runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=2",
                         "-ac", "2", wav.string()}));
    // The converter is driven in a fixed order: open, set the rate, convert, close. Opening
    // answers 0 on success, while the next two calls count any value from 0 up as success. It is
    // closed before the MP2 is read.
    ASSERT_EQ(qvx_InitConvertor(wav.c_str(), mp2.c_str()), 0);
    ASSERT_GE(qvx_SetSampleRate(DEF_SAMPRATE), 0);
    ASSERT_GE(qvx_StartConvert(), 0);
    qvx_UnInitConvertor();

    const fs::path m1v = tempDir() / "p0-000.m1v";
    ASSERT_EQ(mplexFiles(m0v, mp2, m1v, 2000), 1) << MplexLastError();
    EXPECT_TRUE(mpeg2PacksOf2048(m1v));
    const ProbeResult r = probe(m1v);
    EXPECT_EQ(r.videoCodec, "mpeg2video");
    EXPECT_EQ(r.audioCodec, "mp2");
    // 50 pictures of 40 ms are 2.0 s, and one more or one less is accepted.
    EXPECT_NEAR(r.videoFrames * 0.040, 2.0, 0.040 + 1e-9);

    expectOneDvdTitle(m1v);
}

} // namespace
} // namespace rendorix::test
