// The exports, the object's life cycle and the extension name.
#include "tests/host/test_host.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>

namespace {

// Exercises the component as a host would, first through the library's exports that make and
// destroy an object in the caller's slot, then through the interfaces of a live object. A
// Component stands for one such object together with its host side; built with false, it has no
// memory manager to hand texts over with. The locale belongs to the process and outlives the
// object, so the test that changes it puts the old one back.
TEST(Exports, ClassNamesAreTheOneClassAndStayPut) {
    const WCHAR_T* names = Library().getClassNames();
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(FromHost(names), "CAddInNative");
    Component component;
    // Compares the pointers, not the texts: the list must stay at one address while an object
    // exists.
    EXPECT_EQ(Library().getClassNames(), names);
}

TEST(Exports, GetClassObjectCreatesWhateverTheNameAndKeepsAFilledSlot) {
    for (const char* name : {"CAddInNative", "", "SomethingElse"}) {
        SCOPED_TRACE(name);
        IComponentBase* slot = nullptr;
        const long value = Library().getClassObject(ToHost(name).c_str(), &slot);
        ASSERT_NE(slot, nullptr);
        EXPECT_NE(value, 0);
        // The value is the address cut to a long. Where long has 32 bits and pointers have 64, the
        // upper half is lost, so the object is reached through the slot, not through this value.
        EXPECT_EQ(value, static_cast<long>(reinterpret_cast<intptr_t>(slot)));

        IComponentBase* first = slot;
        // A filled slot is answered with 0 and left alone; overwriting it would lose the pointer
        // to the first object.
        EXPECT_EQ(Library().getClassObject(ToHost(name).c_str(), &slot), 0);
        EXPECT_EQ(slot, first);

        EXPECT_EQ(Library().destroyObject(&slot), 0);
        EXPECT_EQ(slot, nullptr);
        // The call before set the slot to null, so a repeated destroy finds nothing to delete and
        // answers -1.
        EXPECT_EQ(Library().destroyObject(&slot), -1);
    }
}

TEST(Exports, NullSlotsAndNamesAreRefused) {
    EXPECT_EQ(Library().getClassObject(ToHost("CAddInNative").c_str(), nullptr), 0);
    EXPECT_EQ(Library().destroyObject(nullptr), -1);
    IComponentBase* slot = nullptr;
    // A null name does not stop the creation, as the name selects nothing; the object made here
    // has to be destroyed through the slot.
    EXPECT_NE(Library().getClassObject(nullptr, &slot), 0);
    EXPECT_EQ(Library().destroyObject(&slot), 0);
}

TEST(Exports, SetPlatformCapabilitiesAnswersOneForAnyValue) {
    for (int32_t level : {0, 1, 2, -1, INT_MIN, INT_MAX})
        EXPECT_EQ(Library().setPlatformCapabilities(level), 1) << level;
    Library().setPlatformCapabilities(-1);
}

TEST(Lifecycle, InitAndSetMemManagerAnswerWhetherAPointerCame) {
    Component component(false);
    TestConnection connection;
    RecordingMemoryManager memory;
    EXPECT_FALSE(component.initDone()->Init(nullptr));
    EXPECT_FALSE(component.initDone()->setMemManager(nullptr));
    EXPECT_TRUE(component.initDone()->Init(&connection));
    EXPECT_TRUE(component.initDone()->setMemManager(&memory));
}

TEST(Lifecycle, InitClearsIsEnabled) {
    Component component;
    tVariant on = BoolCell(true);
    // The flag has to be true first, or reading false after Init would prove nothing.
    ASSERT_TRUE(component.ext()->SetPropVal(0, &on));
    // Init answers false for the null pointer and still resets the flag.
    EXPECT_FALSE(component.initDone()->Init(nullptr));
    tVariant value = EmptyCell();
    ASSERT_TRUE(component.ext()->GetPropVal(0, &value));
    EXPECT_EQ(value.type, VTYPE_BOOL);
    EXPECT_FALSE(value.value.boolean);
}

TEST(Lifecycle, GetInfoIs2000InEveryState) {
    Component fresh(false);
    EXPECT_EQ(fresh.initDone()->GetInfo(), 2000);
    Component connected;
    EXPECT_EQ(connected.initDone()->GetInfo(), 2000);
    connected.initDone()->Done();
    connected.initDone()->Done();
    EXPECT_EQ(connected.initDone()->GetInfo(), 2000);
}

TEST(Lifecycle, DestroyingAnObjectWithStringsSet) {
    // The string fields are released with the object (ASan's leak check sees the rest).
    Component component;
    // Declared after the component, these texts are destroyed before it, so its destructor cannot
    // lean on the host's storage.
    HostText ip = ToHost("127.0.0.1"), port = ToHost(std::string(500, '7'));
    tVariant ipCell = WideCell(ip), portCell = WideCell(port);
    EXPECT_TRUE(component.ext()->SetPropVal(2, &ipCell));
    EXPECT_TRUE(component.ext()->SetPropVal(3, &portCell));
}

TEST(RegisterExtension, HandsOverTavrolinkInA20ByteBlock) {
    Component component;
    WCHAR_T* name = nullptr;
    ASSERT_TRUE(component.ext()->RegisterExtensionAs(&name));
    ASSERT_EQ(component.memory.Blocks().size(), 1u);
    // Nine characters and the terminator make 10 units of 2 bytes, 20 in all.
    EXPECT_EQ(component.memory.LastSize(), 20u);
    EXPECT_EQ(static_cast<void*>(name), component.memory.Blocks().back().address);
    EXPECT_EQ(FromHost(name), "Tavrolink");
    EXPECT_EQ(name[9], 0);
}

TEST(RegisterExtension, FailsWithoutMemoryOrBlockOrOutPointer) {
    Component bare(false);
    // A marker that is never dereferenced. Starting from null would not show whether a failed call
    // had written null.
    WCHAR_T* untouched = reinterpret_cast<WCHAR_T*>(0x1);
    EXPECT_FALSE(bare.ext()->RegisterExtensionAs(&untouched));
    EXPECT_EQ(untouched, reinterpret_cast<WCHAR_T*>(0x1));

    Component refused;
    refused.memory.Refuse(true);
    WCHAR_T* name = nullptr;
    EXPECT_FALSE(refused.ext()->RegisterExtensionAs(&name));
    EXPECT_EQ(refused.memory.refusals, 1);

    Component noSlot;
    EXPECT_FALSE(noSlot.ext()->RegisterExtensionAs(nullptr));
    // With no place to put the name, no block may be left allocated for it.
    EXPECT_TRUE(noSlot.memory.Blocks().empty());
}

TEST(Locale, SetLocaleSwitchesAllCategoriesAndIgnoresUnknownNames) {
    Component component;
    // Copied into a string because a later setlocale call may overwrite the buffer behind the
    // returned pointer.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    component.locale()->SetLocale(ToHost("C").c_str());
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
#ifndef _WIN32
    component.locale()->SetLocale(ToHost("C.UTF-8").c_str());
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C.UTF-8");
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C.UTF-8");
#endif
    // Taken after the last successful switch, so that one comparison covers the two unknown names
    // and the null pointer.
    const std::string known = std::setlocale(LC_ALL, nullptr);
    component.locale()->SetLocale(ToHost("no_such_locale.xyz").c_str());
    component.locale()->SetLocale(ToHost("Русский").c_str());
    component.locale()->SetLocale(nullptr);
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), known);
    std::setlocale(LC_ALL, before.c_str());
}

} // namespace
