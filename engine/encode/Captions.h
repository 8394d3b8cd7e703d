// Captions from the speaker notes: a slide's notes cut into cues a viewer can read while the
// slide shows, timed in frames of the output, and written as WebVTT or SubRip beside a file.
#pragma once

#include "base/JobSettings.h"
#include "rendorix/Records.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace rendorix::captions {

// What a reader takes in at a glance: two lines of about 42 columns (a Chinese or Japanese
// character takes two), for at most about six seconds.
constexpr int kLineColumns = 42;
constexpr int kCueLines = 2;
constexpr double kCueSeconds = 6.0;

// A cue's text: its lines, in reading (logical) order, joined by '\n'. Frames are of the output.
struct Cue {
    int64_t start = 0, end = 0; // end excluded
    std::u16string text;
};

// Columns `text` takes on a caption line.
int columnsOf(std::u16string_view text);

// One paragraph broken into lines of at most kLineColumns columns, where a line may break (at a
// space, between Chinese or Japanese characters); a word longer than a line is cut between
// letters.
std::vector<std::u16string> wrapParagraph(std::u16string_view paragraph);

// The notes' cue texts in reading order: each paragraph ('\n' ends one) wrapped, then two lines
// to a cue; a cue never joins two paragraphs. Blank paragraphs and blanks at the ends are left out.
std::vector<std::u16string> cueTexts(std::u16string_view notes);

// A stretch of the output a slide's text is spread over: the whole slide, or one narrated build.
struct Span {
    int64_t start = 0, frames = 0;
};

// The cue texts laid over the spans in order, each text as long as its share of the letters, at
// most kCueSeconds: a text goes to the span where the middle of its share of the letters falls,
// so the words of a narrated build come with that build.
std::vector<Cue> timeCues(const std::vector<std::u16string>& texts, const std::vector<Span>& spans,
                          double framesPerSecond);

// The cues of a presentation from its notes, each slide's over its builds as the output lays them
// out: `builds[s][b]` is where build b of slide s starts and how long it is. A slide whose builds
// all have a sound of their own (narration) spreads its text over them; any other over its whole
// time.
std::vector<Cue> PresentationCues(const TPowerPoint& ppt, const std::vector<std::vector<Span>>& builds,
                                  double framesPerSecond);
// Manual play: the cue texts each build's page shows, [slide][build], as automatic play would
// time them over the builds' lengths. A build of a slide with notes that gets none of its own
// shows the text shown last, so every page of the slide has its caption.
std::vector<std::vector<std::vector<std::u16string>>> ManualCueTexts(const TPowerPoint& ppt,
                                                                     double framesPerSecond);
// Texts shown one after another over `frames`, in equal shares.
std::vector<Cue> spreadOver(const std::vector<std::u16string>& texts, int64_t frames);

// Whether the job makes captions for the presentation: they are asked for and some slide has
// notes. A deck without notes gets no empty track, file or stream.
bool PresentationHasCaptions(const JobSettings& job, const TPowerPoint& ppt);
// The captions' language for a presentation (captionLanguage with the host's choice).
std::string PresentationLanguage(const JobSettings& job, const TPowerPoint& ppt);

// The same cues as a WebVTT file or a SubRip file (UTF-8). False, logged, when it cannot be written.
bool WriteWebVtt(const std::vector<Cue>& cues, double framesPerSecond, const std::filesystem::path& file);
bool WriteSubRip(const std::vector<Cue>& cues, double framesPerSecond, const std::filesystem::path& file);

// A sidecar's name: the output file's with `extension` (".vtt", ".srt") in place of its own.
std::filesystem::path sidecarOf(const std::filesystem::path& output, const char* extension);

// The two-letter language code of a caption track: `chosen` when the host gave one, else the
// deck's (the office's locale of its notes), else the desktop's; "en" when none is known.
std::string captionLanguage(const std::string& chosen, const std::string& deck);
// Its three-letter code (ISO 639-2/T, as MP4 files name it); "und" when it has none.
std::string threeLetterLanguage(const std::string& twoLetters);

} // namespace rendorix::captions
