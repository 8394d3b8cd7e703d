/*
 * Holds the user-visible texts, which a host can replace by index, and expands their printf-like
 * placeholders. Lookup and formatting are separate steps: hintText hands out a copy of the current
 * text under the lock, and formatHint then works on its arguments alone, without shared state.
 * Because a host may supply any format, formatHint takes its values from a typed list instead of C
 * varargs, so a placeholder that does not fit its argument cannot read stray memory.
 */
#include "base/Hints.h"

#include "base/EngineLog.h"
#include "base/PptObjects.h"

#include <array>
#include <cstdio>
#include <mutex>
#include <optional>

namespace rendorix {

namespace {

// The position is the hint's index, so entries must not be reordered. Their number must equal
// kHintCount: a missing entry would compile as a null pointer, from which no string can be built.
constexpr std::array<const char16_t*, kHintCount> kDefaults = {
    u"Encoding,Please wait...",
    u"Loading PowerPoint file:%ls ...",
    u"Press ESC to cancel .",
    u"Canceled by user !",
    u"Please wait ...",
    u"Canceling! Please wait ...",
    u"Start to process PowerPoint .",
    u"Processing the ending page .",
    u"Processing slide %d of %d.",
    u"Processing slide %d, build %d .",
    u"Creating dvd image files ... ",
    u"Completed .",
    u"Processing the media file:\"%ls\" ... ",
    u"Creating main menu ... ",
    u"Processing main menu background music ... ",
    u"Recording narration failed.please check your recording device.",
    u"Processing the background music of playback mode 2.",
    u"Halvoran met an error and could not finish.\nPlease send the log file rendorix.log to our support "
    u"address so that we can find the cause.",
    u"The program cannot run.\nYour system does not meet the program's requirements.\nIf you want to "
    u"continue, you must clear the option to keep the transition effects.\n\nFor more information, please "
    u"see the help.",
    u"Fail to start the private slide-show display.\nPlease make sure the Xvfb X server is installed.\n\n",
    u"No display server could be started.",
    u"Fail to get display mode .",
    u"Fail to run the program. The slide-show display cannot be set to the required resolution.",
    u"Fail to set display mode !",
    u"Fail to connect LibreOffice Impress, you must install libreoffice-impress.",
    u"Not enough physical memory ! You must 256M or above memory. 512M memory is recommended.",
    u"You should at least have 2 slides in your powerpoing file.",
    u"Step %d of %d ",
    u"Processing ... ",
    u"Contents %d (page %d ~ %d)",
    u"Return to menu",
    u"Checking the PowerPoint file ... ",
    u"Slide timings has been changed,do you want to keep the new slide timings to use when you view the "
    u"slide "
    u"show?",
    u"The narrations have been saved with each slide. Do you want to save the slide timings as well?",
    u"Slide %d",
    u"Tahoma",
    u"End of the slide show. Please choose:",
    u"Return to menu",
    u"Return to previous slide",
    u"Play the slide show again",
    u"Return to main menu",
};

std::mutex g_mutex;
// Filled during static initialisation from the constexpr defaults, so the texts are usable before
// a host sets its own.
std::array<std::u16string, kHintCount> g_hints = [] {
    std::array<std::u16string, kHintCount> h;
    for (int i = 0; i < kHintCount; ++i)
        h[size_t(i)] = kDefaults[size_t(i)];
    return h;
}();

} // namespace

// Cuts the text to kHintCapacity - 1 units and turns each # into a line break. An index out of
// range is logged and changes nothing.
void setHintText(int32_t index, std::u16string_view text) {
    if (index < 0 || index >= kHintCount) {
        RX_LOG("SetHintText: index %d out of range.", index);
        return;
    }
    std::u16string stored(text.substr(0, kHintCapacity - 1));
    for (auto& c : stored)
        if (c == u'#')
            c = u'\n';
    std::lock_guard lock(g_mutex);
    g_hints[size_t(index)] = std::move(stored);
}

// Returns a copy, so the caller's text stays valid if another thread replaces the hint. An index
// out of range gives an empty text.
std::u16string hintText(int32_t index) {
    if (index < 0 || index >= kHintCount)
        return {};
    std::lock_guard lock(g_mutex);
    return g_hints[size_t(index)];
}

void resetHintTexts() {
    std::lock_guard lock(g_mutex);
    for (int i = 0; i < kHintCount; ++i)
        g_hints[size_t(i)] = kDefaults[size_t(i)];
}

// Arguments are used in order: "Step %d of %d " with 3 and 12 gives "Step 3 of 12 ". Missing
// arguments print nothing and surplus ones are ignored.
std::u16string formatHint(std::u16string_view format, const std::vector<HintArg>& args, size_t capacity) {
    std::u16string out;
    size_t next = 0;
    auto takeNumber = [&]() -> std::optional<int64_t> {
        if (next >= args.size())
            return std::nullopt;
        // The argument is consumed even when it is text, so a mismatch prints nothing but later
        // placeholders keep their own arguments.
        const auto* n = std::get_if<int64_t>(&args[next++]);
        return n ? std::optional<int64_t>(*n) : std::nullopt;
    };
    auto takeText = [&]() -> std::u16string {
        if (next >= args.size())
            return {};
        const auto& a = args[next++];
        if (const auto* t = std::get_if<std::u16string>(&a))
            return *t;
        // A number given to %s is printed in decimal.
        return toUtf16(std::to_string(std::get<int64_t>(a)));
    };
    for (size_t i = 0; i < format.size(); ++i) {
        // A percent sign at the very end has no conversion after it and is copied as it is.
        if (format[i] != u'%' || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        size_t j = i + 1;
        // Length modifiers carry no meaning for typed arguments, so %ls and %s act alike.
        while (j < format.size() && (format[j] == u'l' || format[j] == u'h'))
            ++j;
        if (j >= format.size()) {
            out.append(format.substr(i));
            break;
        }
        char16_t conv = format[j];
        switch (conv) {
        case u'%':
            out += u'%';
            break;
        case u'd':
        case u'i':
        case u'u':
            if (auto n = takeNumber())
                out += toUtf16(std::to_string(*n));
            break;
        case u'x':
        case u'X': {
            if (auto n = takeNumber()) {
                char buf[32];
                // Negative values print as 64-bit two's complement: -1 becomes sixteen f digits,
                // which fits the buffer.
                std::snprintf(buf, sizeof buf, conv == u'x' ? "%llx" : "%llX",
                              static_cast<unsigned long long>(*n));
                out += toUtf16(buf);
            }
            break;
        }
        case u's':
            out += takeText();
            break;
        default:
            // Unknown conversions are copied and take no argument. Widths are not supported: "%5d"
            // comes out as written.
            out.append(format.substr(i, j - i + 1));
            break;
        }
        // Leaves i on the conversion letter; the loop's increment then moves past it.
        i = j;
    }
    // The capacity counts a terminator, so 10 allows 9 units; 0 means no limit.
    if (capacity > 0 && out.size() > capacity - 1)
        out.resize(capacity - 1);
    return out;
}

} // namespace rendorix
