/*
 * Runs posted tasks one at a time on a worker thread, or straight in post() when the capacity is
 * 0. Caller and worker meet at one mutex and one condition variable, which signals room, work and
 * idleness alike, so a change wakes all waiters. The first error sticks: later tasks are dropped,
 * and post() and drain() go on answering it.
 */
#include "encode/EncoderThread.h"

#include <algorithm>
#include <utility>

namespace rendorix::videolib {

EncoderThread::EncoderThread(size_t capacity) : m_capacity(capacity) {
    if (capacity > 0)
        m_thread = std::thread([this] { run(); });
}

EncoderThread::~EncoderThread() {
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

int EncoderThread::post(Task task) {
    if (!m_thread.joinable()) {
        if (m_error == 0)
            m_error = std::min(runGuarded(task), 0);
        return m_error;
    }
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_error < 0 || m_tasks.size() < m_capacity; });
    if (m_error < 0)
        return m_error;
    m_tasks.push_back(std::move(task));
    lock.unlock();
    m_changed.notify_all();
    return 0;
}

int EncoderThread::drain() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_tasks.empty() && !m_running; });
    return m_error;
}

int EncoderThread::runGuarded(const Task& task) {
    // Nothing may leave a thread of its own; a task that throws fails the stream.
    try {
        return task();
    } catch (...) {
        return kTaskThrew;
    }
}

void EncoderThread::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_stopping || !m_tasks.empty(); });
        // Testing the queue rather than m_stopping lets tasks still queued run before the thread
        // ends.
        if (m_tasks.empty())
            return;
        Task task = std::move(m_tasks.front());
        m_tasks.pop_front();
        m_running = true;
        lock.unlock();
        // After a failure the rest is dropped: the stream is lost anyway.
        const int rc = m_error < 0 ? m_error : runGuarded(task);
        // Frees what the task captured outside the lock and before m_running falls, so drain()
        // returns with it gone.
        task = nullptr;
        lock.lock();
        m_running = false;
        if (rc < 0 && m_error == 0)
            m_error = rc;
        m_changed.notify_all();
    }
}

} // namespace rendorix::videolib
