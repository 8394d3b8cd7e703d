// What a user reads when the engine stopped on a presentation: one sentence that says what went
// wrong with which file and what to do. The engine's own words (its FAILED chain, the office's
// interface names) stay in its log, where support reads them.
#pragma once

#include <QString>

#include <cstdint>
#include <string>

namespace halvoran::setup {

// The sentence for a job that stopped on `deck` (its path as the user gave it), from the engine's
// failureReason() and the log lines the engine wrote during that job. Empty when neither says
// anything a user can act on, the host then says so in its own way. Without a deck, only a
// reason that concerns no file gives a sentence.
QString FailureSentence(const QString& deck, const std::string& reason, const std::string& jobLog);

// The size of the engine's log now, to read what one job adds to it with LogSince().
std::uintmax_t LogSize(const std::string& logFile);
std::string LogSince(const std::string& logFile, std::uintmax_t offset);

} // namespace halvoran::setup
