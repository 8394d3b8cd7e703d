/*
 * Turns the speaker notes of a deck into timed captions and writes them as WebVTT or SubRip. Notes
 * are cut into paragraphs, wrapped to the line width and grouped into cue texts; timeCues then
 * shares a slide's frames among them by how wide they are. PresentationCues does this for each
 * slide on the clock of the spans it is given, and ManualCueTexts reuses it on a clock of its own
 * to learn which text belongs to which build. Cues hold frame numbers, with the end frame
 * excluded, until the writers turn them into milliseconds.
 */
#include "encode/Captions.h"

#include "base/EngineLog.h"
#include "base/PptObjects.h"
#include "base/SpeakerNotes.h"

#include <QLocale>
#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace rendorix::captions {

namespace {

// East Asian ideographs, kana, Hangul and full-width forms take two columns. U+303F lies inside
// the large range but is a half-width character, hence its exclusion.
bool isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Counts code points, not UTF-16 units, so a surrogate pair is measured once. Marks that sit on
// another letter and invisible format characters add nothing: "e" with a combining accent is 1
// column, two ideographs are 4.
int columnsOf(const QString& text) {
    int columns = 0;
    for (const char32_t c : text.toUcs4()) {
        const auto category = QChar::category(c);
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing ||
            category == QChar::Other_Format)
            continue;
        columns += isWide(c) ? 2 : 1;
    }
    return columns;
}

QString qs(std::u16string_view text) {
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

std::u16string u16(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

// Blanks of every kind (tabs, no-break spaces, line separators) as one space, none at the ends.
QString simplified(std::u16string_view text) {
    QString out;
    bool blank = false;
    for (const QChar c : qs(text)) {
        if (c.isSpace() || c.category() == QChar::Other_Control) {
            // A blank is only remembered here and written before the next visible character.
            // Leading blanks find `out` empty and trailing ones never meet a next character, so
            // both vanish.
            blank = !out.isEmpty();
            continue;
        }
        if (blank)
            out += u' ';
        blank = false;
        out += c;
    }
    return out;
}

// The longest start of `text` (at least one letter) that fits a line, cut between letters.
qsizetype fittingLetters(const QString& text) {
    // Grapheme boundaries keep a letter together with its accents. The first letter is accepted
    // even if it is too wide, and the result is at least 1, so wrapParagraph always removes
    // something and its loop ends.
    QTextBoundaryFinder letters(QTextBoundaryFinder::Grapheme, text);
    qsizetype fits = 0;
    for (qsizetype at = letters.toNextBoundary(); at > 0; at = letters.toNextBoundary()) {
        if (fits > 0 && columnsOf(text.left(at)) > kLineColumns)
            break;
        fits = at;
    }
    return std::max<qsizetype>(fits, 1);
}

std::string timeText(int64_t frame, double fps, char separator) {
    // Rounding to whole milliseconds comes before the split into fields, so a carry reaches
    // seconds and minutes. Frame 90 at 29.97 fps is 3003 ms, "00:00:03.003" with a dot as
    // separator. `fps` must be above zero.
    const int64_t ms = std::llround(double(frame) * 1000.0 / fps);
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld%c%03lld", static_cast<long long>(ms / 3600000),
                  static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60), separator,
                  static_cast<long long>(ms % 1000));
    return text;
}

template <class Body> bool writeFile(const std::filesystem::path& file, Body body) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out)
        body(out);
    // Flushing before the test brings out errors of data still in the buffer; a file that failed
    // is removed rather than left half written.
    out.flush();
    if (!out) {
        RX_LOG("Faild to write the captions %s.", file.c_str());
        std::error_code ec;
        std::filesystem::remove(file, ec);
        return false;
    }
    return true;
}

