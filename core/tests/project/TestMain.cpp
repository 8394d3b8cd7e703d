// Every test runs against a home, settings and data folders of its own, never the user's. The
// standard paths are those of an ordinary session in that home (no test mode, which would ignore
// the desktop's user-dirs.dirs), so the default folders land where a user's would.
#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "wizard_core_tests: no temporary folder for the settings\n");
        return 1;
    }
    qputenv("HOME", QFile::encodeName(home.path()));
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qputenv(variable, home.filePath(QString::fromLatin1(variable)).toLocal8Bit());
    qputenv("XDG_CONFIG_DIRS", home.filePath("system").toLocal8Bit());
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, home.filePath("user"));
        QSettings::setPath(format, QSettings::SystemScope, home.filePath("system"));
    }

    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
