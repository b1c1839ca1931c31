// A periodic timer whose callback runs on a thread other than the caller's.
#pragma once

#include <cstdint>

namespace platform {

// Opaque handles of a timer queue and of one timer in it.
struct TimerQueue;
struct Timer;
using TimerQueueHandle = TimerQueue*;
using TimerHandle = Timer*;

using TimerCallback = void (*)();

// A new, empty timer queue; null when the system cannot make one.
TimerQueueHandle OpenTimerQueue() noexcept;

// Adds to the queue a timer that calls `callback` `dueMs` milliseconds from now and then every
// `periodMs` milliseconds, on a thread other than the caller's; null when none can be made.
TimerHandle AddPeriodicTimer(TimerQueueHandle queue, TimerCallback callback, uint32_t dueMs,
                             uint32_t periodMs) noexcept;

// Ends the queue's timers and deletes the queue; a null queue is ignored. Returns once no
// callback of the queue runs any more, except when called on a thread that is itself inside a
// callback of any timer of this module: then it returns at once (waiting there could wait for
// itself, or for a callback that waits for this one), and a callback still running ends on
// its own.
void CloseTimerQueue(TimerQueueHandle queue) noexcept;

} // namespace platform
