// The captured-frame file: producer, ring, writer and reader driven by a synthetic picture and a
// fake clock, and the playback timer's frame logic.
#include "show/FrameToAvi.h"
#include "support/ManualTicks.h"

#include "base/EngineError.h"
#include "base/HostEvents.h"
#include "base/PptObjects.h"
#include "base/WorkFiles.h"
#include "host/Stages.h"
#include "support/TestSupport.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <random>
#include <thread>

namespace rendorix::test {
namespace {

using namespace std::chrono_literals;

using rendorix::test::ManualTicks;

// The picture period in milliseconds, 25 pictures a second. It has to be a whole number:
// `Rig::frame` moves its integer clock by `int64_t(kDelay)`, and a fraction lost there would make
// the ticks drift from their periods.
constexpr double kDelay = 40.0;

// Uses EXPECT and not ASSERT, because an ASSERT returns without a value and so can't stand in a
// function that gives one back. A failed open is reported here, and the bad descriptor still goes
// on to `adopt`.
std::unique_ptr<FrameFile> openForReading(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    return FrameFile::adopt(fd, path);
}

// Waits for a condition another thread makes true; false after five seconds.
template <class F> bool eventually(F&& done) {
    // Each sleep lasts at least a millisecond, so five seconds is the least a failing wait takes.
    // A loaded machine may take longer.
    for (int i = 0; i < 5000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(1ms);
    }
    // One more look after the last sleep, so that a condition which came true during it still
    // counts.
    return done();
}

// One capture: the hook's picture and flag, a fake clock, a manual timer and a real file.
struct Rig {
    // The order of these members matters. `picture` is sized from `pixels`, which the constructor
    // works out first, and the capture keeps pointers to the picture, the flag, the queue, the
    // mutex and the file, so it is declared after them and goes before them.
    int32_t width, height;
    size_t pixels;
    std::vector<uint32_t> picture;
    // Stands for the hook's flag. A tick clears it, which is why twenty frames of a still picture
    // give one full record and nineteen repeats. It starts at 1, so the first picture counts as
    // changed.
    std::atomic<uint32_t> changed{1};
    int64_t now = 5000;
    // Read through a lambda whenever the capture asks, so a test may set it after the constructor
    // has already begun the capture.
    bool job = false;
    std::mutex mutex;
    ThreadMessageQueue queue;
    std::filesystem::path path;
    std::unique_ptr<FrameFile> file;
    std::unique_ptr<FrameCapture> capture;
    // Belongs to the capture, which gets it from the factory in the constructor. Use it only while
    // `capture` exists.
    ManualTicks* timer = nullptr;

    // With `ringRecords` 0 the ring keeps its default size. A `target` takes the place of the file
    // on disk, and then nothing is created at `path`. `cadence` paces the writer; a very long one
    // leaves the ring unemptied. `compressFrom` set to SIZE_MAX keeps the records raw, so that
    // their bytes can be counted.
    Rig(const std::filesystem::path& folder, int32_t w, int32_t h, size_t ringRecords = 0,
        std::chrono::milliseconds cadence = 1ms, std::unique_ptr<FrameFile> target = {},
        size_t compressFrom = FrameCapture::Setup{}.compressFrom)
        : width(w), height(h), pixels(size_t(w) * size_t(h)), picture(pixels, 0xff000000u),
          path(folder / "frames.dat") {
        int error = 0;
        file = target ? std::move(target) : FrameFile::create(path, error);
        EXPECT_TRUE(file) << error;
        FrameCapture::Setup s;
        s.nWidth = w;
        s.nHeight = h;
        s.fDelay = kDelay;
        // The ring is measured in raw full pictures, the largest records there are. For 32 x 24
        // pixels one takes 8 + 4 * 768 = 3080 bytes, so four make a ring of 12320.
        if (ringRecords)
            s.ringBytes = ringRecords * maxFrameRecordBytes(pixels);
        // The capture holds this address for its whole life. Tests must change pixels in place and
        // never resize or replace the vector.
        s.source = {picture.data(), &changed};
        s.clock = [this] { return now; };
        s.timer = [this] {
            auto t = std::make_unique<ManualTicks>();
            timer = t.get();
            return t;
        };
        s.writerCadence = cadence;
        s.captureThread = &queue;
        s.frameMutex = &mutex;
        s.jobRunning = [this] { return job; };
        s.compressFrom = compressFrom;
        capture = std::make_unique<FrameCapture>(std::move(s), *file);
        EXPECT_TRUE(capture->begin());
    }
    ~Rig() { capture.reset(); }

