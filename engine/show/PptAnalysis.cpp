/*
 * Turns what is known about a presentation into the figures a capture needs: page and window
 * sizes, the length of each click step, slide timings, effect sounds, link targets, titles and the
 * rectangles of buttons and movies. Step lengths come from a recursive walk of the effect tree,
 * while timings and sounds are read from the package's XML through a caller-supplied `readPart`,
 * both by way of the slide list in show order. Those two results keep one entry per listed slide,
 * so a slide that cannot be read leaves an empty place instead of shifting the rest. Button and
 * movie rectangles are mapped with a SlideGeometry snapshot of the engine's state, which must be
 * set before the snapshot is taken. checkButtons needs the complete slide list, because a link may
 * point to a later slide.
 */
#include "show/PptAnalysis.h"

#include "base/Engine.h"
#include "base/EngineLog.h"
#include "base/Hints.h"
#include "base/PptObjects.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cwctype>
#include <optional>
#include <utility>
#include <vector>

namespace rendorix {

// Only ever enlarges one side, so nothing of the page is lost. With aspect 1 a 720 x 540 page
// gives a = 6480 and b = 8640; the difference is 14.3 percent of the sum, so the width grows to
// 540 * 16 / 9 = 960. Pages within 5 percent are left as they are.
PageSize normalisedPage(PageSize page, int32_t aspect) {
    const double r = aspect == 1 ? 16.0 : 12.0;
    const double a = 9.0 * page.width, b = r * page.height;
    // Guards the division below against an empty page.
    if (a + b <= 0)
        return page;
    if (std::fabs(a - b) * 100.0 / (a + b) > 5.0) {
        if (a <= b) {
            const double width = page.height * r / 9.0;
            RX_LOG("Change Width = %f / %f", page.width, width);
            page.width = width;
        } else {
            const double height = page.width / r * 9.0;
            RX_LOG("Change Height = %f / %f", page.height, height);
            page.height = height;
        }
    }
    return page;
}

// Tries each window a little larger than the picture and takes the one whose fitted page starts at
// 0,0 with the least excess. A 1280 x 720 picture of a 960 x 540 page gives 1288 x 724: the page
// fits as 1287 x 724, 7 + 4 = 11 pixels beyond the picture. At 1287 x 724 the fitted height would
// round down to 723, below the required 724.
WindowSize showWindowFor(int32_t width, int32_t height, int32_t pageWidth, int32_t pageHeight) {
    const WindowSize picture{width, height};
    if (width <= 0 || height <= 0 || pageWidth <= 0 || pageHeight <= 0)
        return picture;
    // The office's fit (its slide show view's transformation): the side that limits the page
    // keeps the window's size, the other is rounded down; the page starts half the rest in.
    const auto fitted = [&](int64_t w, int64_t h) {
        const double page = double(pageWidth) / pageHeight, window = double(w) / h;
        int64_t fw = w, fh = h;
        if (page > window)
            fh = w * pageHeight / pageWidth;
        else if (page < window)
            fw = h * pageWidth / pageHeight;
        // The shift drops a rest of one pixel, so a page one pixel narrower than the window still
        // starts at 0.
        return std::array<int64_t, 4>{fw, fh, (w - fw) >> 1, (h - fh) >> 1};
    };
    // The page is painted one pixel smaller than the fitted size, its last painted column and row
    // are only partly covered, and a transition's picture of it falls up to two pixels shorter
    // (seen at 1080 lines): the fitted size is kept four pixels larger than the picture, and up
    // to eight more are allowed (a page rounded to 1/100 mm may need them), about one percent of
    // the page at the smallest picture.
    constexpr int32_t margin = 4, slack = 8;
    std::optional<std::pair<int64_t, WindowSize>> best;
    for (int32_t w = width + margin; w <= width + margin + slack; ++w)
        for (int32_t h = height + margin; h <= height + margin + slack; ++h) {
            const auto [fw, fh, x, y] = fitted(w, h);
            if (x != 0 || y != 0 || fw < width + margin || fh < height + margin)
                continue;
            const int64_t beyond = (fw - width) + (fh - height);
            // The strict comparison keeps the first of equally good windows, which is the
            // narrowest one.
            if (!best || beyond < best->first)
                best = {{beyond, WindowSize{w, h}}};
        }
    // When no candidate fits, the window is simply the size of the picture.
    return best ? best->second : picture;
}

// An advance time counts only from 0.5 to 900 seconds, both ends included; anything else, such as
// 0.2, falls back to `slideDuration`.
double slideSeconds(bool advanceOnTime, double advanceTime, double slideDuration) {
    return advanceOnTime && advanceTime >= 0.5 && advanceTime <= 900.0 ? advanceTime : slideDuration;
}

namespace {

using StepKind = StepLength::Kind;

// Lengths add up and take the longest of two the way their kinds do: endless wins over
// unknown, unknown over known.
StepLength worse(StepLength a, StepLength b) {
    // Relies on the kinds being declared in rising order of Known, Unknown, Endless. On a tie the
    // first argument wins with its seconds, so callers that add or compare seconds must set them
    // themselves.
    return a.kind >= b.kind ? a : b;
}

// Declared ahead because startedAt and lengthOf call each other down the tree.
StepLength lengthOf(const EffectTiming& node);

// The time from the parent's start to the node's end: its begin offset plus its own length.
// Without an offset the node waits for something the tree does not time, so the result is unknown.
StepLength startedAt(const EffectTiming& node) {
    if (!node.begin)
        return {StepKind::Unknown, 0};
    StepLength length = lengthOf(node);
    length.seconds += *node.begin;
    return length;
}

// Children with begin 0 and duration 2, and begin 1.5 and duration 1, end at 2 and 2.5. A parallel
// container of them takes 2.5 seconds, a sequence 4.5, and auto-reverse doubles either.
StepLength lengthOf(const EffectTiming& node) {
    // Checked before the kind, so a node that repeats without end is endless even if its own
    // duration is unknown.
    if (node.repeatCount <= 0)
        return {StepKind::Endless, 0};
    StepLength length;
    switch (node.kind) {
    case EffectTiming::Kind::Unknown:
        return {StepKind::Unknown, 0};
    case EffectTiming::Kind::Effect:
        if (!node.duration)
            return {StepKind::Unknown, 0};
        length.seconds = *node.duration * node.repeatCount * (node.autoReverse ? 2 : 1);
        // Returns here because repeats and auto-reverse are already counted; the multiplication at
        // the end would apply them twice.
        return length;
    case EffectTiming::Kind::Parallel:
        for (const auto& child : node.children) {
            const StepLength c = startedAt(child);
            length = worse(length, c);
            // If the result is still known, the child was known too, so both times can be
            // compared.
            if (length.kind == StepKind::Known)
                length.seconds = std::max(length.seconds, c.seconds);
        }
        break;
    case EffectTiming::Kind::Sequence:
        for (const auto& child : node.children) {
            const StepLength c = startedAt(child);
            // Taken before worse() replaces `length`, which would lose one of the two addends.
            const double sum = length.seconds + c.seconds;
            length = worse(length, c);
            length.seconds = sum;
        }
        break;
    }
    // A container repeated as a whole: its children once more each time.
    if (length.kind == StepKind::Known)
        length.seconds *= node.repeatCount * (node.autoReverse ? 2 : 1);
    return length;
}

// Depth first, parents before children. The result points into the caller's tree and is valid only
// as long as that tree.
const EffectTiming* findMainSequence(const EffectTiming& node) {
    if (node.mainSequence)
        return &node;
    for (const auto& child : node.children)
        if (const EffectTiming* found = findMainSequence(child))
            return found;
    return nullptr;
}

} // namespace

// The first step is the transition together with whatever starts by itself after it; each click
// group opens another. With a transition of 1 s, a group at begin 0 lasting 2 s, a click group of
// 1.5 s and a group at begin 0.5 lasting 1 s, the steps are 3 s and 3 s.
std::vector<StepLength> stepLengths(const EffectTiming* root, double transitionSeconds) {
    std::vector<StepLength> steps{{StepKind::Known, std::max(0.0, transitionSeconds)}};
    const EffectTiming* main = root ? findMainSequence(*root) : nullptr;
    if (!main)
        return steps;
    for (const auto& group : main->children) {
        // A group that waits for its event is a click; one with a time of its own follows the
        // group before it, as part of the same step.
        if (group.begin) {
            StepLength& step = steps.back();
            const StepLength length = startedAt(group);
            const double sum = step.seconds + length.seconds;
            step = worse(step, length);
            step.seconds = sum;
        } else {
            // Uses lengthOf, not startedAt: a click group has no begin time, and startedAt would
            // call it unknown.
            steps.push_back(lengthOf(group));
        }
    }
    return steps;
}

namespace {

// The value of attribute `name` in the first element named `element` (with or without a
// prefix) at or after `from`: empty when the element lacks it, none when there is no such
// element. `at` gets where the element's name stands.
std::optional<std::string> attributeOf(const std::string& xml, std::string_view element,
                                       std::string_view name, size_t from = 0, size_t* at = nullptr) {
    // The character after the name must end it, so a search for "sldId" passes over "sldIdLst".
    for (size_t pos = xml.find(element, from); pos != std::string::npos; pos = xml.find(element, pos + 1)) {
        const size_t after = pos + element.size();
        if (pos == 0 || after >= xml.size() || (xml[after] != ' ' && xml[after] != '/' && xml[after] != '>'))
            continue;
        size_t tagStart = pos - 1;
        // Steps back over a prefix such as "p:" to reach the "<". A closing tag has a "/" there
        // and is skipped.
        if (xml[tagStart] == ':') {
            while (tagStart > 0 && std::isalnum(static_cast<unsigned char>(xml[tagStart - 1])))
                --tagStart;
            if (tagStart == 0)
                continue;
            --tagStart;
        }
        if (xml[tagStart] != '<')
            continue;
        const size_t tagEnd = xml.find('>', after);
        if (tagEnd == std::string::npos)
            return std::nullopt;
        // Set even when the attribute turns out to be missing, so callers can go on from `at` + 1,
        // or read another attribute of the same element from `at`.
        if (at)
            *at = pos;
        const std::string tag = xml.substr(tagStart, tagEnd - tagStart);
        // The leading space keeps "Id" from matching the end of a longer attribute name.
        const std::string key = " " + std::string(name) + "=\"";
        const size_t k = tag.find(key);
        if (k == std::string::npos)
            return std::string();
        const size_t v = k + key.size();
        const size_t end = tag.find('"', v);
        return end == std::string::npos ? std::string() : tag.substr(v, end - v);
    }
    return std::nullopt;
}

} // namespace

namespace {

// Where a relation's target lies in the package, from the folder of the part that names it.
std::string packagePath(const std::string& folder, const std::string& target) {
    // A target with a leading slash counts from the package root and ignores `folder`. Otherwise
    // "ppt/slides/" with "../media/a.wav" becomes "ppt/media/a.wav".
    if (target.rfind('/', 0) == 0)
        return target.substr(1);
    std::vector<std::string> parts;
    std::string path = folder + target;
    for (size_t from = 0; from <= path.size();) {
        size_t slash = path.find('/', from);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string part = path.substr(from, slash - from);
        if (part == "..") {
            // A ".." with nothing left to remove is dropped, so the path never climbs above the
            // package root.
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        from = slash + 1;
    }
    std::string out;
    for (const auto& part : parts)
        out += (out.empty() ? "" : "/") + part;
    return out;
}

// The target of relation `id` in a relations part; none when it is not there or points outside
// the package.
std::optional<std::string> relationTarget(const std::string& relations, const std::string& id) {
    size_t at = 0;
    for (size_t from = 0;; from = at + 1) {
        auto relationId = attributeOf(relations, "Relationship", "Id", from, &at);
        if (!relationId)
            return std::nullopt;
        if (*relationId != id)
            continue;
        // Searching from `at` finds the element just matched again. A relation without a
        // TargetMode counts as internal.
        if (attributeOf(relations, "Relationship", "TargetMode", at).value_or("") == "External")
            return std::nullopt;
        return attributeOf(relations, "Relationship", "Target", at);
    }
}

// The slides' parts in show order: the order of the slide list, each entry naming its part
// through a relation.
std::vector<std::string> slideParts(const std::function<std::string(const std::string&)>& readPart) {
    std::vector<std::string> slides;
    const std::string presentation = readPart("ppt/presentation.xml");
    const std::string relations = readPart("ppt/_rels/presentation.xml.rels");
    if (presentation.empty() || relations.empty())
        return slides;
    size_t at = 0;
    for (size_t from = 0;; from = at + 1) {
        auto id = attributeOf(presentation, "sldId", "r:id", from, &at);
        if (!id)
            break;
        const auto target = relationTarget(relations, *id);
        // An entry whose relation cannot be resolved keeps an empty name, so later slides hold
        // their positions.
        slides.push_back(target ? packagePath("ppt/", *target) : std::string());
    }
    return slides;
}

} // namespace

std::vector<std::optional<double>>
packageSlideTimings(const std::function<std::string(const std::string&)>& readPart) {
    std::vector<std::optional<double>> timings;
    for (const std::string& part : slideParts(readPart)) {
        std::optional<double> seconds;
        const auto advance =
            attributeOf(part.empty() ? std::string() : readPart(part), "transition", "advTm");
        // The empty check matters: strtod would read an empty value as 0 and leave `end` at the
        // terminator, making it look like a valid time.
        if (advance && !advance->empty()) {
            char* end = nullptr;
            const double ms = std::strtod(advance->c_str(), &end);
            // The whole value must be a number: "5000" gives 5 seconds, "5s" gives none.
            if (end && *end == 0 && ms >= 0)
                seconds = ms / 1000.0;
        }
        timings.push_back(seconds);
    }
    return timings;
}

std::vector<std::vector<std::string>>
packageEffectSounds(const std::function<std::string(const std::string&)>& readPart) {
    std::vector<std::vector<std::string>> sounds;
    for (const std::string& part : slideParts(readPart)) {
        // Added before any early exit, so a slide without timing still has its own, empty, list.
        std::vector<std::string>& slideSounds = sounds.emplace_back();
        const std::string slide = part.empty() ? std::string() : readPart(part);
        const size_t slash = part.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
        // For "ppt/slides/slide1.xml" this reads "ppt/slides/_rels/slide1.xml.rels".
        const std::string relations = readPart(
            folder + "_rels/" + (slash == std::string::npos ? part : part.substr(slash + 1)) + ".rels");
        const size_t timing = slide.find("<p:timing");
        if (timing == std::string::npos)
            continue;
        // Every audio node, a sound of its own (p:sndTgt) or a sound object's (p:spTgt), in
        // the order of the file, which is the order of the effect tree.
        for (size_t at = slide.find("<p:audio", timing); at != std::string::npos;
             at = slide.find("<p:audio", at + 1)) {
            // Passes over elements whose names merely start with "audio"; 8 is the length of
            // "<p:audio".
            if (at + 8 < slide.size() && slide[at + 8] != '>' && slide[at + 8] != ' ')
                continue;
            const size_t end = slide.find("</p:audio>", at);
            // Cut at the closing tag so the search for sndTgt cannot run on into a later audio
            // node.
            const std::string node =
                slide.substr(at, end == std::string::npos ? std::string::npos : end - at);
            std::string file;
            if (const auto embed = attributeOf(node, "sndTgt", "r:embed"); embed && !embed->empty())
                if (const auto target = relationTarget(relations, *embed))
                    file = packagePath(folder, *target);
            // Nodes without a resolved embedded sound add an empty string, which keeps the list in
            // step with the tree's audio nodes.
            slideSounds.push_back(file);
        }
    }
    return sounds;
}

// Rounds down: 2.5 seconds at 40 ms a frame are 62 frames, not 63. A delay of zero or less gives 0
// instead of a division by zero.
int32_t framesFor(double seconds, double delayMs) {
    return delayMs > 0 ? int32_t(seconds / delayMs * 1000.0) : 0;
}

namespace {

bool equalsNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towupper(wint_t(a[i])) != std::towupper(wint_t(b[i])))
            return false;
    return true;
}

} // namespace

