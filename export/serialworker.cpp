/*
 * Passes jobs from callers to one worker thread, with a single mutex guarding queue, flags and
 * stored exception. post() and finish() wait on the same condition variable as run(), hence
 * notify_all. A stored failure is kept, so later calls rethrow it too.
 */
#include "serialworker.h"

SerialWorker::SerialWorker(int maxWaiting)
    : m_maxWaiting(size_t(maxWaiting > 0 ? maxWaiting : 1)), m_thread([this] { run(); })
{}

SerialWorker::~SerialWorker()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_jobs.clear();
    }
    m_changed.notify_all();
    m_thread.join();
}

void SerialWorker::rethrowFailure()
{
    if (m_failure)
        std::rethrow_exception(m_failure);
}

void SerialWorker::post(std::function<void()> job)
{
    std::unique_lock lock(m_mutex);
    // With a limit of 4, a fifth waiting job blocks here; the one running is not counted.
    m_changed.wait(lock, [this] { return m_failure || m_jobs.size() < m_maxWaiting; });
    rethrowFailure();
    m_jobs.push_back(std::move(job));
    lock.unlock();
    m_changed.notify_all();
}

void SerialWorker::finish()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_failure || (m_jobs.empty() && !m_running); });
    rethrowFailure();
}

void SerialWorker::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
        if (m_stop)
            return;
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_running = true;
        lock.unlock();
        m_changed.notify_all();
        std::exception_ptr failure;
        try {
            job();
        } catch (...) {
            failure = std::current_exception();
        }
        // Destroys what the job captured outside the lock and before m_running falls, so finish()
        // cannot return while captures still live.
        job = nullptr;
        lock.lock();
        m_running = false;
        if (failure) {
            m_failure = failure;
            m_jobs.clear();
            m_stop = true;
        }
        m_changed.notify_all();
        if (m_stop)
            return;
    }
}
