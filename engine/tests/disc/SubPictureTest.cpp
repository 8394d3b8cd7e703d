// The in-process sub-picture unit, read back by FFmpeg's DVD sub-picture decoder, and against
// spumux's unit for the same picture.
#include "disc/SubPicture.h"
#include "base/ChildProcess.h"
#include "support/MediaTools.h"
#include "support/TestSupport.h"

#include <QImage>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>

using namespace rendorix;
using namespace rendorix::test;

namespace {

constexpr int kWidth = 720, kHeight = 576;

// Sixteen colours far apart, as 0xRRGGBB.
uint32_t paletteColour(int entry) {
    return uint32_t((entry * 53 + 17) % 256) << 16 | uint32_t((entry * 97 + 101) % 256) << 8 |
           uint32_t((entry * 151 + 7) % 256);
}

// A frame of ARGB words: what a player shows of a unit over a transparent frame, with FFmpeg's
// colours (contrast 15 is 0xFF; every transparent pixel is 0).
struct Decoded {
    std::string error;
    bool forced = false;
    uint32_t endMs = 0; // when it stops showing, 0 when it does not by itself
    std::vector<uint32_t> frame;
};

Decoded decode(const std::vector<uint8_t>& unit) {
    Decoded out;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVD_SUBTITLE);
    AVCodecContext* c = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!c) {
        out.error = "no DVD sub-picture decoder";
        return out;
    }
    std::string palette;
    for (int i = 0; i < 16; ++i) {
        char entry[8];
        std::snprintf(entry, sizeof entry, "%06x", paletteColour(i));
        palette += (i ? "," : "") + std::string(entry);
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "palette", palette.c_str(), 0);
    AVPacket* packet = av_packet_alloc();
    AVSubtitle sub{};
    int got = 0;
    if (avcodec_open2(c, codec, &options) < 0 || !packet) {
        out.error = "the decoder does not open";
    } else {
        packet->data = const_cast<uint8_t*>(unit.data());
        packet->size = int(unit.size());
        if (avcodec_decode_subtitle2(c, &sub, &got, packet) < 0 || !got)
            out.error = "the decoder takes no sub-picture from " + std::to_string(unit.size()) + " bytes";
    }
    out.frame.assign(size_t(kWidth) * kHeight, 0u);
    for (unsigned r = 0; got && r < sub.num_rects; ++r) {
        const AVSubtitleRect& rect = *sub.rects[r];
        out.forced = out.forced || (rect.flags & AV_SUBTITLE_FLAG_FORCED);
        out.endMs = sub.end_display_time == UINT32_MAX ? 0 : sub.end_display_time;
        const auto* colours = reinterpret_cast<const uint32_t*>(rect.data[1]);
        for (int y = 0; y < rect.h; ++y)
            for (int x = 0; x < rect.w; ++x) {
                const uint32_t argb = colours[rect.data[0][y * rect.linesize[0] + x]];
                if ((argb >> 24) && rect.x + x < kWidth && rect.y + y < kHeight)
                    out.frame[size_t(rect.y + y) * kWidth + size_t(rect.x + x)] = argb;
            }
    }
    if (got)
        avsubtitle_free(&sub);
    av_packet_free(&packet);
    av_dict_free(&options);
    avcodec_free_context(&c);
    return out;
}

// What the image should show, in the decoder's terms.
std::vector<uint32_t> expectedFrame(const SubPictureImage& image) {
    std::vector<uint32_t> frame(size_t(kWidth) * kHeight, 0u);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint8_t v = image.pixels[size_t(y) * size_t(image.width) + size_t(x)];
            const uint32_t alpha = image.contrast[v] * 0x11u;
            if (alpha)
                frame[size_t(image.y + y) * kWidth + size_t(image.x + x)] =
                    alpha << 24 | paletteColour(image.colour[v]);
        }
    return frame;
}

int firstDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            return int(i);
    return a.size() == b.size() ? -1 : int(std::min(a.size(), b.size()));
}

// Pictures that exercise every code length, runs longer than a code holds, lines that end in a
// long run and in a short one, odd sizes and both field orders.
struct Case {
    const char* name;
    int x, y, width, height;
    std::function<uint8_t(int, int)> pixel;
    bool forced;
    uint32_t duration;
};