// "256,2,Title" gives action 7 with slide identifier 256, and "-1,-1,NEXT" gives action 1 with 0.
// Parts after the fourth are not looked at, and an overlong first part leaves nothing to parse.
std::optional<LinkTarget> parseSubAddress(std::u16string_view subAddress) {
    if (subAddress.empty())
        return std::nullopt;
    std::vector<std::u16string_view> parts;
    size_t at = 0;
    while (parts.size() < 4) {
        size_t comma = subAddress.find(u',', at);
        std::u16string_view part = subAddress.substr(
            at, comma == std::u16string_view::npos ? std::u16string_view::npos : comma - at);
        if (part.size() > 255)
            break; // an overlong part ends the parse here
        parts.push_back(part);
        if (comma == std::u16string_view::npos)
            break;
        at = comma + 1;
    }
    if (parts.empty())
        return std::nullopt;
    if (parts.size() >= 3 && parts[0] == u"-1" && parts[1] == u"-1") {
        static const std::pair<const char16_t*, int32_t> kWords[] = {
            {u"NEXT", 1}, {u"PREV", 2}, {u"FIRST", 3}, {u"LAST", 4}, {u"ENDSHOW", 6}};
        for (const auto& [word, action] : kWords)
            if (equalsNoCase(parts[2], word))
                return LinkTarget{action, 0};
        // An unknown word gives no link at all, rather than being read as slide -1.
        return std::nullopt;
    }
    // A decimal slide identifier, read as far as it goes.
    int64_t id = 0;
    size_t i = 0;
    bool negative = false;
    std::u16string_view first = parts[0];
    while (i < first.size() && first[i] == u' ')
        ++i;
    if (i < first.size() && (first[i] == u'-' || first[i] == u'+'))
        negative = first[i++] == u'-';
    // Capped at every digit, so a long number can overflow neither the 64-bit value nor the later
    // cast. Without any digit the identifier is 0.
    for (; i < first.size() && first[i] >= u'0' && first[i] <= u'9'; ++i)
        id = std::min<int64_t>(id * 10 + (first[i] - u'0'), INT32_MAX);
    return LinkTarget{7, int32_t(negative ? -id : id)};
}

