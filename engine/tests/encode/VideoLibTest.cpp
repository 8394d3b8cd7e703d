#include "encode/VideoLib.h"
#include "encode/EncoderThread.h"
#include "host/JobStart.h"
#include "support/MediaCheck.h"
#include "support/TestFrames.h"
#include "support/TestSupport.h"

#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

using namespace rendorix;
using namespace rendorix::test;

namespace {

struct Format {
    const char* name;
    int32_t videoFormat;
    int32_t aspect;
    int height;
    AVRational rate;
    AVRational displayAspect;
    int maxGop;
    int32_t announcedFrames; // 0: open-ended
};

const Format kFormats[] = {
    {"Pal4x3", 1, 0, 576, {25, 1}, {4, 3}, 15, 300},
    {"Pal16x9", 1, 1, 576, {25, 1}, {16, 9}, 15, 0},
    {"Ntsc4x3", 0, 0, 480, {30000, 1001}, {4, 3}, 18, 0},
    {"Ntsc16x9", 0, 1, 480, {30000, 1001}, {16, 9}, 18, 300},
};

// Lowest PSNR accepted for any single frame of a scene, in RGB against the source picture, so
// the colour conversion and 4:2:0 are part of what is measured. A broken converter (swapped
// channels, a wrong matrix, shifted rows) lands far below 20 dB, so none of these can hide one.
// - Still slide, 35 dB: a slide is sharp text on flat colour, and 35 dB is where MPEG-2
//   ringing around such text stays invisible at television distance. The worst frame is the
//   first of a slide that starts inside a GOP right after scrolling text: a P picture from
//   unrelated content with the VBV buffer drained (36 dB at NTSC); the pictures after it refine it.
// - Moving bars, 38 dB: large flat areas with hard edges that move 6 pixels a frame; motion
//   compensation predicts them almost exactly (about 43 dB measured).
// - Scrolling small text, 29 dB: every frame changes everywhere with fine detail, the hardest
//   case for MPEG-2 at DVD rates (about 30.5 dB measured); the text still reads sharply.
struct Segment {
    Scene scene;
    int frames;
    double minPsnr;
};
const Segment kSegments[] = {
    {Scene::Still, 100, 35.0},
    {Scene::Bars, 60, 38.0},
    {Scene::Text, 60, 29.0},
    {Scene::Still, 80, 35.0}, // starts inside a GOP
};

void PrintTo(const Format& f, std::ostream* os) {
    *os << f.name;
}

int segmentOf(int index, int* within) {
    for (int s = 0; s < int(std::size(kSegments)); ++s) {
        if (index < kSegments[s].frames) {
            *within = index;
            return s;
        }
        index -= kSegments[s].frames;
    }
    return -1;
}

class VideoWriter : public EngineTest, public ::testing::WithParamInterface<Format> {};

TEST_P(VideoWriter, DecodesAsDvdVideoOfTheJobsFormat) {
    const Format& f = GetParam();
    initAndSetUp(f.videoFormat, f.aspect, 100);
    CBitMapEx frame;
    ASSERT_TRUE(frame.Instance(720, f.height));
    const auto file = tempDir() / "clip.m0v";
    std::ofstream(file) << "an older clip";

    EncoderPtr encoder = qvx_BeginWrite(currentJobSettings(), file, f.announcedFrames);
    ASSERT_TRUE(encoder);
    int total = 0;
    for (const Segment& s : kSegments)
        for (int i = 0; i < s.frames; ++i, ++total) {
            drawScene(frame, s.scene, i);
            ASSERT_TRUE(qvx_AddBitmap(encoder.get(), frame.Bits())) << total;
        }
    const auto stats = encoder->handle->stats();
    ASSERT_TRUE(qvx_EndWrite(std::move(encoder)));
    EXPECT_GT(stats.reusedGops, 0) << "a still slide over whole GOPs writes its GOP again";

    CBitMapEx source;
    ASSERT_TRUE(source.Instance(720, f.height));
    std::map<int, double> worst;
    const VideoStreamInfo info = decodeVideo(file, [&](int index, const uint32_t* argb) {
        int within = 0;
        const int s = segmentOf(index, &within);
        if (s < 0)
            return;
        drawScene(source, kSegments[s].scene, within);
        const double psnr = psnrRgb(source.Bits(), argb, size_t(720) * size_t(f.height));
        if (!worst.count(s) || psnr < worst[s])
            worst[s] = psnr;
    });
    ASSERT_EQ(info.error, "");

    EXPECT_EQ(info.codec, "mpeg2video");
    EXPECT_EQ(info.width, 720);
    EXPECT_EQ(info.height, f.height);
    EXPECT_EQ(av_cmp_q(info.frameRate, f.rate), 0) << info.frameRate.num << "/" << info.frameRate.den;
    const AVRational dar = av_mul_q(info.sampleAspect, AVRational{720, f.height});
    EXPECT_EQ(av_cmp_q(dar, f.displayAspect), 0) << dar.num << ":" << dar.den;
    EXPECT_EQ(info.pixelFormat, "yuv420p");
    EXPECT_FALSE(info.interlaced);
    EXPECT_EQ(int(info.pictureTypes.size()), total);

    // GOPs: an I picture first, then at most maxGop pictures per GOP, all closed.
    ASSERT_FALSE(info.pictureTypes.empty());
    EXPECT_EQ(info.pictureTypes[0], 'I');
    int run = 0, gops = 0;
    for (char type : info.pictureTypes) {
        if (type == 'I') {
            run = 0;
            ++gops;
        }
        EXPECT_LE(++run, f.maxGop);
        EXPECT_NE(type, 'B') << "B pictures could reach into the previous GOP";
    }
    const auto closed = closedGopFlags(file);
    EXPECT_EQ(int(closed.size()), gops);
    for (bool c : closed)
        EXPECT_TRUE(c);
    // Time codes count the frames of the stream, GOPs written again included.
    ASSERT_EQ(int(info.gopTimeCodes.size()), gops);
    for (int g = 0; g < gops; ++g)
        EXPECT_EQ(info.gopTimeCodes[g], int64_t(g) * f.maxGop) << g;

    // The VBV buffer as a DVD player fills it: at most 8 Mbit/s into 1835008 bits, never empty.
    EXPECT_GT(info.maxBitrate, 0);
    EXPECT_LE(info.maxBitrate, 8000000);
    EXPECT_GT(info.vbvBufferBits, 0);
    EXPECT_LE(info.vbvBufferBits, 1835008);
    const double perFrame = double(info.maxBitrate) * f.rate.den / f.rate.num;
    double fullness = info.vbvBufferBits * 0.75;
    for (size_t i = 0; i < info.packetBytes.size(); ++i) {
        fullness -= 8.0 * info.packetBytes[i];
        ASSERT_GE(fullness, 0) << "VBV underflow at picture " << i;
        fullness = std::min(double(info.vbvBufferBits), fullness + perFrame);
    }

    for (int s = 0; s < int(std::size(kSegments)); ++s) {
        ASSERT_TRUE(worst.count(s)) << s;
        EXPECT_GE(worst[s], kSegments[s].minPsnr) << "segment " << s;
        std::printf("[ %s ] segment %d: lowest PSNR %.1f dB\n", f.name, s, worst[s]);
    }
}

// The encoder's own thread must leave the stream as the caller's thread makes it, byte for byte:
// new pictures, compared repeats, repeats the caller vouches for (putAgain), still GOPs written
// again and a stream that ends inside a GOP.
std::string readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

template <class Put> void putSegments(CBitMapEx& frame, Put&& put) {
    int total = 0;
    for (const Segment& s : kSegments)
        for (int i = 0; i < s.frames; ++i, ++total) {
            drawScene(frame, s.scene, i);
            // Every third frame of a still goes as "the same again", as a held build does.
            put(frame.Bits(), s.scene == Scene::Still && i > 0 && i % 3 == 0);
        }
}

TEST_P(VideoWriter, TheEncodersThreadChangesNoByteOfTheStream) {
    const Format& f = GetParam();
    initAndSetUp(f.videoFormat, f.aspect, 100);
    CBitMapEx frame;
    ASSERT_TRUE(frame.Instance(720, f.height));
    std::map<bool, std::string> streams;
    for (const bool threaded : {false, true}) {
        const auto file = tempDir() / (threaded ? "threaded.m0v" : "inline.m0v");
        videolib::BufferedStream stream([](const std::string& text) { RX_LOG("%s", text.c_str()); });
        ASSERT_TRUE(stream.open(file, videolib::BufferedStream::kDefaultBuffer));
        videolib::MpegOutSettings settings;
        videolib::mpegOutVideoDefaults(settings, videolib::kProfileDvd, f.videoFormat);
        videolib::mpegOutVideoSetAspect(settings, f.aspect);
        settings.encoderThread = threaded;
        auto out = videolib::MpegVideoOut::create(settings, 0);
        ASSERT_TRUE(out);
        ASSERT_EQ(out->init(stream), 0);
        putSegments(frame, [&](const uint32_t* pixels, bool again) {
            ASSERT_EQ(again ? out->putAgain() : out->put(pixels), 0);
        });
        ASSERT_EQ(out->finish(), 0);
        EXPECT_GT(out->stats().reusedGops, 0);
        ASSERT_TRUE(stream.close());
        streams[threaded] = readBytes(file);
    }
    ASSERT_GT(streams[false].size(), 10000u);
    EXPECT_TRUE(streams[false] == streams[true])
        << streams[false].size() << " bytes in line, " << streams[true].size() << " on the thread";
}

INSTANTIATE_TEST_SUITE_P(Formats, VideoWriter, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format>& p) { return std::string(p.param.name); });

