/*
 * Fills the engine's function slots by ordinal and wraps a few calls through them. bind() must
 * succeed before checkVersion(), which calls its slot untested, while the two text getters return
 * an empty string for a null slot.
 */
#include "halvoran/setup/EngineBinding.h"

#include "halvoran/Utf.h"

#include <algorithm>

namespace halvoran {

namespace {
template <class F> bool resolve(F& slot, int32_t ordinal, std::string& missing) {
    slot = reinterpret_cast<F>(RendorixProcByOrdinal(ordinal));
    if (!slot)
        missing = "ordinal " + std::to_string(ordinal);
    return slot != nullptr;
}
} // namespace

bool EngineBinding::bind(std::string& missing) {
// Each export adds one && term, so binding stops at the first ordinal that does not resolve and
// leaves the later slots alone.
#define HALVORAN_RESOLVE(number, name) &&resolve(name, number, missing)
    return true RENDORIX_EXPORTS(HALVORAN_RESOLVE);
#undef HALVORAN_RESOLVE
}

bool EngineBinding::checkVersion() const {
    return CheckVersion(RENDORIX_VERSION, sizeof(TDvdMenu), sizeof(TButton), sizeof(TButtonList),
                        sizeof(TBuild), sizeof(TBuildList), sizeof(TSlide), sizeof(TSlideList),
                        sizeof(TPowerPoint), sizeof(TPowerPointList), sizeof(tagParameter)) != 0;
}

namespace {
std::string textOf(int32_t (*get)(char16_t*, int32_t)) {
    if (!get)
        return {};
    std::u16string text(1024, u'\0');
    int32_t length = get(text.data(), int32_t(text.size()));
    // A length of 1024 or more is taken as the size needed: 3000 leads to a second call with room
    // for 3001 units.
    if (length >= int32_t(text.size())) {
        text.assign(size_t(length) + 1, u'\0');
        length = get(text.data(), int32_t(text.size()));
    }
    text.resize(size_t(std::clamp<int32_t>(length, 0, int32_t(text.size()) - 1)));
    return toUtf8(text);
}
} // namespace

std::string EngineBinding::logFile() const {
    return textOf(GetLogFile);
}

std::string EngineBinding::failureReason() const {
    return textOf(GetFailureReason);
}

} // namespace halvoran
