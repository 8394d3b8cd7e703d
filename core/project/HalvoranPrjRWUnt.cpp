/*
 * Turns a project into scrambled initialisation-file text and back. Saving runs from Write through
 * WriteBytes, which normalises the menu colours, to ToText, and the scrambled result replaces the
 * file in one step. Loading runs from Read through ReadBytes to FromText, which fills a fresh
 * object and moves it over the current one once everything has passed, so a failed load leaves the
 * project as it was. Validate guards both directions, so a value it refuses is neither written nor
 * accepted.
 */
#include "halvoran/HalvoranPrjRWUnt.h"

#include "halvoran/HalvoranRWUnt.h"

#include "project/IniText.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace halvoran {

namespace scrambler {

namespace {

constexpr uint32_t kA = 0x71C3;
constexpr uint32_t kB = 0x3E95;

// The running key follows the scrambled byte, which the reader sees as input and the writer
// as output; that is what makes one seed serve both ways.
template <bool kScrambling> QByteArray run(QByteArrayView in, uint16_t seed) {
    // The output is as long as the input, and empty input gives empty output; each position is
    // written exactly once below.
    QByteArray out(in.size(), Qt::Uninitialized);
    uint32_t key = seed;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const uint8_t b = uint8_t(in[i]);
        const uint8_t o = uint8_t(b ^ (key >> 8));
        out[i] = char(o);
        // Both directions must feed the scrambled byte into the key. With key 0x1234, plain 0x41
        // becomes 0x41 ^ 0x12 = 0x53, and the next key is 0xF730; the reader gets 0x53, restores
        // 0x41 and, by taking b here, reaches 0xF730 too.
        const uint32_t s = kScrambling ? o : b;
        // The subtraction may go below zero. Unsigned arithmetic wraps at 32 bits, and the mask
        // then keeps the correct low 16 bits.
        key = (kA - (key + s) * kB) & 0xFFFF;
    }
    return out;
}

} // namespace

QByteArray Scramble(QByteArrayView plain, uint16_t seed) {
    return run<true>(plain, seed);
}
QByteArray Unscramble(QByteArrayView scrambled, uint16_t seed) {
    return run<false>(scrambled, seed);
}

} // namespace scrambler

