// The hint texts: status lines, progress steps and captions, replaceable by the host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rendorix {

enum HintIndex : int32_t {
    ht_encoding = 0,
    ht_loading = 1,
    ht_press_esc = 2,
    ht_busy = 4,
    ht_slide_of = 8,
    ht_slide_build = 9,
    ht_image = 10,
    ht_mediafile = 12,
    ht_record_failed = 15,
    ht_support_mail = 17,
    ht_step_of = 27,
    ht_processing = 28,
    ht_contents = 29,
    ht_checking = 31,
    ht_slide_n = 34,
    ht_font = 35,
    ht_no_show_display = 19,
    ht_display_mode = 23,
    ht_too_little_memory = 25,
    ht_two_slides = 26,
    ht_end_of_show = 36,
    ht_end_return_menu = 37,
    ht_end_previous_slide = 38,
    ht_end_show_again = 39,
    ht_end_main_menu = 40,
};

constexpr int32_t kHintCount = 41;
constexpr size_t kHintCapacity = 512;

using HintArg = std::variant<int64_t, std::u16string>;

// Stores a replacement; "#" becomes a line feed. Out-of-range indexes are ignored.
void setHintText(int32_t index, std::u16string_view text);
std::u16string hintText(int32_t index);
void resetHintTexts();

// Fills a hint's printf-style conversions (%d, %u, %x, %ls, %s, %%) from the arguments given.
// The texts come from the host, so a conversion without a matching argument is left empty
// instead of reading memory that was never passed. The result is cut to capacity - 1 units.
std::u16string formatHint(std::u16string_view format, const std::vector<HintArg>& args, size_t capacity);

} // namespace rendorix
