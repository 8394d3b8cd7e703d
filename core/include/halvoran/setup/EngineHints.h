// The texts the engine shows or draws on its own (progress lines, the disc's index headings and
// ending page, its messages) in the words a user reads. Both hosts hand them to the engine before
// it starts; the engine keeps its own defaults for its log.
#pragma once

#include <QStringList>

namespace halvoran::setup {

// Where users send their logs; also in the texts that ask for them.
inline constexpr char kSupportAddress[] = "support@halvoran.org";

// By the engine's hint index.
QStringList EngineHints();

} // namespace halvoran::setup