// Checks the form only, two lower-case ASCII letters, not whether such a language exists.
bool isLanguageCode(const std::string& code) {
    return code.size() == 2 &&
           std::all_of(code.begin(), code.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

} // namespace

int columnsOf(std::u16string_view text) {
    return columnsOf(qs(text));
}

// Gives no lines for a paragraph of blanks. Each round takes one line off the front of `rest` and
// trims what remains, so no line starts or ends with a space.
std::vector<std::u16string> wrapParagraph(std::u16string_view paragraph) {
    std::vector<std::u16string> lines;
    QString rest = simplified(paragraph);
    while (!rest.isEmpty()) {
        if (columnsOf(rest) <= kLineColumns) {
            lines.push_back(u16(rest));
            break;
        }
        // The last place a line may break that keeps the line within its columns.
        QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, rest);
        qsizetype cut = 0;
        for (qsizetype at = breaks.toNextBoundary(); at > 0 && at < rest.size();
             at = breaks.toNextBoundary()) {
            // Measured without the blank before the break, since that blank is trimmed from the
            // line and must not cost it a word.
            if (columnsOf(rest.left(at).trimmed()) > kLineColumns)
                break;
            cut = at;
        }
        // No break fits when the first unbreakable piece, such as a long address, is wider than a
        // line by itself; it is then cut between letters.
        if (cut == 0)
            cut = fittingLetters(rest);
        lines.push_back(u16(rest.left(cut).trimmed()));
        rest = rest.mid(cut).trimmed();
    }
    return lines;
}

std::vector<std::u16string> cueTexts(std::u16string_view notes) {
    std::vector<std::u16string> texts;
    size_t at = 0;
    while (at <= notes.size()) {
        // A "\r\n" pair yields an empty paragraph between its two characters, which wraps to no
        // lines and so adds no cue.
        size_t end = notes.find_first_of(u"\n\r\u2029", at);
        if (end == std::u16string_view::npos)
            end = notes.size();
        const auto lines = wrapParagraph(notes.substr(at, end - at));
        // Lines are grouped within one paragraph only, so a cue never mixes two. With two lines to
        // a cue, five lines would make cues of 2, 2 and 1.
        for (size_t i = 0; i < lines.size(); i += kCueLines) {
            std::u16string text = lines[i];
            for (size_t k = i + 1; k < std::min(lines.size(), i + kCueLines); ++k)
                text += u'\n' + lines[k];
            texts.push_back(std::move(text));
        }
        at = end + 1;
    }
    return texts;
}

// Works in two passes: each text is first assigned to one span, then each span's frames are
// divided among its own texts. A text therefore never runs over the end of its span.
std::vector<Cue> timeCues(const std::vector<std::u16string>& texts, const std::vector<Span>& spans,
                          double framesPerSecond) {
    std::vector<Cue> cues;
    int64_t allFrames = 0;
    for (const Span& span : spans)
        allFrames += std::max<int64_t>(0, span.frames);
    if (texts.empty() || allFrames <= 0 || framesPerSecond <= 0)
        return cues;
    std::vector<double> weights;
    double allWeight = 0;
    // At least 1 for each text, which keeps the divisions by the sums of weights away from zero.
    for (const auto& text : texts)
        allWeight += weights.emplace_back(std::max(1, columnsOf(text)));

    // Which span each text goes to: the one its letters' middle falls in, on the spans' clock.
    std::vector<size_t> spanOf(texts.size());
    double before = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        // Texts of 10 and 30 columns over two spans of 100 frames have their middles at 5/40 and
        // 25/40 of 200, frames 25 and 125, so each span gets one text. A middle exactly on a
        // border goes to the later span, and the last span takes whatever is left.
        const double middle = (before + weights[i] / 2.0) / allWeight * double(allFrames);
        before += weights[i];
        double reached = 0;
        size_t s = 0;
        while (s + 1 < spans.size() && reached + double(std::max<int64_t>(0, spans[s].frames)) <= middle)
            reached += double(std::max<int64_t>(0, spans[s++].frames));
        spanOf[i] = s;
    }
    const auto longest = int64_t(std::llround(kCueSeconds * framesPerSecond));
    for (size_t s = 0; s < spans.size(); ++s) {
        double spanWeight = 0;
        for (size_t i = 0; i < texts.size(); ++i)
            spanWeight += spanOf[i] == s ? weights[i] : 0;
        if (spanWeight <= 0 || spans[s].frames <= 0)
            continue;
        double done = 0;
        for (size_t i = 0; i < texts.size(); ++i) {
            if (spanOf[i] != s)
                continue;
            // Start and end both come from the running sum of weights, so rounding does not add up
            // and neighbours meet: weights 1 and 2 over 100 frames give 0 to 33 and 33 to 100. The
            // cap of `longest` shortens only the end; the next text still starts at its own share,
            // which leaves a pause.
            const int64_t start = spans[s].start + std::llround(done / spanWeight * double(spans[s].frames));
            done += weights[i];
            const int64_t end = std::min<int64_t>(
                spans[s].start + std::llround(done / spanWeight * double(spans[s].frames)), start + longest);
            // A text whose share rounds to no frames is dropped.
            if (end > start)
                cues.push_back({start, end, texts[i]});
        }
    }
    return cues;
}

