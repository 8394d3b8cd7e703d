/*
 * Turns a highlight overlay, a select overlay and a list of button boxes into one DVD sub-picture
 * plus dvdauthor's data packet, and inserts both into an MPEG program stream. MuxButtonSubPicture
 * checks the job and has compose build the two byte blocks before the clip is read. On the way
 * compose links each button to its neighbours, and pickGroups fits the buttons' colours into at
 * most three groups of four pixel values. Muxer then copies the clip, rewriting the pack clocks,
 * and inserts the blocks once, after the first video time stamp is known. Failures return false or
 * an empty optional, with the reason in why.
 */
#include "disc/ButtonSubPicture.h"

#include "disc/SubPicture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

namespace rendorix {

namespace {

constexpr size_t kSector = 2048;
// 2048 * 8 bits / 10.08 Mbit/s * 27 MHz = 43885.7, rounded up.
constexpr uint64_t kPackTicks = 43886; // a 2048-byte pack at the DVD's 10.08 Mbit/s, in 27 MHz ticks
// The pack header counts the rate in units of 50 bytes a second: 25200 * 50 * 8 = 10.08 Mbit/s. It
// serves until a pack header of the clip gives its own rate.
constexpr uint32_t kDefaultMuxRate = 10080 * 10 / 4;
constexpr uint8_t kSubStream = 0x20;
// spumux sends a sub-picture this long before it is due, so the decoder has it in time.
constexpr double kLeadTicks = 0.15 * 90000;
// Where dvdauthor's packet holds the start: behind its name, version, kind and stream.
constexpr size_t kDataStartAt = 18;
// Beyond this many colour-group assignments to try, spumux's own search is left to spumux.
constexpr uint64_t kMostAssignments = 1u << 16;

// Equality includes alpha, so one RGB at two opacities makes two entries in a Picture's palette
// but shares one in MasterPalette.
struct Colour {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Colour&) const = default;
};

// Takes 0xAARRGGBB. With alpha 0 the RGB is dropped, so 0x00FFFFFF and 0x00000000 end up as one
// palette entry.
Colour colourOf(uint32_t argb) {
    Colour c{uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24)};
    // Every transparent pixel looks alike.
    return c.a ? c : Colour{};
}

// A picture as spumux holds one: a palette in the order the colours first appear, and indices.
struct Picture {
    std::vector<Colour> palette;
    std::vector<uint8_t> index;

    // The stride counts pixels, not bytes. The indices are stored without the stride's gap, so
    // later code addresses them as y * width + x. The palette is appended to and not cleared, so a
    // Picture is meant to be read once.
    void read(const uint32_t* pixels, int32_t width, int32_t height, int32_t stride) {
        index.resize(size_t(width) * size_t(height));
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const Colour c = colourOf(pixels[size_t(y) * size_t(stride) + size_t(x)]);
                auto at = std::find(palette.begin(), palette.end(), c);
                if (at == palette.end()) {
                    palette.push_back(c);
                    at = std::prev(palette.end());
                }
                index[size_t(y) * size_t(width) + size_t(x)] = uint8_t(at - palette.begin());
            }
    }
    bool visible(size_t i) const { return palette[index[i]].a != 0; }
};

// The sub-picture's colours: entries found by their RGB, transparent always 0.
struct MasterPalette {
    std::vector<Colour> colours;
    // Looks a colour up and adds it when it is new, and gives nothing once 16 entries are taken.
    // Alpha is ignored because the groups store opacity apart, as contrast. A transparent colour
    // answers 0 without taking an entry, so entry 0 may also hold a real colour; contrast 0 is
    // what hides it.
    std::optional<int> find(const Colour& c) {
        if (!c.a)
            return 0;
        for (size_t i = 0; i < colours.size(); ++i)
            if (colours[i].r == c.r && colours[i].g == c.g && colours[i].b == c.b)
                return int(i);
        if (colours.size() == 16)
            return std::nullopt;
        colours.push_back(c);
        return int(colours.size() - 1);
    }
};

// A set of at most four (highlight, select) index pairs; -1 marks a slot not used.
struct Group {
    // Each pair is packed as highlight index << 8 | select index, so highlight 2 with select 1 is
    // 0x201. The place in this list becomes the pixel value, before pickGroups moves a clear pair
    // to 0.
    std::vector<int> pairs;
    // True when the pair is in the group afterwards, whether new or already there; false only when
    // four others fill it.
    bool take(int pair) {
        if (std::find(pairs.begin(), pairs.end(), pair) != pairs.end())
            return true;
        if (pairs.size() == 4)
            return false;
        pairs.push_back(pair);
        return true;
    }
};

