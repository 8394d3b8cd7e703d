#include "halvoran/HalvoranRWUnt.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <limits>
#include <memory>
#include <type_traits>
#include <variant>

namespace halvoran {

namespace {

std::unique_ptr<QSettings> openSettings() {
    auto settings = std::make_unique<QSettings>(QString::fromLatin1(kSettingsOrganisation),
                                                QString::fromLatin1(kSettingsApplication));
    // Only the user's own choices count, as with the current user's registry key.
    settings->setFallbacksEnabled(false);
    return settings;
}

int32_t readInteger(const QSettings& s, const QString& key, int32_t fallback,
                    int32_t min = std::numeric_limits<int32_t>::min(),
                    int32_t max = std::numeric_limits<int32_t>::max()) {
    const QVariant v = s.value(key);
    if (!v.isValid())
        return fallback;
    bool ok = false;
    const int32_t number = v.toInt(&ok);
    return ok && number >= min && number <= max ? number : fallback;
}

bool readFlag(const QSettings& s, const QString& key, bool fallback) {
    return readInteger(s, key, fallback ? 1 : 0) != 0;
}

QString readText(const QSettings& s, const QString& key, const QString& fallback) {
    const QVariant v = s.value(key);
    return v.isValid() ? v.toString() : fallback;
}

// A stored folder that is gone would only fail later, far from its cause.
QString existingFolderOr(const QString& stored, const QString& fallback) {
    return !stored.isEmpty() && QFileInfo(stored).isDir() ? stored : fallback;
}

} // namespace

QString TReadWrite::defaultApplicationFolder() {
    // With the engine's logs and the user's other programs' state, never beside the program,
    // where an installed program's folder is not the user's and a build's is not where one looks.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(state))
        state = QDir::home().filePath(QStringLiteral(".local/state"));
    return QDir(state).filePath(QStringLiteral("halvoran"));
}

TReadWrite::TReadWrite(const QString& applicationFolder, Access access)
    : m_applicationFolder(applicationFolder.isEmpty() ? defaultApplicationFolder() : applicationFolder),
      m_access(access) {
    Read();
}

TReadWrite::~TReadWrite() {
    if (m_access == ReadWrite)
        Write();
}

// Working files can be made again, so they go with the user's other caches; the results go where
// the desktop keeps videos, where a person looks for them.
QString TReadWrite::defaultTempPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/halvoran");
}

QString TReadWrite::defaultDvdPath() {
    QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (videos.isEmpty())
        videos = QDir::home().filePath(QStringLiteral("Videos"));
    return videos + QStringLiteral("/Halvoran");
}

