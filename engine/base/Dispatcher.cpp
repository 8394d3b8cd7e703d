/*
 * Carries calls to the owner thread as queued Qt events on m_context, except that send() from that
 * thread runs the procedure directly. A sender elsewhere sleeps on its own Pending record until
 * finish() stores an answer. m_mutex guards the closed flag and the list of weak references
 * through which close() wakes sleepers with 0.
 */
#include "base/Dispatcher.h"

#include <QThread>

#include <algorithm>

namespace rendorix {

// The first answer wins: if close() has already given 0, the procedure's later result is dropped.
void Dispatcher::Pending::finish(intptr_t value) {
    {
        std::lock_guard lock(mutex);
        if (done)
            return;
        done = true;
        answer = value;
    }
    cv.notify_all();
}

Dispatcher::Dispatcher(Procedure procedure) : m_procedure(std::move(procedure)) {}

Dispatcher::~Dispatcher() {
    close();
}

// m_context lives on the thread that constructed the dispatcher, which makes that one the owner.
bool Dispatcher::onOwnerThread() const {
    return QThread::currentThread() == m_context.thread();
}

bool Dispatcher::closed() const {
    std::lock_guard lock(m_mutex);
    return m_closed;
}

void Dispatcher::close() {
    std::vector<std::weak_ptr<Pending>> pending;
    {
        // Flag and list change under one lock, so a concurrent send() is either in the list taken
        // here or sees m_closed and returns 0.
        std::lock_guard lock(m_mutex);
        m_closed = true;
        pending.swap(m_pending);
    }
    for (auto& weak : pending)
        if (auto call = weak.lock())
            call->finish(0);
}

void Dispatcher::post(uint32_t message, intptr_t wParam, intptr_t lParam, std::shared_ptr<const void> keep) {
    if (closed())
        return;
    QMetaObject::invokeMethod(
        &m_context,
        [this, message, wParam, lParam, keep = std::move(keep)] {
            // close() may have run between queuing and delivery.
            if (!closed())
                m_procedure(message, wParam, lParam);
        },
        Qt::QueuedConnection);
}

intptr_t Dispatcher::send(uint32_t message, intptr_t wParam, intptr_t lParam) {
    if (closed())
        return 0;
    // Queuing and waiting here would deadlock, since this thread must deliver the call.
    if (onOwnerThread())
        return m_procedure(message, wParam, lParam);

    auto call = std::make_shared<Pending>();
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return 0;
        // Finished calls leave expired entries; sweeping them keeps the list from growing with
        // every send.
        std::erase_if(m_pending, [](const std::weak_ptr<Pending>& w) { return w.expired(); });
        m_pending.push_back(call);
    }
    // The queued call holds the pending record, not the dispatcher's members: if the dispatcher
    // goes away first, Qt drops the call together with m_context.
    bool posted = QMetaObject::invokeMethod(
        &m_context,
        [this, call, message, wParam, lParam] {
            if (closed()) {
                call->finish(0);
                return;
            }
            call->finish(m_procedure(message, wParam, lParam));
        },
        Qt::QueuedConnection);
    if (!posted)
        return 0;
    std::unique_lock lock(call->mutex);
    call->cv.wait(lock, [&] { return call->done; });
    return call->answer;
}

} // namespace rendorix
