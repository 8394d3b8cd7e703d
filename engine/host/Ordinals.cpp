// The export table by ordinal, through which hosts bind to the engine.
#include "rendorix/Rendorix.h"

extern "C" {

void* RendorixProcByOrdinal(int32_t ordinal) {
    struct Entry {
        int32_t ordinal;
        void* address;
    };
#define RENDORIX_TABLE_ENTRY(number, name) {number, reinterpret_cast<void*>(&name)},
    static const Entry table[] = {RENDORIX_EXPORTS(RENDORIX_TABLE_ENTRY)};
#undef RENDORIX_TABLE_ENTRY
    for (const auto& entry : table)
        if (entry.ordinal == ordinal)
            return entry.address;
    return nullptr;
}

} // extern "C"