// The neighbours are kept by name, since the data packet refers to buttons that way. The group
// stays 0 until pickGroups assigns one.
struct Button {
    SpuButtonBox box;
    std::string name, up, down, left, right;
    int group = 0; // 1-based
};

// ---- Neighbours, from the buttons' places --------------------------------------------------

void relation(int a0, int a1, int b0, int b1, int d, int& angle, int& dist) {
    // The spans overlap across the direction of travel, so the button counts as straight ahead at
    // the plain gap.
    if (a1 > b0 && a0 < b1) {
        angle = 0;
        dist = d;
        return;
    }
    // Otherwise the sideways gap is taken from the nearer edges and signed, negative when a lies
    // on the lower side. For a = 0..10, b = 20..30 and d = 5: d1 = -11, d becomes 6, the angle is
    // -61 and the distance 12. Adding 1 to d keeps the division below from being by zero when the
    // boxes touch.
    int d1 = -(b0 - a1 + 1);
    const int d2 = a0 - b1 + 1;
    ++d;
    if (std::abs(d2) < std::abs(d1))
        d1 = d2;
    int sign = 1;
    if (d1 < 0) {
        d1 = -d1;
        sign = -1;
    }
    angle = int(sign * 180 / M_PI * std::atan(double(d1) / double(d)));
    dist = int(std::sqrt(double(d1 * d1 + d * d)));
}

// From b to a: false when they overlap so no direction holds.
bool direction(const SpuButtonBox& a, const SpuButtonBox& b, int& angle, int& dist) {
    // Angles run clockwise from b: 0 is up, 90 right, 180 down, 270 left. Separation in height is
    // tested first, so a diagonal neighbour is measured from up or down, for example 61 for above
    // and to the right.
    if (a.y1 <= b.y0) {
        relation(a.x0, a.x1, b.x0, b.x1, b.y0 - a.y1, angle, dist);
        return true;
    }
    if (a.y0 >= b.y1) {
        relation(a.x0, a.x1, b.x0, b.x1, a.y0 - b.y1, angle, dist);
        angle = 180 - angle;
        return true;
    }
    // Here the two boxes must share some rows, as both tests above failed. relation therefore
    // returns angle 0, and a sideways neighbour lands on exactly 270 or 90.
    if (a.x1 <= b.x0) {
        relation(a.y0, a.y1, b.y0, b.y1, b.x0 - a.x1, angle, dist);
        angle = 270 - angle;
        return true;
    }
    if (a.x0 >= b.x1) {
        relation(a.y0, a.y1, b.y0, b.y1, a.x0 - b.x1, angle, dist);
        angle = 90 + angle;
        return true;
    }
    return false;
}

// Picks the button whose angle is closest to the wanted one, then the nearer of equals; on a full
// tie the earlier button stays. With no candidate the button names itself, so the move leads
// nowhere.
std::string nearest(const std::vector<Button>& buttons, size_t from, int towards) {
    const std::string* best = nullptr;
    int bestAngle = 0, bestDist = 0;
    for (size_t i = 0; i < buttons.size(); ++i) {
        int angle = 0, dist = 0;
        if (i == from || !direction(buttons[i].box, buttons[from].box, angle, dist))
            continue;
        // Anything 90 degrees or more off is not in this direction. A button at 61 is a candidate
        // for up, 61 off, and a better one for right, 29 off.
        angle = std::abs(angle - towards);
        if (angle >= 90)
            continue;
        if (!best || angle < bestAngle || (angle == bestAngle && dist < bestDist)) {
            best = &buttons[i].name;
            bestAngle = angle;
            bestDist = dist;
        }
    }
    return best ? *best : buttons[from].name;
}

// ---- Colour groups ---------------------------------------------------------------------------

struct Grouping {
    std::vector<std::array<int, 4>> map; // per group: the pair for each pixel value, -1 unused
};

