// What a user reads when the engine stopped on a presentation: one sentence that says what went
// wrong with which file and what to do. The engine's own words (its FAILED chain, the office's
// interface names) stay in its log, where support reads them.
#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace halvoran::setup {

// The sentence for a job that stopped on `deck` (its path as the user gave it), from the engine's
// failureReason() and the log lines the engine wrote during that job. Empty when neither says
// anything a user can act on, the host then says so in its own way. Without a deck, only a
// reason that concerns no file gives a sentence.
QString FailureSentence(const QString& deck, const std::string& reason, const std::string& jobLog);

// The presentation a failed job stopped on, of `decks` in the job's order: the last one the job's
// log names, since the engine works through them in order; else the one at `presentation` (-1:
// unknown), or the only one. Empty when none can be told.
QString FailedDeck(const std::vector<std::string>& decks, const std::string& jobLog, int presentation);

// A PowerPoint file saved with a password to open it (97-2003 or Office Open XML), told by the
// file itself: the office cannot show it, and asks for the password in a way no host answers.
bool PasswordProtected(const QString& deck);
QString PasswordSentence(const QString& deck);

// The size of the engine's log now, to read what one job adds to it with LogSince().
std::uintmax_t LogSize(const std::string& logFile);
std::string LogSince(const std::string& logFile, std::uintmax_t offset);

} // namespace halvoran::setup
