// Small helpers shared by the wizard core tests.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QSettings>
#include <QString>

#include <ostream>

#include "halvoran/HalvoranRWUnt.h"

inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace halvoran::test {

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The settings store as the program sees it, for setting up and looking at what was written.
inline QVariant storedSetting(const QString& key) {
    QSettings s(QString::fromLatin1(kSettingsOrganisation), QString::fromLatin1(kSettingsApplication));
    return s.value(key);
}

inline void storeSetting(const QString& key, const QVariant& value) {
    QSettings s(QString::fromLatin1(kSettingsOrganisation), QString::fromLatin1(kSettingsApplication));
    s.setValue(key, value);
}

inline void clearSettings() {
    QSettings s(QString::fromLatin1(kSettingsOrganisation), QString::fromLatin1(kSettingsApplication));
    s.clear();
}

} // namespace halvoran::test
