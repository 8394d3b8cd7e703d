// Runs the real halvoran-convert program as a user would.
#include "TestSupport.h"

#include "DvdWalk.h"
#include "halvoran/HalvoranPrjRWUnt.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <QElapsedTimer>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <cmath>
#include <fstream>

namespace {

struct Outcome {
    int exitCode;
    QString out;
    QString err;
};

Outcome convert(const QStringList& args, const QString& home = {}, int timeoutMs = 60000) {
    QProcess p;
    if (!home.isEmpty()) {
        // The user's own settings stay out of reach of the test.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home);
        env.insert("XDG_CONFIG_HOME", home + "/.config");
        env.insert("XDG_DATA_HOME", home + "/.local/share");
        p.setProcessEnvironment(env);
    }
    p.start(HALVORAN_CONVERT, args);
    EXPECT_TRUE(p.waitForFinished(timeoutMs)) << "halvoran-convert did not finish";
    Outcome r{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
              QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    // A failed run's log goes with the failure: the test's home, where it lies, is gone when a
    // CI run is read.
    const QString logSays = "the whole log is ";
    const qsizetype at = r.err.indexOf(logSays);
    if (r.exitCode != 0 && at >= 0) {
        const QString path = r.err.mid(at + logSays.size()).section('\n', 0, 0).trimmed();
        QFile log(path);
        if (log.open(QIODevice::ReadOnly)) {
            const QStringList lines = QString::fromUtf8(log.readAll()).split('\n');
            r.err += "\n--- the last lines of " + path + ":\n" +
                     lines.mid(std::max<qsizetype>(0, lines.size() - 60)).join('\n');
        }
    }
    return r;
}

TEST(ConvertCli, HelpDescribesTheOptions) {
    Outcome r = convert({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* option :
         {"--pal", "--ntsc", "--aspect", "--slide-percent", "--out", "--work", "--audio"})
        EXPECT_TRUE(r.out.contains(option)) << option;
}

struct BadArgs {
    QStringList args;
    const char* says;
};

TEST(ConvertCli, BadArgumentsAreRefusedClearly) {
    const BadArgs cases[] = {
        {{"--aspect", "5:4", "--out", "x"}, "--aspect must be 4:3 or 16:9"},
        {{"--slide-percent", "0", "--out", "x"}, "--slide-percent must be"},
        {{"--slide-percent", "ninety", "--out", "x"}, "--slide-percent must be"},
        {{"--pal", "--ntsc", "--out", "x"}, "exclude each other"},
        {{"--pal"}, "--out DIR is required"},
        {{"--out", "x", "/no/such/deck.pptx"}, "cannot read presentation /no/such/deck.pptx"},
        {{"--bogus"}, "Unknown option"},
        {{"--mpeg", "--out", "x", "--iso", "x.iso"}, "do not go with --mpeg"},
        {{"--out", "x", "--background", "a.png", "--background-color", "102030"}, "exclude each other"},
        {{"--out", "x", "--background-color", "blue"}, "six hexadecimal digits"},
        {{"--out", "x", "--background", "/no/such/picture.png"}, "cannot read picture /no/such/picture.png"},
        {{"--out", "x", "--slide-duration", "0"}, "--slide-duration must be"},
        {{"--dvd", "--mpeg", "--out", "x"}, "--dvd and --mpeg exclude each other"},
        {{"--mpeg", "--no-list", "--out", "x"}, "--no-list is a DVD choice"},
        {{"--no-automatic", "--no-manual", "--out", "x"}, "leave nothing to play"},
        {{"--out", "x"}, "no presentation given; nothing to convert"},
        {{"--mpeg", "--loop", "--out", "x"}, "--loop is a DVD choice"},
        {{"--audio", "dts", "--out", "x"}, "--audio must be mp2, ac3 or pcm"},
        {{"--audio", "", "--out", "x"}, "--audio must be mp2, ac3 or pcm"},
        {{"--video", "avi", "--out", "x"}, "--video takes mp4"},
        {{"--video", "mp4", "--height", "900", "--out", "x"},
         "the show display cannot be set to 900 lines for a video file: --height must be 720 or 1080"},
        {{"--video", "mp4", "--fps", "24", "--out", "x"}, "--fps must be 25, 30 or 60"},
        {{"--height", "720", "--out", "x"}, "--height goes with --video mp4"},
        {{"--video", "mp4", "--mpeg", "--out", "x"}, "--mpeg and --video exclude each other"},
        {{"--video", "mp4", "--ntsc", "--out", "x"}, "--ntsc is a DVD or MPEG choice"},
        {{"--video", "mp4", "--out", "x", "--iso", "x.iso"}, "do not go with --video"},
        {{"--video", "mp4", "--no-list", "--out", "x"},
         "--no-list is a DVD choice; it does not go with --video"},
        {{"--mpeg", "--jobs", "0", "--out", "x"}, "--jobs must be a whole number from 1 to 16"},
        {{"--jobs", "2", "--out", "x"}, "--jobs goes with --mpeg or --video"},
        {{"--mpeg", "--jobs", "2", "--project", "x.hv2"}, "it does not go with --project"},
    };
    for (const auto& c : cases) {
        Outcome r = convert(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
    }
}

// A tone of the given length in seconds, made by FFmpeg.
QString tone(const QTemporaryDir& dir, const char* name, int frequency, int seconds) {
    const QString file = dir.filePath(name);
    QProcess p;
    p.start("ffmpeg",
            {"-v", "error", "-y", "-f", "lavfi", "-i",
             QString("sine=frequency=%1:duration=%2:sample_rate=44100").arg(frequency).arg(seconds), file});
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return file;
}

// The loudest sample of a file's sound, 0 to 1, as FFmpeg decodes it.
double peakLevel(const QString& file) {
    QProcess p;
    p.start("ffmpeg",
            {"-v", "info", "-nostats", "-i", file, "-vn", "-af", "volumedetect", "-f", "null", "-"});
    EXPECT_TRUE(p.waitForFinished(60000));
    const QString log = QString::fromUtf8(p.readAllStandardError());
    const auto m = QRegularExpression(R"(max_volume: (-?[\d.]+|-inf) dB)").match(log);
    if (!m.hasMatch())
        return -1;
    return m.captured(1) == "-inf" ? 0.0 : std::pow(10.0, m.captured(1).toDouble() / 20.0);
}

// What FFmpeg finds of the sound of a file: its decoder, rate, channels and stream id, and what
// it complains of while decoding it whole.
struct Sound {
    QString codec, id, errors;
    int rate = 0, channels = 0;
};

Sound soundOf(const QString& file) {
    Sound s;
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-select_streams", "a", "-show_entries",
                            "stream=codec_name,sample_rate,channels,id", "-of", "default=nw=1", file});
    EXPECT_TRUE(probe.waitForFinished(60000));
    for (const QString& line : QString::fromUtf8(probe.readAllStandardOutput()).split('\n')) {
        const QString key = line.section('=', 0, 0), value = line.section('=', 1);
        if (key == "codec_name")
            s.codec = value;
        else if (key == "id")
            s.id = value;
        else if (key == "sample_rate")
            s.rate = value.toInt();
        else if (key == "channels")
            s.channels = value.toInt();
    }
    QProcess decode;
    decode.start("ffmpeg", {"-nostdin", "-v", "error", "-i", file, "-map", "0:a", "-f", "null", "-"});
    EXPECT_TRUE(decode.waitForFinished(60000));
    s.errors = QString::fromUtf8(decode.readAllStandardError()).trimmed();
    return s;
}

// Every VOB of the disc carries one 48 kHz stereo stream of that sound, which decodes cleanly:
// AC-3 and linear PCM as substreams of private stream 1 (0x80, 0xa0), MPEG audio as 0x1c0.
void expectDiscSound(const QString& out, const QString& codec, const QString& id) {
    const QFileInfoList vobs = QDir(out + "/VIDEO_TS").entryInfoList({"*.VOB"}, QDir::Files);
    EXPECT_GE(vobs.size(), 3);
    for (const QFileInfo& vob : vobs) {
        SCOPED_TRACE(vob.fileName().toStdString());
        const Sound s = soundOf(vob.filePath());
        EXPECT_EQ(s.codec.toStdString(), codec.toStdString());
        EXPECT_EQ(s.id.toStdString(), id.toStdString());
        EXPECT_EQ(s.rate, 48000);
        EXPECT_EQ(s.channels, 2);
        // The MP2 silence ends in one zero byte, as it always has; FFmpeg names that byte.
        QString errors = s.errors;
        if (codec == "mp2")
            errors.remove(QRegularExpression(
                "Error while decoding stream #0:\\d+: Invalid data found when processing input"));
        EXPECT_EQ(errors.trimmed().toStdString(), "");
    }
}

TEST(ConvertCli, MusicFilesAreJoinedInOrderAndPlayUnderTheShow) {
    QTemporaryDir dir;
    const QString a = tone(dir, "a.wav", 440, 1), b = tone(dir, "b.mp3", 660, 2);
    const QString work = dir.filePath("WORK"), out = dir.filePath("OUT");
    Outcome r = convert({"--mpeg", "--out", out, "--work", work, "--slide-duration", "1", "--music", a,
                         "--music", b, QString(HALVORAN_TESTDECKS) + "/testPPT.ppsx"},
                        dir.path(), 180000);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QRegularExpressionMatch m =
        QRegularExpression(R"(music: 2 file\(s\) joined into .* \((\d+) ms\))").match(r.out);
    ASSERT_TRUE(m.hasMatch()) << r.out.toStdString();
    // MP3 carries the encoder's delay and padding, so its length is a little over 2 s.
    EXPECT_NEAR(m.captured(1).toInt(), 3000, 150);
    EXPECT_FALSE(QFileInfo::exists(work + "/halvoran-music.wav")) << "the joined file is ours to remove";
    // The show itself is silent: what sounds is the music, mixed in under the slides.
    EXPECT_GT(peakLevel(out + "/testPPT.mpg"), 0.05);

    Outcome missing = convert({"--out", dir.filePath("OUT"), "--music", dir.filePath("nothing.mp3")});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(missing.err.contains("cannot read music file")) << missing.err.toStdString();
}

// engine/tests/show/decks/broken-movie.odp: slide 1's movie is no movie. The file is written
// without it, and the user is told so, not only the log.
TEST(ConvertCli, AMovieLeftOutIsToldAsAWarning) {
    QTemporaryDir dir;
    const QString out = dir.filePath("OUT");
    Outcome r = convert({"--mpeg", "--slide-duration", "1", "--out", out,
                         QString(HALVORAN_FIXTURE_DECKS) + "/broken-movie.odp"},
                        dir.path(), 180000);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(out + "/broken-movie.mpg"));
    EXPECT_EQ(r.err.count("halvoran-convert: warning: "), 1) << r.err.toStdString();
    EXPECT_TRUE(
        r.err.contains("halvoran-convert: warning: Slide 1 of broken-movie.odp: the movie is left out "
                       "(its file cannot be read as a movie)."))
        << r.err.toStdString();
}

// How many pictures FFmpeg decodes from a file's video, and how long the file lasts.
std::pair<int, double> framesAndLength(const QString& file) {
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v", "-show_entries",
                        "stream=nb_read_frames:format=duration", "-of", "default=nw=1", file});
    EXPECT_TRUE(p.waitForFinished(60000));
    std::pair<int, double> found{-1, -1};
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
        if (line.startsWith("nb_read_frames="))
            found.first = line.section('=', 1).toInt();
        if (line.startsWith("duration="))
            found.second = line.section('=', 1).toDouble();
    }
    return found;
}

