// The set-up tests run against settings, data and log folders of their own, never the user's.
#include "base/EngineLog.h"

#include <QGuiApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
    // Must come before QGuiApplication is constructed, which picks its platform then. A value
    // given from outside wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "setup_tests: no temporary folder\n");
        return 1;
    }
    // Each variable's own name serves as its folder's name under the temporary home.
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qputenv(variable, home.filePath(QString::fromLatin1(variable)).toLocal8Bit());
    QStandardPaths::setTestModeEnabled(true);
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        // QSettings takes a new path only for objects created afterwards, so this precedes
        // everything that might open settings.
        QSettings::setPath(format, QSettings::UserScope, home.filePath("user"));
        QSettings::setPath(format, QSettings::SystemScope, home.filePath("system"));
    }
    rendorix::EngineLog::setFolderOverride(home.filePath("log").toStdString());
    // Declared after home, so it is destroyed before the temporary folder is removed.
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
