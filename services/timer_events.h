// The one-second timer of a component object. Every tick of every object's timer sends
// ExternalEvent("ComponentNative", "Timer", seconds since 1970) to the one host connection
// that the latest Start published; that connection is shared by every object of the library.
#pragma once

#include "host/interfaces.h"
#include "platform/timer.h"

class TimerEvents {
public:
    TimerEvents() = default;
    TimerEvents(const TimerEvents&) = delete;
    TimerEvents& operator=(const TimerEvents&) = delete;
    // A timer still running ends with its owner.
    ~TimerEvents() { EndOwnTimer(); }

    // Starts this object's timer unless it runs already (a running one keeps its rhythm),
    // then points every object's ticks at `connection`. A timer that cannot be made leaves
    // nothing running.
    void Start(IAddInDefBase* connection);
    // Silences the ticks of every object and ends this object's timer; returns once no tick
    // uses a connection any more.
    void Stop();
    // Ends this object's timer, and silences the ticks if they go to `connection`, which the
    // host withdraws once its object is done with it.
    void End(IAddInDefBase* connection);

private:
    void EndOwnTimer();

    // The queue holds the one periodic timer; deleting the queue ends the timer.
    platform::TimerQueueHandle m_queue = nullptr;
};