// Finds the smallest number of groups, one to three, in which each button belongs to one group and
// no group needs more than four pairs. It writes the chosen group into the buttons as it tries, so
// those numbers mean something only when a Grouping is returned.
std::optional<Grouping> pickGroups(const Picture& hlt, const Picture& sel, int32_t width,
                                   std::vector<Button>& buttons, std::string& why) {
    // Each button's pairs in the order they first appear; its pixel values come from them.
    std::vector<Group> own(buttons.size());
    // A button uses one group, and a group has four pixel values, so a fifth distinct pair inside
    // one box can never be expressed.
    for (size_t i = 0; i < buttons.size(); ++i) {
        const SpuButtonBox& b = buttons[i].box;
        for (int y = b.y0; y < b.y1; ++y)
            for (int x = b.x0; x < b.x1; ++x) {
                const size_t p = size_t(y) * size_t(width) + size_t(x);
                if (!own[i].take(int(hlt.index[p]) << 8 | sel.index[p])) {
                    why = "button " + buttons[i].name + " has more than four colour pairs";
                    return std::nullopt;
                }
            }
    }
    for (int groups = 1; groups <= 3; ++groups) {
        // The number of assignments is groups to the power of buttons. The loop stops as soon as
        // the limit is passed, which also keeps the product from overflowing. Two groups allow 16
        // buttons (65536 tries), three allow 10 (59049).
        uint64_t tries = 1;
        for (size_t i = 0; i < buttons.size() && tries <= kMostAssignments; ++i)
            tries *= uint64_t(groups);
        if (tries > kMostAssignments) {
            why = "too many ways to put " + std::to_string(buttons.size()) + " buttons into " +
                  std::to_string(groups) + " colour groups";
            return std::nullopt;
        }
        for (uint64_t attempt = 0; attempt < tries; ++attempt) {
            std::vector<Group> set(static_cast<size_t>(groups));
            // The attempt number is read as digits in base groups, one per button from the lowest
            // up. Attempt 5 with two groups and three buttons gives the digits 1, 0, 1, so the
            // buttons go to groups 2, 1 and 2.
            uint64_t k = attempt;
            bool fits = true;
            for (size_t j = 0; j < buttons.size() && fits; ++j) {
                Group& into = set[size_t(k % uint64_t(groups))];
                buttons[j].group = int(k % uint64_t(groups)) + 1;
                k /= uint64_t(groups);
                // The assignment inside the condition is intended: fits ends both this loop and
                // the one over the buttons.
                for (int pair : own[j].pairs)
                    if (!(fits = into.take(pair)))
                        break;
            }
            if (!fits)
                continue;
            Grouping result;
            for (const Group& g : set) {
                std::array<int, 4> map{-1, -1, -1, -1};
                std::copy(g.pairs.begin(), g.pairs.end(), map.begin());
                // Value 0 transparent in every state where a slot allows it: players pad with 0.
                int spare = -1;
                // Used slots come first, so a pair that is clear in both overlays is found before
                // an empty slot is. Spare 0 needs no change, and -1 means four pairs that are all
                // visible in some state.
                for (int v = 0; v < 4; ++v)
                    if (map[size_t(v)] == -1 || (!hlt.palette[size_t(map[size_t(v)] >> 8)].a &&
                                                 !sel.palette[size_t(map[size_t(v)] & 0xFF)].a)) {
                        spare = v;
                        break;
                    }
                // The clear pair moves to value 0 and the pair that was there takes the spare
                // slot, so no button loses a colour. With palette entry 0 clear in both overlays,
                // {0x101, 0x202, -1, -1} becomes {0x000, 0x202, 0x101, -1}.
                if (spare > 0) {
                    int pair = map[size_t(spare)];
                    if (pair == -1) {
                        auto firstClear = [](const Picture& p) {
                            for (size_t i = 0; i < p.palette.size(); ++i)
                                if (!p.palette[i].a)
                                    return int(i);
                            return 0;
                        };
                        pair = firstClear(hlt) << 8 | firstClear(sel);
                    }
                    map[size_t(spare)] = map[0];
                    map[0] = pair;
                }
                result.map.push_back(map);
            }
            return result;
        }
    }
    why = "the buttons' colours do not fit three colour groups";
    return std::nullopt;
}

// ---- The program stream ----------------------------------------------------------------------

uint32_t read32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Reads the ten bytes behind the start code. The prefix and marker bits must match an MPEG-2 pack
// header, else nothing is returned. The result is in 27 MHz ticks, a 90 kHz base times 300 plus
// the extension, so one second is 27000000.
std::optional<uint64_t> packClock(const uint8_t* h) {
    if ((h[8] & 3) != 3 || (h[5] & 1) != 1 || (h[4] & 4) != 4 || (h[2] & 4) != 4 || (h[0] & 0xC4) != 0x44)
        return std::nullopt;
    // Marker bits split the 33-bit base, so each piece is scaled by its target place less its
    // place in the byte: h[2] & 0xF8 starts at bit 3, and 32 * 128 = 2^12 moves it to bit 15.
    const uint64_t base = uint64_t(h[4] >> 3) + uint64_t(h[3]) * 32 + uint64_t(h[2] & 3) * 32 * 256 +
                          uint64_t(h[2] & 0xF8) * 32 * 128 + uint64_t(h[1]) * 1024 * 1024 +
                          uint64_t(h[0] & 3) * 1024 * 1024 * 256 + uint64_t(h[0] & 0x38) * 1024 * 1024 * 128;
    const uint64_t extension = uint64_t(h[4] & 3) << 7 | uint64_t(h[5] >> 1);
    return base * 300 + extension;
}