const Case kCases[] = {
    {"RunsOfEveryLength", 10, 20, 701, 97,
     [](int x, int y) {
         const int v = (x / (3 + y % 70 * 4)) % 4;
         return uint8_t(x % 97 == 0 ? (v + 1) % 4 : v); // and single pixels
     },
     false, 0},
    {"ButtonsOverTransparency", 0, 0, 720, 576,
     [](int x, int y) {
         const bool inButton =
             (x >= 98 && x < 205 && y >= 98 && y < 145) || (x >= 398 && x < 526 && y >= 300 && y < 355);
         if (!inButton)
             return uint8_t(0);
         return uint8_t((x + y) % 7 < 3 ? 2 : 1);
     },
     true, 0},
    // FFmpeg's decoder takes no picture of a single line.
    {"TwoPixelsInTheCorner", 719, 574, 1, 2, [](int, int y) { return uint8_t(3 - y); }, false, 90000},
    {"LongRunsEndingLines", 3, 5, 600, 11, [](int x, int) { return uint8_t(x < 300   ? 1
                                                                           : x < 310 ? 2
                                                                                     : 3); },
     true, 45000},
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class SubPictureUnit : public ::testing::TestWithParam<Case> {};

SubPictureImage imageOf(const Case& c) {
    SubPictureImage image;
    image.x = c.x;
    image.y = c.y;
    image.width = c.width;
    image.height = c.height;
    image.pixels.resize(size_t(c.width) * size_t(c.height));
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            image.pixels[size_t(y) * size_t(c.width) + size_t(x)] = c.pixel(x, y);
    image.colour = {0, 5, 9, 14};
    image.contrast = {0, 15, 15, 8};
    image.forced = c.forced;
    image.duration = c.duration;
    return image;
}

TEST_P(SubPictureUnit, DecodesToItsPictureInItsPlace) {
    const SubPictureImage image = imageOf(GetParam());
    std::string why;
    const std::vector<uint8_t> unit = EncodeSubPicture(image, why);
    ASSERT_FALSE(unit.empty()) << why;
    EXPECT_EQ(size_t(unit[0] << 8 | unit[1]), unit.size());
    const Decoded decoded = decode(unit);
    ASSERT_EQ(decoded.error, "");
    EXPECT_EQ(firstDifference(decoded.frame, expectedFrame(image)), -1);
    EXPECT_EQ(decoded.forced, image.forced);
    // The stop comes in steps of 1024 ticks of the 90 kHz clock (about 11 ms).
    EXPECT_NEAR(double(decoded.endMs), image.duration / 90.0, 6.0);
}

INSTANTIATE_TEST_SUITE_P(Pictures, SubPictureUnit, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

TEST(SubPictureUnitRefusal, PicturesAPlayerCannotShowAreRefusedWithTheReason) {
    SubPictureImage image = imageOf(kCases[0]);
    std::string why;
    image.x = 30; // 30 + 701 is past the frame's 720 columns
    EXPECT_TRUE(EncodeSubPicture(image, why).empty());
    EXPECT_EQ(why, "the picture lies outside the frame");
    image = imageOf(kCases[0]);
    image.pixels[5] = 4;
    EXPECT_TRUE(EncodeSubPicture(image, why).empty());
    EXPECT_EQ(why, "a pixel value is above 3");
    image = imageOf(kCases[0]);
    image.colour[2] = 16;
    EXPECT_TRUE(EncodeSubPicture(image, why).empty());
    // A line of single pixels alternating takes 2880 bits.
    image = imageOf(kCases[1]);
    for (int x = 0; x < 720; ++x)
        image.pixels[size_t(100 * 720 + x)] = uint8_t(x % 2 + 1);
    EXPECT_TRUE(EncodeSubPicture(image, why).empty());
    EXPECT_EQ(why, "line 100 has too many changes for a player to draw in time");
    // Lines just within that, all of them, take more bytes than a player's buffer holds.
    image = imageOf(kCases[1]);
    for (size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = uint8_t(i % 720 < 700 ? (i / 2 + i / 720) % 2 + 1 : 0);
    EXPECT_TRUE(EncodeSubPicture(image, why).empty());
    EXPECT_NE(why.find("more than a player holds"), std::string::npos) << why;
}

// The units spumux makes, taken out of its program stream: the payloads of the packets of
// private stream 1, sub-stream 0x20, one after the other.
std::vector<uint8_t> spumuxUnit(const std::filesystem::path& stream) {
    std::ifstream in(stream, std::ios::binary);
    const std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> unit;
    for (size_t pack = 0; pack + 2048 <= d.size(); pack += 2048) {
        size_t at = pack + 14 + (d[pack + 13] & 7);
        while (at + 6 <= pack + 2048 && d[at] == 0 && d[at + 1] == 0 && d[at + 2] == 1) {
            const size_t length = size_t(d[at + 4]) << 8 | d[at + 5];
            const size_t payload = at + 9 + d[at + 8];
            if (d[at + 3] == 0xBD && payload < at + 6 + length && d[payload] == 0x20)
                unit.insert(unit.end(), d.begin() + ptrdiff_t(payload + 1),
                            d.begin() + ptrdiff_t(at + 6 + length));
            at += 6 + length;
        }
    }
    return unit;
}

class SubPictureAgainstSpumux : public EngineTest {};

TEST_F(SubPictureAgainstSpumux, ShowsWhatSpumuxShowsForTheSamePicture) {
    // Opaque and transparent only, which is what a picture file tells spumux.
    SubPictureImage image = imageOf(kCases[1]);
    image.contrast = {0, 15, 15, 15};
    for (size_t i = 0; i < image.pixels.size(); i += 37)
        if (image.pixels[i])
            image.pixels[i] = 3;
    const auto png = tempDir() / "picture.png";
    QImage picture(kWidth, kHeight, QImage::Format_ARGB32);
    const std::vector<uint32_t> shown = expectedFrame(image);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            picture.setPixel(x, y, shown[size_t(y) * kWidth + size_t(x)]);
    ASSERT_TRUE(picture.save(QString::fromStdString(png.string())));

    // A short program stream to carry it.
    const auto video = makeVideo(tempDir() / "clip.m2v", 1.0);
    const auto clip = tempDir() / "clip.mpg";
    ASSERT_TRUE(runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", video.string(), "-c", "copy", "-f",
                         "dvd", clip.string()}));
    const auto control = tempDir() / "spumux.xml";
    std::ofstream(control)
        << "<subpictures format=\"PAL\"><stream><spu start=\"00:00:00.00\" force=\"yes\" image=\""
        << png.string() << "\"/></stream></subpictures>\n";
    const auto muxed = tempDir() / "muxed.mpg";
    ChildProcess spumux;
    ChildProcess::Options options;
    options.inputFile = clip;
    options.stdoutFile = muxed;
    options.captureErrors = true;
    ASSERT_TRUE(spumux.start({"spumux", "-m", "dvd", control.string()}, options));
    ASSERT_TRUE(spumux.wait(std::chrono::seconds(60)));
    const std::string messages = spumux.errorText();
    ASSERT_EQ(spumux.exitStatus(), 0) << messages;
    const std::vector<uint8_t> theirs = spumuxUnit(muxed);
    ASSERT_FALSE(theirs.empty()) << messages;

    std::string why;
    const Decoded ours = decode(EncodeSubPicture(image, why));
    const Decoded decodedTheirs = decode(theirs);
    ASSERT_EQ(ours.error, "") << why;
    ASSERT_EQ(decodedTheirs.error, "");
    EXPECT_EQ(ours.forced, decodedTheirs.forced);
    // spumux numbers the colours its own way: the same pixels have to be transparent, and each of
    // our colours has to be one colour of theirs throughout.
    std::map<uint32_t, uint32_t> theirColourOf;
    int mismatches = 0;
    for (size_t i = 0; i < ours.frame.size(); ++i) {
        const uint32_t a = ours.frame[i], b = decodedTheirs.frame[i];
        if ((a == 0) != (b == 0) || theirColourOf.try_emplace(a, b).first->second != b)
            ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(theirColourOf.size(), 4u) << "transparent and three colours";
}

} // namespace
