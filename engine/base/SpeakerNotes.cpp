/*
 * Keeps one set of notes per presentation id in a map shared by threads, each access under one
 * mutex.
 */
#include "base/SpeakerNotes.h"

#include <map>
#include <mutex>

namespace rendorix {

namespace {

// The analysis runs on the capture's thread, the captions on the job's.
struct Store {
    std::mutex mutex;
    std::map<int32_t, DeckNotes> decks;
};

// Created on first use; the language makes that initialisation happen once even when threads race.
Store& store() {
    static Store s;
    return s;
}

} // namespace

void keepDeckNotes(int32_t presentationId, DeckNotes notes) {
    std::lock_guard lock(store().mutex);
    // Notes kept earlier under the same id are replaced.
    store().decks[presentationId] = std::move(notes);
}

DeckNotes deckNotes(int32_t presentationId) {
    std::lock_guard lock(store().mutex);
    const auto found = store().decks.find(presentationId);
    // The copy is made while the lock is held, so later changes don't reach the caller.
    return found == store().decks.end() ? DeckNotes{} : found->second;
}

void forgetDeckNotes(int32_t presentationId) {
    std::lock_guard lock(store().mutex);
    store().decks.erase(presentationId);
}

void forgetAllDeckNotes() {
    std::lock_guard lock(store().mutex);
    store().decks.clear();
}

} // namespace rendorix
