/*
 * Moves UTF-16 text between QString and fixed-size record fields; a text that does not fit leaves
 * the field untouched, and reading stops at the field's end.
 */
#include "halvoran/setup/RecordText.h"

#include <algorithm>

namespace halvoran::setup {

bool setRecordText(RText& field, const QString& text) {
    if (!fitsRecordText(text))
        return false;
    std::copy_n(reinterpret_cast<const char16_t*>(text.utf16()), text.size(), field);
    field[text.size()] = 0;
    return true;
}

QString recordText(const RText& field) {
    const auto end = std::find(field, field + RENDORIX_TEXT_LEN, u'\0');
    return QString::fromUtf16(field, end - field);
}

} // namespace halvoran::setup
