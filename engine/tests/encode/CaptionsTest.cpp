// The caption rules: notes cut into cues a viewer can read, timed over a slide by their length.
#include "encode/Captions.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>

using namespace rendorix::captions;

namespace {

std::string u8(const std::u16string& text) {
    return QString::fromStdU16String(text).toStdString();
}

std::u16string u16(const char* text) {
    return QString::fromUtf8(text).toStdU16String();
}

// The words of a text in order, however its lines and cues break it.
std::string words(const std::vector<std::u16string>& texts) {
    QStringList all;
    for (const auto& text : texts)
        for (const QString& word : QString::fromStdU16String(text).split(
                 QRegularExpression("\\s+", QRegularExpression::UseUnicodePropertiesOption),
                 Qt::SkipEmptyParts))
            all << word;
    return all.join(' ').toStdString();
}

struct WrapCase {
    const char* name;
    const char* notes;
    const char* firstLine; // as the first cue starts
};

TEST(Captions, NotesAreCutIntoCuesOfTwoShortLinesWithEveryWordKept) {
    const WrapCase cases[] = {
        {"short", "Welcome to the course.", "Welcome to the course."},
        {"paragraphs",
         "Water moves between the sea, the air and the land in a cycle that never stops.\n\nClouds form "
         "when the air cools.",
         "Water moves between the sea, the air and"},
        {"blanks of every kind", "  Tabs\tand\u00a0no-break   spaces  ", "Tabs and no-break spaces"},
        {"a word longer than a line", "Pneumonoultramicroscopicsilicovolcanoconiosis-and-more-of-it is long.",
         "Pneumonoultramicroscopicsilicovolcanoconio"},
        {"Chinese, which breaks between characters",
         "水是生命之源，我们每天都需要喝干净的水来保持健康。水是生命之源，我们每天都需要喝干净的水来保持健康"
         "。",
         "水是生命之源，我们每天都需要喝干净的水来保"},
        {"Arabic, kept in reading order", "الماء أساس الحياة ونحن نحتاجه كل يوم في حياتنا ومدارسنا وبيوتنا.",
         "الماء أساس الحياة ونحن نحتاجه كل يوم في"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto texts = cueTexts(u16(c.notes));
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(u8(texts.front()).substr(0, std::string(c.firstLine).size()), c.firstLine);
        for (const auto& text : texts) {
            const QStringList lines = QString::fromStdU16String(text).split('\n');
            EXPECT_LE(lines.size(), kCueLines) << u8(text);
            for (const QString& line : lines) {
                EXPECT_LE(columnsOf(line.toStdU16String()), kLineColumns) << line.toStdString();
                EXPECT_FALSE(line.isEmpty());
                EXPECT_EQ(line, line.trimmed());
            }
        }
        // Nothing lost, nothing added: the letters of the notes, in their order (a word cut
        // between letters and Chinese broken between characters have no space at the break).
        QString said = QString::fromStdString(words(texts)),
                wanted = QString::fromStdString(words({u16(c.notes)}));
        EXPECT_EQ(said.remove(' ').toStdString(), wanted.remove(' ').toStdString());
    }
    // A cue never joins the end of one paragraph to the start of the next.
    const auto paragraphs = cueTexts(u"One.\nTwo.");
    ASSERT_EQ(paragraphs.size(), 2u);
    EXPECT_TRUE(cueTexts(u" \n\t\n").empty());
    // A Chinese character takes two columns.
    EXPECT_EQ(columnsOf(u16("水是")), 4);
    EXPECT_EQ(columnsOf(u"abc"), 3);
}

struct TimingCase {
    const char* name;
    std::vector<std::u16string> texts;
    std::vector<Span> spans;
    std::vector<std::pair<int64_t, int64_t>> expected; // start, end in frames at 25 a second
};

TEST(Captions, CuesShareTheSlideByLengthForAtMostSixSeconds) {
    const TimingCase cases[] = {
        {"one cue fills a short slide", {u"abcd"}, {{100, 50}}, {{100, 150}}},
        {"by length: the longer text stays longer",
         {u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", u"bbbbbbbbbb"},
         {{0, 100}},
         {{0, 75}, {75, 100}}},
        {"at most six seconds, from its share's start",
         {u"abcd", u"efgh"},
         {{0, 500}},
         {{0, 150}, {250, 400}}},
        {"narrated builds: each text in the build its letters fall in",
         {u"aaaaaaaaaa", u"bbbbbbbbbb", u"cccccccccc"},
         {{0, 30}, {30, 30}, {60, 30}},
         {{0, 30}, {30, 60}, {60, 90}}},
        {"a slide with no time has no cue", {u"abcd"}, {{40, 0}}, {}},
        {"no notes, no cue", {}, {{0, 100}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cues = timeCues(c.texts, c.spans, 25.0);
        ASSERT_EQ(cues.size(), c.expected.size());
        for (size_t i = 0; i < cues.size(); ++i) {
            EXPECT_EQ(cues[i].start, c.expected[i].first) << i;
            EXPECT_EQ(cues[i].end, c.expected[i].second) << i;
            EXPECT_EQ(cues[i].text, c.texts[i]);
        }
    }
}

TEST(Captions, LanguagesAreTwoLetterCodesWithTheirThreeLetterNames) {
    EXPECT_EQ(captionLanguage("de", "fr"), "de");
    EXPECT_EQ(captionLanguage("", "fr"), "fr");
    EXPECT_EQ(captionLanguage("", "").size(), 2u); // the desktop's, or English
    EXPECT_EQ(captionLanguage("", "qlt").size(), 2u);
    EXPECT_EQ(threeLetterLanguage("en"), "eng");
    EXPECT_EQ(threeLetterLanguage("de"), "deu");
    EXPECT_EQ(threeLetterLanguage("zh"), "zho");
    EXPECT_EQ(threeLetterLanguage("xx"), "und");
    EXPECT_EQ(sidecarOf("/out/My deck.mp4", ".vtt"), std::filesystem::path("/out/My deck.vtt"));
}

} // namespace