namespace {

// Section names are shared by ToText and FromText. Changing one makes projects already saved lose
// that part on reading, or be refused in the case of Files.
const QString kFiles = QStringLiteral("Files");
const QString kPages = QStringLiteral("Pages");
const QString kDvdMenu = QStringLiteral("DVDMenu");

// Sections count from 0, so the first presentation is File0 with its menu in File0Menu, while the
// numbered keys inside a section count from 1.
QString fileSection(int d) {
    return QStringLiteral("File%1").arg(d);
}
QString menuSection(int d) {
    return QStringLiteral("File%1Menu").arg(d);
}

// Each key here has its counterpart in readMenu; a key renamed on one side would be read back as
// its default.
void writeMenu(ini::Writer& w, const QString& section, const TMenuValues& m) {
    w.section(section);
    w.value("SelectTypeIndex", m.selectType);
    w.value("MenuIndex", m.menuTemplate);
    w.value("MenuButtonIndex", m.menuButtonTemplate);
    w.value("BGImage", m.bgImage);
    w.value("BGColor", m.bgColor);
    w.value("BGMusic", m.bgMusic);
    w.value("Title", m.title);
    w.value("FontName", m.font.name);
    w.value("FontSize", m.font.size);
    w.value("FontColor", m.font.color);
    w.value("FontStyle", m.font.style);
}

// A missing or unreadable number keeps the default of a fresh TMenuValues, and a missing picture,
// music or title becomes empty. Ranges are not judged here: FromText runs Validate over the
// finished project.
TMenuValues readMenu(const ini::Document& doc, const QString& section) {
    TMenuValues m;
    m.selectType = doc.integer(section, "SelectTypeIndex", m.selectType);
    m.menuTemplate = doc.integer(section, "MenuIndex", m.menuTemplate);
    m.menuButtonTemplate = doc.integer(section, "MenuButtonIndex", m.menuButtonTemplate);
    m.bgImage = doc.text(section, "BGImage").value_or(QString());
    m.bgColor = doc.integer(section, "BGColor", m.bgColor);
    m.bgMusic = doc.text(section, "BGMusic").value_or(QString());
    m.title = doc.text(section, "Title").value_or(QString());
    m.font.name = doc.text(section, "FontName").value_or(m.font.name);
    m.font.size = doc.integer(section, "FontSize", m.font.size);
    m.font.color = doc.integer(section, "FontColor", m.font.color);
    m.font.style = doc.integer(section, "FontStyle", m.font.style);
    return m;
}

// Returns the first problem found, led by `where` so that the user can tell which menu is meant,
// or an empty string when there is none.
QString validateMenu(const TMenuValues& m, const QString& where) {
    if (m.selectType < stTemplate || m.selectType > stImage)
        return QStringLiteral("%1: unknown menu background kind %2").arg(where).arg(m.selectType);
    // -1 is accepted for the menu template, whereas the button template below must be 0 or more.
    if (m.menuTemplate < -1)
        return QStringLiteral("%1: menu template %2 does not exist").arg(where).arg(m.menuTemplate);
    if (m.menuButtonTemplate < 0)
        return QStringLiteral("%1: menu-button template %2 does not exist")
            .arg(where)
            .arg(m.menuButtonTemplate);
    if (m.font.size < kMinFontSize || m.font.size > kMaxFontSize)
        return QStringLiteral("%1: font size %2 is out of range").arg(where).arg(m.font.size);
    if (m.font.style < 0 || m.font.style > kAllFontStyles)
        return QStringLiteral("%1: unknown font style %2").arg(where).arg(m.font.style);
    return {};
}

// "slide.build=milliseconds;..." as BuildTimes stores them; false for anything else.
bool readBuildTimes(const QString& text, std::vector<TBuildTime>& times) {
    // The digit limits keep every number within 32 bits: the longest duration, 999999999, is still
    // below 2147483647, so toInt cannot overflow.
    static const QRegularExpression entry(QStringLiteral("^(\\d{1,5})\\.(\\d{1,5})=(\\d{1,9})$"));
    // "2.1=1500;3.0=800" gives slide 2, build 1 with 1500 ms and slide 3, build 0 with 800 ms.
    // Empty parts are skipped, so a closing semicolon does no harm. Entries read before a bad one
    // stay in `times`; FromText drops them with the rest of its unfinished project.
    for (const QString& part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const auto m = entry.match(part.trimmed());
        if (!m.hasMatch())
            return false;
        times.push_back({m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()});
    }
    return true;
}

// `why` finishes the sentence, so the reasons from FromText and Validate start in lower case and
// carry no full stop. Both texts go into one arg call, which leaves a "%2" within the path alone.
QString notAProject(const QString& path, const QString& why) {
    return QStringLiteral("\"%1\" is not a Halvoran project file: %2.").arg(path, why);
}

} // namespace

QString AudioFormatName(int32_t format) {
    switch (format) {
    case afMp2:
        return QStringLiteral("mp2");
    case afAc3:
        return QStringLiteral("ac3");
    case afPcm:
        return QStringLiteral("pcm");
    default:
        // Validate takes the empty name as the sign of an unknown format.
        return {};
    }
}

// Case and surrounding blanks do not matter: " AC3 " gives afAc3. An empty name means the standard
// sound. For an unknown name `format` keeps its value.
bool AudioFormatFromName(const QString& name, int32_t& format) {
    const QString wanted = name.trimmed().toLower();
    if (wanted.isEmpty()) {
        format = afStandard;
        return true;
    }
    // Names are compared through AudioFormatName, so a new format needs a case there and a place
    // in this list.
    for (int32_t f : {afMp2, afAc3, afPcm}) {
        if (AudioFormatName(f) == wanted) {
            format = f;
            return true;
        }
    }
    return false;
}

// Replaces the whole list: entries already there are reset as well, not just added or cut off. A
// negative count gives an empty list.
void TPrjRW::setCount(int n) {
    files.assign(size_t(std::max(n, 0)), TPPTFILE{});
}

