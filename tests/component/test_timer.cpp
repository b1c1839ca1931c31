// The one-second timer, in real time: its events, StopTimer, the connection that every
// object's timer shares, and the end of objects while ticks run.
#include "tests/host/test_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool Call(Component& component, const char* method) {
    std::vector<tVariant> none;
    return component.Proc(method, none);
}

long long Millis(Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

TEST(Timer, AnEventEverySecondUntilStopTimerReturns) {
    Component component;
    const std::time_t earliest = std::time(nullptr);
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(Call(component, "StartTimer"));
    // A second start leaves one timer running, in its first rhythm.
    ASSERT_TRUE(Call(component, "StartTimer"));
    ASSERT_GE(component.connection.WaitForEvents(3, 6s), 3u);
    ASSERT_TRUE(Call(component, "StopTimer"));
    component.connection.Withdraw();
    const std::time_t latest = std::time(nullptr);

    const std::vector<HostEvent> events = component.connection.Events();
    for (size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].source, "ComponentNative");
        EXPECT_EQ(events[i].message, "Timer");
        ASSERT_FALSE(events[i].data.empty());
        EXPECT_EQ(events[i].data.find_first_not_of("0123456789"), std::string::npos);
        EXPECT_NE(events[i].data[0], '0');
        const long long seconds = std::atoll(events[i].data.c_str());
        EXPECT_GE(seconds, static_cast<long long>(earliest));
        EXPECT_LE(seconds, static_cast<long long>(latest));
        // Event i is due (i + 1) seconds after the start; a busy machine may only make it late.
        const long long due = 1000 * static_cast<long long>(i + 1);
        EXPECT_GE(Millis(events[i].when - start), due - 100);
        EXPECT_LE(Millis(events[i].when - start), due + 1000);
    }
    std::this_thread::sleep_for(1300ms);
    EXPECT_EQ(component.connection.LateEvents(), 0);
    EXPECT_EQ(component.connection.Events().size(), events.size());
}

// Every tick goes to the connection of the last StartTimer; any StopTimer silences them all.
TEST(Timer, ObjectsShareOneConnection) {
    Component a, b, other;
    ASSERT_TRUE(Call(a, "StartTimer"));
    ASSERT_TRUE(Call(b, "StartTimer"));
    // Two timers, both sending to b: four events in well under four seconds.
    EXPECT_GE(b.connection.WaitForEvents(4, 3500ms), 4u);
    EXPECT_TRUE(a.connection.Events().empty());
    // An object that never started a timer silences them as well.
    ASSERT_TRUE(Call(other, "StopTimer"));
    a.connection.Withdraw();
    b.connection.Withdraw();
    std::this_thread::sleep_for(1300ms);
    EXPECT_EQ(a.connection.LateEvents(), 0);
    EXPECT_EQ(b.connection.LateEvents(), 0);
    EXPECT_TRUE(other.connection.Events().empty());
}

// An object destroyed without Done takes its timer along: a timer left behind would send to
// whichever connection the next StartTimer publishes.
TEST(Timer, DestroyingAnObjectStopsItsTimer) {
    {
        Component doomed;
        ASSERT_TRUE(Call(doomed, "StartTimer"));
        ASSERT_GE(doomed.connection.WaitForEvents(1, 3s), 1u);
    }
    Component witness;
    ASSERT_TRUE(Call(witness, "StartTimer"));
    std::this_thread::sleep_for(2500ms);
    const size_t events = witness.connection.Events().size();
    EXPECT_GE(events, 1u);
    EXPECT_LE(events, 2u);
}

