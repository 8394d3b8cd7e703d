#include "disc/SubPicture.h"

#include <algorithm>

namespace rendorix {

namespace {

constexpr int32_t kFrameWidth = 720, kFrameHeight = 576;
// A display control sequence's delay counts 1024 ticks of the 90 kHz clock.
constexpr uint32_t kDelayUnit = 1024;
constexpr size_t kLineBits = 1440; // the most a line may take

enum Command : uint8_t {
    kForcedStart = 0x00,
    kStart = 0x01,
    kStop = 0x02,
    kSetColour = 0x03,
    kSetContrast = 0x04,
    kSetArea = 0x05,
    kSetFieldOffsets = 0x06,
    kEnd = 0xFF,
};

// Run-length codes go out nibble by nibble; each line ends on a whole byte.
class NibbleWriter {
public:
    explicit NibbleWriter(std::vector<uint8_t>& out) : m_out(out) {}
    void put(uint32_t value, int nibbles) {
        for (int i = nibbles - 1; i >= 0; --i)
            putNibble(uint8_t(value >> (4 * i)) & 0xF);
    }
    void alignToByte() {
        if (m_half)
            putNibble(0);
    }

private:
    void putNibble(uint8_t nibble) {
        if (m_half)
            m_out.back() |= nibble;
        else
            m_out.push_back(uint8_t(nibble << 4));
        m_half = !m_half;
    }
    std::vector<uint8_t>& m_out;
    bool m_half = false;
};

// A run of `length` pixels of `value`: the shortest code that holds it (a length of 1-3 in one
// nibble, 4-15 in two, 16-63 in three, 64-255 in four); `toLineEnd` codes the rest of the line.
void putRun(NibbleWriter& out, uint32_t length, uint8_t value, bool toLineEnd) {
    const uint32_t code = (toLineEnd ? 0 : length) << 2 | value;
    if (toLineEnd || length >= 64)
        out.put(code, 4);
    else if (length >= 16)
        out.put(code, 3);
    else if (length >= 4)
        out.put(code, 2);
    else
        out.put(code, 1);
}

// A line's runs; the last one, when it is long, as "to the end of the line". False when the line
// takes more bits than a player decodes in one line's time.
bool putLine(std::vector<uint8_t>& out, NibbleWriter& writer, const uint8_t* line, int32_t width) {
    const size_t start = out.size();
    for (int32_t x = 0; x < width;) {
        int32_t run = 1;
        while (x + run < width && line[x + run] == line[x])
            ++run;
        if (x + run == width && run >= 64) {
            putRun(writer, 0, line[x], true);
        } else {
            // A run too long for one code ends early; the next one goes on with the same value.
            run = std::min(run, 255);
            putRun(writer, uint32_t(run), line[x], false);
        }
        x += run;
    }
    writer.alignToByte();
    return (out.size() - start) * 8 < kLineBits;
}

void put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

void set16(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    out[at] = uint8_t(value >> 8);
    out[at + 1] = uint8_t(value);
}

uint32_t nibbles(const std::array<uint8_t, 4>& v) {
    // The highest nibble belongs to pixel value 3, the lowest to value 0.
    return uint32_t(v[3]) << 12 | uint32_t(v[2]) << 8 | uint32_t(v[1]) << 4 | v[0];
}

bool usable(const SubPictureImage& image, std::string& why) {
    if (image.width <= 0 || image.height <= 0 || image.x < 0 || image.y < 0 ||
        image.x + image.width > kFrameWidth || image.y + image.height > kFrameHeight) {
        why = "the picture lies outside the frame";
        return false;
    }
    if (image.pixels.size() != size_t(image.width) * size_t(image.height)) {
        why = "the picture has not width x height pixels";
        return false;
    }
    if (std::any_of(image.pixels.begin(), image.pixels.end(), [](uint8_t v) { return v > 3; })) {
        why = "a pixel value is above 3";
        return false;
    }
    for (size_t i = 0; i < 4; ++i)
        if (image.colour[i] > 15 || image.contrast[i] > 15) {
            why = "a colour entry or contrast is above 15";
            return false;
        }
    return true;
}

} // namespace

std::vector<uint8_t> EncodeSubPicture(const SubPictureImage& image, std::string& why) {
    if (!usable(image, why))
        return {};
    std::vector<uint8_t> out(4, 0); // the unit's size and the first sequence's place come last
    // Interlaced display: the top field's lines (0, 2, ...) first, then the bottom field's.
    size_t fieldStart[2] = {0, 0};
    for (int field = 0; field < 2; ++field) {
        fieldStart[field] = out.size();
        NibbleWriter writer(out);
        for (int32_t y = field; y < image.height; y += 2)
            if (!putLine(out, writer, image.pixels.data() + size_t(y) * size_t(image.width), image.width)) {
                why = "line " + std::to_string(y) + " has too many changes for a player to draw in time";
                return {};
            }
    }

    // The first sequence shows the picture at once; with a length, a second one takes it away.
    const size_t first = out.size();
    put16(out, 0);
    const size_t firstNext = out.size();
    put16(out, 0);
    out.push_back(image.forced ? kForcedStart : kStart);
    out.push_back(kSetColour);
    put16(out, nibbles(image.colour));
    out.push_back(kSetContrast);
    put16(out, nibbles(image.contrast));
    const uint32_t x1 = uint32_t(image.x), x2 = uint32_t(image.x + image.width - 1);
    const uint32_t y1 = uint32_t(image.y), y2 = uint32_t(image.y + image.height - 1);
    out.push_back(kSetArea);
    out.push_back(uint8_t(x1 >> 4));
    out.push_back(uint8_t((x1 & 0xF) << 4 | x2 >> 8));
    out.push_back(uint8_t(x2));
    out.push_back(uint8_t(y1 >> 4));
    out.push_back(uint8_t((y1 & 0xF) << 4 | y2 >> 8));
    out.push_back(uint8_t(y2));
    out.push_back(kSetFieldOffsets);
    put16(out, uint32_t(fieldStart[0]));
    put16(out, uint32_t(fieldStart[1]));
    out.push_back(kEnd);

    size_t last = first;
    if (image.duration > 0) {
        last = out.size();
        put16(out, std::min<uint32_t>((image.duration + kDelayUnit / 2) / kDelayUnit, 0xFFFF));
        put16(out, uint32_t(last));
        out.push_back(kStop);
        out.push_back(kEnd);
    }
    // The last sequence points at itself.
    set16(out, firstNext, uint32_t(last));
    if (out.size() & 1)
        out.push_back(kEnd);
    if (out.size() > kLargestSubPicture) {
        why = "the picture takes " + std::to_string(out.size()) + " bytes, more than a player holds (" +
              std::to_string(kLargestSubPicture) + ")";
        return {};
    }
    set16(out, 0, uint32_t(out.size()));
    set16(out, 2, uint32_t(first));
    return out;
}

} // namespace rendorix
