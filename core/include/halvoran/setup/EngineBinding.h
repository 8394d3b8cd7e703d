// The engine bound by ordinal, as every host binds it.
#pragma once

#include "rendorix/Rendorix.h"

#include <string>

namespace halvoran {

struct EngineBinding {
    // One slot per export, named as the export.
#define HALVORAN_ENGINE_SLOT(number, name) decltype(&::name) name = nullptr;
    RENDORIX_EXPORTS(HALVORAN_ENGINE_SLOT)
#undef HALVORAN_ENGINE_SLOT

    // Resolves every entry; false names the first ordinal that is missing in `missing`.
    bool bind(std::string& missing);
    // The record version and sizes this host was built with, checked by the engine.
    bool checkVersion() const;
    // The run's log file and the reason the last job or check stopped, as UTF-8.
    std::string logFile() const;
    std::string failureReason() const;
};

} // namespace halvoran