uint32_t muxRateOf(const uint8_t* h) {
    return uint32_t(h[8] >> 2) | uint32_t(h[7]) * 64 | uint32_t(h[6]) * 16384;
}

// The inverse of packClock and muxRateOf. It writes 14 bytes with no stuffing, a size the sector
// arithmetic in Muxer counts on.
void putPackHeader(std::vector<uint8_t>& out, uint64_t clock, uint32_t muxRate) {
    const uint64_t base = clock / 300, extension = clock % 300;
    const uint8_t h[14] = {0,
                           0,
                           1,
                           0xBA,
                           uint8_t(0x44 | ((base >> 27) & 0x38) | ((base >> 28) & 3)),
                           uint8_t(base >> 20),
                           uint8_t(4 | ((base >> 12) & 0xF8) | ((base >> 13) & 3)),
                           uint8_t(base >> 5),
                           uint8_t(4 | ((base & 31) << 3) | ((extension >> 7) & 3)),
                           uint8_t(1 | (extension << 1)),
                           uint8_t(muxRate >> 14),
                           uint8_t(muxRate >> 6),
                           uint8_t(3 | (muxRate << 2)),
                           0xF8};
    out.insert(out.end(), std::begin(h), std::end(h));
}

// Takes the bytes behind the packet's length field and reads up to pes[7], so the caller must make
// sure of eight. The time has 33 bits; the top one falls out of the 32-bit result.
std::optional<uint32_t> presentationTime(const uint8_t* pes) {
    if (!(pes[1] & 0xC0) || pes[2] < 4 || (pes[3] & 0xE1) != 0x21 || (pes[5] & 1) != 1 || (pes[7] & 1) != 1)
        return std::nullopt;
    return uint32_t(pes[7] >> 1) + uint32_t(pes[6]) * 128 + uint32_t(pes[5] & 254) * 16384 +
           uint32_t(pes[4]) * 16384 * 256 + uint32_t(pes[3] & 14) * 16384 * 256 * 128;
}

// Writes the five-byte time field that presentationTime reads: seven or eight bits a byte, with
// the lowest bit of the first, third and fifth set as a marker.
void putTime(std::vector<uint8_t>& h, uint32_t pts) {
    h.push_back(uint8_t(0x21 | ((pts >> 29) & 6)));
    h.push_back(uint8_t(pts >> 22));
    h.push_back(uint8_t(1 | (pts >> 14)));
    h.push_back(uint8_t(pts >> 7));
    h.push_back(uint8_t(1 | (pts << 1)));
}

// The clock of each written pack moves on by at least a pack's time.
struct Clock {
    // last is the time of the pack being written, next the earliest time for the one after it,
    // both in 27 MHz ticks.
    uint64_t last = 0, next = 0;
    // If last is 1000 and next 0, last stays 1000 and next becomes 44886. A following clip pack
    // stamped 20000 is then moved to 44886, so packs behind an insertion are delayed until gaps in
    // the clip absorb the extra time.
    void advance() {
        last = std::max(last, next);
        next = last + kPackTicks;
    }
};

struct Composed {
    std::vector<uint8_t> unit;
    std::vector<uint8_t> data; // dvdauthor's packet, without its pack and packet headers
};

