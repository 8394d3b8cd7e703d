/*
 * Turns sections and keys into file text and reads such text back into nested hashes. Writer
 * appends straight to a byte buffer, so section() has to come before the values that belong to it.
 * Document::parse does the checking and must run first; the lookups then search what it stored,
 * with integer() built on text() and flag() built on integer().
 */
#include "project/IniText.h"

#include <QStringDecoder>

namespace halvoran::ini {

namespace {

// Zero characters are refused along with line breaks because parse() rejects a whole text that
// contains one.
bool fitsOneLine(const QString& text) {
    for (QChar c : text)
        if (c == u'\n' || c == u'\r' || c == u'\0')
            return false;
    return true;
}

} // namespace

void Writer::section(const QString& name) {
    m_section = name;
    m_text += '[' + name.toUtf8() + "]\r\n";
}

void Writer::value(const QString& key, const QString& text) {
    // A line break would end the value early and turn the rest into keys of their own.
    if (!fitsOneLine(text) && m_error.isEmpty())
        m_error =
            QStringLiteral("%1/%2 holds a line break, which a project file cannot store").arg(m_section, key);
    // The line is appended even when the value was refused, so error() has to be checked before
    // text() is used.
    m_text += key.toUtf8() + '=' + text.toUtf8() + "\r\n";
}

void Writer::value(const QString& key, int32_t number) {
    value(key, QString::number(number));
}

QString Document::parse(QByteArrayView utf8) {
    m_sections.clear();
    if (utf8.contains('\0'))
        return QStringLiteral("it holds binary data");
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decode(utf8);
    if (decode.hasError())
        return QStringLiteral("it is not UTF-8 text");
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);

    QHash<QString, QString>* current = nullptr;
    bool repeated = false;
    int lineNumber = 0;
    // A lone carriage return ends a line too, as the writer never puts one inside a value.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // The pairs are gone by now, so "a\r\nb" counts as two lines rather than three and the
    // reported line numbers hold.
    text.replace(u'\r', u'\n');
    for (QStringView raw : QStringView(text).split(u'\n')) {
        ++lineNumber;
        QStringView line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            const QString name = line.endsWith(u']') && line.size() >= 2
                                     ? line.sliced(1, line.size() - 2).trimmed().toString().toLower()
                                     : QString();
            if (name.isEmpty())
                return QStringLiteral("line %1 is not a section name").arg(lineNumber);
            // Has to be asked before operator[] below creates the entry, or every section would
            // look repeated.
            repeated = m_sections.contains(name);
            current = &m_sections[name];
            continue;
        }
        // Searched in the untrimmed line so the value keeps its spaces, and only up to the first
        // sign: " Name = a=b" gives the key "name" and the value " a=b".
        qsizetype eq = raw.indexOf(u'=');
        if (eq < 0)
            return QStringLiteral("line %1 is neither a section nor a key").arg(lineNumber);
        if (!current)
            return QStringLiteral("line %1 lies outside any section").arg(lineNumber);
        const QString key = raw.first(eq).trimmed().toString().toLower();
        if (key.isEmpty())
            return QStringLiteral("line %1 has no key name").arg(lineNumber);
        // Skipped only after the checks above, so a malformed line in a repeated section still
        // fails the parse.
        if (repeated)
            continue;
        // Values keep their own spaces; only the line's end is not part of them.
        if (!current->contains(key))
            current->insert(key, raw.sliced(eq + 1).toString());
    }
    return {};
}

bool Document::hasSection(const QString& section) const {
    return m_sections.contains(section.toLower());
}

std::optional<QString> Document::text(const QString& section, const QString& key) const {
    auto s = m_sections.constFind(section.toLower());
    if (s == m_sections.cend())
        return std::nullopt;
    auto k = s->constFind(key.toLower());
    if (k == s->cend())
        return std::nullopt;
    return *k;
}

int32_t Document::integer(const QString& section, const QString& key, int32_t fallback) const {
    std::optional<QString> t = text(section, key);
    if (!t)
        return fallback;
    bool ok = false;
    int32_t number = t->trimmed().toInt(&ok, 10);
    return ok ? number : fallback;
}

bool Document::flag(const QString& section, const QString& key, bool fallback) const {
    // The fallback travels as 1 or 0, so a value that is not a number gives it back too.
    return integer(section, key, fallback ? 1 : 0) != 0;
}

} // namespace halvoran::ini