    // One tick on time, then the clock moves on one period.
    void frame() {
        // The tick comes before the clock moves: the first one falls at 5000, the next at 5040. A
        // test that wants a late tick adds to `now` between two calls.
        capture->tick();
        now += int64_t(kDelay);
    }
    // Returns how many pictures the build kept, and through `next` the file position where the
    // following build starts. The frame mutex is held for the call, as it is around
    // `CloseFrameBuild` in the engine's own sequence further down.
    int32_t closeBuild(int64_t* next = nullptr) {
        TBuild build{};
        std::lock_guard lock(mutex);
        const int64_t position = capture->closeBuild(build);
        if (next)
            *next = position;
        return build.nAnimation;
    }
    // Changes `share` of the pixels (at least one when share > 0) and raises the flag.
    void change(double share, std::mt19937& rng) {
        // A share of 0 changes no pixel but still raises the flag below, which is how a test gets
        // a report of a change without any difference.
        const size_t n = share <= 0 ? 0 : std::max<size_t>(1, size_t(share * double(pixels)));
        std::vector<size_t> order(pixels);
        for (size_t i = 0; i < pixels; ++i)
            order[i] = i;
        // Shuffling the indices makes the first `n` of them distinct. Drawing pixels at random
        // could hit one twice, and then fewer than `n` would differ and the expected record size
        // would be wrong.
        std::shuffle(order.begin(), order.end(), rng);
        // The amount added lies between 1 and 0xffffff, never 0 modulo 2^32, so a chosen pixel
        // can't end up with its old value.
        for (size_t i = 0; i < n; ++i)
            picture[order[i]] += 1 + uint32_t(rng() % 0xffffff);
        changed = 1;
    }
    // A new picture of smooth colour, as a fade or a slide gives: every pixel changes, and the
    // record compresses well.
    void fade(std::mt19937& rng) {
        const uint32_t base = rng() & 0xffffffu;
        // Runs of sixteen equal pixels, each run one higher than the last, give the compressor
        // something to work on. Pictures altered by `change` are close to noise in their colour
        // bytes.
        for (size_t i = 0; i < pixels; ++i)
            picture[i] = 0xff000000u | ((base + uint32_t(i / 16)) & 0xffffffu);
        changed = 1;
    }
    // Ends the capture first, so nothing can be recorded after this call. The reader carries its
    // picture from record to record, since a changed record holds just the differences and a
    // repeat holds none; the records must therefore be read in order from the start.
    std::vector<std::vector<uint32_t>> readAll() {
        capture->end();
        auto in = openForReading(path);
        FrameReader reader(pixels);
        std::vector<std::vector<uint32_t>> frames;
        const auto size = int64_t(std::filesystem::file_size(path));
        // The loop stops by file size and not by the reader's result. A false from `loadNext`
        // before the end then means a damaged record and fails the test, instead of passing for
        // the end of the file.
        while (in->position() < size) {
            if (!reader.loadNext(*in)) {
                ADD_FAILURE() << "unreadable record at " << in->position();
                break;
            }
            frames.push_back(reader.picture());
        }
        return frames;
    }
};

class FrameToAviTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        initAndSetUp();
    }
    void TearDown() override {
        // The reader, the source, the timer factory, the hint box and the view are engine-wide,
        // and tests set them to lambdas and pointers that refer to their own locals. They are
        // cleared here so that the next test doesn't meet them.
        ExitFrameReader();
        ExitPicCompress();
        setCaptureSource({});
        setFrameTimerFactory({});
        setHintBox({});
        setPlaybackView(nullptr);
        EngineTest::TearDown();
    }
};

TEST_F(FrameToAviTest, StillSlideKeepsOnlyItsFirstFullRecord) {
    Rig rig(tempDir(), 32, 24);
    for (int i = 0; i < 20; ++i)
        rig.frame();
    int64_t next = 0;
    // Nineteen repeats follow the full picture, but a build keeps its pictures only up to the last
    // change, here the first. The repeats are dropped and never reach the file.
    EXPECT_EQ(rig.closeBuild(&next), 1);
    const auto stats = rig.capture->stats();
    EXPECT_EQ(stats.typeCount[kFrameFull], 1);
    EXPECT_EQ(stats.typeCount[kFrameRepeat], 19);
    EXPECT_EQ(stats.compressedRecords, 1) << "a plain picture is stored compressed";
    const auto frames = rig.readAll();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], rig.picture);
    EXPECT_EQ(std::filesystem::file_size(rig.path), uint64_t(next))
        << "the next build starts after the record";
    // Raw, the record would take 3080 bytes. Compressed, this single-colour picture has to stay
    // under 308.
    EXPECT_LT(next, int64_t(maxFrameRecordBytes(rig.pixels)) / 10);
}

TEST_F(FrameToAviTest, LateTickRepeatsThePictureForEveryMissedPeriod) {
    Rig rig(tempDir(), 32, 24);
    std::mt19937 rng(1);
    rig.frame();
    rig.change(0.1, rng);
    const auto late = rig.picture;
    // The first tick was at 5000 and `frame` left the clock at 5040. Adding 80 puts this tick at
    // 5120, where the periods of 5040, 5080 and 5120 are due together: one changed record and two
    // repeats, which with the first picture makes four frames.
    rig.now += 2 * int64_t(kDelay); // this tick comes three periods after the last one
    rig.capture->tick();
    auto stats = rig.capture->stats();
    EXPECT_EQ(stats.framesDue, 4);
    EXPECT_EQ(stats.typeCount[kFrameChanged], 1);
    EXPECT_EQ(stats.typeCount[kFrameRepeat], 2);
    // No tick is due again until the next period.
    rig.capture->tick();
    EXPECT_EQ(rig.capture->stats().framesDue, 4);
    rig.now += int64_t(kDelay);
    rig.change(0.1, rng);
    rig.capture->tick();
    // The fifth picture is a change, so the repeats before it are inside the build and are kept.
    // Without that last change the build would end at the second picture.
    EXPECT_EQ(rig.closeBuild(), 5);
    const auto frames = rig.readAll();
    ASSERT_EQ(frames.size(), 5u);
    // The missed periods show the new picture, not the one before it, since the change is recorded
    // first and the repeats come after it.
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(frames[size_t(i)], late) << i;
}

