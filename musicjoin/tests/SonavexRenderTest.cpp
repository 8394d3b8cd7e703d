// Rendering timelines into WAV files, read back with FFmpeg's decoders.
#include "Fixtures.h"

#include "WaveWriter.h"
#include "halvoran/AvHandles.h"
#include "sonavex/AudioJoin.h"

#include <fstream>

namespace sonavex::testing {
namespace {

// Each test gets its own fixture object and so its own empty folder, which is removed again when
// the test ends. The renders write only here, so whatever a failed or finished render leaves
// behind shows up in folderContents().
class SonavexRender : public SonavexTest {
protected:
    // Everything left in the output folder, so that a test sees stray temporary files.
    std::vector<std::string> folderContents() const {
        std::vector<std::string> names;
        // The iterator gives the names in no fixed order, so a comparison is only dependable while
        // at most one file is expected, as in the tests below.
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.path()))
            names.push_back(entry.path().filename().string());
        return names;
    }
    TempDir m_dir;
};

// The callback is a plain function pointer without a context argument, so what it records has to
// live in globals. A test that reads them must clear the list before its render.
std::vector<int> g_progress;
int g_cancelAt = -1; // the report (0-based) that answers "stop"

int32_t recordProgress(int32_t percent) {
    g_progress.push_back(percent);
    // The index of the current report is the size after the push less one. With g_cancelAt at 1
    // the first report gives 0 and answers 1, the second gives 1 and answers 0. With -1 nothing
    // matches, since the index is never negative.
    return int(g_progress.size()) - 1 == g_cancelAt ? 0 : 1;
}

TEST_F(SonavexRender, ThreeFilesWithGapsAndAFadeOut) {
    Instance instance;
    // 440 Hz from 0 s; 880 Hz placed at 3 s after a gap; 660 Hz appended as a part that starts
    // 0.5 s into its file, which leaves a gap of 0.5 s before it; a fade-out over its last second.
    const MediaFormat mp3{"mp3", "mp3", {"-c:a", "libmp3lame"}};
    const MediaFormat vorbis{"vorbis", "ogg", {"-c:a", "libvorbis"}};
    ASSERT_TRUE(instance.add(toneWav(440, 2)));
    // The last argument counts 100-ns units, so 30'000'000 is 3 s, while the two before it are
    // milliseconds within the file. A stop of 0 stands for the end of the file.
    ASSERT_EQ(
        api::InsertFileToAudioUtil(instance.get(), wide(toneMedia(mp3, 880, 2)).c_str(), 0, 0, 30'000'000),
        1);
    ASSERT_EQ(api::AddFilePartToAudioUtil(instance.get(), wide(toneMedia(vorbis, 660, 2)).c_str(), 500, 0),
              1);
    int64_t total = 0, start[3], stop[3];
    ASSERT_EQ(api::GetAudioUtilLength(instance.get(), &total), 1);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(api::GetFileTimeline(instance.get(), i, &start[i], &stop[i]), 1);
    ASSERT_EQ(start[1], 3000);
    // The MP3's length counts its encoder delay, so its span ends a little after its 2 s of sound.
    ASSERT_NEAR(double(stop[1]), 5000, 50);
    // An appended part is placed from the end of the previous file, but keeps its offset of 500
    // ms, so the skipped half second becomes silence on the timeline.
    ASSERT_EQ(start[2], stop[1] + 500);
    ASSERT_EQ(total, stop[2]);
    // The fade is given in milliseconds of the whole timeline, while the measuring functions take
    // seconds, hence the division.
    const double fadeStart = double(stop[2] - 1000) / 1000, end = double(stop[2]) / 1000;
    // A fade-in end of 0 asks for no fade-in; only the fade-out from one second before the end is
    // set.
    ASSERT_EQ(api::FadeLastFileOfAudioUtil(instance.get(), 0, stop[2] - 1000), 1);

    const auto out = m_dir / "joined.wav";
    ASSERT_EQ(api::RenderAudioUtilToFile(instance.get(), wide(out).c_str(), 48000), 1);
    DecodedAudio audio = decodeAudio(out);
    EXPECT_EQ(audio.codec, "pcm_s16le");
    EXPECT_EQ(audio.sampleRate, 48000);
    EXPECT_EQ(audio.channels, 2);
    // 48000 frames a second are 48 a millisecond, so a tolerance of 48 frames is one millisecond.
    EXPECT_NEAR(double(audio.frames()), double(total * 48), 48.0) << "the length to the millisecond";

    struct Window {
        double begin, end;
        int frequency; // 0: silence
    };
    const double third = double(start[2]) / 1000;
    // The windows keep 50 ms away from the places where sound starts or stops, so neither a
    // rounded position nor the smear of a lossy codec at an edge counts. The last window stops
    // where the fade-out begins, as its peak must still be full.
    const Window windows[] = {
        {0.05, 1.95, 440},
        {2.05, 2.95, 0},
        {3.05, 4.95, 880},
        {5.05, third - 0.05, 0},
        {third + 0.05, fadeStart, 660},
    };
    for (const Window& w : windows) {
        SCOPED_TRACE(::testing::Message() << w.begin << " s to " << w.end << " s");
        for (int channel : {0, 1}) {
            if (w.frequency == 0) {
                // A peak is a share of 32768, so 1e-4 lets through samples of up to 3 steps, and a
                // faint remainder of a neighbouring tone would still fail.
                EXPECT_LT(audio.peak(w.begin, w.end, channel), 1e-4);
            } else {
                EXPECT_NEAR(audio.frequency(w.begin, w.end, channel), w.frequency, w.frequency * 0.01);
                EXPECT_NEAR(audio.peak(w.begin, w.end, channel), 0.5, 0.05);
            }
        }
    }
    // The fade-out: full at its start, half way at its middle, silent at its end.
    EXPECT_NEAR(audio.peak(fadeStart, fadeStart + 0.02), 0.5, 0.05);
    // The window is 20 ms around the middle of the one-second ramp. Its loudest point, at 0.49 s,
    // has 51 % of 0.5, or 0.255.
    EXPECT_NEAR(audio.peak(fadeStart + 0.49, fadeStart + 0.51), 0.25, 0.03);
    // The last 20 ms of the ramp begin at 2 % of 0.5, which is 0.01, so the limit of 0.02 leaves
    // room for coding noise.
    EXPECT_LT(audio.peak(end - 0.02, end), 0.02);
    EXPECT_EQ(folderContents(), std::vector<std::string>{"joined.wav"});
}