// --jobs: two decks converted at once come out as converted one at a time; with a damaged deck
// among three the other two are still written, the damaged one's reason is printed and the
// exit status says that not all were converted.
TEST(ConvertCli, JobsConvertDecksAtOnceAsOneAtATime) {
    QTemporaryDir dir;
    // As the command line names them.
    const QString decks[] = {
        QFileInfo(QString(HALVORAN_TESTDECKS) + "/testPPT.ppsx").absoluteFilePath(),
        QFileInfo(QString(HALVORAN_FIXTURE_DECKS) + "/effect-sound.pptx").absoluteFilePath()};
    const QString names[] = {"testPPT.mpg", "effect-sound.mpg"};
    std::pair<int, double> alone[2];
    for (int i = 0; i < 2; ++i) {
        const QString out = dir.filePath(QString("ALONE%1").arg(i));
        Outcome r = convert({"--mpeg", "--slide-duration", "1", "--out", out, decks[i]}, dir.path(), 180000);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        alone[i] = framesAndLength(out + "/" + names[i]);
        ASSERT_GT(alone[i].first, 0);
    }

    const QString out = dir.filePath("TOGETHER"), work = dir.filePath("WORK");
    Outcome r = convert(
        {"--mpeg", "--jobs", "2", "--slide-duration", "1", "--out", out, "--work", work, decks[0], decks[1]},
        dir.path(), 180000);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString() << r.out.toStdString();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i].toStdString());
        const auto together = framesAndLength(out + "/" + names[i]);
        EXPECT_EQ(together.first, alone[i].first) << "frames";
        EXPECT_NEAR(together.second, alone[i].second, 0.05) << "seconds";
        EXPECT_TRUE(r.out.contains(decks[i] + ": converted into " + out + "/" + names[i]))
            << r.out.toStdString();
        EXPECT_TRUE(QDir(work + QString("/job-%1").arg(i + 1)).exists()) << "a working folder each";
    }
    EXPECT_TRUE(r.out.contains("2 of 2 presentations converted.")) << r.out.toStdString();

    const QString damaged = dir.filePath("damaged.pptx"), mixed = dir.filePath("MIXED");
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a presentation");
    file.close();
    r = convert(
        {"--mpeg", "--jobs", "2", "--slide-duration", "1", "--out", mixed, decks[0], damaged, decks[1]},
        dir.path(), 180000);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(QDir(mixed).entryList({"*.mpg"}, QDir::Files),
              (QStringList{"effect-sound.mpg", "testPPT.mpg"}));
    EXPECT_TRUE(r.out.contains(damaged + ": not converted: " + damaged +
                               " cannot be opened as a presentation: it is damaged or not a presentation."))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("2 of 3 presentations converted.")) << r.out.toStdString();
}