// Returns the first problem as a sentence fragment, or an empty string. Messages count
// presentations from 1, so files[0] is reported as presentation 1.
QString TPrjRW::Validate() const {
    if (files.size() > size_t(kMaxProjectFiles))
        return QStringLiteral("it lists %1 presentations, more than %2")
            .arg(files.size())
            .arg(kMaxProjectFiles);
    if (outputIndex < 0 || outputIndex > 2) // MiniDVD, DVD, MPEG
        return QStringLiteral("unknown output kind %1").arg(outputIndex);
    if (tvFormat != 0 && tvFormat != 1)
        return QStringLiteral("unknown TV standard %1").arg(tvFormat);
    if (tvScale != 0 && tvScale != 1)
        return QStringLiteral("unknown screen aspect %1").arg(tvScale);
    if (audioFormat != afStandard && AudioFormatName(audioFormat).isEmpty())
        return QStringLiteral("unknown sound format %1").arg(audioFormat);
    // A height above 0 goes with MPEG output alone; for a disc it is refused even if the height
    // itself is a known one.
    if (!IsVideoHeight(videoHeight) || (videoHeight > 0 && outputIndex != oiMpeg))
        return QStringLiteral("unknown video file height %1").arg(videoHeight);
    if (!IsVideoFps(videoFps))
        return QStringLiteral("unknown video file frame rate %1").arg(videoFps);
    for (int d = 0; d < count(); ++d) {
        const TPPTFILE& f = files[size_t(d)];
        if (f.autoDuration < kMinAutoDuration || f.autoDuration > kMaxAutoDuration)
            return QStringLiteral("presentation %1: slide duration %2 is out of range")
                .arg(d + 1)
                .arg(f.autoDuration);
        if (f.music.size() > kMaxAutomaticMusic)
            return QStringLiteral("presentation %1: more than %2 music files")
                .arg(d + 1)
                .arg(kMaxAutomaticMusic);
        QString menu = validateMenu(f.menu, QStringLiteral("presentation %1").arg(d + 1));
        if (!menu.isEmpty())
            return menu;
    }
    return validateMenu(mainMenu, QStringLiteral("main menu"));
}

// `plain` is assigned at the very end, so on failure the caller's bytes are untouched.
TProjectResult TPrjRW::ToText(QByteArray& plain) const {
    if (QString invalid = Validate(); !invalid.isEmpty())
        return TProjectResult::failed(QStringLiteral("The project cannot be saved: %1.").arg(invalid));
    ini::Writer w;
    w.section(kFiles);
    w.value("FileCount", count());
    for (int d = 0; d < count(); ++d) {
        const TPPTFILE& f = files[size_t(d)];
        w.section(fileSection(d));
        w.value("Filename", f.fileName);
        w.flag("Automatic", f.flags.automatic);
        w.flag("Manual", f.flags.manual);
        w.flag("Thumbnail", f.flags.thumbnail);
        w.flag("Listview", f.flags.listView);
        w.flag("LoopVideo", f.flags.loopVideo);
        w.value("AutoDuration", f.autoDuration);
        // FromText stops at the first empty name, so files after an empty entry would not come
        // back.
        for (int k = 0; k < f.music.size(); ++k)
            w.value(QStringLiteral("Music%1").arg(k + 1), f.music[k]);
        if (!f.buildTimes.empty()) {
            QStringList times;
            for (const TBuildTime& t : f.buildTimes)
                times << QStringLiteral("%1.%2=%3").arg(t.slide).arg(t.build).arg(t.milliseconds);
            w.value("BuildTimes", times.join(QLatin1Char(';')));
        }
        // Each build gets a key of its own because a file name may contain the semicolon that
        // separates BuildTimes. The name is filled in by the last arg call, so a percent sign
        // followed by a digit in it is not taken for a placeholder.
        for (size_t k = 0; k < f.buildMusic.size(); ++k) {
            const TBuildMusic& m = f.buildMusic[k];
            w.value(QStringLiteral("BuildMusic%1").arg(k + 1),
                    QStringLiteral("%1.%2=%3").arg(m.slide).arg(m.build).arg(m.file));
        }
        writeMenu(w, menuSection(d), f.menu);
    }
    w.section(kPages);
    w.value("OutputIndex", outputIndex);
    w.value("OutputFolder", outputFolder);
    w.flag("EndingPage", endingPage);
    // Only when asked: projects without captions stay as older versions wrote them.
    if (captions)
        w.flag("Captions", captions);
    w.flag("Effect", effect);
    w.value("TVFormat", tvFormat);
    w.value("TVScale", tvScale);
    if (audioFormat != afStandard)
        w.value("AudioFormat", AudioFormatName(audioFormat));
    // Height and frame rate are stored together; without a height the frame rate is not kept and
    // reads back as its default.
    if (videoHeight > 0) {
        w.value("VideoHeight", videoHeight);
        w.value("VideoFps", videoFps);
    }
    writeMenu(w, kDvdMenu, mainMenu);
    // The writer remembers the first value it could not write, so this one check covers all the
    // calls above.
    if (!w.error().isEmpty())
        return TProjectResult::failed(QStringLiteral("The project cannot be saved: %1.").arg(w.error()));
    plain = w.text();
    return TProjectResult::ok();
}