class VideoFileWriter : public EngineTest {};

TEST_F(VideoFileWriter, TheH264EncodersThreadChangesNoByteOfTheStream) {
    initAndSetUp();
    CBitMapEx frame;
    ASSERT_TRUE(frame.Instance(720, 576));
    std::map<bool, std::string> streams;
    for (const bool threaded : {false, true}) {
        const auto file = tempDir() / (threaded ? "threaded.mp4" : "inline.mp4");
        auto out = videolib::H264VideoOut::open(file, 720, 576, 25, threaded);
        ASSERT_TRUE(out);
        int n = 0;
        putSegments(frame, [&](const uint32_t* pixels, bool again) {
            // A chapter on a changed picture and on a held one.
            if (n == 100 || n == 250)
                out->markChapter();
            ++n;
            ASSERT_TRUE(again ? out->putAgain() : out->put(pixels));
        });
        EXPECT_LT(out->stats().encodedFrames, out->stats().frames) << "held stills are not encoded";
        ASSERT_TRUE(out->finish());
        streams[threaded] = readBytes(file);
    }
    ASSERT_GT(streams[false].size(), 10000u);
    EXPECT_TRUE(streams[false] == streams[true])
        << streams[false].size() << " bytes in line, " << streams[true].size() << " on the thread";
}