namespace {

using IntegerField = int32_t& (*)(TSettingsValues&);
using FlagField = bool& (*)(TSettingsValues&);
using TextField = QString& (*)(TSettingsValues&);

// Every persisted value, in the order it is written: the main key, then Border, Button, Menu.
// Temppath and Dvdpath are read with a check of their own; LogPath is read and never written.
struct Field {
    const char* group; // empty for the main key
    const char* key;
    std::variant<IntegerField, FlagField, TextField> value;
    // Integers only: a stored number outside reads as the default, so that a damaged store
    // cannot put a value into new presentations that no project file takes.
    int32_t min = std::numeric_limits<int32_t>::min();
    int32_t max = std::numeric_limits<int32_t>::max();
};

constexpr int32_t kMaxIndex = std::numeric_limits<int32_t>::max();

// clang-format off
const Field kFields[] = {
    {"", "ConfirmPPTClose", IntegerField([](TSettingsValues& v) -> int32_t& { return v.confirmPPTClose; }), 0, 2},
    {"", "TvFormat", IntegerField([](TSettingsValues& v) -> int32_t& { return v.tvFormat; }), 0, 1},
    {"", "Effect", FlagField([](TSettingsValues& v) -> bool& { return v.effect; })},
    {"", "Temppath", TextField([](TSettingsValues& v) -> QString& { return v.tempPath; })},
    {"", "Dvdpath", TextField([](TSettingsValues& v) -> QString& { return v.dvdPath; })},
    {"", "Endingpage", FlagField([](TSettingsValues& v) -> bool& { return v.endingPage; })},
    {"", "Captions", FlagField([](TSettingsValues& v) -> bool& { return v.captions; })},
    {"", "TvScaled", IntegerField([](TSettingsValues& v) -> int32_t& { return v.tvScaled; }), 0, 1},
    {"", "OutputIndex", IntegerField([](TSettingsValues& v) -> int32_t& { return v.outputIndex; }), oiMiniDvd, oiMpeg},
    {"", "VideoHeight", IntegerField([](TSettingsValues& v) -> int32_t& { return v.videoHeight; }), 0, 1080},
    {"", "VideoFps", IntegerField([](TSettingsValues& v) -> int32_t& { return v.videoFps; }), 25, 60},
    {"", "LoopInAutomatic", FlagField([](TSettingsValues& v) -> bool& { return v.loopInAutomatic; })},
    {"", "LoopVideoInAutomatic", FlagField([](TSettingsValues& v) -> bool& { return v.loopVideoInAutomatic; })},
    {"Border", "SlidePercent", IntegerField([](TSettingsValues& v) -> int32_t& { return v.slidePercent; }), 1, 100},
    {"Border", "BorderBackgroundColor", IntegerField([](TSettingsValues& v) -> int32_t& { return v.borderBackgroundColor; })},
    {"Border", "BorderBackground", TextField([](TSettingsValues& v) -> QString& { return v.borderBackground; })},
    {"Button", "ButtonIndex", IntegerField([](TSettingsValues& v) -> int32_t& { return v.buttonIndex; }), 0, kMaxIndex},
    {"Button", "ChapterButtonPreLeft", IntegerField([](TSettingsValues& v) -> int32_t& { return v.chapterButtonPreLeft; })},
    {"Button", "ChapterButtonPreTop", IntegerField([](TSettingsValues& v) -> int32_t& { return v.chapterButtonPreTop; })},
    {"Button", "ChapterButtonNextLeft", IntegerField([](TSettingsValues& v) -> int32_t& { return v.chapterButtonNextLeft; })},
    {"Button", "ChapterButtonNextTop", IntegerField([](TSettingsValues& v) -> int32_t& { return v.chapterButtonNextTop; })},
    {"Menu", "Audiofile", TextField([](TSettingsValues& v) -> QString& { return v.audioFile; })},
    {"Menu", "SelectTypeIndex", IntegerField([](TSettingsValues& v) -> int32_t& { return v.selectTypeIndex; }), stTemplate, stImage},
    {"Menu", "Background", TextField([](TSettingsValues& v) -> QString& { return v.background; })},
    {"Menu", "BackgroundColor", IntegerField([](TSettingsValues& v) -> int32_t& { return v.backgroundColor; })},
    {"Menu", "ButtonTemplateIndex", IntegerField([](TSettingsValues& v) -> int32_t& { return v.buttonTemplateIndex; }), -1, kMaxIndex},
    {"Menu", "FontName", TextField([](TSettingsValues& v) -> QString& { return v.font.name; })},
    {"Menu", "FontSize", IntegerField([](TSettingsValues& v) -> int32_t& { return v.font.size; }), kMinFontSize, kMaxFontSize},
    {"Menu", "FontColor", IntegerField([](TSettingsValues& v) -> int32_t& { return v.font.color; })},
    {"Menu", "FontStyle", IntegerField([](TSettingsValues& v) -> int32_t& { return v.font.style; }), 0, kAllFontStyles},
};
// clang-format on

QString settingsKey(const Field& f) {
    return *f.group ? QString::fromLatin1(f.group) + u'/' + QString::fromLatin1(f.key)
                    : QString::fromLatin1(f.key);
}

} // namespace

void TReadWrite::Read() {
    std::unique_ptr<QSettings> settings = openSettings();
    TSettingsValues& v = m_values;
    for (const Field& f : kFields) {
        const QString key = settingsKey(f);
        std::visit(
            [&](auto field) {
                auto& value = field(v);
                using Value = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<Value, bool>)
                    value = readFlag(*settings, key, value);
                else if constexpr (std::is_same_v<Value, QString>)
                    value = readText(*settings, key, value);
                else
                    value = readInteger(*settings, key, value, f.min, f.max);
            },
            f.value);
    }
    // Within the range but no size the engine makes: the defaults.
    if (!IsVideoHeight(v.videoHeight))
        v.videoHeight = TSettingsValues{}.videoHeight;
    if (!IsVideoFps(v.videoFps))
        v.videoFps = TSettingsValues{}.videoFps;
    v.tempPath = existingFolderOr(v.tempPath, defaultTempPath());
    v.dvdPath = existingFolderOr(v.dvdPath, defaultDvdPath());
    v.logPath = readText(*settings, QStringLiteral("LogPath"), m_applicationFolder);
}

bool TReadWrite::Write() {
    std::unique_ptr<QSettings> settings = openSettings();
    // A store that could not be parsed is left as it is rather than overwritten.
    if (settings->status() != QSettings::NoError)
        return false;
    TSettingsValues& v = m_values;
    v.backgroundColor = storedMenuColor(v.backgroundColor);
    for (const Field& f : kFields) {
        const QString key = settingsKey(f);
        std::visit(
            [&](auto field) {
                const auto& value = field(v);
                if constexpr (std::is_same_v<std::decay_t<decltype(value)>, bool>)
                    settings->setValue(key, value ? 1 : 0);
                else
                    settings->setValue(key, value);
            },
            f.value);
    }
    settings->sync();
    return settings->status() == QSettings::NoError;
}

} // namespace halvoran