TProjectResult TPrjRW::FromText(QByteArrayView plain) {
    ini::Document doc;
    if (QString why = doc.parse(plain); !why.isEmpty())
        return TProjectResult::failed(why);
    if (!doc.hasSection(kFiles))
        return TProjectResult::failed(QStringLiteral("it has no list of presentations"));

    // Checked before setCount, since this number decides how many entries are allocated. A missing
    // count reads as 0, a project without presentations.
    const int32_t n = doc.integer(kFiles, "FileCount", 0);
    if (n < 0 || n > kMaxProjectFiles)
        return TProjectResult::failed(QStringLiteral("its presentation count %1 is out of range").arg(n));

    TPrjRW read;
    // The name is not part of the text; without this copy the final move would replace it with
    // that of the fresh object.
    read.fileName = fileName;
    read.setCount(n);
    for (int d = 0; d < n; ++d) {
        TPPTFILE& f = read.files[size_t(d)];
        const QString s = fileSection(d);
        f.fileName = doc.text(s, "Filename").value_or(QString());
        // A missing flag counts as on here. Captions below is the exception: it is written just
        // when set, so its absence has to mean off.
        f.flags.automatic = doc.flag(s, "Automatic", true);
        f.flags.manual = doc.flag(s, "Manual", true);
        f.flags.thumbnail = doc.flag(s, "Thumbnail", true);
        f.flags.listView = doc.flag(s, "Listview", true);
        f.flags.loopVideo = doc.flag(s, "LoopVideo", true);
        f.autoDuration = doc.integer(s, "AutoDuration", f.autoDuration);
        // Stops at the first missing or empty name and reads no further than kMaxAutomaticMusic,
        // so a gap in the numbering ends the list.
        for (int k = 1; k <= kMaxAutomaticMusic; ++k) {
            const auto music = doc.text(s, QStringLiteral("Music%1").arg(k));
            if (!music || music->isEmpty())
                break;
            f.music << *music;
        }
        // An entry that cannot be read refuses the whole project instead of silently losing the
        // user's durations.
        if (const auto times = doc.text(s, "BuildTimes"))
            if (!readBuildTimes(*times, f.buildTimes))
                return TProjectResult::failed(
                    QStringLiteral("its build durations \"%1\" cannot be read").arg(*times));
        // There is no fixed limit: the first missing number ends the list. An empty value does not
        // end it but is refused, as the pattern wants at least one character after the equals
        // sign.
        for (int k = 1;; ++k) {
            const auto music = doc.text(s, QStringLiteral("BuildMusic%1").arg(k));
            if (!music)
                break;
            static const QRegularExpression entry(QStringLiteral("^(\\d{1,5})\\.(\\d{1,5})=(.+)$"));
            const auto m = entry.match(*music);
            if (!m.hasMatch())
                return TProjectResult::failed(
                    QStringLiteral("its build music \"%1\" cannot be read").arg(*music));
            // Only digits and a dot may stand before the first equals sign, so
            // "2.1=/music/a=b.wav" keeps "/music/a=b.wav" whole as its file.
            f.buildMusic.push_back({m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3)});
        }
        f.menu = readMenu(doc, menuSection(d));
    }
    read.outputIndex = doc.integer(kPages, "OutputIndex", read.outputIndex);
    read.outputFolder = doc.text(kPages, "OutputFolder").value_or(QString());
    read.endingPage = doc.flag(kPages, "EndingPage", true);
    read.captions = doc.flag(kPages, "Captions", false);
    read.effect = doc.flag(kPages, "Effect", true);
    read.tvFormat = doc.integer(kPages, "TVFormat", read.tvFormat);
    read.tvScale = doc.integer(kPages, "TVScale", read.tvScale);
    // Older projects have no AudioFormat: their discs get the TV system's standard sound.
    if (const auto audio = doc.text(kPages, "AudioFormat");
        audio && !AudioFormatFromName(*audio, read.audioFormat))
        return TProjectResult::failed(QStringLiteral("unknown sound format \"%1\"").arg(*audio));
    // Older projects have no VideoHeight: MPEG files, as they were written.
    read.videoHeight = doc.integer(kPages, "VideoHeight", read.videoHeight);
    read.videoFps = doc.integer(kPages, "VideoFps", read.videoFps);
    read.mainMenu = readMenu(doc, kDvdMenu);

    // Catches numbers that parse but are out of range, such as TVFormat=5; text that is no number
    // has already become a default.
    if (QString invalid = read.Validate(); !invalid.isEmpty())
        return TProjectResult::failed(invalid);
    *this = std::move(read);
    return TProjectResult::ok();
}

