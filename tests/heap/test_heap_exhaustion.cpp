// Exhaustion of the component's own heap: every operation answers its failure value and the
// host's process goes on.
#include "tests/host/test_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> g_exhausted{false};
}

// The library's allocations come here too, so that the test can make them fail.
void* operator new(std::size_t size) {
    if (g_exhausted)
        throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return ::operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

struct Exhausted {
    Exhausted() { g_exhausted = true; }
    ~Exhausted() { g_exhausted = false; }
};

TEST(HeapExhaustion, EveryOperationAnswersItsFailureValue) {
    Component component;
    HostText ip = ToHost("127.0.0.1");
    HostText longer = ToHost("127.0.0.1 and a longer text");
    HostText name = ToHost("Ip");
    tVariant cell = WideCell(ip), longerCell = WideCell(longer), out = EmptyCell();
    ASSERT_TRUE(component.ext()->SetPropVal(2, &cell));
    IComponentBase* slot = nullptr;
    long created;
    int32_t found;
    bool stored, read;
    {
        Exhausted exhausted;
        created = Library().getClassObject(name.c_str(), &slot);
        found = component.ext()->FindProp(name.c_str());
        stored = component.ext()->SetPropVal(2, &longerCell);
        read = component.ext()->GetPropVal(2, &out);
    }
    EXPECT_EQ(created, 0);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(found, -1);
    EXPECT_FALSE(stored);
    EXPECT_FALSE(read);
    // Once memory is back, the object works as before.
    EXPECT_EQ(component.ext()->FindProp(name.c_str()), 2);
    ASSERT_TRUE(component.ext()->GetPropVal(2, &out));
    EXPECT_EQ(CellText(out), "127.0.0.1");
}

// A timer that cannot be made leaves nothing running, and StartTimer still answers true.
TEST(HeapExhaustion, StartTimerWithoutMemoryStartsNothing) {
    Component component;
    std::vector<tVariant> none;
    const int32_t start = component.Method("StartTimer");
    bool started;
    {
        Exhausted exhausted;
        started = component.ext()->CallAsProc(start, nullptr, 0);
    }
    EXPECT_TRUE(started);
    EXPECT_EQ(component.connection.WaitForEvents(1, std::chrono::milliseconds(1500)), 0u);
    // Once memory is back, a new start runs the timer.
    EXPECT_TRUE(component.Proc("StartTimer", none));
    EXPECT_GE(component.connection.WaitForEvents(1, std::chrono::milliseconds(2500)), 1u);
    EXPECT_TRUE(component.Proc("StopTimer", none));
}

} // namespace