// Paths a user can have, as the working folder, the output folder and the deck's own name at
// once: each conversion succeeds and writes the file named after the deck, which decodes.
TEST(ConvertCli, AnyPathAUserCanHaveWorks) {
    const struct {
        const char* name;
        QString work, out, deck;
    } cases[] = {
        {"spaces and quotes", "My Videos/work 'a' \"b\"", "out folder 'c' \"d\"", "My talk's \"best\" part"},
        {"# and %", "work #1 %20 %", "out #2 %41", "deck #3 %2F 100%"},
        {"Cyrillic and CJK", "Рабочая папка 作業", "Вывод 出力", "Лекция 講義 第一回"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString deck = dir.filePath(c.deck + ".ppsx"), out = dir.filePath(c.out);
        ASSERT_TRUE(QFile::copy(QString(HALVORAN_TESTDECKS) + "/testPPT.ppsx", deck));
        Outcome r =
            convert({"--mpeg", "--slide-duration", "1", "--out", out, "--work", dir.filePath(c.work), deck},
                    dir.path(), 180000);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QString written = out + "/" + c.deck + ".mpg";
        EXPECT_TRUE(r.out.contains(deck + ": " + written + ", 3 slides")) << r.out.toStdString();
        EXPECT_EQ(framesAndLength(written).first, 75) << "3 slides of a second";
    }
}

TEST(ConvertCli, TheDvdFolderBecomesAnIsoImage) {
    const std::filesystem::path dvd = discwright::test::AuthoredVideoTs().parent_path();
    QTemporaryDir dir;
    const QString iso = dir.filePath("disc.iso");
    Outcome r = convert({"--out", QString::fromStdString(dvd.string()), "--work", dir.filePath("WORK"),
                         "--iso", iso, "--volume-id", "HOLIDAY"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    std::string output;
    EXPECT_EQ(discwright::test::RunProgram({"udfinfo", iso.toStdString()}, &output), 0) << output;
    EXPECT_NE(output.find("HOLIDAY"), std::string::npos) << output;
    EXPECT_EQ(discwright::test::RunProgram({"isoinfo", "-l", "-i", iso.toStdString()}, &output), 0);
    EXPECT_NE(output.find("VIDEO_TS.IFO"), std::string::npos) << output;

    // The same folder burned to a pseudo-drive, which writes into a file.
    const QString disc = dir.filePath("burned.img");
    r = convert({"--out", QString::fromStdString(dvd.string()), "--work", dir.filePath("WORK"), "--burn",
                 "stdio:" + disc});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(discwright::test::RunProgram({"udfinfo", disc.toStdString()}, &output), 0) << output;
}

// halvoran-convert with pseudo-drives in its environment and an answer typed on its input.
Outcome burnRun(const QStringList& args, const QString& pseudoDrives, const QByteArray& typed = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISCWRIGHT_PSEUDO_DRIVES", pseudoDrives);
    p.setProcessEnvironment(env);
    p.start(HALVORAN_CONVERT, args);
    p.write(typed);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(60000)) << "halvoran-convert did not finish";
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

struct BurnCase {
    const char* name;
    bool written;        // the pseudo-drive holds a written disc
    bool tooSmall;       // it stands in for a disc too small for the image
    QStringList options; // after --burn DEVICE
    QByteArray typed;    // the answers on standard input
    int exitCode;
    const char* says; // on standard error
};

TEST(ConvertCli, DrivesAreListedAndBurnedAsAsked) {
    const std::filesystem::path dvd = discwright::test::AuthoredVideoTs().parent_path();
    const BurnCase cases[] = {
        {"blank, 4 X", false, false, {"--speed", "4"}, {}, 0, ""},
        {"written, no --erase", true, false, {}, {}, 2, "--erase lets it be erased"},
        {"written, --erase answered n", true, false, {"--erase"}, "n\n", 2, "Erase it? [y/N]"},
        {"written, --erase answered y", true, false, {"--erase"}, "y\n", 0, "Erase it? [y/N]"},
        {"written, --erase --yes", true, false, {"--erase", "--yes"}, {}, 0, "Erasing the disc"},
        {"too small, no other disc", false, true, {}, {}, 2, "does not have enough space"},
    };
    for (const BurnCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString disc = dir.filePath("disc.img");
        QByteArray before;
        if (c.written) {
            QFile f(disc);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(before = QByteArray(64 * 2048, 'w'));
        }
        const QString address = "stdio:" + disc;
        const QString drives = address + (c.tooSmall ? "@65536" : "");
        Outcome r = burnRun(QStringList{"--out", QString::fromStdString(dvd.string()), "--work",
                                        dir.filePath("WORK"), "--volume-id", "CLIBURN", "--burn", address} +
                                c.options,
                            drives, c.typed);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
        std::string out;
        if (c.exitCode == 0) {
            EXPECT_TRUE(r.out.contains("burned: " + address)) << r.out.toStdString();
            EXPECT_EQ(discwright::test::RunProgram({"udfinfo", disc.toStdString()}, &out), 0) << out;
            EXPECT_NE(out.find("label=CLIBURN"), std::string::npos) << out;
            const dvdwalk::Walk walk = dvdwalk::walk(disc.toStdString());
            EXPECT_TRUE(walk.error.empty()) << walk.error;
            EXPECT_EQ(walk.report(), dvdwalk::walk((dvd / "VIDEO_TS").string()).report());
        } else {
            EXPECT_TRUE(r.err.contains("nothing was burned")) << r.err.toStdString();
            QFile f(disc);
            EXPECT_EQ(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(), before);
        }
    }

    // The writers, with the disc in each and the speeds to choose from.
    QTemporaryDir dir;
    QFile written(dir.filePath("written.img"));
    ASSERT_TRUE(written.open(QIODevice::WriteOnly));
    written.write(QByteArray(2048, 'w'));
    written.close();
    const QString blank = "stdio:" + dir.filePath("blank.img"), full = "stdio:" + written.fileName();
    Outcome list = burnRun({"--list-drives"}, blank + ";" + full);
    EXPECT_EQ(list.exitCode, 0) << list.err.toStdString();
    const QStringList lines = list.out.split('\n');
    const QStringList blankLine = lines.filter(blank + "\t"), fullLine = lines.filter(full + "\t");
    ASSERT_EQ(blankLine.size(), 1) << list.out.toStdString();
    ASSERT_EQ(fullLine.size(), 1) << list.out.toStdString();
    EXPECT_TRUE(blankLine[0].contains("blank")) << blankLine[0].toStdString();
    EXPECT_TRUE(fullLine[0].contains("written")) << fullLine[0].toStdString();
    EXPECT_TRUE(blankLine[0].contains(" X")) << blankLine[0].toStdString();

    Outcome bad = burnRun({"--list-drives", "--speed", "4"}, {});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(bad.err.contains("--speed goes with --burn")) << bad.err.toStdString();
}

TEST(ConvertCli, CheckPrintsSlidesAndPageSize) {
    Outcome r = convert({"--check", QString(HALVORAN_TESTDECKS) + "/testPPT.ppsx",
                         QString(HALVORAN_TESTDECKS) + "/Password_Protected-hello.ppt"});
    EXPECT_EQ(r.exitCode, 2) << "one of the two cannot be opened";
    EXPECT_TRUE(r.out.contains("testPPT.ppsx: 3 slides, 720 x 540 points")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Password_Protected-hello.ppt: cannot be opened")) << r.out.toStdString();
}

// halvoran-convert on a terminal of 80 columns, with what is typed on it: everything it wrote
// there, and its exit code.
Outcome convertOnTerminal(const QStringList& args, int timeoutMs, const QByteArray& typed = {},
                          const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

// A presentation or an output folder the conversion refuses: the user reads one sentence on
// standard error that names the file and says what to do, then where the whole log of that run is,
// without Qt's remarks about the environment; the engine's FAILED chain and the office's internals
// stay in the log unless --verbose asks for them.
TEST(ConvertCli, RefusalsSayWhatWentWrongAndWhatToDo) {
    struct Case {
        const char* name;
        QStringList args; // "{dir}" stands for the case's own folder; --out and --work follow
        QString file;     // named by the sentence
        const char* says; // the sentence after the file's name
        bool engineRan;   // its log is named
        bool verbose;
        QStringList existing = {}; // made before the run, below the case's folder; never replaced
        QByteArray typed = {};     // on a terminal, the answer to its question
    };
    const QString decks = QFileInfo(HALVORAN_TESTDECKS).absoluteFilePath(),
                  own = QFileInfo(HALVORAN_CLI_DECKS).absoluteFilePath();
    const QString locked = decks + "/Password_Protected-hello.ppt", oneSlide = own + "/one-slide.fodp";
    const char* password =
        " is protected by a password. Remove the password in your office program, save it, and add it again.";
    const char* damaged =
        " cannot be opened as a presentation: it is damaged or not a presentation. Open it in "
        "your office program, save it again, and add it once more.";
    const char* tooShort =
        " has fewer than two slides, and a conversion needs at least two. Add a slide in your "
        "office program, save it, and add it again.";
    const char* kept = " already exists; nothing was replaced. Give --overwrite to replace it.";
    const Case cases[] = {
        {"one slide", {"--mpeg", oneSlide}, oneSlide, tooShort, true, false},
        {"password", {"--mpeg", locked}, locked, password, true, false},
        {"password, verbose", {"--mpeg", locked, "--verbose"}, locked, password, true, true},
        {"password, checked", {"--check", locked}, locked, password, true, false},
        {"password, on a disc", {"--dvd", locked}, locked, password, true, false},
        {"damaged", {"--mpeg", "{dir}/damaged.pptx"}, "{dir}/damaged.pptx", damaged, true, false},
        {"damaged, checked, verbose",
         {"--check", "{dir}/damaged.pptx", "--verbose"},
         "{dir}/damaged.pptx",
         damaged,
         true,
         true},
        {"an output folder that cannot be made",
         {"--mpeg", oneSlide, "--out", "{dir}/plain/OUT"},
         "The output folder {dir}/plain/OUT",
         " cannot be created (Not a directory). Choose another folder with --out.",
         false,
         false},
        {"an MPEG file already there",
         {"--mpeg", oneSlide},
         "{dir}/OUT/one-slide.mpg",
         kept,
         false,
         false,
         {"OUT/one-slide.mpg"}},
        {"a DVD folder already there",
         {"--dvd", oneSlide},
         "{dir}/OUT/VIDEO_TS",
         kept,
         false,
         false,
         {"OUT/VIDEO_TS/VIDEO_TS.IFO"}},
        // Let through, the job goes on to the deck's own problem.
        {"an MPEG file already there, --overwrite",
         {"--mpeg", oneSlide, "--overwrite"},
         oneSlide,
         tooShort,
         true,
         false,
         {"OUT/one-slide.mpg"}},
        {"an MPEG file already there, on a terminal, kept",
         {"--mpeg", oneSlide},
         "{dir}/OUT/one-slide.mpg",
         kept,
         false,
         false,
         {"OUT/one-slide.mpg"},
         "n\n"},
        {"an MPEG file already there, on a terminal, to be replaced",
         {"--mpeg", oneSlide},
         oneSlide,
         tooShort,
         true,
         false,
         {"OUT/one-slide.mpg"},
         "y\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        {
            // A presentation's name on the start of a zip file that breaks off into noise.
            QFile junk(dir.filePath("damaged.pptx"));
            ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
            QByteArray bytes("PK\x03\x04", 4);
            for (uint32_t i = 0, x = 1; i < 20000; ++i)
                bytes.append(char((x = x * 1664525u + 1013904223u) >> 24));
            junk.write(bytes);
            QFile plain(dir.filePath("plain"));
            ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
            for (const QString& file : c.existing) {
                ASSERT_TRUE(QDir().mkpath(QFileInfo(dir.filePath(file)).path()));
                QFile f(dir.filePath(file));
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write("the user's own " + file.toUtf8());
            }
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", dir.path());
        env.insert("XDG_CONFIG_HOME", dir.filePath(".config"));
        env.insert("XDG_DATA_HOME", dir.filePath(".local/share"));
        env.insert("XDG_STATE_HOME", dir.filePath("state"));
        env.remove("XDG_RUNTIME_DIR");
        QStringList args;
        for (const QString& a : c.args)
            args << QString(a).replace("{dir}", dir.path());
        if (!args.contains("--out"))
            args << "--out" << dir.filePath("OUT");
        args << "--work" << dir.filePath("WORK");
        QString err;
        if (c.typed.isEmpty()) {
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(HALVORAN_CONVERT, args);
            ASSERT_TRUE(p.waitForFinished(180000));
            err = QString::fromUtf8(p.readAllStandardError());
            EXPECT_EQ(p.exitCode(), 2);
        } else {
            const Outcome r = convertOnTerminal(args, 180000, c.typed, env);
            err = QString(r.out).replace("\r\n", "\n");
            EXPECT_EQ(r.exitCode, 2);
            EXPECT_TRUE(err.contains("/OUT/one-slide.mpg already exists. Replace it? [y/N] "))
                << err.toStdString();
        }
        const QString sentence = "halvoran-convert: " + QString(c.file).replace("{dir}", dir.path()) + c.says;
        EXPECT_TRUE(err.contains(sentence + "\n")) << sentence.toStdString() << "\n" << err.toStdString();
        // The engine's and the office's own words, and Qt's remarks, are for support and --verbose.
        if (c.verbose)
            EXPECT_TRUE(err.contains("FAILED on")) << err.toStdString();
        else
            for (const char* internal :
                 {"FAILED on", "LINE:", "com.sun.star", "Faild", "Rendorix", "XDG_RUNTIME_DIR"})
                EXPECT_FALSE(err.contains(internal)) << internal << ": " << err.toStdString();
        for (const QString& file : c.existing) {
            QFile f(dir.filePath(file));
            EXPECT_TRUE(f.open(QIODevice::ReadOnly) && f.readAll() == "the user's own " + file.toUtf8())
                << file.toStdString();
        }
        const auto log = QRegularExpression("the whole log is (\\S+)\n$").match(err);
        ASSERT_EQ(log.hasMatch(), c.engineRan) << err.toStdString();
        if (c.engineRan) {
            // The sentence is the last word before the log's place.
            EXPECT_TRUE(err.contains(sentence + "\nhalvoran-convert: the whole log is")) << err.toStdString();
            EXPECT_TRUE(log.captured(1).startsWith(dir.filePath("state/halvoran/rendorix-")))
                << log.captured(1).toStdString();
            EXPECT_TRUE(QFileInfo(log.captured(1)).isFile()) << log.captured(1).toStdString();
        }
    }
}

// What the wizard's play-mode dialog keeps in a project, a build's duration and the music list,
// is what the conversion of that project plays.
TEST(ConvertCli, AProjectsBuildDurationsAndMusicReachTheMpeg) {
    QTemporaryDir dir;
    halvoran::TPrjRW project;
    project.outputIndex = 2; // MPEG
    project.tvFormat = 1;    // PAL: 25 frames a second
    project.setCount(1);
    halvoran::TPPTFILE& deck = project.files[0];
    deck.fileName = QString(HALVORAN_TESTDECKS) + "/testPPT.ppsx";
    deck.flags.manual = deck.flags.thumbnail = deck.flags.listView = false;
    deck.autoDuration = 1;
    deck.music = {tone(dir, "a.wav", 440, 2)};
    deck.buildTimes = {{0, 0, 4000}};
    const QString file = dir.filePath("timed.hv2");
    ASSERT_TRUE(project.Write(file));
    const QString out = dir.filePath("OUT");
    Outcome r =
        convert({"--project", file, "--out", out, "--work", dir.filePath("WORK")}, dir.path(), 180000);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QRegularExpressionMatch m =
        QRegularExpression(R"(testPPT.ppsx: .*, 3 slides, (\d+) frames)").match(r.out);
    ASSERT_TRUE(m.hasMatch()) << r.out.toStdString();
    // 4 s for the first slide, 1 s for each of the other two (75 frames without the project's time).
    EXPECT_NEAR(m.captured(1).toInt(), 150, 5);
    EXPECT_GT(peakLevel(out + "/testPPT.mpg"), 0.05);
}

TEST(ConvertCli, AProjectSavedFromTheCommandLineOpensAgain) {
    QTemporaryDir dir;
    const QString project = dir.filePath("talks.hv2");
    const QString sample = QString(HALVORAN_SAMPLES) + "/welcome.fodp";
    const QString deck = QString(HALVORAN_TESTDECKS) + "/testPPT.ppsx";
    Outcome saved = convert(
        {"--pal", "--aspect", "16:9", "--out", dir.filePath("OUT"), "--save-project", project, sample, deck},
        dir.path());
    ASSERT_EQ(saved.exitCode, 0) << saved.err.toStdString();
    EXPECT_TRUE(saved.out.contains("project saved")) << saved.out.toStdString();

    // Reopened, the project names the same presentations in the same order.
    Outcome checked = convert({"--project", project, "--check"}, dir.path());
    EXPECT_EQ(checked.exitCode, 0) << checked.err.toStdString();
    const qsizetype first = checked.out.indexOf("welcome.fodp: 3 slides"),
                    second = checked.out.indexOf("testPPT.ppsx: 3 slides");
    EXPECT_GE(first, 0) << checked.out.toStdString();
    EXPECT_GT(second, first) << checked.out.toStdString();

    Outcome both = convert({"--project", project, "--out", dir.filePath("OUT"), deck}, dir.path());
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_TRUE(both.err.contains("either in the project or on the command line")) << both.err.toStdString();

    std::ofstream(dir.filePath("broken.hv2").toStdString()) << "not a project";
    Outcome broken = convert({"--project", dir.filePath("broken.hv2"), "--check"}, dir.path());
    EXPECT_EQ(broken.exitCode, 2);
    EXPECT_TRUE(broken.err.contains("cannot open the project")) << broken.err.toStdString();
}

// Processes whose command line names `text`: what a conversion started and may have left behind.
QStringList processesNaming(const QString& text) {
    QStringList found;
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        QFile cmdline("/proc/" + pid + "/cmdline");
        if (pid.toInt() > 0 && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(text.toUtf8()))
            found << pid;
    }
    return found;
}

Outcome convertOnTerminal(const QStringList& args, int timeoutMs, const QByteArray& typed,
                          const QProcessEnvironment& env) {
    std::vector<std::string> words{HALVORAN_CONVERT};
    for (const QString& a : args)
        words.push_back(a.toStdString());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    for (const QString& v : env.toStringList())
        variables.push_back(v.toStdString());
    std::vector<char*> envp;
    for (std::string& v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 24;
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) {
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    EXPECT_GT(child, 0) << "no pseudo-terminal";
    if (child < 0)
        return {-1, {}, {}};
    // The terminal keeps the answer until the program reads it.
    if (!typed.isEmpty()) {
        EXPECT_EQ(write(master, typed.data(), size_t(typed.size())), ssize_t(typed.size()));
    }
    QByteArray seen;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        pollfd in{master, POLLIN, 0};
        if (poll(&in, 1, 1000) > 0) {
            char buffer[4096];
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0)
                break; // the program closed the terminal: it has ended
            seen.append(buffer, qsizetype(n));
        }
        if (timer.elapsed() > timeoutMs) {
            ADD_FAILURE() << "halvoran-convert did not finish";
            ::kill(child, SIGKILL);
            break;
        }
    }
    close(master);
    int status = 0;
    waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, QString::fromUtf8(seen), {}};
}

// A user at a terminal sees, through the whole run, a bar that moves and says what is being
// done: during the show's capture which slide it is at, and the share done never falls.
TEST(ConvertCli, OnATerminalTheBarMovesAndSaysWhatIsDone) {
    QTemporaryDir dir;
    const Outcome r =
        convertOnTerminal({"--mpeg", "--out", dir.filePath("OUT"), "--work", dir.filePath("WORK"),
                           "--slide-duration", "1", QString(HALVORAN_SAMPLES) + "/halvoran-tour.odp"},
                          180000);
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString();
    // Each redraw starts at the line's beginning and clears it.
    const QStringList draws = QString(r.out).replace("\r\n", "\n").split(QRegularExpression("\r\x1b\\[K|\n"));
    const QRegularExpression bar(R"(^\[([# ]+)\] +(\d+)% (.*)$)");
    std::vector<int> percents, capture;
    QStringList slides;
    for (const QString& line : draws) {
        const auto m = bar.match(line);
        if (!m.hasMatch())
            continue;
        SCOPED_TRACE(line.toStdString());
        EXPECT_LE(line.size(), 79) << "a redraw longer than the terminal's line";
        const int percent = m.captured(2).toInt();
        percents.push_back(percent);
        // The engine's own defaults ("Encoding,Please wait...", "Processing ... ") are for its log.
        EXPECT_FALSE(m.captured(3).contains(QRegularExpression(R"(,\S| [.!]|\s\.\.\.)")))
            << "a status in the engine's log words";
        if (m.captured(3).startsWith("Processing slide")) {
            capture.push_back(percent);
            slides << m.captured(3).section('.', 0, 0);
        }
    }
    SCOPED_TRACE(r.out.toStdString());
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << "the bar moved back";
    ASSERT_FALSE(capture.empty()) << "nothing said during the capture";
    EXPECT_GT(capture.back(), capture.front()) << "the bar stood still during the capture";
    EXPECT_TRUE(slides.contains("Processing slide 1 of 4") && slides.contains("Processing slide 4 of 4"));
    ASSERT_GE(percents.size(), 2u);
    EXPECT_LT(percents[percents.size() - 2], 100) << "full before the job ended";
    EXPECT_EQ(percents.back(), 100);
    EXPECT_TRUE(draws.filter(QRegularExpression(R"(^\[#+\] 100% done$)")).size() == 1) << "no end said";
    EXPECT_TRUE(r.out.contains(QRegularExpression("(s|min) left"))) << "no estimate of the time left";
}

// A video file at the size asked for, named after its deck; the engine's tests read it in detail.
TEST(ConvertCli, AVideoFileIsWrittenAtTheHeightAsked) {
    QTemporaryDir dir;
    const QString out = dir.filePath("OUT");
    Outcome r = convert({"--video", "mp4", "--height", "720", "--out", out, "--work", dir.filePath("WORK"),
                         "--slide-duration", "1", QString(HALVORAN_TESTDECKS) + "/testPPT.ppsx"},
                        dir.path(), 240000);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(out + "/testPPT.mp4, 3 slides")) << r.out.toStdString();
    // The encoder's and muxer's own chatter stays off the user's standard error.
    EXPECT_FALSE(r.err.contains(" @ 0x")) << r.err.toStdString();
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name,width,height", "-of",
                            "csv=p=0", out + "/testPPT.mp4"});
    ASSERT_TRUE(probe.waitForFinished(60000));
    EXPECT_EQ(QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
              QStringList({"h264,1280,720", "aac", "bin_data"}))
        << "the picture, the sound and the chapters' text track";
}