// Cuts to 255 units first, then turns control characters into spaces and trims the front only. A
// title with nothing left becomes the hint text with the slide's position.
std::u16string slideTitle(std::u16string_view raw, int32_t position) {
    std::u16string title(raw.substr(0, 255));
    for (auto& c : title)
        if (c < 32)
            c = u' ';
    size_t start = 0;
    while (start < title.size() && title[start] <= 32)
        ++start;
    title.erase(0, start);
    if (title.empty())
        title = formatHint(hintText(ht_slide_n), {int64_t(position)}, 256);
    return title;
}

// The scales are slide pixels per page unit: a 1280 pixel slide from a 960 unit page gives 1.333.
// A page side of zero or less gives 1.
SlideGeometry currentGeometry(double pageWidth, double pageHeight) {
    const auto& e = engine();
    const auto& p = e.para;
    SlideGeometry g;
    g.scaleX = pageWidth > 0 ? float(p.nWidthSlide / pageWidth) : 1.0f;
    g.scaleY = pageHeight > 0 ? float(p.nHeightSlide / pageHeight) : 1.0f;
    g.offsetX = float(e.slideOffsetX);
    g.offsetY = float(e.slideOffsetY);
    g.canvasWidth = float(e.canvasWidth);
    g.canvasHeight = float(e.canvasHeight);
    g.outputScale = float(e.verticalScale);
    return g;
}

