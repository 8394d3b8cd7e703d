// The wizard's connection to the engine: the one receiver of its notifications, turned into
// events, and the time texts of its frame counts. The engine sends every notification to the
// thread that started it, so the events run on the wizard's event loop and may touch widgets;
// they must answer quickly, since the engine's thread waits for the answer.
#pragma once

#include "halvoran/setup/ConversionProgress.h"
#include "halvoran/setup/EngineBinding.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace halvoran::widgets {

class TRendorix {
public:
    // One per process at a time: a second one while the first lives is refused (valid() false).
    explicit TRendorix(const EngineBinding& engine);
    ~TRendorix();
    TRendorix(const TRendorix&) = delete;
    TRendorix& operator=(const TRendorix&) = delete;

    bool valid() const { return m_valid; }
    const EngineBinding& engine() const { return m_engine; }
    tagParameter* EngineParams = nullptr;

    // Events, in the engine's order. Unset function events answer 0 ("stop").
    std::function<void(int index)> OnCurrentSlideChanged;
    std::function<void(int failed)> OnCreateTempFileFinish; // 0 when the capture succeeded
    std::function<void()> OnSlidePlayEnd;
    std::function<uint32_t(int steps)> OnCreateMpegBegin;
    std::function<uint32_t(int range, const QString& text)> OnCreateMpegTotalProgress;
    std::function<uint32_t(int position)> OnCreateMpegSubProgress;
    std::function<void(int result)> OnCreateDvdImageComplete;
    std::function<void(int kept)> OnFullScreenPlayEnd;
    std::function<uint32_t(int presentation)> OnBeginEncoderPowerPoint;

    // While a run is followed, its notifications go to this model instead of the run events.
    void followRun(setup::ConversionProgress* model) { m_run = model; }

    // The answer to one notification.
    int32_t dispatch(uint32_t code, intptr_t wParam, intptr_t lParam);

    static TRendorix* instance();

    // Frames of video as milliseconds, and as "mm: ss.t" (tenths of a second).
    static int64_t FramesToMilliseconds(int64_t frames, double fDelay);
    static QString FramesToTimeText(int64_t frames, double fDelay);

private:
    const EngineBinding& m_engine;
    setup::ConversionProgress* m_run = nullptr;
    bool m_valid = false;
};

} // namespace halvoran::widgets
