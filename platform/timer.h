// A periodic timer whose callback runs on a thread other than the caller's.
#pragma once

namespace platform {

// Opaque handles of a timer queue and of one timer in it.
struct TimerQueue;
struct Timer;
using TimerQueueHandle = TimerQueue*;
using TimerHandle = Timer*;

} // namespace platform
