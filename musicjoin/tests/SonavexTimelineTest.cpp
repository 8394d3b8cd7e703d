// Measuring files and placing them on the timeline.
#include "Fixtures.h"

#include <fstream>

namespace sonavex::testing {
namespace {

class SonavexTimeline : public SonavexTest {};

// Both ends are milliseconds on the timeline. Keeping them in one type lets a single comparison
// check a whole placement.
struct Span {
    int64_t start, stop;
    bool operator==(const Span&) const = default;
};
// GoogleTest finds this function by the argument's namespace and uses it to show the two numbers
// when a comparison fails, in place of raw bytes.
void PrintTo(const Span& span, std::ostream* out) {
    *out << "{" << span.start << ", " << span.stop << "}";
}

Span spanOf(HAUDIOUTIL instance, int index) {
    // -1 is no valid place, so a getter that leaves its outputs alone cannot pass for a file at 0.
    Span span{-1, -1};
    // This has to be EXPECT, as the ASSERT macros return without a value and work only in void
    // functions.
    EXPECT_EQ(api::GetFileTimeline(instance, index, &span.start, &span.stop), 1);
    return span;
}

// Two files of different length tell the getters apart: the last file's length is 5000, its end
// 15000 and its start 10000, so a getter answering with the wrong one of these is caught.
TEST_F(SonavexTimeline, TenSecondsThenFiveSecondsAndEveryGetter) {
    Instance instance;
    ASSERT_TRUE(instance.add(toneWav(440, 10)));
    ASSERT_TRUE(instance.add(toneWav(880, 5)));

    EXPECT_EQ(api::HasFilesInAudioUtil(instance.get()), 1);
    EXPECT_EQ(api::GetAudioUtilFileCount(instance.get()), 2);
    int64_t total = 0, last = 0, start = 0, stop = 0, first = 0, second = 0;
    EXPECT_EQ(api::GetAudioUtilLength(instance.get(), &total), 1);
    EXPECT_EQ(total, 15000);
    EXPECT_EQ(api::GetLastAddAudioLength(instance.get(), &last), 1);
    EXPECT_EQ(last, 5000);
    EXPECT_EQ(api::GetLastFileTimeline(instance.get(), &start, &stop), 1);
    EXPECT_EQ(Span(start, stop), Span(10000, 15000));
    EXPECT_EQ(spanOf(instance.get(), 0), Span(0, 10000));
    EXPECT_EQ(spanOf(instance.get(), 1), Span(10000, 15000));
    EXPECT_EQ(api::GetAddAudioLength(instance.get(), 0, &first), 1);
    EXPECT_EQ(first, 10000);
    EXPECT_EQ(api::GetAddAudioLength(instance.get(), 1, &second), 1);
    EXPECT_EQ(second, 5000);
}

// The placing rule is checked by numbers: a file's span runs from its begin plus the start within
// the file to its begin plus the stop, where a stop of 0 means the file's end.
TEST_F(SonavexTimeline, PartsAndExplicitPlacesAfterATenSecondFile) {
    struct Case {
        const char* name;
        int64_t startMs, stopMs;
        int64_t begin; // 100-ns units; -1 appends
        Span expected;
        int64_t total;
    };
    // Appending begins at 10000, so the part from 2 s to 5 s lands at 12000 to 15000. Placed at 0,
    // the part from 1 s still starts at 1000, as the offset is kept.
    const Case cases[] = {
        {"part from 2 s to the end", 2000, 0, -1, {12000, 20000}, 20000},
        {"part from 2 s to 5 s", 2000, 5000, -1, {12000, 15000}, 15000},
        {"part up to 4 s", 0, 4000, -1, {10000, 14000}, 14000},
        {"whole file at 3 s, overlapping", 0, 0, 30'000'000, {3000, 13000}, 13000},
        {"part from 1 s placed at 0", 1000, 0, 0, {1000, 10000}, 10000},
        {"whole file after a gap", 0, 0, 150'000'000, {15000, 25000}, 25000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Instance instance;
        ASSERT_TRUE(instance.add(toneWav(440, 10)));
        const auto file = wide(toneWav(880, 10));
        // A negative begin is only this table's sign for appending and is never passed to the API,
        // which refuses negative begins.
        int32_t added =
            c.begin < 0
                ? api::AddFilePartToAudioUtil(instance.get(), file.c_str(), c.startMs, c.stopMs)
                : api::InsertFileToAudioUtil(instance.get(), file.c_str(), c.startMs, c.stopMs, c.begin);
        ASSERT_EQ(added, 1);
        EXPECT_EQ(spanOf(instance.get(), 1), c.expected);
        int64_t total = 0, length = 0;
        EXPECT_EQ(api::GetAudioUtilLength(instance.get(), &total), 1);
        // The total is the furthest end of any file, not the sum of the lengths: the overlapping
        // file ends at 13000, and the total is 13000 although the lengths add up to 20000.
        EXPECT_EQ(total, c.total);
        EXPECT_EQ(api::GetLastAddAudioLength(instance.get(), &length), 1);
        EXPECT_EQ(length, 10000) << "the whole file's length, not the part's";
    }
}

TEST_F(SonavexTimeline, ImpossibleSpansAreRefused) {
    struct Case {
        const char* name;
        int64_t startMs, stopMs, begin;
    };
    // A millisecond is 10000 units of 100 ns, so INT64_MAX / 2 ms does not fit 64 bits in those
    // units. It must be refused, not wrapped round to some other place.
    const Case cases[] = {
        {"stop before start", 5000, 2000, 0},
        {"negative start", -1000, 0, 0},
        {"negative begin", 0, 0, -10'000'000},
        {"start overflowing on the way to 100-ns units", INT64_MAX / 2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearLog();
        Instance instance;
        EXPECT_EQ(api::InsertFileToAudioUtil(instance.get(), wide(toneWav(440, 1)).c_str(), c.startMs,
                                             c.stopMs, c.begin),
                  0);
        // A refused file must not be counted, or later files would be placed after one that is not
        // there.
        EXPECT_EQ(api::GetAudioUtilFileCount(instance.get()), 0);
        EXPECT_TRUE(
            logged("FAILED on pSourceObj->SetStartStop(llBegin + llStartTime, llBegin + llStopTime)"));
    }
}

TEST_F(SonavexTimeline, EveryFormatIsMeasuredByItsFirstAudioStream) {
    for (const MediaFormat& format : mediaFormats()) {
        SCOPED_TRACE(format.name);
        // Video files carry a picture a second longer than their sound, so that a length taken
        // from the container or the video would show.
        const auto file = toneMedia(format, 440, 2.0);
        int64_t length = -1;
        ASSERT_EQ(api::GetAudioFileLength(wide(file).c_str(), &length), 1);
        // An MP3 stream's length counts its encoder delay and padding, 64 ms at 22050 Hz.
        EXPECT_NEAR(double(length), 2000.0, 80.0);
        Instance instance;
        ASSERT_TRUE(instance.add(file));
        int64_t added = -1;
        EXPECT_EQ(api::GetLastAddAudioLength(instance.get(), &added), 1);
        // Measuring a file on its own and measuring it while adding it must agree to the
        // millisecond.
        EXPECT_EQ(added, length);
    }
}

TEST_F(SonavexTimeline, FilesWithoutUsableAudioAreRefused) {
    TempDir dir;
    // The lambda runs while the table below is built. The temporary stream is closed at the end of
    // its statement, so the bytes are on disk before the path is returned.
    const auto write = [&](const char* name, std::string_view bytes) {
        auto path = dir / name;
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return path;
    };
    using namespace std::string_view_literals;
    struct Case {
        const char* name;
        std::filesystem::path file;
        const char* logText; // besides the failed measurement; null when nothing more is logged
    };
    // The two MIDI strings need the sv suffix: they contain zero bytes, and a plain literal turned
    // into a string_view would end at the first of them.
    const Case cases[] = {
        {"video without audio", silentVideo(), nullptr},
        {"zero-length file", write("empty.mp3", ""), "avformat_open_input"},
        {"text file", write("notes.wav", "these are not the sounds you are looking for\n"),
         "avformat_open_input"},
        {"missing file", dir / "missing.ogg", "No such file or directory"},
        {"folder", dir.path(), "avformat_open_input"},
        {"MIDI file", write("tune.mid", "MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\4\0\xFF\x2F\0"sv), "MIDI"},
        {"RIFF MIDI file", write("tune.rmi", "RIFF\x20\0\0\0RMIDdata"sv), "MIDI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case expects the same failed measurement in the log, so the text of the previous
        // case has to go first.
        clearLog();
        Instance instance;
        EXPECT_FALSE(instance.add(c.file));
        EXPECT_EQ(api::GetAudioUtilFileCount(instance.get()), 0);
        EXPECT_TRUE(
            logged("FAILED on GetAudioLength(lpFileName, m_FileAudioLength[m_FileCount]), FILE:AudioUtil"));
        if (c.logText) {
            EXPECT_TRUE(logged(c.logText));
        }
        int64_t length = -1;
        EXPECT_EQ(api::GetAudioFileLength(wide(c.file).c_str(), &length), 0);
        // A failed measurement overwrites the -1 with 0, so callers must tell it from an empty
        // file by the return value.
        EXPECT_EQ(length, 0);
    }
}

// The counterpart to the refusals above: a valid file with an audio stream of zero length is
// measured as 0 with the answer 1, and can be added with an empty span.
TEST_F(SonavexTimeline, AFileWithAudioButNoSamplesHasLengthZero) {
    const auto file =
        makeMedia(fixtureDir() / "no-samples.wav",
                  {"-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo", "-t", "0", "-c:a", "pcm_s16le"});
    int64_t length = -1;
    ASSERT_EQ(api::GetAudioFileLength(wide(file).c_str(), &length), 1);
    EXPECT_EQ(length, 0);
    Instance instance;
    ASSERT_TRUE(instance.add(file));
    EXPECT_EQ(spanOf(instance.get(), 0), Span(0, 0));
}

} // namespace
} // namespace sonavex::testing
