#include "services/timer_events.h"

#include "services/tick_time.h"

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>

// The connection that the ticks send to, shared by every object; null silences every tick.
std::atomic<IAddInDefBase*> g_timerConnection{nullptr};

namespace {

const WCHAR_T kEventSource[] = WIDE("ComponentNative");
const WCHAR_T kEventMessage[] = WIDE("Timer");
constexpr uint32_t kTimerPeriodMs = 1000;
constexpr size_t kTimeTextUnits = 65;
static_assert(kTimeTextUnits >= kTimeCountUnits, "the time text fits its buffer");

// Ticks running on this thread (the timer's callback thread); 0 on the host's threads.
thread_local int t_ticksHere = 0;

// Keeps count of the ticks that are using a connection. A tick reads g_timerConnection and
// counts itself under one lock, so once the pointer has been changed and WaitForTicks has
// returned, no tick is still using the connection the pointer held before.
class TickGate {
public:
    // The connection for this tick, counted as in use; null when the ticks are silenced.
    IAddInDefBase* Enter() {
        std::lock_guard<std::mutex> lock(m_mutex);
        IAddInDefBase* connection = g_timerConnection.load();
        if (connection != nullptr) {
            ++m_inUse;
            ++t_ticksHere;
        }
        return connection;
    }

    void Leave() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            --m_inUse;
            --t_ticksHere;
        }
        m_changed.notify_all();
    }

    void Publish(IAddInDefBase* connection) {
        std::lock_guard<std::mutex> lock(m_mutex);
        g_timerConnection.store(connection);
    }

    // Silences the ticks if they send to `connection`.
    void Withdraw(IAddInDefBase* connection) {
        std::lock_guard<std::mutex> lock(m_mutex);
        g_timerConnection.compare_exchange_strong(connection, nullptr);
    }

    // Returns once no tick uses a connection any more. Called on a tick's own thread (the
    // host's ExternalEvent called StopTimer, Done or DestroyObject), it does not wait for
    // itself, nor for other ticks that wait here too (they would wait for each other); those
    // are inside the host's own ExternalEvent, and only the host's code runs there after
    // their wait.
    void WaitForTicks() {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (t_ticksHere == 0) {
            m_changed.wait(lock, [&] { return m_inUse == 0; });
            return;
        }
        m_waitingTicks += t_ticksHere;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_inUse == m_waitingTicks; });
        m_waitingTicks -= t_ticksHere;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_inUse = 0;
    int m_waitingTicks = 0;
};

// Never destroyed, and not on the heap: a timer thread stopped from inside a callback ends on
// its own and is joined only when the library's statics are destroyed; it may still pass
// through the gate then.
TickGate& Gate() {
    alignas(TickGate) static unsigned char storage[sizeof(TickGate)];
    static TickGate* gate = new (storage) TickGate;
    return *gate;
}

// A tick's use of the connection, from reading it to leaving the gate.
class TickPass {
public:
    TickPass() : m_connection(Gate().Enter()) {}
    ~TickPass() {
        if (m_connection != nullptr)
            Gate().Leave();
    }
    TickPass(const TickPass&) = delete;
    TickPass& operator=(const TickPass&) = delete;
    IAddInDefBase* connection() const { return m_connection; }

private:
    IAddInDefBase* m_connection;
};

// The timer's callback. It knows nothing of the object whose timer fired, and lets nothing
// escape into the timer's thread.
void TimerTick() noexcept {
    try {
        TickPass pass;
        if (pass.connection() == nullptr)
            return;
        std::unique_ptr<WCHAR_T[]> text(new (std::nothrow) WCHAR_T[kTimeTextUnits]());
        if (text == nullptr)
            return;
        WriteTimeCount(TimeCount32(std::time(nullptr)), text.get());
        pass.connection()->ExternalEvent(kEventSource, kEventMessage, text.get());
    } catch (...) {
    }
}

} // namespace

void TimerEvents::Start(IAddInDefBase* connection) {
    if (m_queue == nullptr) {
        platform::TimerQueueHandle queue = platform::OpenTimerQueue();
        if (platform::AddPeriodicTimer(queue, &TimerTick, kTimerPeriodMs, kTimerPeriodMs) !=
            nullptr)
            m_queue = queue;
        else
            platform::CloseTimerQueue(queue);
    }
    // Published after the queue is stored: a tick reads the connection through the gate, so
    // whatever the host's code does on a tick's thread sees this object complete.
    Gate().Publish(connection);
}

void TimerEvents::Stop() {
    Gate().Publish(nullptr);
    EndOwnTimer();
    Gate().WaitForTicks();
}

void TimerEvents::End(IAddInDefBase* connection) {
    EndOwnTimer();
    if (connection != nullptr)
        Gate().Withdraw(connection);
    Gate().WaitForTicks();
}

void TimerEvents::EndOwnTimer() {
    platform::CloseTimerQueue(m_queue);
    m_queue = nullptr;
}