// A tick of another object's timer is inside the connection when the host ends it: Done,
// StopTimer and destruction wait for that tick, and Done silences the ticks that would come
// after it. The two timers run half a second apart, so that the ending object's own timer is
// not inside a callback at that moment.
TEST(Timer, EndingWaitsForTicksOfOtherTimers) {
    enum class End { Done, StopTimer, OtherStopTimer, Destroy };
    for (End end : {End::Done, End::StopTimer, End::OtherStopTimer, End::Destroy}) {
        SCOPED_TRACE(static_cast<int>(end));
        auto a = std::make_unique<Component>();
        auto b = std::make_unique<Component>();
        std::atomic<bool> inside{false};
        b->connection.eventDuration = 300ms;
        b->connection.onEvent = [&] { inside = true; };
        ASSERT_TRUE(Call(*a, "StartTimer"));
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(Call(*b, "StartTimer")); // a's ticks now go to b as well
        const Clock::time_point deadline = Clock::now() + 3s;
        while (!inside && Clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        ASSERT_TRUE(inside);
        std::this_thread::sleep_for(50ms);
        switch (end) {
        case End::Done:
            b->initDone()->Done();
            break;
        case End::StopTimer:
            Call(*b, "StopTimer");
            break;
        case End::OtherStopTimer:
            Call(*a, "StopTimer");
            break;
        case End::Destroy:
            b.reset(); // a tick still inside would use the freed connection
            break;
        }
        if (b != nullptr) {
            b->connection.Withdraw();
            // Past a's next tick, which must not reach b either.
            std::this_thread::sleep_for(1000ms);
            EXPECT_EQ(b->connection.LateEvents(), 0);
        }
        EXPECT_TRUE(a->connection.Events().empty());
    }
}

// Done, or destruction alone, while ticks are inside the host: once Done has returned no event
// reaches the connection, and the host may destroy it (the sanitizers see any later use). Four
// hosts at once, so that ticks of other objects' timers reach each connection too.
TEST(Timer, EndingObjectsWhileTicksRun) {
    constexpr int kHosts = 4, kRounds = 5;
    std::atomic<int> lateEvents{0}, events{0};
    auto host = [&](int seed) {
        std::mt19937 random(static_cast<unsigned>(seed));
        std::uniform_int_distribution<int> pause(900, 1300);
        for (int round = 0; round < kRounds; ++round) {
            auto component = std::make_unique<Component>();
            component->connection.eventDuration = 150ms;
            Call(*component, "StartTimer");
            std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
            if (round % 2 == 0) {
                component->initDone()->Done();
                component->connection.Withdraw();
            }
            events += static_cast<int>(component->connection.Events().size());
            lateEvents += component->connection.LateEvents();
            component.reset();
        }
    };
    std::vector<std::thread> hosts;
    for (int i = 0; i < kHosts; ++i)
        hosts.emplace_back(host, i + 1);
    for (std::thread& t : hosts)
        t.join();
    EXPECT_EQ(lateEvents.load(), 0);
    EXPECT_GT(events.load(), 0);
}

// The host may stop the timer from inside its ExternalEvent, on the tick's own thread, and two
// ticks may do so at once: neither waits for the other.
TEST(Timer, StopTimerFromInsideEvents) {
    Component a, b;
    IComponentBase* objects[] = {a.base(), b.base()};
    std::atomic<int> entered{0}, returned{0};
    b.connection.onEvent = [&] {
        const int n = entered++;
        if (n >= 2)
            return;
        std::this_thread::sleep_for(200ms); // so that both ticks are inside at once
        objects[n]->CallAsProc(a.Method("StopTimer"), nullptr, 0);
        ++returned;
    };
    ASSERT_TRUE(Call(a, "StartTimer"));
    ASSERT_TRUE(Call(b, "StartTimer"));
    const Clock::time_point deadline = Clock::now() + 6s;
    while (returned < 2 && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    if (returned < 2) {
        // The ticks are stuck; ending the objects would wait for them for ever.
        std::fprintf(stderr, "StopTimer inside ExternalEvent did not return\n");
        std::fflush(nullptr);
        std::_Exit(1);
    }
    b.connection.Withdraw();
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(b.connection.LateEvents(), 0);
    EXPECT_TRUE(a.connection.Events().empty());
}

} // namespace
