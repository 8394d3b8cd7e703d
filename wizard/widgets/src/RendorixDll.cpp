/*
 * Passes the engine's notifications to the one registered TRendorix and returns its answer to the
 * engine. Encoding and capture codes go to the current run if there is one; the rest, and encoding
 * codes without a run, go to optional handlers.
 */
#include "halvoran/widgets/RendorixDll.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <cmath>

namespace halvoran::widgets {

namespace {
std::atomic<TRendorix*> g_instance{nullptr};

// A plain function carries no object, so it finds the receiver through g_instance and answers 0
// when none is registered.
int32_t onEngineNotify(uint32_t code, intptr_t wParam, intptr_t lParam) {
    TRendorix* self = g_instance.load();
    if (!self)
        return 0;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return self->dispatch(code, wParam, lParam);
    // The engine promises its own thread; should a notification still come from another, it
    // waits there, never on the wizard's.
    int32_t answer = 0;
    // The lambda may use the caller's locals by reference because the call blocks until it has
    // run. From the application's own thread it would deadlock, hence the direct dispatch above.
    QMetaObject::invokeMethod(
        app, [&] { answer = self->dispatch(code, wParam, lParam); }, Qt::BlockingQueuedConnection);
    return answer;
}
} // namespace

TRendorix::TRendorix(const EngineBinding& engine) : m_engine(engine) {
    TRendorix* expected = nullptr;
    // Only the first live object registers; a later one stays invalid and installs no callback.
    if (!g_instance.compare_exchange_strong(expected, this))
        return;
    m_valid = true;
    EngineParams = m_engine.GetParameter();
    m_engine.SetNotifyCallback(onEngineNotify);
}

TRendorix::~TRendorix() {
    // An object that never registered must not remove the callback of the one that did.
    if (!m_valid)
        return;
    m_engine.SetNotifyCallback(nullptr);
    g_instance = nullptr;
}

TRendorix* TRendorix::instance() {
    return g_instance.load();
}

int32_t TRendorix::dispatch(uint32_t code, intptr_t wParam, intptr_t lParam) {
    switch (code) {
    case CM_ENCODE_PPT:
    case CM_ENCODE_TOTAL_P:
    case CM_ENCODE_STEP:
    case CM_ENCODE_SUB_P:
    case CM_ENCODE_END:
    case CM_MEDIA_LEFT_OUT:
    case CM_CAPTURE_PICTURE:
    case CM_CAPTURE_SLIDE:
        if (m_run)
            return m_run->handle(code, wParam, lParam);
        break;
    default:
        break;
    }
    // Reached by encoding codes only when no run is set; codes without a case below then answer 0.
    const int w = int(wParam);
    switch (code) {
    case CM_CAPTURE_END:
        if (OnCreateTempFileFinish)
            OnCreateTempFileFinish(w);
        return 0;
    case CM_SLIDE_CHANGED:
        if (OnCurrentSlideChanged)
            OnCurrentSlideChanged(w);
        return 0;
    case CM_SLIDE_PLAY_END:
        if (OnSlidePlayEnd)
            OnSlidePlayEnd();
        return 0;
    case CM_FULLSCREEN_END:
        if (OnFullScreenPlayEnd)
            OnFullScreenPlayEnd(w);
        return 0;
    case CM_ENCODE_PPT:
        return OnBeginEncoderPowerPoint ? int32_t(OnBeginEncoderPowerPoint(w)) : 0;
    case CM_ENCODE_TOTAL_P:
        return OnCreateMpegBegin ? int32_t(OnCreateMpegBegin(w)) : 0;
    case CM_ENCODE_STEP:
        return OnCreateMpegTotalProgress
                   ? int32_t(OnCreateMpegTotalProgress(
                         w,
                         lParam ? QString::fromUtf16(reinterpret_cast<const char16_t*>(lParam)) : QString()))
                   : 0;
    case CM_ENCODE_SUB_P:
        return OnCreateMpegSubProgress ? int32_t(OnCreateMpegSubProgress(w)) : 0;
    case CM_ENCODE_END:
        if (OnCreateDvdImageComplete)
            OnCreateDvdImageComplete(w);
        return 0;
    default:
        return 0;
    }
}

// fDelay is the duration of a frame in milliseconds: 250 frames at 40.0 give 10000.
int64_t TRendorix::FramesToMilliseconds(int64_t frames, double fDelay) {
    return std::llround(double(frames) * fDelay);
}

QString TRendorix::FramesToTimeText(int64_t frames, double fDelay) {
    // Rounded to tenths before splitting so that the carry reaches the minutes: 1499 frames at
    // 40.0 are 59960 ms, thus 600 tenths, shown as 1:00.0.
    const int64_t tenths = std::llround(double(frames) * fDelay / 100.0);
    const int64_t s = tenths / 10;
    return QString::asprintf("%lld:%.2lld.%lld", (long long)(s / 60), (long long)(s % 60),
                             (long long)(tenths % 10));
}

} // namespace halvoran::widgets
