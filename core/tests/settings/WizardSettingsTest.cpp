/*
 * Checks how TReadWrite moves settings between the QSettings store and its values. Constructing
 * one reads the store and puts defaults in place of missing or refused values; destroying it
 * writes the values back unless it was made ReadOnly, so tests close a block around the object
 * before they look at the store. The fixture empties the store before each test and lends a
 * temporary folder, while the default folders follow from HOME, the XDG variables and
 * user-dirs.dirs. A test that changes those puts them back, because other tests build their
 * expected paths from them.
 */
#include "WizardTestSupport.h"
#include "halvoran/HalvoranRWUnt.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace halvoran {
namespace {

using test::clearSettings;
using test::storedSetting;
using test::storeSetting;

// Where a new user's folders go in the test's own home (TestMain): no desktop's user-dirs.dirs
// there, so videos are in ~/Videos.
QString homeFolder(const char* path) {
    return QDir(qEnvironmentVariable("HOME")).filePath(QString::fromLatin1(path));
}
// The variable is read at each call, so an expected path has to be built before a test unsets
// XDG_CACHE_HOME.
QString cacheFolder(const char* path) {
    return QDir(qEnvironmentVariable("XDG_CACHE_HOME")).filePath(QString::fromLatin1(path));
}

// GoogleTest makes a new fixture for each test, so the folder is new each time, but the settings
// store outlives the fixture and has to be emptied by SetUp.
class WizardSettings : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_appFolder.isValid());
        clearSettings();
    }
    QString appFolder() const { return m_appFolder.path(); }
    // Returns the full path of a folder made on disk. Temppath and Dvdpath need an existing one,
    // because a stored folder that is missing is replaced by the default on reading.
    QString makeFolder(const QString& name) const {
        QDir(appFolder()).mkpath(name);
        return m_appFolder.filePath(name);
    }

private:
    QTemporaryDir m_appFolder;
};

TEST_F(WizardSettings, MissingValuesTakeTheirDefaults) {
    TReadWrite rw(appFolder());
    const TSettingsValues& v = rw.values();
    EXPECT_EQ(v.confirmPPTClose, 0);
    EXPECT_EQ(v.tvFormat, 0);
    EXPECT_TRUE(v.effect);
    EXPECT_EQ(v.tempPath, cacheFolder("halvoran"));
    EXPECT_EQ(v.dvdPath, homeFolder("Videos/Halvoran"));
    EXPECT_TRUE(v.endingPage);
    EXPECT_EQ(v.tvScaled, 0);
    EXPECT_EQ(v.outputIndex, oiDvd);
    EXPECT_TRUE(v.loopInAutomatic);
    EXPECT_TRUE(v.loopVideoInAutomatic);
    EXPECT_EQ(v.logPath, appFolder());
    EXPECT_EQ(v.slidePercent, 90);
    EXPECT_EQ(v.borderBackgroundColor, 0);
    EXPECT_EQ(v.borderBackground, QString());
    EXPECT_EQ(v.buttonIndex, 0);
    EXPECT_EQ(v.chapterButtonPreLeft, 0);
    EXPECT_EQ(v.chapterButtonPreTop, 0);
    EXPECT_EQ(v.chapterButtonNextLeft, 0);
    EXPECT_EQ(v.chapterButtonNextTop, 0);
    EXPECT_EQ(v.audioFile, QString());
    EXPECT_EQ(v.selectTypeIndex, 0);
    EXPECT_EQ(v.background, QString());
    EXPECT_EQ(v.backgroundColor, 1);
    EXPECT_EQ(v.buttonTemplateIndex, 0);
    // The outer parentheses keep the preprocessor from taking the commas inside the braces as
    // separators between macro arguments.
    EXPECT_EQ(v.font, (TTitleFont{"Tahoma", 18, 1, fsBold}));
    EXPECT_EQ(v.menuButtonTemplateIndex, 0);
}