// A project saved with a video file's choices converts again to the same kind, height and rate.
TEST(ConvertCli, AVideoFileProjectConvertsAgainAtItsHeightAndRate) {
    QTemporaryDir dir;
    const QString project = dir.filePath("talk.hv2"), out = dir.filePath("OUT");
    Outcome saved = convert({"--video", "mp4", "--height", "720", "--fps", "30", "--save-project", project,
                             QString(HALVORAN_TESTDECKS) + "/testPPT.ppsx"},
                            dir.path());
    ASSERT_EQ(saved.exitCode, 0) << saved.err.toStdString();
    Outcome r =
        convert({"--project", project, "--out", out, "--work", dir.filePath("WORK"), "--slide-duration", "1"},
                dir.path(), 240000);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString() << r.out.toStdString();
    QProcess probe;
    probe.start("ffprobe",
                {"-v", "error", "-select_streams", "v", "-show_entries",
                 "stream=codec_name,width,height,r_frame_rate", "-of", "csv=p=0", out + "/testPPT.mp4"});
    ASSERT_TRUE(probe.waitForFinished(60000));
    EXPECT_EQ(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(), "h264,1280,720,30/1");
}

TEST(ConvertCli, CancelWhileEncodingLeavesNoFileAndNoProcess) {
    const QString deck = QString(HALVORAN_SAMPLES) + "/halvoran-tour.odp";
    const struct {
        QStringList kind;
        QString extension;
        QStringList decks;
        QByteArray when; // what the program has printed when Ctrl-C comes
    } cases[] = {
        // The first encoding step: the capture is over and frames are going to the encoder.
        {{"--mpeg"}, ".mpg", {deck}, "Encoding"},
        {{"--video", "mp4", "--height", "720"}, ".mp4", {deck}, "Encoding"},
        // Two runs of the program, both capturing; the second file is halvoran-tour-2.mpg.
        {{"--mpeg", "--jobs", "2"}, ".mpg", {deck, deck}, "(2 of 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind.join(' ').toStdString());
        QTemporaryDir dir;
        const QString out = dir.filePath("OUT"), work = dir.filePath("WORK");
        QProcess p;
        p.start(HALVORAN_CONVERT,
                c.kind + QStringList{"--out", out, "--work", work, "--slide-duration", "3"} + c.decks);
        ASSERT_TRUE(p.waitForStarted());
        QByteArray seen;
        bool signalled = false;
        while (p.state() == QProcess::Running && p.waitForReadyRead(120000)) {
            seen += p.readAllStandardOutput();
            if (!signalled && seen.contains(c.when)) {
                ::kill(pid_t(p.processId()), SIGINT);
                signalled = true;
            }
        }
        if (p.state() != QProcess::NotRunning) {
            ASSERT_TRUE(p.waitForFinished(60000));
        }
        seen += p.readAllStandardOutput();
        ASSERT_TRUE(signalled) << seen.toStdString();
        EXPECT_EQ(p.exitCode(), 1) << seen.toStdString() << p.readAllStandardError().toStdString();
        EXPECT_TRUE(seen.contains("halvoran-tour.odp: not written (cancelled)")) << seen.toStdString();
        for (const QString& name : {QString("halvoran-tour"), QString("halvoran-tour-2")}) {
            EXPECT_FALSE(QFileInfo::exists(out + "/" + name + c.extension));
            EXPECT_FALSE(QFileInfo::exists(out + "/" + name + c.extension + ".part"));
        }
        EXPECT_EQ(processesNaming(work), QStringList()) << "the office and its display end with the program";
    }
}

// Every file and folder below `root` with its size, but for the folders named in `skip`
// (relative to root): what a user would see changed in their home folder.
QStringList treeOf(const QString& root, const QStringList& skip) {
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        if (std::any_of(skip.begin(), skip.end(),
                        [&](const QString& s) { return relative == s || relative.startsWith(s + "/"); }))
            continue;
        const QFileInfo info(path);
        entries << relative + (info.isDir() && !info.isSymLink() ? "/" : " " + QString::number(info.size()));
    }
    entries.sort();
    return entries;
}

