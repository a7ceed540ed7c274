#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

// Runs jobs one after another on a thread of its own, in the order they are
// posted, so that a slow consumer works while its producer goes on. At most
// a few jobs wait: a producer ahead of the thread waits instead of queueing
// without bound. The first job that raises stops the rest; its exception
// comes back from the next post() or from finish().
class SerialWorker
{
public:
    explicit SerialWorker(int maxWaiting = 4);
    // Drops the jobs not yet begun and waits for the one running.
    ~SerialWorker();
    SerialWorker(const SerialWorker &) = delete;
    SerialWorker &operator=(const SerialWorker &) = delete;

    void post(std::function<void()> job);
    // Waits until every job posted has run; rethrows the first failure.
    void finish();

private:
    void run();
    void rethrowFailure();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_jobs;
    std::exception_ptr m_failure;
    bool m_running = false;  // a job is out of the queue and not done
    bool m_stop = false;
    const size_t m_maxWaiting;
    std::thread m_thread;  // last: starts once the rest is set up
};