// Slides, notes and spans are matched by index, and the loop ends with the shortest of the three.
// A slide without spans or notes gives no cues.
std::vector<Cue> PresentationCues(const TPowerPoint& ppt, const std::vector<std::vector<Span>>& builds,
                                  double framesPerSecond) {
    const DeckNotes notes = deckNotes(ppt.nID);
    std::vector<Cue> cues;
    const TSlideList* slides = ppt.lpSlideList;
    for (size_t s = 0; slides && s < builds.size() && s < notes.slides.size() && int32_t(s) < slides->nCount;
         ++s) {
        const std::vector<Span>& spans = builds[s];
        if (spans.empty() || notes.slides[s].empty())
            continue;
        const TBuildList& list = *slides->ppItems[s]->lpBuildList;
        // Narration gives every build a sound of its own: its take.
        bool narrated = list.nCount == int32_t(spans.size());
        for (int32_t b = 0; narrated && b < list.nCount; ++b)
            narrated = isSet(list.ppItems[b]->szAudioFile);
        int64_t frames = 0;
        for (const Span& span : spans)
            frames += span.frames;
        // Without narration the build borders mean nothing to the text, so the slide is timed as
        // one span: 0 to 50 and 50 to 120 become 120 frames from 0. This relies on the slide's
        // spans following each other without gaps.
        const std::vector<Span> whole{{spans.front().start, frames}};
        const auto slideCues = timeCues(cueTexts(notes.slides[s]), narrated ? spans : whole, framesPerSecond);
        cues.insert(cues.end(), slideCues.begin(), slideCues.end());
    }
    RX_LOG("Captions: %d cues from the notes of %d slides.", int(cues.size()), int(notes.slides.size()));
    return cues;
}

// The result is indexed by slide, then build, and lists the texts shown during that build.
std::vector<std::vector<std::vector<std::u16string>>> ManualCueTexts(const TPowerPoint& ppt,
                                                                     double framesPerSecond) {
    std::vector<std::vector<Span>> spans;
    const TSlideList* slides = ppt.lpSlideList;
    int64_t at = 0;
    for (int32_t s = 0; slides && s < slides->nCount; ++s) {
        const TBuildList& builds = *slides->ppItems[s]->lpBuildList;
        auto& slide = spans.emplace_back();
        for (int32_t b = 0; b < builds.nCount; ++b) {
            // At least one frame for each build, so every build has an interval in which a cue can
            // start.
            const int64_t frames = std::max<int32_t>(1, builds.ppItems[b]->nPlay);
            slide.push_back({at, frames});
            at += frames;
        }
    }
    const std::vector<Cue> cues = PresentationCues(ppt, spans, framesPerSecond);
    std::vector<std::vector<std::vector<std::u16string>>> texts(spans.size());
    size_t next = 0;
    for (size_t s = 0; s < spans.size(); ++s) {
        texts[s].resize(spans[s].size());
        const std::u16string* shown = nullptr;
        for (size_t b = 0; b < spans[s].size(); ++b) {
            const int64_t end = spans[s][b].start + spans[s][b].frames;
            // Cues come in order of start, so one index running through all slides is enough. A
            // cue that starts exactly at `end` belongs to the next build.
            while (next < cues.size() && cues[next].start < end) {
                texts[s][b].push_back(cues[next].text);
                shown = &cues[next++].text;
            }
            // A build in which no cue starts repeats the last text begun on its slide. `shown` is
            // reset for each slide, so a text is not carried over to the next one.
            if (texts[s][b].empty() && shown)
                texts[s][b].push_back(*shown);
        }
    }
    return texts;
}

