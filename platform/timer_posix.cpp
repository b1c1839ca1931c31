// Timers of our own: each timer is one thread that sleeps on a condition variable until its
// next due time. Callbacks of one timer never overlap; a callback that overruns its period
// skips the calls it missed.
#include "platform/timer.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Set while this thread runs a timer callback.
thread_local bool t_insideCallback = false;

// Shared by a timer's thread and its owner, so that a thread left to end on its own still
// finds it.
struct StopSignal {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    bool ended = false; // the thread has left its loop
};

void RunTimer(std::shared_ptr<StopSignal> signal, platform::TimerCallback callback,
              Clock::time_point next, Clock::duration period) {
    std::unique_lock<std::mutex> lock(signal->mutex);
    while (!signal->wake.wait_until(lock, next, [&] { return signal->stop; })) {
        lock.unlock();
        t_insideCallback = true;
        callback();
        t_insideCallback = false;
        lock.lock();
        const Clock::time_point now = Clock::now();
        do
            next += period;
        while (next <= now);
    }
    signal->ended = true;
}

// Threads of timers closed from inside a callback, which could not wait for them: each ends
// on its own once its callback returns. They are joined once they have ended, at the latest
// when the library is unloaded, so that no timer thread outlives the library's code.
class LeftThreads {
public:
    ~LeftThreads() {
        for (auto& left : m_threads)
            left.second.join();
    }

    void Add(std::shared_ptr<StopSignal> signal, std::thread thread) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_threads.emplace_back(std::move(signal), std::move(thread));
    }

    // Joins the threads that have ended; never waits for one that runs.
    void JoinEnded() {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_threads.begin(); it != m_threads.end();) {
            bool ended;
            {
                std::lock_guard<std::mutex> signalLock(it->first->mutex);
                ended = it->first->ended;
            }
            if (ended) {
                it->second.join();
                it = m_threads.erase(it);
            } else {
                ++it;
            }
        }
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<std::shared_ptr<StopSignal>, std::thread>> m_threads;
};

LeftThreads& Left() {
    static LeftThreads left;
    return left;
}

} // namespace

namespace platform {

struct Timer {
    std::shared_ptr<StopSignal> signal;
    std::thread thread;
};

struct TimerQueue {
    std::vector<std::unique_ptr<Timer>> timers;
};

TimerQueueHandle OpenTimerQueue() noexcept {
    try {
        Left().JoinEnded();
        return new TimerQueue;
    } catch (...) {
        return nullptr;
    }
}

TimerHandle AddPeriodicTimer(TimerQueueHandle queue, TimerCallback callback, uint32_t dueMs,
                             uint32_t periodMs) noexcept {
    if (queue == nullptr || callback == nullptr || periodMs == 0)
        return nullptr;
    try {
        auto timer = std::make_unique<Timer>();
        timer->signal = std::make_shared<StopSignal>();
        queue->timers.reserve(queue->timers.size() + 1);
        const Clock::time_point first = Clock::now() + std::chrono::milliseconds(dueMs);
        timer->thread = std::thread(RunTimer, timer->signal, callback, first,
                                    std::chrono::milliseconds(periodMs));
        queue->timers.push_back(std::move(timer));
        return queue->timers.back().get();
    } catch (...) {
        return nullptr;
    }
}

void CloseTimerQueue(TimerQueueHandle queue) noexcept {
    if (queue == nullptr)
        return;
    for (const std::unique_ptr<Timer>& timer : queue->timers) {
        {
            std::lock_guard<std::mutex> lock(timer->signal->mutex);
            timer->signal->stop = true;
        }
        timer->signal->wake.notify_all();
    }
    try {
        // A thread cannot join itself, and joining another timer from inside a callback could
        // wait for a callback that waits for this one.
        for (const std::unique_ptr<Timer>& timer : queue->timers) {
            if (t_insideCallback)
                Left().Add(timer->signal, std::move(timer->thread));
            else
                timer->thread.join();
        }
        if (!t_insideCallback)
            Left().JoinEnded();
    } catch (...) {
        // Only the list of left threads can fail to grow: such a thread, told to stop, is let
        // go.
        for (const std::unique_ptr<Timer>& timer : queue->timers)
            if (timer->thread.joinable())
                timer->thread.detach();
    }
    delete queue;
}

} // namespace platform
