// Messages posted to a thread that runs its own message loop (the capture thread). Posting
// never blocks, so the timer and writer threads can report without waiting on the receiver.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace rendorix {

enum ThreadMessageId : uint32_t {
    TM_NEXT_BUILD = 1325,     // the show reported its next build
    TM_CAPTURE_FAILED = 1326, // the frame producer or writer failed; the capture must end
};

struct ThreadMessage {
    uint32_t message = 0;
    intptr_t wParam = 0;
    intptr_t lParam = 0;
};

class ThreadMessageQueue {
public:
    void post(uint32_t message, intptr_t wParam = 0, intptr_t lParam = 0) {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back({message, wParam, lParam});
        }
        m_cv.notify_one();
    }

    // The oldest message, waiting at most `timeout` for one to arrive.
    std::optional<ThreadMessage> take(std::chrono::milliseconds timeout = std::chrono::milliseconds(0)) {
        std::unique_lock lock(m_mutex);
        if (!m_cv.wait_for(lock, timeout, [this] { return !m_queue.empty(); }))
            return std::nullopt;
        ThreadMessage m = m_queue.front();
        m_queue.pop_front();
        return m;
    }

    void clear() {
        std::lock_guard lock(m_mutex);
        m_queue.clear();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<ThreadMessage> m_queue;
};

// The capture thread's queue: 1325 from the show's events, 1326 from the frame producer and writer.
inline ThreadMessageQueue& captureThreadMessages() {
    static ThreadMessageQueue queue;
    return queue;
}

} // namespace rendorix