std::optional<TButton> buttonFor(const SlideGeometry& g, float left, float top, float width, float height) {
    const float x = left * g.scaleX + g.offsetX, y = top * g.scaleY + g.offsetY;
    const float w = width * g.scaleX, h = height * g.scaleY;
    // Written as a negated "fits" test so that a NaN coordinate is rejected too. The whole button
    // must lie at least 3 units inside the canvas.
    if (!(x >= 3 && y >= 3 && x + w <= g.canvasWidth - 3 && y + h <= g.canvasHeight - 3)) {
        RX_LOG("Remove a button: Out of bord !!!");
        return std::nullopt;
    }
    TButton button{};
    button.rcNormal = {x, y, w, h};
    // Only the vertical values take the output scale: with y = 50 and a scale of 0.5, the mask
    // starts at 25 while rcNormal stays at 50.
    button.rcMask = {x, y * g.outputScale, w, h * g.outputScale};
    return button;
}

std::optional<RectF> movieRectFor(const SlideGeometry& g, float left, float top, float width, float height) {
    const float x = left * g.scaleX + g.offsetX, y = (top * g.scaleY + g.offsetY) * g.outputScale;
    const float w = width * g.scaleX, h = height * g.scaleY * g.outputScale;
    // Unlike a button, a movie may stick out of the canvas. It is dropped only when wholly
    // outside, and the rectangle is returned uncropped.
    if (!(x <= g.canvasWidth && y <= g.canvasHeight && x + w >= 0 && y + h >= 0))
        return std::nullopt;
    return RectF{x, y, w, h};
}

