// The engine's main window in this system: a dispatcher that lives on the thread that
// initialised the engine (the host's user-interface thread). Every notification passes through
// it, so the host's callback always runs on that thread, and a sender on another thread blocks
// until the answer is known.
#pragma once

#include <QObject>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace rendorix {

class Dispatcher {
public:
    using Procedure = std::function<intptr_t(uint32_t, intptr_t, intptr_t)>;

    explicit Dispatcher(Procedure procedure);
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // Runs the procedure on the owner thread and returns its answer. From the owner thread it
    // runs at once. After close() every send answers 0 without running.
    intptr_t send(uint32_t message, intptr_t wParam, intptr_t lParam);
    // Runs the procedure on the owner thread later, without waiting for it; `keep` (what lParam
    // may point into) lives until then. Dropped after close().
    void post(uint32_t message, intptr_t wParam, intptr_t lParam, std::shared_ptr<const void> keep = {});
    bool onOwnerThread() const;
    // Answers 0 to every waiting and later sender, so no thread stays blocked on a host that
    // no longer listens.
    void close();
    bool closed() const;

private:
    struct Pending {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        intptr_t answer = 0;
        void finish(intptr_t value);
    };

    Procedure m_procedure;
    QObject m_context;
    mutable std::mutex m_mutex;
    bool m_closed = false;
    std::vector<std::weak_ptr<Pending>> m_pending;
};

} // namespace rendorix