TEST_F(FrameToAviTest, RecordTypeFollowsFlagShareAndBuildStart) {
    struct Case {
        const char* name;
        bool newBuild;
        bool job;
        bool flag;
        double share;
        FrameRecordType type;
    };
    // A changed record spends 8 bytes on each differing pixel, a full one 4 bytes on each pixel of
    // the picture. With 1000 pixels, 490 changes need 3920 bytes against 4000 and stay a changed
    // record; 500 need the same 4000, and from there on the full picture is taken.
    const Case cases[] = {
        {"unchanged", false, false, false, 0.0, kFrameRepeat},
        {"flag without a pixel", false, false, true, 0.0, kFrameChanged},
        {"5 percent", false, false, true, 0.05, kFrameChanged},
        {"49 percent", false, false, true, 0.49, kFrameChanged},
        {"half the pairs reach the picture", false, false, true, 0.5, kFrameFull},
        {"60 percent", false, false, true, 0.60, kFrameFull},
        {"all", false, false, true, 1.0, kFrameFull},
        {"new build, preview capture", true, false, false, 0.0, kFrameFull},
        {"new build, during the job", true, true, false, 0.0, kFrameRepeat},
        {"new build, during the job, changed", true, true, true, 0.05, kFrameChanged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(tempDir(), 40, 25, 0, 1ms, {}, SIZE_MAX); // raw records, to count their bytes
        std::mt19937 rng(7);
        rig.job = c.job;
        rig.frame(); // the capture's first picture is always full
        ASSERT_EQ(rig.capture->stats().typeCount[kFrameFull], 1);
        if (c.newBuild)
            rig.closeBuild();
        // The flag is set by hand for each case, so that what the first frame or `closeBuild` left
        // behind has no part in the result.
        rig.changed = 0;
        if (c.flag)
            rig.change(c.share, rng);
        const auto before = rig.capture->stats();
        rig.frame();
        const auto after = rig.capture->stats();
        // Differences are compared and not totals, because the first picture has already counted
        // as a full record.
        EXPECT_EQ(after.typeCount[c.type] - before.typeCount[c.type], 1);
        const int64_t bytes = after.bytesProduced - before.bytesProduced;
        // The same expression as in `change`, so both round alike. The two must be altered
        // together.
        const size_t changedPixels =
            c.share <= 0 ? 0 : std::max<size_t>(1, size_t(c.share * double(rig.pixels)));
        // Each record has an 8-byte header. For 1000 pixels a full one takes 4008 bytes, one with
        // 50 changed pixels 408, and a repeat is the header alone.
        const int64_t expected = c.type == kFrameFull      ? int64_t(maxFrameRecordBytes(rig.pixels))
                                 : c.type == kFrameChanged ? int64_t(8 + 8 * changedPixels)
                                                           : 8;
        EXPECT_EQ(bytes, expected);
    }
}

// The host is shown the capture as a small picture twice a second of the capture's clock, the
// last picture taken scaled by nearest pixels; a change shows in the next one. A narrow capture
// keeps its width.
TEST_F(FrameToAviTest, HostIsHandedASmallPictureTwiceASecond) {
    struct Pictures : HostEvents {
        std::vector<std::vector<uint32_t>> taken;
        int32_t width = 0, height = 0;
        void capturePicture(const uint32_t* argb, int32_t w, int32_t h) override {
            taken.emplace_back(argb, argb + size_t(w) * size_t(h));
            width = w;
            height = h;
        }
    };
    struct Case {
        int32_t width, height, smallWidth, smallHeight;
    };
    // The small picture is at most 320 wide and keeps the shape: 576 * 320 / 720 = 256 and 720 *
    // 320 / 1280 = 180. At 200 pixels the width is already below the limit, and the picture is
    // handed on unscaled.
    for (const Case c : {Case{720, 576, 320, 256}, Case{1280, 720, 320, 180}, Case{200, 150, 200, 150}}) {
        SCOPED_TRACE(c.width);
        Pictures pictures;
        HostEvents& before = hostEvents();
        setHostEvents(&pictures);
        {
            // The capture lives in an inner block so that it has ended before the earlier host
            // events are put back.
            Rig rig(tempDir(), c.width, c.height);
            // Each pixel carries its own index, so a pixel fetched from the wrong row or column
            // shows up as a wrong value.
            for (size_t i = 0; i < rig.pixels; ++i)
                rig.picture[i] = 0xff000000u | uint32_t(i);
            rig.changed = 1;
            // The ticks fall 0 to 960 ms after the start, short of the time for a third picture.
            // The thirteen further down cover 1000 to 1480 ms, room for exactly one more.
            for (int i = 0; i < 25; ++i) // one second at 25 frames a second
                rig.frame();
            ASSERT_EQ(pictures.taken.size(), 2u) << "at 0 and 500 ms";
            EXPECT_EQ(pictures.width, c.smallWidth);
            EXPECT_EQ(pictures.height, c.smallHeight);
            // Division rounds down: in the 720 x 576 case the small pixel (5, 7) comes from column
            // 5 * 720 / 320 = 11 and row 7 * 576 / 256 = 15.
            const auto source = [&](int32_t x, int32_t y) {
                return rig.picture[size_t(int64_t(y) * c.height / c.smallHeight) * size_t(c.width) +
                                   size_t(int64_t(x) * c.width / c.smallWidth)];
            };
            const auto& first = pictures.taken.back();
            for (int32_t y = 0; y < c.smallHeight; y += 7)
                for (int32_t x = 0; x < c.smallWidth; x += 5)
                    ASSERT_EQ(first[size_t(y * c.smallWidth + x)], source(x, y)) << x << "," << y;
            std::fill(rig.picture.begin(), rig.picture.end(), 0xff2040ffu);
            rig.changed = 1;
            for (int i = 0; i < 13; ++i)
                rig.frame();
            ASSERT_EQ(pictures.taken.size(), 3u);
            EXPECT_EQ(pictures.taken.back(), std::vector<uint32_t>(first.size(), 0xff2040ffu));
        }
        setHostEvents(&before);
    }
}

TEST_F(FrameToAviTest, UnknownRecordTypeRaisesTheTextException) {
    const auto path = tempDir() / "seven.dat";
    {
        std::ofstream out(path, std::ios::binary);
        // A bare record header: the type word, here one the reader doesn't know, then a count of 0
        // data words. The reader has to object to the type itself, as there is no data to go
        // wrong.
        const uint32_t header[2] = {7, 0};
        out.write(reinterpret_cast<const char*>(header), sizeof header);
    }
    auto in = openForReading(path);
    FrameReader reader(16);
    try {
        reader.loadNext(*in);
        FAIL() << "no exception";
    } catch (const TextException& e) {
        // The text is compared letter by letter, here and in the test of corrupt files, so a
        // change of wording in the engine must be made in both.
        EXPECT_STREQ(e.what(), "Uncompress picture faild");
    }
}

TEST_F(FrameToAviTest, WriteErrorEndsTheCaptureWithHint17) {
    // On Linux this device opens like a file, but a write to it fails with ENOSPC, number 28. That
    // is the number looked for in the log below.
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::vector<int32_t> boxes;
    std::mutex boxMutex;
    setHintBox([&](int32_t hint) {
        // The hint may be raised on another thread than the test's, so the list is guarded both
        // here and where it is compared.
        std::lock_guard lock(boxMutex);
        boxes.push_back(hint);
    });
    Rig rig(tempDir(), 32, 24, 0, 1ms, FrameFile::adopt(fd, "/dev/full"));
    rig.frame();
    auto message = rig.queue.take(5s);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->message, uint32_t(TM_CAPTURE_FAILED));
    // The checks that follow read what the writer leaves behind, so they wait until it has stopped
    // and not just until the message is there.
    EXPECT_TRUE(eventually([&] { return !rig.capture->writerRunning(); }));
    EXPECT_TRUE(rig.capture->failed());
    {
        std::lock_guard lock(boxMutex);
        EXPECT_EQ(boxes, std::vector<int32_t>{ht_support_mail});
    }
    EXPECT_NE(readLog().find("Faild to write avifile. 28 !!!"), std::string::npos);
    // The producer takes nothing more once the capture has failed.
    const auto taken = rig.capture->stats().framesDue;
    rig.frame();
    EXPECT_EQ(rig.capture->stats().framesDue, taken);
}