// Removes and destroys buttons whose action is not handled or whose jump leads to no slide in the
// list.
void checkButtons(TPowerPoint& ppt) {
    TSlideList& slides = *ppt.lpSlideList;
    auto slideExists = [&](int32_t id) {
        for (int32_t i = 0; i < slides.nCount; ++i)
            if (slides.ppItems[i]->SlideID == id)
                return true;
        return false;
    };
    for (int32_t s = 0; s < slides.nCount; ++s) {
        TButtonList& buttons = *slides.ppItems[s]->lpButtonList;
        // Runs backwards so that removing an item does not shift those still to be checked.
        for (int32_t b = buttons.nCount - 1; b >= 0; --b) {
            const TButton* button = buttons.ppItems[b];
            switch (button->Action) {
            case BUTTON_NEXT_SLIDE:
            case BUTTON_PREVIOUS_SLIDE:
            case BUTTON_FIRST_SLIDE:
            case BUTTON_LAST_SLIDE:
            case BUTTON_END_SHOW:
                // Here `continue` moves on to the next button and keeps this one; a `break` leaves
                // the switch and reaches the removal below.
                continue;
            case BUTTON_JUMP_TO_SLIDE:
                if (slideExists(button->LinkID))
                    continue;
                RX_LOG("No found SlideID:%d", button->LinkID);
                break;
            default:
                break;
            }
            RX_LOG("Remove a button:Action[%d], LinkID[%d] !!", button->Action, button->LinkID);
            destroy(listRemove(buttons, b));
        }
    }
}

} // namespace rendorix
