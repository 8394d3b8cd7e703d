#include "halvoran/setup/FailureText.h"

#include <QFile>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

namespace halvoran::setup {

namespace {

bool has(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// An encrypted Office file is a compound file whose directory names its encrypted streams, in
// UTF-16: "EncryptedSummary" (PowerPoint 97-2003) or "EncryptedPackage" (Office Open XML). The
// directory may lie anywhere in the file, so the whole file is searched.
bool encryptedOfficeFile(const QString& file) {
    std::ifstream in(QFile::encodeName(file).toStdString(), std::ios::binary);
    char magic[8] = {};
    if (!in.read(magic, sizeof magic) || std::string_view(magic, 8) != "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")
        return false;
    auto utf16 = [](std::string_view name) {
        std::string out;
        for (char c : name)
            out += c, out += '\0';
        return out;
    };
    const std::string names[] = {utf16("EncryptedSummary"), utf16("EncryptedPackage")};
    const size_t overlap = names[0].size();
    std::string window;
    std::vector<char> chunk(1 << 20);
    while (in.read(chunk.data(), std::streamsize(chunk.size())) || in.gcount() > 0) {
        window.append(chunk.data(), size_t(in.gcount()));
        for (const auto& name : names)
            if (window.find(name) != std::string::npos)
                return true;
        window.erase(0, window.size() > overlap ? window.size() - overlap : 0);
    }
    return false;
}

} // namespace

bool PasswordProtected(const QString& deck) {
    return encryptedOfficeFile(deck);
}

QString PasswordSentence(const QString& deck) {
    return QStringLiteral(
               "%1 is protected by a password. Remove the password in your office program, save it, "
               "and add it again.")
        .arg(deck);
}

QString FailedDeck(const std::vector<std::string>& decks, const std::string& jobLog, int presentation) {
    size_t latest = 0;
    QString deck;
    for (const auto& d : decks)
        if (const size_t at = jobLog.rfind(d); at != std::string::npos && (deck.isEmpty() || at > latest))
            latest = at, deck = QString::fromStdString(d);
    if (deck.isEmpty() && presentation >= 0 && size_t(presentation) < decks.size())
        deck = QString::fromStdString(decks[size_t(presentation)]);
    if (deck.isEmpty() && decks.size() == 1)
        deck = QString::fromStdString(decks[0]);
    return deck;
}

QString FailureSentence(const QString& deck, const std::string& reason, const std::string& jobLog) {
    // The engine's own sentence for an office that would not start already says what to do.
    if (reason.rfind("The office could not start", 0) == 0)
        return QString::fromStdString(reason.substr(0, reason.find('\n')));
    if (deck.isEmpty())
        return {};
    // The office answers its password question with cancel and then refuses the file, as it refuses
    // a damaged one; the question it asked (when it asks one) or the file itself tells them apart.
    if (has(jobLog, "PasswordRequest") ||
        ((has(reason, "the office refused it") || has(jobLog, "the office refused it")) &&
         encryptedOfficeFile(deck)))
        return PasswordSentence(deck);
    if (has(reason, "the office refused it") || has(reason, "not a presentation"))
        return QStringLiteral(
                   "%1 cannot be opened as a presentation: it is damaged or not a presentation. Open "
                   "it in your office program, save it again, and add it once more.")
            .arg(deck);
    // The engine's hint, in whichever words the host gave it.
    if (has(reason, "2 slides"))
        return QStringLiteral(
                   "%1 has fewer than two slides, and a conversion needs at least two. Add a slide in "
                   "your office program, save it, and add it again.")
            .arg(deck);
    if (has(reason, "not exists"))
        return QStringLiteral("%1 does not exist or cannot be read. Check its name and where it is, then try "
                              "again.")
            .arg(deck);
    return {};
}

std::uintmax_t LogSize(const std::string& logFile) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(logFile, ec);
    return ec ? 0 : size;
}

std::string LogSince(const std::string& logFile, std::uintmax_t offset) {
    std::ifstream in(logFile, std::ios::binary);
    if (!in || !in.seekg(std::streamoff(offset)))
        return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace halvoran::setup
