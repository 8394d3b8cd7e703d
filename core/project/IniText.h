// Initialisation-file text kept in the order it was written, read without trusting it.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <optional>

namespace halvoran::ini {

class Writer {
public:
    void section(const QString& name);
    void value(const QString& key, const QString& text);
    void value(const QString& key, int32_t number);
    void flag(const QString& key, bool on) { value(key, on ? 1 : 0); }

    // Empty when everything could be written, else the first value that could not.
    const QString& error() const { return m_error; }
    const QByteArray& text() const { return m_text; }

private:
    QByteArray m_text;
    QString m_section;
    QString m_error;
};

// Sections and keys match without regard to case; the first of a repeated name counts.
class Document {
public:
    // Empty on success, else why the text is not initialisation-file text.
    QString parse(QByteArrayView utf8);

    bool hasSection(const QString& section) const;
    std::optional<QString> text(const QString& section, const QString& key) const;
    // Decimal 32-bit integers; anything else, or a missing key, gives the default.
    int32_t integer(const QString& section, const QString& key, int32_t fallback) const;
    // On for any non-zero integer.
    bool flag(const QString& section, const QString& key, bool fallback) const;

private:
    QHash<QString, QHash<QString, QString>> m_sections;
};

} // namespace halvoran::ini