// Builds everything that does not depend on the clip. The order matters: names and boxes before
// neighbours, groups before pixel values, and the finished master palette before the data packet.
std::optional<Composed> compose(const ButtonSubPictureJob& job, uint32_t start, std::string& why) {
    const int32_t w = job.width, h = job.height;
    Picture hlt, sel;
    hlt.read(job.highlight, w, h, job.stride);
    sel.read(job.select, w, h, job.stride);
    MasterPalette master;
    // Entering all colours here settles their numbers, highlight first, and is why the lookups
    // further down can use find's result unchecked.
    for (const Picture* p : {&hlt, &sel})
        for (const Colour& c : p->palette)
            if (!master.find(c)) {
                why = "more than 16 colours";
                return std::nullopt;
            }

    std::vector<Button> buttons(job.buttons.size());
    for (size_t i = 0; i < buttons.size(); ++i) {
        const SpuButtonBox& b = job.buttons[i];
        // The right and bottom edges are exclusive, so x1 may equal the width, and an empty box
        // passes.
        if (b.x0 < 0 || b.y0 < 0 || b.x0 > b.x1 || b.y0 > b.y1 || b.x1 > w || b.y1 > h) {
            why = "a button lies outside the overlays";
            return std::nullopt;
        }
        buttons[i].box = b;
        buttons[i].name = std::to_string(i + 1);
    }
    // A second loop, because nearest returns names and needs those of all buttons in place.
    for (size_t i = 0; i < buttons.size(); ++i) {
        buttons[i].up = nearest(buttons, i, 0);
        buttons[i].down = nearest(buttons, i, 180);
        buttons[i].left = nearest(buttons, i, 270);
        buttons[i].right = nearest(buttons, i, 90);
    }
    const auto grouping = pickGroups(hlt, sel, w, buttons, why);
    if (!grouping)
        return std::nullopt;

    // Pixel values: the button's group slot of each pixel's pair; the rest transparent (value 0
    // when a button uses 0 for transparent, as the groups above make sure).
    constexpr uint8_t kUnset = 255;
    std::vector<uint8_t> values(size_t(w) * size_t(h), kUnset);
    bool clearUsed[4] = {false, false, false, false};
    for (const Button& b : buttons) {
        const auto& map = grouping->map[size_t(b.group - 1)];
        for (int y = b.box.y0; y < b.box.y1; ++y)
            for (int x = b.box.x0; x < b.box.x1; ++x) {
                const size_t p = size_t(y) * size_t(w) + size_t(x);
                const int pair = int(hlt.index[p]) << 8 | sel.index[p];
                // The pair is certain to be found, as pickGroups put all of this button's pairs
                // into its group.
                const auto slot = std::find(map.begin(), map.end(), pair);
                const uint8_t v = uint8_t(slot - map.begin());
                // Overlapping boxes are accepted as long as they want the same value for the
                // shared pixels; one pixel cannot hold two.
                if (values[p] != kUnset && values[p] != v) {
                    why = "buttons overlap";
                    return std::nullopt;
                }
                values[p] = v;
                clearUsed[v] = true;
            }
    }
    uint8_t clear = 0;
    while (clear < 4 && !clearUsed[clear])
        ++clear;
    if (clear == 4)
        clear = 0;
    for (uint8_t& v : values)
        if (v == kUnset)
            v = clear;

    // The sub-picture covers the visible pixels, from even places over even sizes.
    int x0 = w, y0 = -1, x1 = 0, y1 = 0;
    // A pixel visible in either overlay counts, since the one image serves both states. y0 stays
    // -1 when nothing is visible, and the whole frame is then encoded.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t p = size_t(y) * size_t(w) + size_t(x);
            if (hlt.visible(p) || sel.visible(p)) {
                if (y0 == -1)
                    y0 = y;
                y1 = y;
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
            }
        }
    SubPictureImage image;
    image.forced = true;
    if (y0 == -1) {
        image.width = w;
        image.height = h;
        image.pixels = values;
    } else {
        // Columns 5 to 10 give x0 = 4 and width (10 + 2 - 4) & -2 = 8, covering 4 to 11. The
        // rounding cannot run past the frame because its width and height are even.
        x0 &= -2;
        y0 &= -2;
        image.x = x0;
        image.y = y0;
        image.width = (x1 + 2 - x0) & -2;
        image.height = (y1 + 2 - y0) & -2;
        image.pixels.resize(size_t(image.width) * size_t(image.height));
        for (int y = 0; y < image.height; ++y)
            std::copy_n(values.begin() + ptrdiff_t(size_t(y + y0) * size_t(w) + size_t(x0)), image.width,
                        image.pixels.begin() + ptrdiff_t(size_t(y) * size_t(image.width)));
    }
    Composed composed;
    composed.unit = EncodeSubPicture(image, why);
    if (composed.unit.empty())
        return std::nullopt;

    // dvdauthor's packet: the colours, each group's colours and contrasts, the buttons.
    std::vector<uint8_t>& d = composed.data;
    auto put8 = [&](uint32_t v) { d.push_back(uint8_t(v)); };
    auto put16 = [&](uint32_t v) {
        put8(v >> 8);
        put8(v);
    };
    auto putText = [&](const std::string& s) {
        d.insert(d.end(), s.begin(), s.end());
        put8(0);
    };
    // The 14 letters, their closing zero and the three bytes after them make 18, which must stay
    // equal to kDataStartAt: Muxer overwrites the start time at that offset.
    putText("dvdauthor-data");
    put8(2); // version
    put8(1); // sub-picture information
    put8(kSubStream);
    put16(start >> 16); // the start in the clip's own time once its first picture is known
    put16(start);
    put16(0xFFFF); // shown until replaced
    put16(0xFFFF);
    // Three sections follow, tagged 1 for colours, 2 for groups and 3 for buttons, each with its
    // count.
    put8(1);
    put8(uint32_t(master.colours.size()));
    for (const Colour& c : master.colours) {
        // Video-range luma, then Cr before Cb, in thousandths; the extra 500 rounds. White gives
        // (859 * 255 + 16500) / 1000 = 235 and 128 for both differences. No sum goes below zero,
        // so the unsigned casts hold.
        const int r = c.r, g = c.g, b = c.b;
        put8(uint32_t((257 * r + 504 * g + 98 * b + 16500) / 1000));
        put8(uint32_t((439 * r - 368 * g - 71 * b + 128500) / 1000));
        put8(uint32_t((-148 * r - 291 * g + 439 * b + 128500) / 1000));
    }
    put8(2);
    put8(uint32_t(grouping->map.size()));
    for (const auto& map : grouping->map) {
        uint32_t words[4] = {0, 0, 0, 0}; // highlight colours, contrasts; select colours, contrasts
        // Value 3 goes in first and ends in the top four bits, value 0 in the lowest: colours 1
        // and 2 for values 0 and 1 make 0x0021. The shift comes before the skip so that an unused
        // value keeps its zero place.
        for (int v = 3; v >= 0; --v) {
            for (uint32_t& word : words)
                word <<= 4;
            if (map[size_t(v)] == -1)
                continue;
            const Colour& hc = hlt.palette[size_t(map[size_t(v)] >> 8)];
            const Colour& sc = sel.palette[size_t(map[size_t(v)] & 0xFF)];
            words[0] |= uint32_t(*master.find(hc));
            // Contrast has four bits, so alpha 255 becomes 15, and an alpha below 16 becomes 0,
            // fully clear.
            words[1] |= hc.a >> 4;
            words[2] |= uint32_t(*master.find(sc));
            words[3] |= sc.a >> 4;
        }
        for (uint32_t word : words)
            put16(word & 0xFFFF);
    }
    put8(3);
    put8(uint32_t(buttons.size()));
    for (const Button& b : buttons) {
        putText(b.name);
        put16(0);
        put8(0); // not an action
        put8(uint32_t(b.group));
        put16(uint32_t(b.box.x0));
        put16(uint32_t(b.box.y0));
        put16(uint32_t(b.box.x1));
        put16(uint32_t(b.box.y1));
        for (const std::string* n : {&b.up, &b.down, &b.left, &b.right})
            putText(*n);
    }
    // One sector less the 14-byte pack header and the 6-byte header of the padding packet: 2028
    // bytes. The rest is filled up so that the inserted pack is exactly one sector.
    constexpr size_t kDataBytes = kSector - 6 - 10 - 4;
    if (d.size() > kDataBytes) {
        why = "the button packet is too large";
        return std::nullopt;
    }
    d.resize(kDataBytes, 0xFF);
    return composed;
}