TEST_F(FrameToAviTest, ProducerFailsRatherThanOverwriteWhatTheWriterHasNotTaken) {
    // Room for three raw pictures, and a writer that wakes once an hour: nothing empties the ring
    // while the test runs.
    Rig rig(tempDir(), 32, 24, 3, std::chrono::hours(1));
    std::mt19937 rng(3);
    // Up to six fully changed pictures go into a ring for three. The spare tries allow for records
    // that compression makes smaller than a raw picture.
    for (int i = 0; i < 6 && !rig.capture->failed(); ++i) {
        rig.change(1.0, rng);
        rig.frame();
    }
    EXPECT_TRUE(rig.capture->failed());
    EXPECT_FALSE(rig.timer->running());
    // No waiting is needed: the tick that failed ran on this thread, so its message is in the
    // queue already.
    auto message = rig.queue.take();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->message, uint32_t(TM_CAPTURE_FAILED));
    const auto log = readLog();
    EXPECT_NE(log.find("Writer is slower !!!"), std::string::npos);
    EXPECT_NE(log.find("EndMmTimer !!!"), std::string::npos);
}

TEST_F(FrameToAviTest, WrapCarriesPicturesTakenAfterTheLastChange) {
    // Four records of ring. The new build's first picture is full but unchanged, so it is not
    // committed when the ring wraps; a change after the wrap keeps it after all.
    Rig rig(tempDir(), 32, 24, 4, 1ms, {}, SIZE_MAX); // raw records: four fill the ring
    std::mt19937 rng(4);
    std::vector<std::vector<uint32_t>> expected;
    // Waits for the writer after each picture. The ring then never fails for a slow writer, and
    // what is left in it at the wrap is just the pictures not yet committed.
    auto take = [&] {
        rig.frame();
        expected.push_back(rig.picture);
        ASSERT_TRUE(eventually([&] { return rig.capture->drained(); }));
    };
    take();
    rig.change(1.0, rng);
    take();
    rig.change(0.05, rng);
    take();
    // The third picture is a change, so the whole build is kept. By now the ring holds 3080 + 3080
    // + 312 = 6472 of its 12320 bytes, the last record being 38 changed pixels.
    EXPECT_EQ(rig.closeBuild(), 3);
    rig.change(0.05, rng);
    rig.changed = 0; // the hook has not reported it yet
    // Taken as a full picture because a build begins, although the flag is down. It brings the
    // ring to 9552 bytes and leaves 2768, less than the 3080 of another full picture, so the next
    // one wraps.
    take();
    take(); // wraps, carrying the full picture and this repeat
    rig.change(0.05, rng);
    take();
    // The change after the wrap is the build's third picture, so it brings the full picture and
    // the repeat before it into the file. Had the wrap lost either, the count or the pictures read
    // back would differ.
    EXPECT_EQ(rig.closeBuild(), 3);
    const auto frames = rig.readAll();
    ASSERT_EQ(frames.size(), expected.size());
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(frames[i], expected[i]) << "frame " << i;
    EXPECT_NE(readLog().find("Writer:Renew..."), std::string::npos);
}