TEST_F(SonavexRender, FadeRampsMeasuredOnTheSamples) {
    struct Level {
        double at; // seconds; the level is the peak of the 20 ms around it
        double expected;
    };
    // Each case sets its fade on a new instance holding the same 10 s tone, so no ramp carries
    // over from one case to the next.
    struct Case {
        const char* name;
        std::function<int32_t(HAUDIOUTIL)> fade;
        std::vector<Level> levels;
    };
    const double full = 0.5; // the tone's amplitude
    // The levels follow a straight ramp: the fade-out from 7 s to 10 s is half way at 8.5 s. The
    // point 2.011 puts its whole window, 2.001 s to 2.021 s, behind the jump at 2 s, where the
    // ramp has only reached about 0.005. In the last case a ramp kept at its full -5 s to 5 s
    // would give 0.375 at 2.5 s; cut to 0 s to 5 s it gives 0.25.
    const Case cases[] = {
        {"fade-in to 3 s on the last file",
         [](HAUDIOUTIL h) { return api::FadeLastFileOfAudioUtil(h, 3000, 0); },
         {{0.01, 0.0}, {1.5, full / 2}, {3.0, full}, {5.0, full}}},
        {"fade-out from 7 s on the last file",
         [](HAUDIOUTIL h) { return api::FadeLastFileOfAudioUtil(h, 0, 7000); },
         {{5.0, full}, {7.0, full}, {8.5, full / 2}, {9.99, 0.0}}},
        {"both on the last file",
         [](HAUDIOUTIL h) { return api::FadeLastFileOfAudioUtil(h, 3000, 7000); },
         {{0.01, 0.0}, {1.5, full / 2}, {5.0, full}, {8.5, full / 2}, {9.99, 0.0}}},
        {"fade-in from 2 s to 4 s jumps to silence at 2 s",
         [](HAUDIOUTIL h) { return api::FadeFileOfAudioUtil(h, 0, 2000, 4000, 1); },
         {{1.9, full}, {2.011, 0.0}, {3.0, full / 2}, {4.0, full}, {6.0, full}}},
        {"fade-out from 4 s to 6 s, full again after its end",
         [](HAUDIOUTIL h) { return api::FadeFileOfAudioUtil(h, 0, 4000, 6000, 0); },
         {{3.9, full}, {4.0, full}, {5.0, full / 2}, {6.5, full}}},
        {"a ramp reaching past the file is cut to it",
         [](HAUDIOUTIL h) { return api::FadeFileOfAudioUtil(h, 0, -5000, 5000, 1); },
         {{0.01, 0.0}, {2.5, full / 2}, {5.0, full}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Instance instance;
        ASSERT_TRUE(instance.add(toneWav(440, 10)));
        ASSERT_EQ(c.fade(instance.get()), 1);
        const auto out = m_dir / "faded.wav";
        ASSERT_EQ(api::RenderAudioUtilToFile(instance.get(), wide(out).c_str(), 48000), 1);
        DecodedAudio audio = decodeAudio(out);
        for (const Level& level : c.levels) {
            // The peak of a window on a slope is the level at its louder edge, not at its middle.
            // On a 3 s ramp that adds 0.5 * 0.01 / 3, under 0.002, well within the tolerance of
            // 0.015.
            for (int channel : {0, 1})
                EXPECT_NEAR(audio.peak(level.at - 0.01, level.at + 0.01, channel), level.expected, 0.015)
                    << "at " << level.at << " s, channel " << channel;
        }
    }
}

TEST_F(SonavexRender, ARampOutsideItsFileIsRefused) {
    Instance instance;
    ASSERT_TRUE(instance.add(toneWav(440, 2)));
    // The file ends at 2000 ms, so a fade-out from 5000 ms would start after its own stop time.
    // The call must answer 0 and log the failed inner call, not move the ramp into the file.
    EXPECT_EQ(api::FadeLastFileOfAudioUtil(instance.get(), 0, 5000), 0);
    EXPECT_TRUE(
        logged("FAILED on Fade(m_FileCount - 1, llStopTime, m_FileTiimeline[m_FileCount - 1][1], FALSE)"));
}

TEST_F(SonavexRender, OverlappingFilesAreMixed) {
    Instance instance;
    ASSERT_TRUE(instance.add(toneWav(440, 2)));
    // 440 whole cycles a second: the second tone, a second later, is in phase with the first.
    ASSERT_EQ(api::InsertFileToAudioUtil(instance.get(), wide(toneWav(440, 2)).c_str(), 0, 0, 10'000'000), 1);
    const auto out = m_dir / "mixed.wav";
    ASSERT_EQ(api::RenderAudioUtilToFile(instance.get(), wide(out).c_str(), 48000), 1);
    DecodedAudio audio = decodeAudio(out);
    // One frame at 48000 Hz lasts about 2.1e-5 s, so this tolerance asks for exactly 144000
    // frames.
    EXPECT_NEAR(audio.seconds(), 3.0, 1e-6);
    EXPECT_NEAR(audio.peak(0.1, 0.9), 0.5, 0.01);
    // The tones are added, not averaged: 0.5 and 0.5 in phase give 1.0. An average would stay at
    // 0.5, and a second tone out of phase would lower the peak.
    EXPECT_NEAR(audio.peak(1.1, 1.9), 1.0, 0.01);
    EXPECT_NEAR(audio.frequency(1.1, 1.9), 440, 2);
    EXPECT_NEAR(audio.peak(2.1, 2.9), 0.5, 0.01);
}

TEST_F(SonavexRender, EveryFormatConvertsInOneCall) {
    for (const MediaFormat& format : mediaFormats()) {
        SCOPED_TRACE(format.name);
        const auto out = m_dir / (std::string(format.name) + ".wav");
        // The start value of -1 is no possible length, so a call that succeeds without filling it
        // in fails the check below.
        int64_t length = -1;
        ASSERT_EQ(
            api::ConvertAudioFile(wide(toneMedia(format, 440, 2.0)).c_str(), wide(out).c_str(), &length), 1);
        // An MP3 stream's length counts its encoder delay and padding, 64 ms at 22050 Hz.
        EXPECT_NEAR(double(length), 2000.0, 80.0);
        DecodedAudio audio = decodeAudio(out);
        // The conversion takes no rate, and the result is 48000 Hz stereo whatever the rate and
        // channels of the source.
        EXPECT_EQ(audio.sampleRate, 48000);
        EXPECT_EQ(audio.channels, 2);
        // The reported length must describe the file written, to the millisecond, even where an
        // encoder's delay makes it differ from 2000.
        EXPECT_NEAR(audio.seconds() * 1000, double(length), 1.0);
        for (int channel : {0, 1}) {
            // The first and last 0.3 s are left out, as the delay and padding of lossy codecs put
            // silence or a transient there.
            EXPECT_NEAR(audio.frequency(0.3, 1.7, channel), 440, 4) << "channel " << channel;
            EXPECT_NEAR(audio.peak(0.3, 1.7, channel), 0.5, 0.05) << "channel " << channel;
        }
    }
}

TEST_F(SonavexRender, SampleRatesOfTheOutput) {
    struct Case {
        uint32_t rate;
        bool accepted;
    };
    // The rates 7999 and 8000 pin the lower limit from both sides. Of the high rates, 96000 must
    // pass and 1'000'000 must not.
    const Case cases[] = {{8000, true}, {22050, true}, {44100, true},     {96000, true},
                          {0, false},   {7999, false}, {1'000'000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        // The log is emptied for each case, so that the refusal of an earlier rate cannot satisfy
        // the check of a later one.
        clearLog();
        Instance instance;
        ASSERT_TRUE(instance.add(toneWav(440, 1.5)));
        const auto out = m_dir / (std::to_string(c.rate) + ".wav");
        ASSERT_EQ(api::RenderAudioUtilToFile(instance.get(), wide(out).c_str(), c.rate), c.accepted ? 1 : 0);
        if (!c.accepted) {
            EXPECT_TRUE(logged("FAILED on SetPinSampRate(pin3, dwSampRate)"));
            // A refused rate must not leave even an empty file at the output name.
            EXPECT_FALSE(std::filesystem::exists(out));
            continue;
        }
        DecodedAudio audio = decodeAudio(out);
        EXPECT_EQ(audio.sampleRate, int(c.rate));
        // The tone lasts 1.5 s, which is a whole number of frames at every accepted rate here, for
        // example 33075 at 22050 Hz, so the count can be compared exactly.
        EXPECT_EQ(audio.frames(), int64_t(c.rate) * 3 / 2);
        EXPECT_NEAR(audio.frequency(0.2, 1.3), 440, 4);
    }
}

TEST_F(SonavexRender, CancelledAndFailedRendersLeaveNoOutput) {
    struct Case {
        const char* name;
        int cancelAt;      // -1: the progress callback never cancels
        bool deleteSource; // the music file disappears between adding and rendering
        bool outputExists; // an older file is already at the output name
        const char* logText;
    };
    // The cases cross two ways to stop, the callback's answer and a source that cannot be opened,
    // with an output name that is free or taken. An older output must survive both.
    const Case cases[] = {
        {"cancel at the first report", 0, false, false, "Canceled by user .\n"},
        {"cancel at the end", 1, false, false, "Canceled by user .\n"},
        {"cancel with an older output", 0, false, true, "Canceled by user .\n"},
        {"source gone", -1, true, false, "avformat_open_input"},
        {"source gone, older output", -1, true, true, "avformat_open_input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearLog();
        // recordProgress takes its index from the size of this list, so reports left from the
        // previous case would shift the one that cancels.
        g_progress.clear();
        g_cancelAt = c.cancelAt;
        api::SetAudioUtilProgressCallBack(&recordProgress);
        // A case may delete its source, so it works on a copy and leaves the file that toneWav
        // returned alone.
        const auto source = m_dir / "source.wav";
        std::filesystem::copy_file(toneWav(440, 1), source,
                                   std::filesystem::copy_options::overwrite_existing);
        const auto out = m_dir / "out.wav";
        if (c.outputExists)
            std::ofstream(out) << "older";
        Instance instance;
        ASSERT_TRUE(instance.add(source));
        // The file is deleted only after it was added, so measuring it has succeeded and the
        // failure comes from the render opening it again.
        if (c.deleteSource)
            std::filesystem::remove(source);

        EXPECT_EQ(api::RenderAudioUtilToFile(instance.get(), wide(out).c_str(), 48000), 0);
        EXPECT_TRUE(logged(c.logText));
        // Removing a name that is already gone is no error, so this also serves the cases that
        // deleted the source. After it the folder may hold nothing but the older output.
        std::filesystem::remove(source);
        std::vector<std::string> expected;
        if (c.outputExists)
            expected.push_back("out.wav");
        EXPECT_EQ(folderContents(), expected);
        if (c.outputExists) {
            std::string older;
            // The stream operator reads up to white space, which suffices because the old content
            // is a single word.
            std::ifstream(out) >> older;
            EXPECT_EQ(older, "older");
            std::filesystem::remove(out);
        }
    }
}

// The progress callback pumps the host's messages, so the host may act on the very instance
// it is rendering.
HAUDIOUTIL g_rendering = nullptr;
// The callbacks below must convert to plain function pointers, so their lambdas cannot capture and
// reach the handle and this file name through globals.
std::u16string g_extraFile;

TEST_F(SonavexRender, AHostMayDeleteOrExtendTheInstanceItRenders) {
    struct Case {
        const char* name;
        SonavexProgressCallBack callBack;
        int32_t expected;
    };
    // The first callback answers 1, which means go on, and still the render must end as cancelled
    // because its instance is gone. The second returns the result of the add, so an add that
    // failed would answer 0 and cancel the render, failing the case.
    const Case cases[] = {
        {"deleted at the first report",
         [](int32_t) {
             api::DeleteAudioUtil(g_rendering);
             return 1;
         },
         0},
        {"a file added at each report",
         [](int32_t) { return api::AddFileToAudioUtil(g_rendering, g_extraFile.c_str()); }, 1},
    };
    g_extraFile = wide(toneWav(880, 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearLog();
        // The handle is held bare: in the first case the callback deletes it, and the test must
        // not delete it a second time. In the other case the test deletes it after reading the
        // file count.
        g_rendering = api::CreateAudioUtil();
        ASSERT_EQ(api::AddFileToAudioUtil(g_rendering, wide(toneWav(440, 2)).c_str()), 1);
        api::SetAudioUtilProgressCallBack(c.callBack);
        const auto out = m_dir / "out.wav";
        EXPECT_EQ(api::RenderAudioUtilToFile(g_rendering, wide(out).c_str(), 48000), c.expected);
        // The callback refers to g_rendering, so it is taken out before that handle is used or
        // deleted further on.
        api::SetAudioUtilProgressCallBack(nullptr);
        if (c.expected) {
            EXPECT_NEAR(decodeAudio(out).seconds(), 2.0, 1e-6)
                << "the timeline as it was when the render began";
            // This proves that the callback really added files during the render, without which
            // the unchanged length above would mean nothing.
            EXPECT_GT(api::GetAudioUtilFileCount(g_rendering), 1);
            api::DeleteAudioUtil(g_rendering);
        } else {
            EXPECT_TRUE(logged("Canceled by user .\n"));
        }
        // Neither the render nor the test may look up the handle after its deletion, which would
        // log this text.
        EXPECT_FALSE(logged("!! AudioUtil not found"));
        std::filesystem::remove(out);
        EXPECT_TRUE(folderContents().empty());
    }
}

TEST_F(SonavexRender, ProgressRunsFromZeroToAHundred) {
    g_progress.clear();
    // With -1 the callback only records. The value is set here because an earlier test in the same
    // process may have left another.
    g_cancelAt = -1;
    api::SetAudioUtilProgressCallBack(&recordProgress);
    Instance instance;
    ASSERT_TRUE(instance.add(toneWav(440, 10)));
    ASSERT_EQ(api::RenderAudioUtilToFile(instance.get(), wide(m_dir / "out.wav").c_str(), 48000), 1);
    ASSERT_GE(g_progress.size(), 2u);
    EXPECT_EQ(g_progress.front(), 0);
    EXPECT_EQ(g_progress.back(), 100);
    // The order check accepts equal neighbours, so a percentage may be reported twice but must not
    // fall.
    EXPECT_TRUE(std::is_sorted(g_progress.begin(), g_progress.end()));
}

TEST_F(SonavexRender, JoinFilesForCppHosts) {
    const std::vector<std::filesystem::path> inputs{toneWav(440, 2), toneWav(880, 1)};
    struct Case {
        const char* name;
        std::vector<std::filesystem::path> inputs;
        JoinFades fades;
        bool stopFirst;
        RenderResult expected;
    };
    // Only the first case produces a file. The others separate a cancelled join from a failed one,
    // and the last has a good first input, so the failure comes from the second.
    const Case cases[] = {
        {"two files with fades", inputs, {500, 500}, false, RenderResult::Done},
        {"cancelled", inputs, {}, true, RenderResult::Canceled},
        {"no files", {}, {}, false, RenderResult::Failed},
        {"a missing file", {inputs[0], m_dir / "missing.wav"}, {}, false, RenderResult::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::stop_source stop;
        // The stop is requested before the call, so the result does not depend on how far a render
        // gets in time.
        if (c.stopFirst)
            stop.request_stop();
        std::vector<int> reports;
        int64_t length = -1;
        const auto out = m_dir / "joined.wav";
        RenderResult result = joinFiles(
            c.inputs, out, 44100, c.fades,
            [&](int percent) {
                reports.push_back(percent);
                return true;
            },
            stop.get_token(), &length);
        EXPECT_EQ(result, c.expected);
        // The output exists exactly when the join is done; cancelled and failed joins leave none.
        EXPECT_EQ(std::filesystem::exists(out), c.expected == RenderResult::Done);
        if (c.expected != RenderResult::Done)
            continue;
        // 2 s and 1 s in a row make 3000 ms, or 132300 frames at 44100 Hz.
        EXPECT_EQ(length, 3000);
        EXPECT_EQ(reports.back(), 100);
        DecodedAudio audio = decodeAudio(out);
        EXPECT_EQ(audio.frames(), 3 * 44100);
        EXPECT_LT(audio.peak(0, 0.005), 0.01);
        // The fade-in runs over the first 500 ms, so its middle at 0.25 s has half of 0.5.
        EXPECT_NEAR(audio.peak(0.24, 0.26), 0.25, 0.015);
        EXPECT_NEAR(audio.frequency(0.6, 1.9), 440, 3);
        // This window lies between the join at 2 s and the start of the fade-out at 2.5 s. The
        // fade's middle, checked next, is at 2.75 s.
        EXPECT_NEAR(audio.frequency(2.05, 2.45), 880, 6);
        EXPECT_NEAR(audio.peak(2.74, 2.76), 0.25, 0.015);
        EXPECT_LT(audio.peak(2.995, 3.0), 0.01);
        std::filesystem::remove(out);
    }
}

// A render of more than 4 GiB cannot fit the RIFF header's 32-bit sizes. The header is checked
// by FFmpeg's reader on a sparse file of that size, without writing the samples.
TEST_F(SonavexRender, HeadersForShortAndVeryLongRenders) {
    struct Case {
        const char* name;
        uint64_t frames;
        size_t headerBytes;
        const char* tag;
    };
    // The RIFF size counts the data and 36 bytes of header. The second case has 1073741814 frames,
    // or 4294967256 bytes; with 36 more that is 4294967292, which still fits 32 bits, while one
    // more frame would not. Seven hours make 4838400000 bytes and need RF64, whose header is 36
    // bytes longer.
    const Case cases[] = {
        {"one second", 48000, 44, "RIFF"},
        {"the most a RIFF header holds", (0xFFFFFFFFull - 36) / 4, 44, "RIFF"},
        {"seven hours", 48000ull * 3600 * 7, 80, "RF64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One frame is 4 bytes: two channels of 16 bits.
        const uint64_t dataBytes = c.frames * 4;
        const auto header = waveHeader(48000, 2, dataBytes);
        ASSERT_EQ(header.size(), c.headerBytes);
        EXPECT_EQ(std::string(header.begin(), header.begin() + 4), c.tag);
        const auto file = m_dir / "long.wav";
        {
            // The enclosing block closes the stream, so the header has reached the file before its
            // size is changed.
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
        }
        // Growing the file fills it with zeros, which read as silence. Where the file system
        // supports sparse files, the gigabytes take up no disk space.
        std::filesystem::resize_file(file, header.size() + dataBytes);

        AVFormatContext* raw = nullptr;
        ASSERT_EQ(avformat_open_input(&raw, file.c_str(), nullptr, nullptr), 0);
        // The handle takes over only after a successful open, since avformat_open_input frees the
        // context itself when it fails.
        halvoran::av::Input format(raw);
        ASSERT_GE(avformat_find_stream_info(format.get(), nullptr), 0);
        ASSERT_EQ(format->nb_streams, 1u);
        const AVStream* stream = format->streams[0];
        EXPECT_EQ(stream->codecpar->codec_id, AV_CODEC_ID_PCM_S16LE);
        EXPECT_EQ(stream->codecpar->sample_rate, 48000);
        // The stream's duration is counted in its own time base; rescaled to 1/48000 s it is a
        // number of frames and can be compared exactly.
        EXPECT_EQ(av_rescale_q(stream->duration, stream->time_base, {1, 48000}), int64_t(c.frames));
        std::filesystem::remove(file);
    }
}

} // namespace
} // namespace sonavex::testing