// Inserts the packets at the first pack boundary where they are due, as spumux does.
class Muxer {
public:
    // Only a reference to the composed data is kept, so it has to outlive the Muxer. The clock and
    // the inserted flag carry over, so one object serves one run.
    Muxer(const Composed& composed, uint32_t start) : m_composed(composed), m_start(start) {}

    bool run(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, std::string& why) {
        out.reserve(in.size() + 4 * kSector);
        size_t at = 0;
        for (;;) {
            insertIfDue(out, false);
            if (at + 4 > in.size())
                break;
            const uint32_t code = read32(in.data() + at);
            at += 4;
            if (code == 0x1BA) {
                if (at + 10 > in.size())
                    break;
                const uint8_t* h = in.data() + at;
                // putPackHeader writes no stuffing, so copying such a pack would change its length
                // and shift the sectors behind it.
                if ((h[9] & 7) != 0) {
                    why = "a pack with stuffing bytes";
                    return false;
                }
                at += 10;
                if (const auto clock = packClock(h)) {
                    // The incoming time is set before the check, so the packets can go in ahead of
                    // this pack. advance then keeps this pack's time from falling before what was
                    // just written.
                    m_clock.last = *clock;
                    insertIfDue(out, false);
                    m_clock.advance();
                    m_muxRate = muxRateOf(h);
                } else {
                    m_clock.last = m_clock.next;
                }
                putPackHeader(out, m_clock.last, m_muxRate);
            } else if (code >= 0x1BB && code <= 0x1EF) {
                if (at + 2 > in.size())
                    break;
                const size_t length = size_t(in[at]) << 8 | in[at + 1];
                if (at + 2 + length > in.size()) {
                    why = "a packet cut short";
                    return false;
                }
                const uint8_t* packet = in.data() + at + 2;
                // In a private stream packet the sub-stream number follows the optional header,
                // whose length is packet[2]. The bound is tested first so that the byte read lies
                // inside the packet.
                if (code == 0x1BD && length > 3 && size_t(packet[2]) + 3 < length &&
                    (packet[packet[2] + 3] & 0xE0) != 0x80 && packet[packet[2] + 3] == kSubStream) {
                    why = "the clip has a sub-picture stream 0 already";
                    return false;
                }
                const uint8_t startCode[4] = {0, 0, 1, uint8_t(code)};
                out.insert(out.end(), std::begin(startCode), std::end(startCode));
                out.insert(out.end(), in.begin() + ptrdiff_t(at), in.begin() + ptrdiff_t(at + 2 + length));
                at += 2 + length;
                // The first video time stamp anchors the job's start to the clip's own time; later
                // ones are ignored. presentationTime needs the eight bytes tested for here.
                if (code == 0x1E0 && !m_videoStart && length >= 8)
                    if (const auto pts = presentationTime(packet)) {
                        m_videoStart = *pts;
                        m_due = m_start + *pts;
                    }
            } else if (code == 0x1B9) {
                const uint8_t end[4] = {0, 0, 1, 0xB9};
                out.insert(out.end(), std::begin(end), std::end(end));
            } else {
                why = "data the multiplexer does not expect";
                return false;
            }
        }
        // A clip that ends before the packets are due still gets them, provided a pack clock and a
        // video time were seen.
        insertIfDue(out, true);
        if (!m_inserted) {
            why = "the clip has no picture with a time to show the sub-picture at";
            return false;
        }
        return true;
    }

private:
    void insertIfDue(std::vector<uint8_t>& out, bool atEnd) {
        // Inserts once, and not before both a clock and the first video time are known. Output
        // that is not a whole number of sectors means a pack is still open, and inserting there
        // would split it.
        if (m_inserted || m_clock.last == 0 || !m_videoStart || (out.size() % kSector && !atEnd))
            return;
        // 90 kHz becomes 27 MHz here. A due time of 90000 gives (90000 - 13500) * 300 = 22950000.
        // The value is signed because a picture due within the first 0.15 s comes out negative and
        // is raised to 0.
        int64_t due = int64_t((double(m_due) - kLeadTicks) * 300);
        if (due < 0)
            due = 0;
        if (uint64_t(due) > m_clock.last && !atEnd)
            return;
        m_inserted = true;
        m_clock.last = uint64_t(due);

        putPackHeader(out, m_clock.last, m_muxRate);
        m_clock.advance();
        // The data travels in a padding packet, which players skip.
        const uint8_t padding[6] = {
            0, 0, 1, 0xBE, uint8_t(m_composed.data.size() >> 8), uint8_t(m_composed.data.size())};
        out.insert(out.end(), std::begin(padding), std::end(padding));
        const size_t data = out.size();
        out.insert(out.end(), m_composed.data.begin(), m_composed.data.end());
        for (int i = 0; i < 4; ++i)
            out[data + kDataStartAt + size_t(i)] = uint8_t(m_due >> (24 - 8 * i));

        const std::vector<uint8_t>& unit = m_composed.unit;
        for (size_t sent = 0; sent < unit.size();) {
            // The first packet carries the time and the decoder's buffer size, later ones nothing.
            const size_t header = sent ? 4 : 12;
            // 20 is the pack header plus the packet's start code and length, so the first pack
            // holds 2016 bytes of the unit and later ones 2024.
            size_t bytes = kSector - 20 - header, stuffing = 0;
            if (bytes >= unit.size() - sent) {
                // A gap of up to 7 bytes is closed inside the packet header, as a padding packet
                // needs 6 bytes for its own header. For a unit of 2010 bytes the gap is 6 and
                // becomes stuffing; for 2000 it is 16, filled by a padding packet with 10 bytes.
                stuffing = bytes - (unit.size() - sent);
                bytes -= stuffing;
                if (stuffing > 7)
                    stuffing = 0;
            }
            putPackHeader(out, m_clock.last, m_muxRate);
            m_clock.advance();
            std::vector<uint8_t> h{0, 0, 1, 0xBD, 0, 0, 0x81};
            const size_t length = bytes + header + stuffing;
            h[4] = uint8_t(length >> 8);
            h[5] = uint8_t(length);
            if (header == 12) {
                h.push_back(0x81);
                // Five bytes of time and three of buffer size, plus the stuffing, which counts as
                // header and so must come before the sub-stream number.
                h.push_back(uint8_t(8 + stuffing));
                putTime(h, m_due);
                h.push_back(0x1E);
                h.push_back(0x60);
                h.push_back(0x3A);
            } else {
                h.push_back(0);
                h.push_back(uint8_t(stuffing));
            }
            h.insert(h.end(), stuffing, 0xFF);
            h.push_back(kSubStream);
            out.insert(out.end(), h.begin(), h.end());
            out.insert(out.end(), unit.begin() + ptrdiff_t(sent), unit.begin() + ptrdiff_t(sent + bytes));
            sent += bytes;
            const size_t used = bytes + 20 + header + stuffing;
            if (used != kSector) {
                const size_t fill = kSector - used - 6;
                const uint8_t pad[6] = {0, 0, 1, 0xBE, uint8_t(fill >> 8), uint8_t(fill)};
                out.insert(out.end(), std::begin(pad), std::end(pad));
                out.insert(out.end(), fill, 0xFF);
            }
        }
    }