// Random pictures through a ring that wraps many times, read back frame by frame.
class FrameRoundTrip : public FrameToAviTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FrameRoundTrip, FramesComeBackIdentical) {
    Rig rig(tempDir(), 64, 48, 4);
    rig.job = GetParam();
    std::mt19937 rng(GetParam() ? 11 : 12);
    // `build` gathers the pictures taken since the last close, and `expected` those that must be
    // in the file. They are kept apart because how much of a build survives is known only when it
    // closes.
    std::vector<std::vector<uint32_t>> expected, build;
    std::vector<std::pair<int64_t, size_t>> buildStarts; // file position, first frame's index
    int64_t position = 0;
    // Index within the current build of its last flagged picture, or -1 for none.
    int lastChange = -1;
    auto closeBuild = [&] {
        const int64_t startOfBuild = position;
        const int32_t kept = rig.closeBuild(&position);
        // A build of six pictures flagged at indices 1 and 3 keeps four: those up to index 3. One
        // without any flag keeps none, not even its opening full picture.
        EXPECT_EQ(kept, lastChange + 1);
        // A build that kept nothing has no record of its own at that position, so it can't be
        // played and is left out.
        if (kept > 0)
            buildStarts.emplace_back(startOfBuild, expected.size());
        expected.insert(expected.end(), build.begin(), build.begin() + kept);
        build.clear();
        lastChange = -1;
    };
    for (int i = 0; i < 400; ++i) {
        const int kind = int(rng() % 20);
        rig.changed = 0;
        if (kind < 7) {
        } else if (kind < 13) {
            rig.change(0.01 * double(1 + rng() % 5), rng);
        } else if (kind < 16) {
            // Shares from 0.30 to 0.69 lie on both sides of one half, so both changed and full
            // records come out of this branch.
            rig.change(0.3 + 0.01 * double(rng() % 40), rng);
        } else if (kind < 17) {
            rig.change(1.0, rng);
        } else if (kind < 18) {
            rig.fade(rng);
        } else {
            rig.changed = 1; // the hook saw a change that left no pixel different
        }
        // Read before the tick, which clears the flag.
        const bool flagged = rig.changed != 0;
        rig.frame();
        build.push_back(rig.picture);
        if (flagged)
            lastChange = int(build.size()) - 1;
        ASSERT_FALSE(rig.capture->failed()) << "frame " << i;
        ASSERT_TRUE(eventually([&] { return rig.capture->drained(); }));
        if (rng() % 10 == 0)
            closeBuild();
    }
    // The loop closes builds at random and may stop in the middle of one. Its pictures up to the
    // last change have to be committed before the file is read.
    closeBuild();
    EXPECT_NE(readLog().find("Writer:Renew..."), std::string::npos) << "the ring never wrapped";
    EXPECT_GT(rig.capture->stats().compressedRecords, 0);
    const auto frames = rig.readAll();
    ASSERT_EQ(frames.size(), expected.size());
    for (size_t i = 0; i < frames.size(); ++i)
        ASSERT_EQ(frames[i], expected[i]) << "frame " << i;
    // Outside the job every build starts with a full picture, so each can be played alone.
    if (!rig.job) {
        // The reader jumps straight to each build instead of reading up to it. This works because
        // a full record replaces whatever picture the reader held. During the job a build may open
        // with a repeat or a changed record, which is why that run skips this part.
        auto in = openForReading(rig.path);
        FrameReader reader(rig.pixels);
        for (const auto& [at, index] : buildStarts) {
            int error = 0;
            ASSERT_TRUE(in->seek(at, error));
            ASSERT_TRUE(reader.loadNext(*in));
            EXPECT_EQ(reader.picture(), expected[index]) << "build at " << at;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(JobRunning, FrameRoundTrip, ::testing::Bool());

// Truncated and corrupted frame files: the reader fails cleanly and never reads out of bounds.
TEST_F(FrameToAviTest, CorruptFrameFilesFailCleanly) {
    std::vector<char> valid;
    {
        // A low `compressFrom` lets compression happen even with these small pictures, so that the
        // damage below reaches compressed records as well as raw ones.
        Rig rig(tempDir(), 16, 12, 0, 1ms, {}, 64);
        std::mt19937 rng(5);
        // The cycle is no change, a tenth, nine tenths, a fade. The last of the twelve pictures is
        // a fade, hence a change, and so the build keeps them all.
        for (int i = 0; i < 12; ++i) {
            rig.changed = 0;
            if (i % 4 == 1)
                rig.change(0.1, rng);
            if (i % 4 == 2)
                rig.change(0.9, rng);
            if (i % 4 == 3)
                rig.fade(rng);
            rig.frame();
        }
        EXPECT_GT(rig.capture->stats().compressedRecords, 0);
        rig.closeBuild();
        rig.capture->end();
        std::ifstream in(rig.path, std::ios::binary);
        valid.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(valid.size(), 100u);
    // Each variant lives in memory: rewriting one disk file hundreds of times only tests the disk.
    auto readThrough = [&](const std::vector<char>& bytes) {
        const int fd = ::memfd_create("corrupt-frames", MFD_CLOEXEC);
        ASSERT_GE(fd, 0);
        auto in = FrameFile::adopt(fd, "corrupt-frames");
        int error = 0;
        // The cut at 0 gives an empty file, which has nothing to write and must simply read as
        // ended.
        if (!bytes.empty()) {
            ASSERT_TRUE(in->write(bytes.data(), bytes.size(), error));
        }
        ASSERT_TRUE(in->seek(0, error));
        FrameReader reader(16 * 12);
        // A record takes at least its 8-byte header, so the file's size bounds the number of
        // reads. 100 bytes hold at most 12 records, and the loop allows 14 calls; a reader still
        // going after that isn't moving forward.
        for (size_t records = 0; records <= bytes.size() / 8 + 1; ++records) {
            try {
                // There are two proper endings, false or the text exception. Any other exception
                // leaves the lambda and fails the test.
                if (!reader.loadNext(*in))
                    return;
            } catch (const TextException& e) {
                EXPECT_STREQ(e.what(), "Uncompress picture faild");
                return;
            }
        }
        ADD_FAILURE() << "the reader never reached the end";
    };
    // Steps of three bytes make the cuts fall inside headers and data as well as between words.
    for (size_t cut = 0; cut < valid.size(); cut += 3)
        readThrough({valid.begin(), valid.begin() + cut});
    std::vector<size_t> headers; // where each record of the valid file starts
    for (size_t at = 0; at + 8 <= valid.size();) {
        headers.push_back(at);
        uint32_t count;
        std::memcpy(&count, valid.data() + at + 4, 4);
        // The count is in 32-bit words, whatever the type. A raw change of 19 pixels has 38 words,
        // so the next header lies 8 + 152 = 160 bytes further on.
        at += 8 + 4 * size_t(count);
    }
    std::mt19937 rng(99);
    for (int round = 0; round < 400; ++round) {
        auto bytes = valid;
        const int flips = 1 + int(rng() % 4);
        for (int f = 0; f < flips; ++f) {
            // Headers decide how much is read and where pairs land: hit them half the time.
            const size_t at = rng() % 2 ? headers[rng() % headers.size()] + rng() % 8 : rng() % bytes.size();
            // 0xff comes up more often than chance would give. In the top byte of a count it
            // announces more than four billion words, far beyond the end of the file.
            bytes[at] = char(rng() % 3 == 0 ? 0xff : rng());
        }
        readThrough(bytes);
    }
    for (int round = 0; round < 50; ++round) {
        std::vector<char> noise(size_t(8 + rng() % 2000));
        // Three bytes in four are 0, 1 or 2, which gives small type and count words more often
        // than even noise would, and so gets the reader past the first header more often.
        for (auto& b : noise)
            b = char(rng() % 4 == 0 ? rng() : rng() % 3);
        readThrough(noise);
    }
}

TEST_F(FrameToAviTest, ReadyToAviCreatesTheFileOfThePresentation) {
    auto& p = g_para();
    copyText(p.szTempPath, tempDir().string());
    p.nWidthSlide = 32;
    p.nHeightSlide = 24;
    // The pixel count is a field of its own and must agree with the width and height, here 768.
    p.nSlidePixels = 32 * 24;
    // The deck need not exist: an entry in the list is enough to prepare a frame file.
    ASSERT_TRUE(AddPowerPoint(u"/nowhere/deck.odp"));
    ASSERT_EQ(SelectPowerPoint(0), 1);
    const auto path = tempDir() / "ppt2avi0.dat";
    { std::ofstream(path) << "an old capture"; }

    ASSERT_TRUE(ReadyToAvi());
    TPowerPoint* ppt = p.lpPowerPoint;
    EXPECT_EQ(toUtf8(textOf(ppt->szPlayFile)), path.string());
    ASSERT_TRUE(frameFileOf(ppt->hFilePlay));
    // The old content is gone before the first picture is written, so a shorter new capture can't
    // leave old records behind its own.
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    const auto tracked = workFiles().tracked();
    EXPECT_NE(std::find(tracked.begin(), tracked.end(), path), tracked.end());

    // A capture on the real frame timer: a still picture kept as its first full record.
    std::vector<uint32_t> picture(32 * 24, 0xff336699u);
    std::atomic<uint32_t> changed{1};
    setCaptureSource({picture.data(), &changed});
    ASSERT_TRUE(BeginAvi());
    // Three periods due means that at least two repeats follow the first picture, so the count of
    // 1 below shows that they were dropped.
    EXPECT_TRUE(eventually([] { return currentFrameCapture()->stats().framesDue >= 3; }));
    TSlide* slide = newSlide(*ppt->lpSlideList);
    // The new slide already has its first build. The second one is added because closing a build
    // writes the start position into the build after it.
    TBuild* first = listGet(*slide->lpBuildList, 0);
    TBuild* second = newBuild(*slide->lpBuildList);
    {
        std::lock_guard lock(frameMutex());
        CloseFrameBuild(*first, second);
    }
    EndAvi();
    EXPECT_EQ(first->nAnimation, 1);
    EXPECT_GT(second->liStartPosition, 0);
    EXPECT_EQ(std::filesystem::file_size(path), uint64_t(second->liStartPosition));
    const auto log = readLog();
    // The last count is left open, since the number of repeats depends on how many periods the
    // real timer got through. The other two are fixed by the still picture.
    for (const char* line : {"ThreadProcAviWrite...", "AVI Timer kill ...", "Exit writer. Total Frame = 1",
                             "End avi:c0=1, c1=0, c2=", "TK: use="})
        EXPECT_NE(log.find(line), std::string::npos) << line;

    // Removing the presentation closes and deletes its frame file.
    ASSERT_EQ(RemovePowerPoint(), 1);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(FrameToAviTest, ReadyToAviFailureClearsThePlayFile) {
    auto& p = g_para();
    // The folder isn't there, so the file can't be created. The presentation must then be left
    // with neither a path nor a handle, as if no capture had been prepared.
    copyText(p.szTempPath, (tempDir() / "missing").string());
    p.nWidthSlide = 32;
    p.nHeightSlide = 24;
    p.nSlidePixels = 32 * 24;
    ASSERT_TRUE(AddPowerPoint(u"/nowhere/deck.odp"));
    ASSERT_EQ(SelectPowerPoint(0), 1);
    EXPECT_FALSE(ReadyToAvi());
    EXPECT_FALSE(isSet(p.lpPowerPoint->szPlayFile));
    EXPECT_EQ(p.lpPowerPoint->hFilePlay, nullptr);
    EXPECT_NE(readLog().find("Faild to create avifile(2): "), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Playback timer

struct RecordingView : PlaybackView {
    // Each request as the frame to show and the last frame of the build.
    std::vector<std::pair<int32_t, int32_t>> repaints;
    int ended = 0, playBars = 0;
    std::vector<std::pair<int64_t, int64_t>> times;
    void repaint(int32_t frame, int32_t last) override { repaints.emplace_back(frame, last); }
    void slidePlayEnded() override { ++ended; }
    void showPlayBar() override { ++playBars; }
    void showTime(int64_t build, int64_t show) override { times.emplace_back(build, show); }
};

// A file of `frames` full pictures whose first pixel is the frame number.
std::filesystem::path numberedFrames(const std::filesystem::path& folder, size_t pixels, int frames) {
    const auto path = folder / "numbered.dat";
    std::ofstream out(path, std::ios::binary);
    for (int f = 1; f <= frames; ++f) {
        // Two header words and the pixels. With the four pixels used by the callers a record is 24
        // bytes, which is where their offsets such as 2 * 24 come from.
        std::vector<uint32_t> record(2 + pixels, 0u);
        record[0] = kFrameFull;
        record[1] = uint32_t(pixels);
        record[2] = uint32_t(f);
        out.write(reinterpret_cast<const char*>(record.data()), std::streamsize(record.size() * 4));
    }
    return path;
}

TEST_F(FrameToAviTest, FrameByFramePlaybackStopsAfterTheLastFrame) {
    struct Case {
        int32_t mode;
        int ended, playBars;
    };
    // The modes differ in what follows the last frame: mode 0 tells the view that the slide has
    // ended, mode 1 brings up the play bar.
    for (const auto& c : {Case{0, 1, 0}, Case{1, 0, 1}}) {
        SCOPED_TRACE(c.mode);
        const auto path = numberedFrames(tempDir(), 4, 10);
        auto in = openForReading(path);
        RecordingView view;
        ManualTicks* timer = nullptr;
        std::mutex mutex;
        FramePlayer player(
            4, kDelay, view,
            [&] {
                auto t = std::make_unique<ManualTicks>();
                timer = t.get();
                return t;
            },
            [] { return int64_t(0); }, &mutex);
        // Start at the third record: the build's position, with five frames to show.
        ASSERT_TRUE(player.play(*in, 2 * 24, 5, c.mode));
        // `play` loads the first picture itself, before any tick. Frame 1 of the build is record 3
        // of the file, so frame n shows the number n + 2.
        EXPECT_EQ(player.picture()[0], 3u);
        ASSERT_TRUE(timer && timer->running());
        for (int i = 0; i < 3; ++i) {
            // Reports the last request as painted. Without this the player would hold back its
            // next repaint, as the tick after the loop shows.
            player.repainted();
            player.tick();
        }
        EXPECT_EQ(player.frame(), 4);
        EXPECT_EQ(player.picture()[0], 6u);
        player.tick(); // frame 5 while the window has not painted frame 4: no second request
        EXPECT_EQ(player.picture()[0], 7u);
        // The build's five frames have been shown, so this tick loads nothing: it stops the timer
        // and tells the view.
        player.tick();
        EXPECT_FALSE(timer->running());
        EXPECT_EQ(view.ended, c.ended);
        EXPECT_EQ(view.playBars, c.playBars);
        // The first request comes from `play`, the others from the three ticks in the loop. Frame
        // 5 is missing because frame 4 was still unpainted when it was loaded.
        const std::vector<std::pair<int32_t, int32_t>> repaints = {{1, 5}, {2, 5}, {3, 5}, {4, 5}};
        EXPECT_EQ(view.repaints, repaints);
    }
}

TEST_F(FrameToAviTest, RealTimePlaybackFollowsTheClock) {
    for (int32_t mode : {3, 4}) {
        SCOPED_TRACE(mode);
        const auto path = numberedFrames(tempDir(), 4, 10);
        auto in = openForReading(path);
        RecordingView view;
        int64_t now = 10000;
        std::mutex mutex;
        FramePlayer player(
            4, kDelay, view, [] { return std::make_unique<ManualTicks>(); }, [&] { return now; }, &mutex);
        // The show began a second before this build, so the show time handed to the view is the
        // build's time plus 1000.
        player.setShowStart(9000);
        ASSERT_TRUE(player.play(*in, 0, 4, mode));
        struct Step {
            int64_t elapsed;
            int32_t frame;
            uint32_t picture;
            int playBars;
        };
        // The frame is the elapsed time divided by 40, rounded down, and at least 1: 85 ms gives 2
        // and 170 gives 4. Past the build's four frames the number goes on rising while the
        // picture stays at the last one, and the play bar is asked for once.
        const Step steps[] = {
            {39, 1, 1, 0},  {40, 1, 1, 0},  {85, 2, 2, 0},   {170, 4, 4, 0}, // a late tick catches up
            {200, 5, 4, 1}, {330, 8, 4, 1}, {400, 10, 4, 1},
        };
        for (const auto& s : steps) {
            now = 10000 + s.elapsed;
            player.repainted();
            player.tick();
            EXPECT_EQ(player.frame(), s.frame) << s.elapsed;
            EXPECT_EQ(player.picture()[0], s.picture) << s.elapsed;
            EXPECT_EQ(view.playBars, s.playBars) << s.elapsed;
            ASSERT_FALSE(view.times.empty());
            EXPECT_EQ(view.times.back(), std::make_pair(s.elapsed, s.elapsed + 1000));
        }
        // Unlike in modes 0 and 1, the timer goes on after the last frame, as the times still have
        // to be shown.
        EXPECT_TRUE(player.running());
    }
}

TEST_F(FrameToAviTest, PlaybackOfAnUnreadableBuildFails) {
    const auto path = numberedFrames(tempDir(), 4, 2);
    auto in = openForReading(path);
    RecordingView view;
    FramePlayer player(4, kDelay, view, [] { return std::make_unique<ManualTicks>(); });
    // The file has two records of 24 bytes, so the position 48 is its very end. The seek succeeds
    // and the read finds nothing, which gives the first log line below. A negative position
    // already fails in the seek and gives the second.
    EXPECT_FALSE(player.play(*in, 2 * 24, 3, 0)); // past the end
    EXPECT_FALSE(player.play(*in, -1, 3, 0));
    const auto log = readLog();
    EXPECT_NE(log.find("FAILED on LoadNextFrame(), FILE:FrameToAvi"), std::string::npos);
    EXPECT_NE(
        log.find("FAILED on SetFilePointerEx(g_lpPowerPoint->hFilePlay, lpBuild->liStartPosition, NULL, "
                 "FILE_BEGIN), FILE:FrameToAvi"),
        std::string::npos);
}

TEST_F(FrameToAviTest, SteadyTimerStopsAndRestartsFromItsOwnTick) {
    SteadyTimer timer;
    std::atomic<int> first{0}, second{0};
    // The stop comes from inside the callback, so it can't wait for the running tick to finish: it
    // would be waiting for itself.
    ASSERT_TRUE(timer.start(2, [&] {
        if (++first == 3)
            timer.stop();
    }));
    EXPECT_TRUE(eventually([&] { return !timer.running(); }));
    // Five periods of the timer, time enough for a tick after the stop to show up in the count.
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(first.load(), 3);
    // Playback moving on to the next build starts the timer again from inside a tick.
    ASSERT_TRUE(timer.start(2, [&] {
        // The count goes on from 3, so this happens on the second tick of the new run. The inner
        // start replaces the callback that is still running, and `first` must therefore stay at 5.
        if (++first == 5)
            timer.start(1, [&] {
                if (++second == 2)
                    timer.stop();
            });
    }));
    // Both conditions are needed: `second` reaches 2 a moment before the callback stops the timer.
    EXPECT_TRUE(eventually([&] { return second.load() == 2 && !timer.running(); }));
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(first.load(), 5);
    EXPECT_EQ(second.load(), 2);
}

} // namespace
} // namespace rendorix::test
