// The speaker notes of each presentation, as its analysis read them: kept from the analysis
// (which may run long before the job, when the host captures a deck for its dialogs) until the
// presentation goes, for the captions the job makes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rendorix {

struct DeckNotes {
    std::vector<std::u16string> slides; // in show order, empty for a slide without notes
    std::string language;               // the office's two-letter language of the notes, or empty
};

void keepDeckNotes(int32_t presentationId, DeckNotes notes);
// A copy of a presentation's notes; no slides when it was not analysed.
DeckNotes deckNotes(int32_t presentationId);
void forgetDeckNotes(int32_t presentationId);
void forgetAllDeckNotes();

} // namespace rendorix
