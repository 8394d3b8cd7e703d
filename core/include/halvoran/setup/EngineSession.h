// The engine as a host starts it: bound by ordinal, given its texts, initialised on the calling
// thread (which then carries its notifications) and its record version checked; shut down when
// the session ends, with no callback left behind.
#pragma once

#include "halvoran/setup/EngineBinding.h"

#include <QStringList>

#include <string>

namespace halvoran::setup {

enum class EngineStart { Ready, Unbound, InitFailed, VersionMismatch };

class EngineSession {
public:
    EngineSession() = default;
    ~EngineSession();
    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;

    // hints: the engine's texts by index (empty keeps its own). Unbound names the missing
    // export in missing().
    EngineStart start(const QStringList& hints = {});

    const EngineBinding& engine() const { return m_engine; }
    const std::string& missing() const { return m_missing; }
    bool running() const { return m_initialised; }

private:
    EngineBinding m_engine;
    std::string m_missing;
    bool m_initialised = false;
};

} // namespace halvoran::setup
