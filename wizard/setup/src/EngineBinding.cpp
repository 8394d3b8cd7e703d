/*
 * Fills a table of engine functions looked up by ordinal and wraps some of them for C++ callers.
 * bind has to succeed before checkVersion, which calls its pointer without testing it; logFile and
 * failureReason go through textOf, which gives an empty string for an unbound entry. Text arrives
 * as UTF-16 in a buffer owned here and leaves as UTF-8.
 */
#include "halvoran/setup/EngineBinding.h"

#include "halvoran/Utf.h"

#include <algorithm>

namespace halvoran {

namespace {
// The cast takes its type from the slot, so each entry gets the signature its field declares.
// `missing` is written only when the lookup gives null.
template <class F> bool resolve(F& slot, int32_t ordinal, std::string& missing) {
    slot = reinterpret_cast<F>(RendorixProcByOrdinal(ordinal));
    if (!slot)
        missing = "ordinal " + std::to_string(ordinal);
    return slot != nullptr;
}
} // namespace

bool EngineBinding::bind(std::string& missing) {
    namespace o = rendorix::ordinal;
    // The chain stops at the first failure: later slots keep what they held, null in a fresh
    // binding.
    return resolve(GetParameter, o::GetParameter, missing) &&
           resolve(CheckVersion, o::CheckVersion, missing) && resolve(InitEngine, o::InitEngine, missing) &&
           resolve(ExitEngine, o::ExitEngine, missing) &&
           resolve(PrepareConversion, o::PrepareConversion, missing) &&
           resolve(SetSlidePercent, o::SetSlidePercent, missing) &&
           resolve(SetAspect, o::SetAspect, missing) && resolve(SetVideoFormat, o::SetVideoFormat, missing) &&
           resolve(AddPowerPoint, o::AddPowerPoint, missing) &&
           resolve(RemovePowerPoint, o::RemovePowerPoint, missing) &&
           resolve(StartCreateDvdImage, o::StartCreateDvdImage, missing) &&
           resolve(SelectPowerPoint, o::SelectPowerPoint, missing) &&
           resolve(SetNotifyCallback, o::SetNotifyCallback, missing) &&
           resolve(SetHintText, o::SetHintText, missing) &&
           resolve(CheckPowerPointFile, o::CheckPowerPointFile, missing) &&
           resolve(CreateTempFile, o::CreateTempFile, missing) && resolve(SetLogFile, o::SetLogFile, missing) &&
           resolve(GetLogFile, o::GetLogFile, missing) &&
           resolve(GetFailureReason, o::GetFailureReason, missing);
}

bool EngineBinding::checkVersion() const {
    return CheckVersion(RENDORIX_VERSION, sizeof(TDvdMenu), sizeof(TButton), sizeof(TButtonList),
                        sizeof(TBuild), sizeof(TBuildList), sizeof(TSlide), sizeof(TSlideList),
                        sizeof(TPowerPoint), sizeof(TPowerPointList), sizeof(tagParameter)) != 0;
}

namespace {
std::string textOf(int32_t (*get)(char16_t*, int32_t)) {
    if (!get) return {};
    std::u16string text(1024, u'\0');
    int32_t length = get(text.data(), int32_t(text.size()));
    // A length of 1024 or more leaves no room for the terminator, so 1500 units lead to a buffer
    // of 1501 and a second call, while 1023 still fits.
    if (length >= int32_t(text.size())) {
        text.assign(size_t(length) + 1, u'\0');
        length = get(text.data(), int32_t(text.size()));
    }
    // Keeps the length inside the buffer if the second call reports a longer text, and turns a
    // negative result into an empty string.
    text.resize(size_t(std::clamp<int32_t>(length, 0, int32_t(text.size()) - 1)));
    return toUtf8(text);
}
} // namespace

std::string EngineBinding::logFile() const { return textOf(GetLogFile); }

std::string EngineBinding::failureReason() const { return textOf(GetFailureReason); }

} // namespace halvoran