// Each value set here differs from its default, so a key that was not written cannot pass for one
// that was.
TEST_F(WizardSettings, EveryValueIsWrittenBackUnderItsGroupAndKey) {
    const QString temp = makeFolder("work"), dvd = makeFolder("out");
    {
        TReadWrite rw(appFolder());
        TSettingsValues& v = rw.values();
        v.confirmPPTClose = 2;
        v.tvFormat = 1;
        v.effect = false;
        v.tempPath = temp;
        v.dvdPath = dvd;
        v.endingPage = false;
        v.tvScaled = 1;
        v.outputIndex = oiMpeg;
        v.loopInAutomatic = false;
        v.loopVideoInAutomatic = false;
        v.logPath = "/somewhere/else";
        v.slidePercent = 75;
        v.borderBackgroundColor = 0x00336699;
        v.borderBackground = "/pictures/back.png";
        v.buttonIndex = 3;
        v.chapterButtonPreLeft = 40;
        v.chapterButtonPreTop = 500;
        v.chapterButtonNextLeft = 620;
        v.chapterButtonNextTop = 501;
        v.audioFile = "/music/theme.mp3";
        v.selectTypeIndex = 2;
        v.background = "/pictures/menu.jpg";
        v.backgroundColor = 0x00112233;
        v.buttonTemplateIndex = 4;
        v.font = TTitleFont{"DejaVu Sans", 24, 0x00FFFFFF, fsItalic | fsUnderline};
        v.menuButtonTemplateIndex = 2;
    }
    // The keys show the stored form: false is written as 0, oiMpeg as 2, and the font is split
    // into name, size, colour and style, with the style flags joined into one number.
    const struct {
        const char* key;
        QVariant value;
    } stored[] = {
        {"ConfirmPPTClose", 2},
        {"TvFormat", 1},
        {"Effect", 0},
        {"Temppath", temp},
        {"Dvdpath", dvd},
        {"Endingpage", 0},
        {"TvScaled", 1},
        {"OutputIndex", 2},
        {"LoopInAutomatic", 0},
        {"LoopVideoInAutomatic", 0},
        {"Border/SlidePercent", 75},
        {"Border/BorderBackgroundColor", 0x00336699},
        {"Border/BorderBackground", "/pictures/back.png"},
        {"Button/ButtonIndex", 3},
        {"Button/ChapterButtonPreLeft", 40},
        {"Button/ChapterButtonPreTop", 500},
        {"Button/ChapterButtonNextLeft", 620},
        {"Button/ChapterButtonNextTop", 501},
        {"Menu/Audiofile", "/music/theme.mp3"},
        {"Menu/SelectTypeIndex", 2},
        {"Menu/Background", "/pictures/menu.jpg"},
        {"Menu/BackgroundColor", 0x00112233},
        {"Menu/ButtonTemplateIndex", 4},
        {"Menu/FontName", "DejaVu Sans"},
        {"Menu/FontSize", 24},
        {"Menu/FontColor", 0x00FFFFFF},
        {"Menu/FontStyle", fsItalic | fsUnderline},
    };
    for (const auto& s : stored) {
        SCOPED_TRACE(s.key);
        // Both sides are compared as text, because QSettings may hand a number back as a string
        // once it has been through a file.
        EXPECT_EQ(storedSetting(s.key).toString(), s.value.toString());
    }
    // Read at start-up only, and the menu-button default is not persisted.
    EXPECT_FALSE(storedSetting("LogPath").isValid());
    EXPECT_FALSE(storedSetting("Menu/MenuButtonTemplateIndex").isValid());

    // A second object knows only what is in the store. The two values that are not persisted
    // therefore go back to 0 and to the constructor's folder, in spite of the 2 and the other path
    // set above.
    TReadWrite again(appFolder());
    EXPECT_EQ(again.values().tempPath, temp);
    EXPECT_EQ(again.values().font, (TTitleFont{"DejaVu Sans", 24, 0x00FFFFFF, fsItalic | fsUnderline}));
    EXPECT_EQ(again.values().chapterButtonNextTop, 501);
    EXPECT_EQ(again.values().menuButtonTemplateIndex, 0);
    EXPECT_EQ(again.values().logPath, appFolder());
}

