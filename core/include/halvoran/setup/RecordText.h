// Texts of the engine's records: fixed arrays of UTF-16 units, always terminated.
#pragma once

#include "rendorix/Records.h"

#include <QString>

namespace halvoran::setup {

// Copies text into a record field. A text that does not fit is refused, and the field left as it
// was: a path cut short would name some other file.
bool setRecordText(RText& field, const QString& text);
inline bool fitsRecordText(const QString& text) {
    return text.size() < RENDORIX_TEXT_LEN;
}

QString recordText(const RText& field);
inline bool hasRecordText(const RText& field) {
    return field[0] != 0;
}
inline void clearRecordText(RText& field) {
    field[0] = 0;
}

// Booleans as the wizard writes them into the records.
inline BOOL32 recordBool(bool value) {
    return value ? -1 : 0;
}

} // namespace halvoran::setup
