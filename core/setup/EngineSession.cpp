#include "halvoran/setup/EngineSession.h"

namespace halvoran::setup {

EngineStart EngineSession::start(const QStringList& hints) {
    if (!m_engine.bind(m_missing))
        return EngineStart::Unbound;
    // The texts go in before the engine starts, so that its first screens are already translated.
    for (int i = 0; i < hints.size() && i < RENDORIX_HINT_COUNT; ++i) {
        const std::u16string text = hints[i].toStdU16String();
        m_engine.SetHintText(i, text.c_str());
    }
    if (!m_engine.InitEngine())
        return EngineStart::InitFailed;
    m_initialised = true;
    return m_engine.checkVersion() ? EngineStart::Ready : EngineStart::VersionMismatch;
}

EngineSession::~EngineSession() {
    if (!m_initialised)
        return;
    m_engine.SetNotifyCallback(nullptr);
    m_engine.ExitEngine();
}

} // namespace halvoran::setup