TEST_F(WizardSettings, AFolderThatIsGoneFallsBackToTheDefault) {
    const struct {
        const char* key;
        std::function<QString(const TReadWrite&)> read;
        QString fallback;
    } cases[] = {
        {"Temppath", [](const TReadWrite& rw) { return rw.values().tempPath; }, cacheFolder("halvoran")},
        {"Dvdpath", [](const TReadWrite& rw) { return rw.values().dvdPath; }, homeFolder("Videos/Halvoran")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        clearSettings();
        const QString folder = makeFolder(QStringLiteral("chosen-") + c.key);
        storeSetting(c.key, folder);
        EXPECT_EQ(c.read(TReadWrite(appFolder())), folder);

        ASSERT_TRUE(QDir(folder).removeRecursively());
        EXPECT_EQ(c.read(TReadWrite(appFolder())), c.fallback);

        // A plain file of that name is no folder either.
        ASSERT_TRUE(test::writeFile(folder, "x"));
        // The object in the check above was a temporary that wrote its values back when the
        // statement ended, so the key now holds the fallback. Without storing the chosen name
        // again, the next check would pass without the plain file being looked at.
        storeSetting(c.key, folder);
        EXPECT_EQ(c.read(TReadWrite(appFolder())), c.fallback);
        QFile::remove(folder);
    }
}

TEST_F(WizardSettings, DefaultFoldersAreTheUsersCacheAndVideos) {
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QByteArray cacheHome = qgetenv("XDG_CACHE_HOME");
    const QString userDirs = QDir(configHome).filePath("user-dirs.dirs");
    ASSERT_TRUE(QDir().mkpath(configHome));
    // In the German case $HOME is expanded and the blanks in the quoted name are kept, giving
    // Videos und Filme/Halvoran below the home folder; the music line before it must be passed
    // over. Without XDG_CACHE_HOME the cache is .cache in the home folder.
    const struct {
        const char* name;
        const char* userDirs; // the desktop's names for the user's folders, if any
        bool cacheHomeSet;
        QString temp, dvd;
    } cases[] = {
        {"a desktop without its folder names", nullptr, true, cacheFolder("halvoran"),
         homeFolder("Videos/Halvoran")},
        {"a desktop in German", "XDG_MUSIC_DIR=\"$HOME/Musik\"\nXDG_VIDEOS_DIR=\"$HOME/Videos und Filme\"\n",
         true, cacheFolder("halvoran"), homeFolder("Videos und Filme/Halvoran")},
        {"no cache folder named", nullptr, false, homeFolder(".cache/halvoran"),
         homeFolder("Videos/Halvoran")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(userDirs);
        if (c.userDirs) {
            ASSERT_TRUE(test::writeFile(userDirs, c.userDirs));
        }
        if (!c.cacheHomeSet)
            qunsetenv("XDG_CACHE_HOME");
        // The defaults are settled during construction, so the variable can be restored directly
        // afterwards. ReadOnly keeps the defaults of one case out of the store that the next case
        // reads.
        const TReadWrite rw(appFolder(), TReadWrite::ReadOnly);
        qputenv("XDG_CACHE_HOME", cacheHome);
        EXPECT_EQ(rw.values().tempPath, c.temp);
        EXPECT_EQ(rw.values().dvdPath, c.dvd);
    }
    // The other tests expect ~/Videos/Halvoran, which holds only without this file.
    QFile::remove(userDirs);
}

// Writing turns a menu colour of 0 into 1, the number an empty store also gives, so a chosen black
// and a colour never set read alike afterwards.
TEST_F(WizardSettings, BlackMenuColourIsStoredAsOne) {
    {
        TReadWrite rw(appFolder());
        rw.values().backgroundColor = 0;
        rw.values().borderBackgroundColor = 0;
    }
    EXPECT_EQ(storedSetting("Menu/BackgroundColor").toInt(), 1);
    // The video background keeps real black: its default is 0.
    EXPECT_EQ(storedSetting("Border/BorderBackgroundColor").toInt(), 0);
    EXPECT_EQ(TReadWrite(appFolder()).values().backgroundColor, 1);
}

TEST_F(WizardSettings, NumbersOutOfRangeReadAsTheirDefaults) {
    // A refused number gives the default and is not clamped: a VideoFps of 50 reads as 25 although
    // 30 is accepted. Limits differ by key: ButtonTemplateIndex takes -1 but not -2, SlidePercent
    // refuses 0, and a button position may be negative, so -5 stays.
    const struct {
        const char* key;
        int stored;
        std::function<int32_t(const TSettingsValues&)> read;
        int32_t expected;
    } cases[] = {
        {"OutputIndex", 3, [](const TSettingsValues& v) { return v.outputIndex; }, oiDvd},
        {"OutputIndex", 2, [](const TSettingsValues& v) { return v.outputIndex; }, oiMpeg},
        {"TvFormat", -1, [](const TSettingsValues& v) { return v.tvFormat; }, 0},
        {"VideoHeight", 720, [](const TSettingsValues& v) { return v.videoHeight; }, 720},
        {"VideoHeight", 900, [](const TSettingsValues& v) { return v.videoHeight; }, 0},
        {"VideoFps", 30, [](const TSettingsValues& v) { return v.videoFps; }, 30},
        {"VideoFps", 24, [](const TSettingsValues& v) { return v.videoFps; }, 25},
        {"VideoFps", 50, [](const TSettingsValues& v) { return v.videoFps; }, 25},
        {"ConfirmPPTClose", 3, [](const TSettingsValues& v) { return v.confirmPPTClose; }, 0},
        {"Border/SlidePercent", 0, [](const TSettingsValues& v) { return v.slidePercent; }, 90},
        {"Menu/ButtonTemplateIndex", -1, [](const TSettingsValues& v) { return v.buttonTemplateIndex; }, -1},
        {"Menu/ButtonTemplateIndex", -2, [](const TSettingsValues& v) { return v.buttonTemplateIndex; }, 0},
        {"Menu/FontSize", 0, [](const TSettingsValues& v) { return v.font.size; }, 18},
        {"Menu/FontStyle", 16, [](const TSettingsValues& v) { return v.font.style; }, fsBold},
        {"Button/ChapterButtonPreLeft", -5, [](const TSettingsValues& v) { return v.chapterButtonPreLeft; },
         -5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << "=" << c.stored);
        clearSettings();
        storeSetting(c.key, c.stored);
        EXPECT_EQ(c.read(TReadWrite(appFolder(), TReadWrite::ReadOnly).values()), c.expected);
    }
}

TEST_F(WizardSettings, ReadOnlyLeavesTheStoreAlone) {
    {
        TReadWrite rw(appFolder(), TReadWrite::ReadOnly);
        rw.values().slidePercent = 50;
    }
    // An invalid variant means the key is absent, so neither the 50 set above nor the default 90
    // reached the store.
    EXPECT_FALSE(storedSetting("Border/SlidePercent").isValid());
}

TEST_F(WizardSettings, StoredTextsAreReadAsFlagsAndNumbersWithCare) {
    // Each text goes through both conversions. As a flag, 0 is false while -1 and yes are true; as
    // a number, -1 keeps its sign and yes, which cannot be parsed, gives 0.
    const struct {
        const char* stored;
        bool effect;
        int32_t preTop;
    } cases[] = {
        {"1", true, 1}, {"0", false, 0}, {"5", true, 5}, {"-1", true, -1}, {"yes", true, 0}, {"", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        clearSettings();
        storeSetting("Effect", QString::fromLatin1(c.stored));
        storeSetting("Button/ChapterButtonPreTop", QString::fromLatin1(c.stored));
        TReadWrite rw(appFolder());
        EXPECT_EQ(rw.values().effect, c.effect);
        EXPECT_EQ(rw.values().chapterButtonPreTop, c.preTop);
    }
}

} // namespace
} // namespace halvoran
