// Windows timer queues: the callbacks run on thread-pool threads.
#include "platform/timer.h"

#include <windows.h>

namespace {

// Set while this thread runs a timer callback.
thread_local bool t_insideCallback = false;

// The pool calls this with the component's callback as its parameter.
VOID CALLBACK RunCallback(PVOID parameter, BOOLEAN /*timerFired*/) {
    t_insideCallback = true;
    reinterpret_cast<platform::TimerCallback>(parameter)();
    t_insideCallback = false;
}

} // namespace

namespace platform {

TimerQueueHandle OpenTimerQueue() noexcept {
    return static_cast<TimerQueueHandle>(CreateTimerQueue());
}

TimerHandle AddPeriodicTimer(TimerQueueHandle queue, TimerCallback callback, uint32_t dueMs,
                             uint32_t periodMs) noexcept {
    if (queue == nullptr || callback == nullptr || periodMs == 0)
        return nullptr;
    HANDLE timer = nullptr;
    if (!CreateTimerQueueTimer(&timer, static_cast<HANDLE>(queue), RunCallback,
                               reinterpret_cast<PVOID>(callback), dueMs, periodMs,
                               WT_EXECUTEDEFAULT))
        return nullptr;
    return static_cast<TimerHandle>(timer);
}

void CloseTimerQueue(TimerQueueHandle queue) noexcept {
    if (queue == nullptr)
        return;
    // INVALID_HANDLE_VALUE waits for running callbacks; from inside a callback that would
    // wait for itself, so there the queue is only marked for deletion (the call then reports
    // ERROR_IO_PENDING, which is expected).
    DeleteTimerQueueEx(static_cast<HANDLE>(queue),
                       t_insideCallback ? nullptr : INVALID_HANDLE_VALUE);
}

} // namespace platform