TProjectResult TPrjRW::ReadBytes(QByteArrayView scrambled) {
    // Unscrambled in memory: the plain text never lands in a file another user could read or
    // replace.
    return FromText(scrambler::Unscramble(scrambled));
}

// The colours are changed in the project itself, which is why this method is not const, and they
// stay changed even when ToText then fails. `scrambled` is set on success alone.
TProjectResult TPrjRW::WriteBytes(QByteArray& scrambled) {
    for (TPPTFILE& f : files)
        f.menu.bgColor = storedMenuColor(f.menu.bgColor);
    mainMenu.bgColor = storedMenuColor(mainMenu.bgColor);
    QByteArray plain;
    if (TProjectResult r = ToText(plain); !r)
        return r;
    scrambled = scrambler::Scramble(plain);
    return TProjectResult::ok();
}

// A missing name or file is reported as notFound, apart from failed, so a caller can tell an
// absent project from an unreadable one.
TProjectResult TPrjRW::Read(const QString& path) {
    if (path.isEmpty())
        return TProjectResult::notFound(QStringLiteral("No project file was named."));
    QFileInfo info(path);
    if (!info.exists())
        return TProjectResult::notFound(QStringLiteral("\"%1\" does not exist.").arg(path));
    // Only a regular file is opened: a pipe or a device could block or never end.
    if (!info.isFile())
        return TProjectResult::failed(notAProject(path, QStringLiteral("it is not a file")));
    if (info.size() > kMaxProjectBytes)
        return TProjectResult::failed(notAProject(path, QStringLiteral("it is far too large")));

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return TProjectResult::failed(
            QStringLiteral("\"%1\" cannot be read: %2.").arg(path, file.errorString()));
    // Asks for one byte more than the limit: a file that grew after the size check above then
    // shows up as too large instead of being cut short unnoticed.
    const QByteArray bytes = file.read(kMaxProjectBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return TProjectResult::failed(
            QStringLiteral("\"%1\" cannot be read: %2.").arg(path, file.errorString()));
    if (bytes.size() > kMaxProjectBytes)
        return TProjectResult::failed(notAProject(path, QStringLiteral("it is far too large")));

    // ReadBytes works on this fresh object, which already carries the path that FromText hands on.
    TPrjRW read;
    read.fileName = path;
    if (TProjectResult r = read.ReadBytes(bytes); !r)
        return TProjectResult::failed(notAProject(path, r.message));
    *this = std::move(read);
    return TProjectResult::ok();
}

TProjectResult TPrjRW::Write(const QString& path) {
    if (path.isEmpty())
        return TProjectResult::failed(QStringLiteral("No project file name was given."));
    QByteArray scrambled;
    if (TProjectResult r = WriteBytes(scrambled); !r)
        return r;

    // QSaveFile writes to a temporary file and puts it in place on commit, so a failure at any of
    // the three steps, a short write included, leaves an existing project file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(scrambled) != scrambled.size() || !file.commit())
        return TProjectResult::failed(
            QStringLiteral("The project cannot be saved as \"%1\": %2.").arg(path, file.errorString()));
    // Set after the commit, so a failed save under a new name keeps the old one.
    fileName = path;
    return TProjectResult::ok();
}

} // namespace halvoran