// A failure on the encoder's thread reaches the caller, as it did when the caller encoded: at the
// next picture or at the end, never as success; and tasks run in the order they were posted.
TEST(EncoderQueue, AFailureOnTheEncodersThreadReachesTheCaller) {
    struct Case {
        const char* name;
        size_t capacity;
        std::function<int()> failing;
        int expected;
    };
    const Case cases[] = {
        {"an error, on the thread", 2, [] { return -5; }, -5},
        {"an error, in line", 0, [] { return -5; }, -5},
        {"a throw, on the thread", 2, []() -> int { throw std::runtime_error("x"); },
         videolib::EncoderThread::kTaskThrew},
        {"a throw, in line", 0, []() -> int { throw std::runtime_error("x"); },
         videolib::EncoderThread::kTaskThrew},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> ran;
        videolib::EncoderThread queue(c.capacity);
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(queue.post([&ran, i] {
                ran.push_back(i);
                return 0;
            }),
                      0);
        queue.post(c.failing);
        EXPECT_EQ(queue.drain(), c.expected);
        EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
        // What comes after a failure is dropped and answered with it.
        EXPECT_EQ(queue.post([&ran] {
            ran.push_back(99);
            return 0;
        }),
                  c.expected);
        EXPECT_EQ(queue.drain(), c.expected);
        EXPECT_EQ(ran.size(), 5u);
    }
}

class VideoWriterFailures : public EngineTest {};

TEST_F(VideoWriterFailures, AnUnwritableFileIsReportedAndNothingIsLeftOpen) {
    initAndSetUp();
    EXPECT_FALSE(qvx_BeginWrite(currentJobSettings(), tempDir() / "missing-folder" / "clip.m0v", 16));
    EXPECT_FALSE(qvx_AddBitmap(nullptr, nullptr));
    EXPECT_FALSE(qvx_EndWrite(nullptr));
    const std::string log = readLog();
    EXPECT_NE(log.find("BUFSTRM:Unable to open file"), std::string::npos);
    EXPECT_NE(log.find("Faild to open_file_buf_write."), std::string::npos);
    EXPECT_NE(log.find("Faild to call mpegOutVideoPut ."), std::string::npos);
}

TEST_F(VideoWriterFailures, AStreamThatLostBytesNeverClosesAsGood) {
    initAndSetUp();
    videolib::BufferedStream stream([](const std::string& text) { RX_LOG("%s", text.c_str()); });
    ASSERT_TRUE(stream.open("/dev/full", 4096));
    const std::vector<uint8_t> block(10000, 0x55);
    stream.write(block.data(), 100);          // buffered
    stream.write(block.data(), block.size()); // straight through: the disk is full
    EXPECT_TRUE(stream.failed());
    EXPECT_FALSE(stream.close());
    EXPECT_NE(readLog().find("BUFSTRM:Unable to write file /dev/full"), std::string::npos);
}

TEST_F(VideoWriterFailures, BufferedStreamKeepsOrderAcrossRoomBlocksAndSplits) {
    std::vector<std::string> messages;
    videolib::BufferedStream stream([&](const std::string& text) { messages.push_back(text); });
    const auto file = tempDir() / "part.m0v";
    ASSERT_TRUE(stream.open(file, 64));
    std::string expected;
    for (int i = 0; i < 40; ++i) {
        uint8_t* room = stream.room(10);
        ASSERT_TRUE(room);
        for (int b = 0; b < 10; ++b)
            room[b] = uint8_t('a' + (i + b) % 26);
        stream.commit(10);
        expected.append(reinterpret_cast<char*>(room), 10);
    }
    const std::string block(200, 'Z');
    ASSERT_TRUE(stream.write(block.data(), block.size()));
    expected += block;
    EXPECT_EQ(stream.room(65), nullptr) << "more than the buffer holds goes as a block";
    ASSERT_TRUE(stream.split());
    ASSERT_TRUE(stream.write("next", 4));
    EXPECT_EQ(stream.total(), int64_t(expected.size() + 4));
    ASSERT_TRUE(stream.close());
    EXPECT_EQ(readBytes(file), expected);
    EXPECT_EQ(readBytes(tempDir() / "part000.m0v"), "next");
    EXPECT_TRUE(messages.empty());
}

} // namespace
