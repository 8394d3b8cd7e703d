// A frame timer that never fires by itself: a test (or a benchmark) calls tick() itself.
#pragma once

#include "show/FrameToAvi.h"

#include <atomic>

namespace rendorix::test {

class ManualTicks final : public TickSource {
public:
    bool start(double, std::function<void()>) override { return m_on = true; }
    void stop() override { m_on = false; }
    bool running() const override { return m_on; }

private:
    std::atomic<bool> m_on{false};
};

} // namespace rendorix::test