    const Composed& m_composed;
    uint32_t m_start;
    // First video time plus start, in 90 kHz ticks; valid only once m_videoStart is set.
    uint32_t m_due = 0;
    std::optional<uint32_t> m_videoStart;
    uint32_t m_muxRate = kDefaultMuxRate;
    Clock m_clock;
    bool m_inserted = false;
};

} // namespace

uint32_t SpumuxStartTicks(uint32_t ticks) {
    // The control file says hh:mm:ss.ffff; spumux takes the fraction's four digits.
    const uint32_t whole = ticks / 90000;
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, "%07.4f", double(ticks % (60u * 90000)) / 90000.0);
    const char* dot = std::strchr(fraction, '.');
    const uint32_t seconds = uint32_t(std::atoi(fraction)),
                   tenThousandths = dot ? uint32_t(std::atoi(dot + 1)) : 0;
    return (whole - whole % 60 + seconds) * 90000 + 90000 * tenThousandths / 10000;
}

// The result is built in memory before the output is opened, so a bad job, an unreadable clip or a
// stream Muxer refuses leaves no output behind.
bool MuxButtonSubPicture(const std::filesystem::path& in, const std::filesystem::path& out,
                         const ButtonSubPictureJob& job, std::string& why) {
    // Even sizes are needed by the rounding in compose, and the stride must hold a full row of
    // pixels.
    if (!job.highlight || !job.select || job.width <= 0 || job.height <= 0 || job.width % 2 ||
        job.height % 2 || job.width > 720 || job.height > 576 || job.stride < job.width ||
        job.buttons.empty()) {
        why = "the overlays or buttons are not usable";
        return false;
    }
    const uint32_t start = SpumuxStartTicks(job.startTicks);
    const auto composed = compose(job, start, why);
    if (!composed)
        return false;
    std::error_code ec;
    const auto size = std::filesystem::file_size(in, ec);
    std::vector<uint8_t> clip(ec ? 0 : size_t(size));
    std::ifstream input(in, std::ios::binary);
    if (ec || !input.read(reinterpret_cast<char*>(clip.data()), std::streamsize(clip.size()))) {
        why = "the clip cannot be read";
        return false;
    }
    std::vector<uint8_t> muxed;
    Muxer muxer(*composed, start);
    if (!muxer.run(clip, muxed, why))
        return false;
    std::ofstream output(out, std::ios::binary | std::ios::trunc);
    output.write(reinterpret_cast<const char*>(muxed.data()), std::streamsize(muxed.size()));
    // Closing first flushes the buffer, so an error that shows only then, such as a full disk, is
    // caught by the test and the partial file removed.
    output.close();
    if (!output) {
        std::error_code ec;
        std::filesystem::remove(out, ec);
        why = "the clip with its sub-picture cannot be written";
        return false;
    }
    return true;
}

} // namespace rendorix
