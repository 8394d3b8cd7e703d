#include "WizardTestSupport.h"
#include "halvoran/HalvoranPrjRWUnt.h"
#include "halvoran/HalvoranRWUnt.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <random>

namespace halvoran {
namespace {

QByteArray randomBytes(std::mt19937& rng, int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    // The distribution runs over int because the standard does not allow character types there;
    // the cast then keeps all 256 byte values.
    std::uniform_int_distribution<int> byte(0, 255);
    for (char& b : bytes)
        b = char(byte(rng));
    return bytes;
}

TEST(WizardScrambler, UnscramblingGivesBackAnyByteSequence) {
    // A fixed seed makes a failing case come back on the next run.
    std::mt19937 rng(20261213);
    for (uint16_t seed : {scrambler::kProjectSeed, uint16_t(0), uint16_t(0xFFFF), uint16_t(0x1234)}) {
        // The sizes cover the empty array, a single byte and 65537, one more than the number of
        // values a 16-bit seed can take.
        for (int size : {0, 1, 2, 255, 4096, 65537}) {
            const QByteArray plain = randomBytes(rng, size);
            const QByteArray scrambled = scrambler::Scramble(plain, seed);
            ASSERT_EQ(scrambled.size(), plain.size());
            EXPECT_EQ(scrambler::Unscramble(scrambled, seed), plain)
                << "seed " << seed << ", " << size << " bytes";
            // A very short array could scramble to itself by chance, so a difference is only asked
            // of the longer ones.
            if (size > 16) {
                EXPECT_NE(scrambled, plain);
            }
        }
    }
}

TEST(WizardScrambler, SameTextAndSeedGiveTheSameBytes) {
    const QByteArray text = "[Files]\r\nFileCount=0\r\n";
    EXPECT_EQ(scrambler::Scramble(text), scrambler::Scramble(text));
    // The seeds differ in a single bit, which must be enough to change the result.
    EXPECT_NE(scrambler::Scramble(text), scrambler::Scramble(text, scrambler::kProjectSeed ^ 1));
    // Runs of one byte do not show through as runs.
    const QByteArray zeros = scrambler::Scramble(QByteArray(64, '\0'));
    // Combining every byte with one fixed value would leave a single distinct byte here; more than
    // 16 among the 64 are required.
    EXPECT_GT(QSet<char>(zeros.begin(), zeros.end()).size(), 16);
}

// Writes plain project text the way the program stores it.
QByteArray stored(const QByteArray& plain) {
    return scrambler::Scramble(plain);
}

TEST(WizardProjectFile, EmptyProjectKeepsPagesAndMainMenu) {
    TPrjRW written;
    written.outputIndex = 2;
    written.outputFolder = "/videos";
    written.endingPage = false;
    written.effect = false;
    written.tvFormat = 0;
    written.tvScale = 1;
    // Without any deck the main menu is still stored, unlike in a wizard project saved with
    // exactly one.
    written.mainMenu.title = "Nothing here yet";
    written.mainMenu.menuTemplate = -1;
    written.mainMenu.bgImage = "/pictures/empty.png";
    QByteArray bytes;
    ASSERT_TRUE(written.WriteBytes(bytes));

    TPrjRW read;
    // The reader starts with three entries, so a count of 0 in the file has to remove them.
    read.setCount(3);
    ASSERT_TRUE(read.ReadBytes(bytes));
    EXPECT_EQ(read.count(), 0);
    EXPECT_EQ(read.outputIndex, 2);
    EXPECT_EQ(read.outputFolder, "/videos");
    EXPECT_FALSE(read.endingPage);
    EXPECT_FALSE(read.effect);
    EXPECT_EQ(read.tvFormat, 0);
    EXPECT_EQ(read.tvScale, 1);
    EXPECT_EQ(read.mainMenu, written.mainMenu);
}

TEST(WizardProjectFile, MissingKeysReadAsTheirDefaults) {
    TPrjRW read;
    // The count alone decides how many entries there are. File0 has no section at all and still
    // becomes an entry, with an empty name and default values.
    ASSERT_TRUE(read.ReadBytes(stored("[Files]\nFileCount=2\n[File1]\nFilename=/decks/b.odp\n")));
    ASSERT_EQ(read.count(), 2);
    for (const TPPTFILE& f : read.files) {
        EXPECT_EQ(f.flags, (TPlayFlags{true, true, true, true, true}));
        EXPECT_EQ(f.autoDuration, 5);
        EXPECT_EQ(f.menu, TMenuValues{});
        // The line above compares with the struct's own defaults. These two spell the values out,
        // so changing a struct default cannot silently change how older files read.
        EXPECT_EQ(f.menu.font, (TTitleFont{"Tahoma", 12, 1, fsBold}));
        EXPECT_EQ(f.menu.bgColor, 1);
    }
    EXPECT_EQ(read.files[0].fileName, QString());
    EXPECT_EQ(read.files[1].fileName, "/decks/b.odp");
    EXPECT_EQ(read.outputIndex, 0);
    EXPECT_TRUE(read.endingPage);
    EXPECT_TRUE(read.effect);
    EXPECT_EQ(read.tvFormat, 1);
    EXPECT_EQ(read.tvScale, 0);
    EXPECT_EQ(read.audioFormat, afStandard) << "older projects: the TV system's standard sound";
    EXPECT_EQ(read.mainMenu, TMenuValues{});
}

// Captions from the speaker notes are stored only when asked for, so projects without them read
// as before, and come back.
TEST(WizardProjectFile, CaptionsComeBackAndAreLeftOutWhenOff) {
    for (const bool captions : {false, true}) {
        SCOPED_TRACE(captions ? "on" : "off");
        TPrjRW written;
        written.captions = captions;
        QByteArray plain, bytes;
        ASSERT_TRUE(written.ToText(plain));
        EXPECT_EQ(plain.contains("Captions"), captions);
        if (captions) {
            EXPECT_TRUE(plain.contains("EndingPage=1\r\nCaptions=1\r\n")) << plain.toStdString();
        }
        ASSERT_TRUE(written.WriteBytes(bytes));
        TPrjRW read;
        read.captions = !captions;
        ASSERT_TRUE(read.ReadBytes(bytes));
        EXPECT_EQ(read.captions, captions);
    }
}

// The sound format is stored only when chosen, by name, and comes back in either TV system.
TEST(WizardProjectFile, TheSoundFormatComesBackAndIsLeftOutWhenStandard) {
    const struct {
        int32_t format;
        const char* line; // in [Pages], or none
    } cases[] = {{afStandard, nullptr},
                 {afMp2, "AudioFormat=mp2"},
                 {afAc3, "AudioFormat=ac3"},
                 {afPcm, "AudioFormat=pcm"}};
    for (const auto& c : cases) {
        for (int32_t tv : {0, 1}) {
            SCOPED_TRACE(std::to_string(c.format) + " TV " + std::to_string(tv));
            TPrjRW written;
            written.tvFormat = tv;
            written.audioFormat = c.format;
            QByteArray plain, bytes;
            ASSERT_TRUE(written.ToText(plain));
            EXPECT_EQ(plain.contains("AudioFormat"), c.line != nullptr);
            if (c.line) {
                // The key must follow directly after TVScale, which is 0 here because the test
                // leaves it at its default.
                EXPECT_TRUE(plain.contains(QByteArray("TVScale=0\r\n") + c.line + "\r\n"))
                    << plain.toStdString();
            }
            ASSERT_TRUE(written.WriteBytes(bytes));
            TPrjRW read;
            // Starts from another format, so a file without the key has to set the standard one
            // and not just leave the field alone.
            read.audioFormat = afPcm;
            ASSERT_TRUE(read.ReadBytes(bytes));
            EXPECT_EQ(read.audioFormat, c.format);
            EXPECT_EQ(read.tvFormat, tv);
        }
    }
    TPrjRW read;
    ASSERT_TRUE(read.ReadBytes(stored("[Files]\nFileCount=0\n[Pages]\nAudioFormat= AC3 \n")));
    EXPECT_EQ(read.audioFormat, afAc3) << "any case, spaces around";

    TPrjRW unknown;
    // A number without a name cannot be stored, so writing fails instead of leaving the key out,
    // which would read back as standard.
    unknown.audioFormat = 7;
    QByteArray bytes;
    const TProjectResult r = unknown.WriteBytes(bytes);
    EXPECT_EQ(r.status, TProjectResult::Failed);
    EXPECT_TRUE(r.message.contains("unknown sound format 7")) << r.message.toStdString();
}

// A video file's height and rate are new keys: written only for a video file, and a project
// without them (older ones, MPEG files, discs) reads as MPEG files at 25 frames a second.
TEST(WizardProjectFile, TheVideoFileComesBackAndOlderProjectsReadAsBefore) {
    const struct {
        int32_t output, height, fps;
        const char* lines; // in [Pages], or none
    } cases[] = {{oiMpeg, 0, 25, nullptr},
                 {oiDvd, 0, 25, nullptr},
                 {oiMpeg, 720, 30, "VideoHeight=720\r\nVideoFps=30\r\n"},
                 {oiMpeg, 1080, 60, "VideoHeight=1080\r\nVideoFps=60\r\n"},
                 {oiMpeg, 1080, 25, "VideoHeight=1080\r\nVideoFps=25\r\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.output) + " " + std::to_string(c.height) + "p" + std::to_string(c.fps));
        TPrjRW written;
        written.outputIndex = c.output;
        written.videoHeight = c.height;
        written.videoFps = c.fps;
        QByteArray plain, bytes;
        ASSERT_TRUE(written.ToText(plain));
        EXPECT_EQ(plain.contains("Video"), c.lines != nullptr) << plain.toStdString();
        if (c.lines)
            EXPECT_TRUE(plain.contains(c.lines)) << plain.toStdString();
        ASSERT_TRUE(written.WriteBytes(bytes));
        TPrjRW read;
        read.videoHeight = 720;
        ASSERT_TRUE(read.ReadBytes(bytes));
        EXPECT_EQ(read.outputIndex, c.output);
        EXPECT_EQ(read.videoHeight, c.height);
        EXPECT_EQ(read.videoFps, c.fps);
    }
    TPrjRW older;
    ASSERT_TRUE(older.ReadBytes(stored("[Files]\nFileCount=0\n[Pages]\nOutputIndex=2\nTVFormat=1\n")));
    EXPECT_EQ(older.videoHeight, 0);
    EXPECT_EQ(older.videoFps, 25);

    const struct {
        const char* pages;
        const char* message;
    } refused[] = {{"OutputIndex=2\nVideoHeight=900\n", "unknown video file height 900"},
                   {"OutputIndex=1\nVideoHeight=720\n", "unknown video file height 720"},
                   {"OutputIndex=2\nVideoHeight=720\nVideoFps=24\n", "unknown video file frame rate 24"}};
    for (const auto& r : refused) {
        TPrjRW read;
        const TProjectResult result =
            read.ReadBytes(stored(QByteArray("[Files]\nFileCount=0\n[Pages]\n") + r.pages));
        EXPECT_EQ(result.status, TProjectResult::Failed) << r.pages;
        EXPECT_TRUE(result.message.contains(r.message)) << result.message.toStdString();
    }
}

TEST(WizardProjectFile, FlagsAreOnForAnyNonZeroNumberAndWhenMissing) {
    // Only a value that reads as the number 0 turns a flag off, with spaces around it ignored. An
    // empty value or a word such as "off" is no number and falls back to the default, which is on.
    const struct {
        const char* line;
        bool manual;
    } cases[] = {
        {"Manual=1", true},    {"Manual=0", false}, {"Manual=-1", true}, {"Manual=7", true},
        {"Manual= 0 ", false}, {"", true},          {"Manual=", true},   {"Manual=off", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        TPrjRW read;
        ASSERT_TRUE(read.ReadBytes(
            stored(QByteArray("[Files]\nFileCount=1\n[File0]\n") + c.line + "\nAutomatic=1\n")));
        EXPECT_EQ(read.files[0].flags.manual, c.manual);
        EXPECT_TRUE(read.files[0].flags.automatic);
    }

    TPrjRW written;
    written.setCount(1);
    written.files[0].flags = {true, false, true, false, false};
    QByteArray plain;
    ASSERT_TRUE(written.ToText(plain));
    // Writing uses just 1 and 0, and always all five flags, so an off flag is never mistaken for a
    // missing one.
    EXPECT_TRUE(plain.contains("Automatic=1\r\nManual=0\r\nThumbnail=1\r\nListview=0\r\nLoopVideo=0\r\n"));
}

TEST(WizardProjectFile, BlackMenuColourIsStoredAsOne) {
    TPrjRW written;
    written.setCount(1);
    written.files[0].menu.bgColor = 0;
    written.mainMenu.bgColor = 0;
    QByteArray bytes;
    ASSERT_TRUE(written.WriteBytes(bytes));
    // Writing changes the object being written too, so the project in memory and its file agree
    // afterwards.
    EXPECT_EQ(written.files[0].menu.bgColor, 1);
    EXPECT_EQ(written.mainMenu.bgColor, 1);
    const QByteArray plain = scrambler::Unscramble(bytes);
    // One of them is in the deck's menu section, the other in the main menu's.
    EXPECT_EQ(plain.count("BGColor=1\r\n"), 2);
    EXPECT_FALSE(plain.contains("BGColor=0"));

    TPrjRW read;
    ASSERT_TRUE(read.ReadBytes(bytes));
    EXPECT_EQ(read.files[0].menu.bgColor, 1);
    EXPECT_EQ(read.mainMenu.bgColor, 1);
}

TEST(WizardProjectFile, SectionsAndKeysComeInTheirOrder) {
    TPrjRW written;
    written.setCount(2);
    QByteArray plain;
    ASSERT_TRUE(written.ToText(plain));

    QStringList lines = QString::fromUtf8(plain).split("\r\n", Qt::SkipEmptyParts);
    // Everything from the first equals sign on is cut off. Section lines have none and stay whole,
    // so the list shows sections and keys in file order.
    for (QString& line : lines)
        line = line.section('=', 0, 0);
    const QStringList menuKeys = {"SelectTypeIndex", "MenuIndex", "MenuButtonIndex", "BGImage",
                                  "BGColor",         "BGMusic",   "Title",           "FontName",
                                  "FontSize",        "FontColor", "FontStyle"};
    // Sound format, music and build keys are missing from the list because they are written only
    // when set, and this project leaves them at their defaults.
    QStringList expected = {"[Files]", "FileCount"};
    for (int d = 0; d < 2; ++d) {
        expected << QStringLiteral("[File%1]").arg(d) << "Filename"
                 << "Automatic"
                 << "Manual"
                 << "Thumbnail"
                 << "Listview"
                 << "LoopVideo"
                 << "AutoDuration" << QStringLiteral("[File%1Menu]").arg(d) << menuKeys;
    }
    expected << "[Pages]"
             << "OutputIndex"
             << "OutputFolder"
             << "EndingPage"
             << "Effect"
             << "TVFormat"
             << "TVScale"
             << "[DVDMenu]" << menuKeys;
    EXPECT_EQ(lines, expected);
}

TEST(WizardProjectFile, TextsComeBackExactly) {
    // Each text looks like something the format treats specially: a comment, a section, a second
    // equals sign, outer spaces. After the first equals sign the rest of the line belongs to the
    // value, so "a=b=c" comes back whole.
    const QString texts[] = {
        " spaced both ends ", "a=b=c",           "Ünïcødé ✓ 日本語",  "#not a comment",
        ";nor this",          "[not a section]", "C:\\Decks\\Q1.ppt", "",
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        TPrjRW written;
        written.setCount(1);
        written.files[0].fileName = text;
        written.files[0].menu.title = text;
        written.mainMenu.bgMusic = text;
        written.outputFolder = text;
        QByteArray bytes;
        ASSERT_TRUE(written.WriteBytes(bytes));
        TPrjRW read;
        ASSERT_TRUE(read.ReadBytes(bytes));
        EXPECT_EQ(read.files[0].fileName, text);
        EXPECT_EQ(read.files[0].menu.title, text);
        EXPECT_EQ(read.mainMenu.bgMusic, text);
        EXPECT_EQ(read.outputFolder, text);
    }
}

// Gives each test a temporary folder that is removed with the fixture.
class WizardProjectFileOnDisk : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

TEST_F(WizardProjectFileOnDisk, ValueThatCannotBeStoredFailsAndKeepsTheOldFile) {
    TPrjRW good;
    good.setCount(1);
    good.files[0].fileName = "/decks/a.odp";
    ASSERT_TRUE(good.Write(path("p.hv2")));
    const QByteArray before = test::readFile(path("p.hv2"));

    // A line break would end the value early and turn its rest into a line of its own, and a null
    // byte makes the reader reject the file as binary. Such text is refused before the file is
    // touched.
    for (const QString& bad :
         {QString("two\nlines"), QString("carriage\rreturn"), QString("nul") + QChar(0)}) {
        // Each round starts from a fresh copy of the good project, so the bad title is the only
        // thing that can fail.
        TPrjRW project = good;
        project.files[0].menu.title = bad;
        TProjectResult r = project.Write(path("p.hv2"));
        EXPECT_EQ(r.status, TProjectResult::Failed);
        // The message names section and key, which leads to the field at fault.
        EXPECT_TRUE(r.message.contains("File0Menu/Title")) << r.message.toStdString();
        EXPECT_EQ(test::readFile(path("p.hv2")), before);
    }

    TPrjRW outOfRange = good;
    // A duration of 0 is refused when writing, as 31 is when reading.
    outOfRange.files[0].autoDuration = 0;
    EXPECT_EQ(outOfRange.Write(path("p.hv2")).status, TProjectResult::Failed);
    EXPECT_EQ(test::readFile(path("p.hv2")), before);
}

TEST_F(WizardProjectFileOnDisk, WriteIntoAMissingFolderFailsClearly) {
    TPrjRW project;
    // The missing folders are not created on the way; the write fails and names the file.
    TProjectResult r = project.Write(path("no/such/folder/p.hv2"));
    EXPECT_EQ(r.status, TProjectResult::Failed);
    EXPECT_TRUE(r.message.contains("p.hv2"));
}

TEST_F(WizardProjectFileOnDisk, ReadingLeavesNoPlainTextBehind) {
    TPrjRW written;
    written.setCount(1);
    written.files[0].menu.title = "secret-title-text";
    ASSERT_TRUE(written.Write(path("p.hv2")));
    EXPECT_FALSE(test::readFile(path("p.hv2")).contains("secret-title-text"));

    TPrjRW read;
    ASSERT_TRUE(read.Read(path("p.hv2")));
    EXPECT_EQ(read.fileName, path("p.hv2"));
    EXPECT_EQ(read.files[0].menu.title, "secret-title-text");
    // Hidden files are listed too, so a temporary copy left beside the project would show up here.
    EXPECT_EQ(QDir(path("")).entryList(QDir::Files | QDir::Hidden), QStringList{"p.hv2"});
}

TEST_F(WizardProjectFileOnDisk, WhatIsNotAProjectFileGivesAClearError) {
    ASSERT_TRUE(QDir(path("")).mkdir("folder.hv2"));
    // Opening a pipe for reading would wait for a writer and hang the test, so Read has to look at
    // the kind of file first.
    ASSERT_EQ(mkfifo(path("pipe.hv2").toLocal8Bit().constData(), 0600), 0);
    {
        QFile big(path("big.hv2"));
        // Just one byte over the limit; resize() sets the length without the test having to write
        // the data.
        ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(kMaxProjectBytes + 1));
    }
    // This would be valid project text had it been scrambled. Unscrambling it yields no project,
    // which needs another message than an empty file, where only the list of presentations is
    // missing.
    ASSERT_TRUE(test::writeFile(path("plain.hv2"), "[Files]\r\nFileCount=1\r\n"));
    ASSERT_TRUE(test::writeFile(path("empty.hv2"), ""));

    const struct {
        const char* name;
        TProjectResult::Status status;
        const char* says;
    } cases[] = {
        {"", TProjectResult::NotFound, ""},
        {"missing.hv2", TProjectResult::NotFound, "does not exist"},
        {"folder.hv2", TProjectResult::Failed, "not a file"},
        {"pipe.hv2", TProjectResult::Failed, "not a file"},
        {"big.hv2", TProjectResult::Failed, "too large"},
        {"plain.hv2", TProjectResult::Failed, "is not a Halvoran project file"},
        {"empty.hv2", TProjectResult::Failed, "no list of presentations"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TPrjRW project;
        // Values are set beforehand so that a failed read which had already reset or half filled
        // the object would show.
        project.setCount(2);
        project.outputFolder = "kept";
        // The empty name is passed on as it is, because path("") would give the folder and not a
        // missing name.
        const QString name = *c.name ? path(c.name) : QString();
        TProjectResult r = project.Read(name);
        EXPECT_EQ(r.status, c.status);
        // An empty text is contained in any message, so the first row checks the status only.
        EXPECT_TRUE(r.message.contains(c.says)) << r.message.toStdString();
        EXPECT_EQ(project.count(), 2);
        EXPECT_EQ(project.outputFolder, "kept");
    }
}

TEST(WizardProjectFile, PlayModeMusicAndBuildDurationsComeBack) {
    TPrjRW written;
    written.setCount(2);
    written.files[0].music = {"/music/a b.mp3", "/music/ü.ogg"};
    // Each entry is written as its first two numbers joined by a dot, an equals sign and the
    // third, with semicolons between entries: {1, 0, 2500} becomes "1.0=2500".
    written.files[0].buildTimes = {{1, 0, 2500}, {0, 2, 40000}};
    // The path holds an equals sign, a semicolon and a space, characters that separate entries in
    // BuildTimes. It must come back whole all the same.
    written.files[0].buildMusic = {{2, 1, "/music/x=y; z.mp3"}};
    QByteArray plain, bytes;
    ASSERT_TRUE(written.ToText(plain));
    // Music keys are numbered from 1, so the second file is Music2, with its name in UTF-8.
    EXPECT_TRUE(plain.contains("Music2=/music/\xc3\xbc.ogg\r\nBuildTimes=1.0=2500;0.2=40000\r\n"))
        << plain.toStdString();
    EXPECT_FALSE(
        plain.contains("[File1]\r\nFilename=\r\nAutomatic=1\r\nManual=1\r\nThumbnail=1\r\nListview=1\r\n"
                       "LoopVideo=1\r\nAutoDuration=5\r\nMusic"))
        << "a presentation without music writes no music keys";
    ASSERT_TRUE(written.WriteBytes(bytes));
    TPrjRW read;
    ASSERT_TRUE(read.ReadBytes(bytes));
    EXPECT_EQ(read.files[0].music, written.files[0].music);
    EXPECT_EQ(read.files[0].buildTimes, written.files[0].buildTimes);
    EXPECT_EQ(read.files[0].buildMusic, written.files[0].buildMusic);
    EXPECT_TRUE(read.files[1].music.isEmpty());

    TPrjRW tooMany;
    tooMany.setCount(1);
    // Nine files are one more than a deck may have.
    tooMany.files[0].music = QStringList(9, "/music/a.mp3");
    const TProjectResult r = tooMany.WriteBytes(bytes);
    EXPECT_EQ(r.status, TProjectResult::Failed);
    EXPECT_TRUE(r.message.contains("more than 8 music files")) << r.message.toStdString();
}

TEST(WizardProjectFile, MalformedTextGivesAClearError) {
    const struct {
        const char* name;
        QByteArray plain;
        const char* says;
    } cases[] = {
        {"no Files section", "[Pages]\nOutputIndex=1\n", "no list of presentations"},
        {"negative count", "[Files]\nFileCount=-1\n", "count -1 is out of range"},
        {"huge count", "[Files]\nFileCount=2000000000\n", "out of range"},
        {"open section", "[Files\nFileCount=0\n", "line 1 is not a section name"},
        {"empty section", "[]\n", "line 1 is not a section name"},
        {"blank section", "[Files]\nFileCount=0\n[  ]\n", "line 3 is not a section name"},
        {"stray line", "[Files]\nFileCount=0\nhello\n", "line 3 is neither a section nor a key"},
        {"key before sections", "FileCount=0\n[Files]\n", "line 1 lies outside any section"},
        {"nameless key", "[Files]\n=3\n", "line 2 has no key name"},
        {"binary", QByteArray("[Files]\nFileCount=0\n\0\n", 22), "binary data"},
        {"not UTF-8", "[Files]\nFileCount=0\n[Pages]\nOutputFolder=\xff\xfe\n", "not UTF-8"},
        {"output kind", "[Files]\nFileCount=0\n[Pages]\nOutputIndex=7\n", "unknown output kind 7"},
        {"TV standard", "[Files]\nFileCount=0\n[Pages]\nTVFormat=2\n", "unknown TV standard 2"},
        {"aspect", "[Files]\nFileCount=0\n[Pages]\nTVScale=-1\n", "unknown screen aspect"},
        {"sound format", "[Files]\nFileCount=0\n[Pages]\nAudioFormat=dts\n", "unknown sound format \"dts\""},
        {"background kind", "[Files]\nFileCount=1\n[File0Menu]\nSelectTypeIndex=3\n", "background kind 3"},
        {"menu template", "[Files]\nFileCount=1\n[File0Menu]\nMenuIndex=-2\n", "menu template -2"},
        {"button template", "[Files]\nFileCount=0\n[DVDMenu]\nMenuButtonIndex=-1\n",
         "main menu: menu-button"},
        {"duration", "[Files]\nFileCount=1\n[File0]\nAutoDuration=31\n", "duration 31 is out of range"},
        {"font size", "[Files]\nFileCount=1\n[File0Menu]\nFontSize=0\n", "font size 0"},
        {"font style", "[Files]\nFileCount=1\n[File0Menu]\nFontStyle=16\n", "font style 16"},
        {"build durations", "[Files]\nFileCount=1\n[File0]\nBuildTimes=1.0=2000;x\n", "build durations"},
        {"negative build", "[Files]\nFileCount=1\n[File0]\nBuildTimes=-1.0=2000\n", "build durations"},
        {"build music", "[Files]\nFileCount=1\n[File0]\nBuildMusic1=1.0=\n", "build music"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TPrjRW project;
        TProjectResult r = project.ReadBytes(stored(c.plain));
        EXPECT_EQ(r.status, TProjectResult::Failed);
        EXPECT_TRUE(r.message.contains(c.says)) << r.message.toStdString();
    }
}

TEST(WizardProjectFile, LenientWhereItDoesNoHarm) {
    // Comments, blank lines, Windows or Unix line ends, any case of names, a byte-order mark
    // and repeated names (the first counts) all read.
    TPrjRW read;
    ASSERT_TRUE(
        read.ReadBytes(stored("\xef\xbb\xbf; made by hand\r\n\r\n[files]\nfilecount=1\r\nFileCount=5\n"
                              "[FILE0]\n  Filename=/decks/a.odp\n[File0]\nFilename=/decks/b.odp\n")));
    // If the last of the repeated names counted, there would be five entries. [FILE0] and [File0]
    // are one section in the same way, so its first Filename, a.odp, stands.
    ASSERT_EQ(read.count(), 1);
    EXPECT_EQ(read.files[0].fileName, "/decks/a.odp");
}

} // namespace
} // namespace halvoran