std::vector<Cue> spreadOver(const std::vector<std::u16string>& texts, int64_t frames) {
    std::vector<Cue> cues;
    const auto n = int64_t(texts.size());
    // Equal shares in whole frames, whatever the length of the text: three texts over 10 frames
    // get 0 to 3, 3 to 6 and 6 to 10. With more texts than frames the empty shares are left out.
    for (int64_t k = 0; k < n && frames > 0; ++k)
        if (k * frames / n < (k + 1) * frames / n)
            cues.push_back({k * frames / n, (k + 1) * frames / n, texts[size_t(k)]});
    return cues;
}

bool PresentationHasCaptions(const JobSettings& job, const TPowerPoint& ppt) {
    if (!job.captions)
        return false;
    const DeckNotes notes = deckNotes(ppt.nID);
    // Asks for real cue texts, because notes made only of blanks and line ends are not empty yet
    // give no captions.
    return std::any_of(notes.slides.begin(), notes.slides.end(),
                       [](const std::u16string& text) { return !cueTexts(text).empty(); });
}

std::string PresentationLanguage(const JobSettings& job, const TPowerPoint& ppt) {
    return captionLanguage(job.captionsLanguage, deckNotes(ppt.nID).language);
}

bool WriteWebVtt(const std::vector<Cue>& cues, double framesPerSecond, const std::filesystem::path& file) {
    return writeFile(file, [&](std::ostream& out) {
        out << "WEBVTT\n";
        for (size_t i = 0; i < cues.size(); ++i) {
            std::string text;
            // Going byte by byte is fine for UTF-8, whose multi-byte characters contain no ASCII
            // bytes. Escaping '>' also keeps a "-->" in the notes from being read as a timing
            // line.
            for (const char c : toUtf8(cues[i].text)) {
                switch (c) {
                case '&':
                    text += "&amp;";
                    break;
                case '<':
                    text += "&lt;";
                    break;
                case '>':
                    text += "&gt;";
                    break;
                default:
                    text += c;
                }
            }
            out << '\n'
                << i + 1 << '\n'
                << timeText(cues[i].start, framesPerSecond, '.') << " --> "
                << timeText(cues[i].end, framesPerSecond, '.') << '\n'
                << text << '\n';
        }
    });
}

// SubRip wants a comma before the milliseconds, and its text is written unescaped. The blank line
// separates cues, so none goes before the first; texts from cueTexts hold no empty line that could
// end a cue early.
bool WriteSubRip(const std::vector<Cue>& cues, double framesPerSecond, const std::filesystem::path& file) {
    return writeFile(file, [&](std::ostream& out) {
        for (size_t i = 0; i < cues.size(); ++i)
            out << (i ? "\n" : "") << i + 1 << '\n'
                << timeText(cues[i].start, framesPerSecond, ',') << " --> "
                << timeText(cues[i].end, framesPerSecond, ',') << '\n'
                << toUtf8(cues[i].text) << '\n';
    });
}

std::filesystem::path sidecarOf(const std::filesystem::path& output, const char* extension) {
    std::filesystem::path file = output;
    return file.replace_extension(extension);
}

// The caller's choice comes first, then the deck's language, then the desktop's, then English. A
// code such as "en-GB" fails the two-letter test, so the next source is asked.
std::string captionLanguage(const std::string& chosen, const std::string& deck) {
    if (isLanguageCode(chosen))
        return chosen;
    if (isLanguageCode(deck))
        return deck;
    const std::string desktop =
        QLocale::languageToCode(QLocale::system().language(), QLocale::ISO639Part1).toStdString();
    return isLanguageCode(desktop) ? desktop : "en";
}

// Uses the terminological ISO 639-2 codes, so "de" gives "deu" and not "ger". Unknown languages,
// and those without such a code, give "und", the standard's code for undetermined.
std::string threeLetterLanguage(const std::string& twoLetters) {
    const QLocale::Language language =
        QLocale::codeToLanguage(QString::fromStdString(twoLetters), QLocale::ISO639Part1);
    const QString code = language == QLocale::AnyLanguage
                             ? QString()
                             : QLocale::languageToCode(language, QLocale::ISO639Part2T);
    return code.size() == 3 ? code.toStdString() : "und";
}

} // namespace rendorix::captions