// A home folder whose path holds a space, with the working folder the wizard used to pick inside
// it, and the user's own office open on it. Conversions that fail, succeed, find a profile an
// office left in safe mode, and are killed mid-capture, each twice or after another in the same
// working folder, leave every file of the user where it was, and no office in safe mode.
TEST(ConvertCli, TheHomeFolderIsLeftAsItWasWhateverTheConversionsDo) {
    QTemporaryDir dir;
    const QString home = dir.filePath("home of ann");
    const QString work = home + "/.local/share/Quorvex/Halvoran 2/Temp", out = home + "/Videos/Halvoran";
    ASSERT_TRUE(QDir().mkpath(home + "/Documents/Lessons") && QDir().mkpath(work));
    for (const auto& [name, text] :
         {std::pair{"Documents/letter.txt", "Dear parents,\n"},
          std::pair{"Documents/Lessons/week 1 #2.txt", "fractions\n"}, std::pair{".bashrc", "# mine\n"}}) {
        QFile f(home + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    const QString deck = home + "/my talk.odp";
    ASSERT_TRUE(QFile::copy(QString(HALVORAN_SAMPLES) + "/halvoran-tour.odp", deck));
    const QString locked = home + "/Documents/locked.ppt";
    ASSERT_TRUE(QFile::copy(QString(HALVORAN_TESTDECKS) + "/Password_Protected-hello.ppt", locked));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        env.remove(variable);

    // The user's own office, on its own profile in the same home.
    QProcess userOffice;
    userOffice.setProcessEnvironment(env);
    userOffice.setWorkingDirectory(home);
    userOffice.start("/usr/lib/libreoffice/program/soffice.bin",
                     {"--headless", "--invisible", "--norestore", "--nologo", "--nodefault"});
    ASSERT_TRUE(userOffice.waitForStarted());
    const QString userProfile = home + "/.config/libreoffice/4/user/registrymodifications.xcu";
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(userProfile) && waited.elapsed() < 60000)
        QThread::msleep(200);
    ASSERT_TRUE(QFileInfo::exists(userProfile)) << "the user's office made no profile";

    // The product's own folders change; so do the user's office's profile and caches, by itself.
    const QStringList own{".local/share/Quorvex", ".local/state",        "Videos",
                          ".config/Quorvex",      ".config/libreoffice", ".cache"};
    const QStringList before = treeOf(home, own);

    auto run = [&](const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(home);
        p.start(HALVORAN_CONVERT,
                QStringList{"--mpeg", "--slide-duration", "1", "--overwrite", "--out", out, "--work", work} +
                    args);
        EXPECT_TRUE(p.waitForFinished(240000));
        return std::pair{p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
    };
    const QString profile = work + "/halvoran-show/lo-profile";
    for (int i = 0; i < 2; ++i) {
        const auto [code, err] = run({locked});
        EXPECT_EQ(code, 2) << err.toStdString();
        EXPECT_TRUE(err.contains("password")) << err.toStdString();
    }
    // As an office that failed on start leaves its profile.
    ASSERT_TRUE(QDir().mkpath(profile));
    QFile(profile + "/safemode").open(QIODevice::WriteOnly);
    for (int i = 0; i < 2; ++i) {
        const auto [code, err] = run({deck});
        EXPECT_EQ(code, 0) << err.toStdString();
        EXPECT_TRUE(QFileInfo(out + "/my talk.mpg").size() > 0);
    }
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(home);
        p.start(HALVORAN_CONVERT,
                {"--mpeg", "--slide-duration", "1", "--overwrite", "--out", out, "--work", work, deck});
        ASSERT_TRUE(p.waitForStarted());
        QByteArray seen;
        while (p.state() == QProcess::Running && !seen.contains("Processing slide") &&
               p.waitForReadyRead(120000))
            seen += p.readAllStandardOutput();
        ASSERT_TRUE(seen.contains("Processing slide")) << seen.toStdString();
        ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished(30000);
    }
    const auto [code, err] = run({deck});
    EXPECT_EQ(code, 0) << err.toStdString();

    userOffice.terminate();
    if (!userOffice.waitForFinished(20000))
        userOffice.kill();
    userOffice.waitForFinished(5000);

    EXPECT_EQ(treeOf(home, own), before);
    EXPECT_FALSE(QFileInfo::exists(profile + "/safemode")) << "a profile left to start in safe mode";
    const QStringList all = treeOf(dir.path(), {});
    EXPECT_TRUE(all.filter(QRegularExpression("(^|/)SafeMode(/|$)")).isEmpty())
        << all.join('\n').toStdString();
    EXPECT_EQ(processesNaming(work), QStringList()) << "the office and its display end with the program";
}

} // namespace

