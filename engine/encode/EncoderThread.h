// A video writer's encoder on a thread of its own, behind a bounded queue: the caller reads,
// composes and converts the next pictures while the encoder works on the ones before, and a slow
// encoder holds the caller back after a few pictures instead of piling them up in memory.
//
// Tasks run one after another in the order they were posted, so a stream comes out exactly as
// it would from the caller's own thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace rendorix::videolib {

class EncoderThread {
public:
    // A task answers 0, or a negative error number that stops the queue.
    using Task = std::function<int()>;
    static constexpr int kTaskThrew = -1000001; // the error of a task that threw

    // At most `capacity` tasks wait; 0 runs each task in the caller's thread as it is posted (the
    // same stream, for comparing).
    explicit EncoderThread(size_t capacity);
    // Runs what is still queued, then ends the thread.
    ~EncoderThread();
    EncoderThread(const EncoderThread&) = delete;
    EncoderThread& operator=(const EncoderThread&) = delete;

    // Queues `task`, waiting while the queue is full. The first error of an earlier task, with
    // `task` dropped, once one has failed; else 0.
    int post(Task task);
    // Waits until every task posted has run. 0, or the first error of one of them.
    int drain();

private:
    static int runGuarded(const Task& task);
    void run();

    const size_t m_capacity;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Task> m_tasks;
    bool m_running = false; // a task taken off the queue is still running
    bool m_stopping = false;
    int m_error = 0;
    std::thread m_thread;
};

} // namespace rendorix::videolib