// Where the buttons of the places called `from` lead, by place name.
struct Named {
    const dvdwalk::Walk& w;
    std::string operator()(const std::string& key) const {
        return w.places.count(key) ? w.places.at(key).name : key;
    }
    std::vector<std::string> leads(const std::string& from) const {
        std::vector<std::string> names;
        for (const auto& [key, place] : w.places)
            if (place.name == from)
                for (const auto& to : place.leadsTo)
                    names.push_back((*this)(to));
        return names;
    }
    // The titles played on the way by each button of `from`.
    std::vector<std::vector<std::string>> via(const std::string& from) const {
        for (const auto& [key, place] : w.places)
            if (place.name == from)
                return place.via;
        return {};
    }
};

// A deck through --dvd, walked as a player would. The disc opens on the deck's menu: "play
// automatically" plays the automatic title and comes back to the menu, or starts over when
// looping is asked for; "play manually" opens the first page; the thumbnail and list indexes
// lead to each slide's first page and back to the menu. Next and Previous step through every
// page in order across titles, Next on the last page reaches the ending page, and the ending
// page leads to the menu, the last page and the first page. The sample (four slides: a fade,
// two points on two clicks, a hyperlink to the last slide and a first-slide button, a closing
// slide) also has a hyperlink to its last slide.
TEST(ConvertCli, DecksBecomeDiscsAPlayerStepsThrough) {
    struct Case {
        const char* name;
        QString deck;
        QStringList options;
        std::vector<std::string> pages; // every build's page, in order
        std::vector<size_t> indexed;    // the pages the indexes lead to (each slide's first)
        std::string ending;
        bool loop;
        // The disc's sound as FFmpeg names it and its stream id; with music, automatic play
        // carries it and the pages are silent.
        QString codec, streamId;
        bool music;
    } cases[] = {
        {"sample, PAL 4:3",
         QString(HALVORAN_SAMPLES) + "/halvoran-tour.odp",
         {"--pal", "--aspect", "4:3"},
         {"title 2 chapter 1", "title 3 chapter 1", "title 3 chapter 2", "title 4 chapter 1",
          "title 5 chapter 1"},
         {0, 1, 3, 4},
         "title 6 chapter 1",
         false,
         "mp2",
         "0x1c0",
         false},
        {"still slides, NTSC 16:9, looping, with music",
         QString(HALVORAN_TESTDECKS) + "/testPPT.ppsx",
         {"--ntsc", "--aspect", "16:9", "--loop"},
         {"title 2 chapter 1", "title 3 chapter 1", "title 3 chapter 2"},
         {0, 1, 2},
         "title 4 chapter 1",
         true,
         "ac3",
         "0x80",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString out = dir.filePath("OUT");
        QStringList music;
        if (c.music)
            music = {"--music", tone(dir, "music.wav", 440, 2)};
        Outcome r = convert(
            QStringList{"--dvd", "--out", out, "--work", dir.filePath("WORK"), "--slide-duration", "1"} +
                c.options + music + QStringList{c.deck},
            dir.path(), 180000);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(QDir(out + "/AUDIO_TS").isEmpty());
        expectDiscSound(out, c.codec, c.streamId);
        if (c.music) {
            // Titleset 1 is automatic play, titleset 2 the pages.
            EXPECT_GT(peakLevel(out + "/VIDEO_TS/VTS_01_1.VOB"), 0.05);
            EXPECT_LT(peakLevel(out + "/VIDEO_TS/VTS_02_1.VOB"), 0.001);
        }
        const dvdwalk::Walk w = dvdwalk::walk(out.toStdString());
        ASSERT_EQ(w.error, "");
        SCOPED_TRACE(w.report());
        const Named name{w};
        const auto& pages = c.pages;
        const std::string menu = name(w.start);
        EXPECT_EQ(menu.rfind("menu ", 0), 0u);
        const auto choices = name.leads(menu);
        ASSERT_EQ(choices.size(), 4u) << "automatic, manual, thumbnails, list";
        if (c.loop) {
            EXPECT_EQ(choices[0], "looping title 1");
        } else {
            EXPECT_EQ(choices[0], menu);
            EXPECT_EQ(name.via(menu)[0], (std::vector<std::string>{"title 1"}));
        }
        EXPECT_EQ(choices[1], pages.front());
        std::vector<std::string> indexed;
        for (size_t k : c.indexed)
            indexed.push_back(pages[k]);
        indexed.push_back(menu);
        for (size_t k : {2, 3}) {
            SCOPED_TRACE(choices[k]);
            EXPECT_NE(choices[k], menu);
            EXPECT_EQ(name.leads(choices[k]), indexed);
        }
        for (size_t k = 0; k < pages.size(); ++k) {
            SCOPED_TRACE(k);
            const auto to = name.leads(pages[k]);
            ASSERT_GE(to.size(), k == 0 ? 1u : 2u);
            EXPECT_EQ(to[0], k + 1 < pages.size() ? pages[k + 1] : c.ending);
            if (k > 0) {
                EXPECT_EQ(to[1], pages[k - 1]);
            }
        }
        EXPECT_EQ(name.leads(c.ending), (std::vector<std::string>{menu, pages.back(), pages.front()}));
        if (c.deck.endsWith("halvoran-tour.odp")) {
            // Slide 3: the hyperlink to the last slide; the first-slide button keeps the page.
            EXPECT_EQ(name.leads(pages[3]),
                      (std::vector<std::string>{pages[4], pages[2], pages[4], pages[3]}));
        }
    }
}

// Three real decks saved as a project on the command line, then converted from the project
// as the wizard would: the disc opens on the main menu, whose buttons lead to each deck's
// menu. Each deck's menu plays its automatic title and comes back, opens its first page,
// opens its two indexes (which lead to its pages and back), and leads to the next deck's menu,
// the main menu and the previous deck's menu, round the disc. Next from the first page walks
// every page to the ending page, which leads back to the deck's menu and to the main menu.
// HALVORAN_WRITE_PAGES=<folder> keeps the composed menu pages as PNG for a look.
TEST(ConvertCli, AProjectOfThreeDecksBecomesADiscWithMenus) {
    QTemporaryDir dir;
    const QString project = dir.filePath("three.hv2"), out = dir.filePath("OUT"), work = dir.filePath("WORK");
    const QString decks = QString(HALVORAN_TESTDECKS);
    const struct {
        QString file;
        size_t slides;
        size_t pages;
    } deck[] = {
        {decks + "/testPPT.ppsx", 3, 3}, {decks + "/bug45124.ppt", 2, 2}, {decks + "/Issue_00141.odp", 3, 3}};
    // The sound chosen on the command line goes into the project, and from there onto the disc.
    Outcome saved = convert({"--save-project", project, "--ntsc", "--aspect", "16:9", "--audio", "pcm",
                             "--out", out, deck[0].file, deck[1].file, deck[2].file},
                            dir.path());
    ASSERT_EQ(saved.exitCode, 0) << saved.err.toStdString();
    Outcome r = convert({"--project", project, "--out", out, "--work", work, "--slide-duration", "1"},
                        dir.path(), 300000);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString() << r.out.toStdString();
    expectDiscSound(out, "pcm_dvd", "0xa0");

    if (const QString keep = qEnvironmentVariable("HALVORAN_WRITE_PAGES"); !keep.isEmpty()) {
        QDir().mkpath(keep);
        for (const QFileInfo& page : QDir(work).entryInfoList({"*Menu*.bmp"}, QDir::Files))
            QImage(page.filePath())
                .save(QDir(keep).filePath("project-" + page.completeBaseName() + ".png"), "PNG");
    }

    const dvdwalk::Walk w = dvdwalk::walk(out.toStdString());
    ASSERT_EQ(w.error, "");
    SCOPED_TRACE(w.report());
    const Named name{w};
    const std::string main = name(w.start);
    EXPECT_EQ(main, "menu vmgm 1");
    const auto menus = name.leads(main);
    ASSERT_EQ(menus.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(menus[i]);
        EXPECT_EQ(menus[i].rfind("menu vmgm ", 0), 0u);
        const auto choices = name.leads(menus[i]);
        ASSERT_EQ(choices.size(), 7u) << "four play choices, next, main menu, previous";
        EXPECT_EQ(choices[0], menus[i]);
        ASSERT_EQ(name.via(menus[i])[0].size(), 1u) << "the automatic title plays on the way back";
        EXPECT_EQ(choices[4], menus[(i + 1) % 3]);
        EXPECT_EQ(choices[5], main);
        EXPECT_EQ(choices[6], menus[(i + 2) % 3]);

        // Page by page from the first page to the ending page.
        std::vector<std::string> pages{choices[1]};
        for (size_t guard = 0; guard < 20 && name.leads(pages.back()).size() < 4; ++guard)
            pages.push_back(name.leads(pages.back()).at(0));
        const std::string ending = pages.back();
        pages.pop_back();
        EXPECT_EQ(pages.size(), deck[i].pages);
        EXPECT_EQ(name.leads(ending),
                  (std::vector<std::string>{menus[i], pages.back(), pages.front(), main}));
        for (size_t k : {2, 3}) {
            const auto entries = name.leads(choices[k]);
            ASSERT_EQ(entries.size(), deck[i].slides + 1);
            EXPECT_EQ(entries.front(), pages.front());
            EXPECT_EQ(entries.back(), menus[i]);
        }
    }
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
