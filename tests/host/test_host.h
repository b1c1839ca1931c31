// A host for the tests: it loads the built library through its exports and plays the host's
// part with a memory manager and a connection that record what the component does.
#pragma once

#include "host/interfaces.h"
#include "tools/host_kit/addin_library.h"
#include "tools/host_kit/cells.h"
#include "tools/host_kit/hosted_object.h"
#include "tools/host_kit/memory_manager.h"
#include "tools/host_kit/utf.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The loaded library, shared by every test of the process.
AddInLibrary& Library();

struct ErrorReport {
    int32_t code;
    std::string source;
    std::string description;
    int32_t resultCode;
};

struct HostEvent {
    std::string source;
    std::string message;
    std::string data;
    std::chrono::steady_clock::time_point when;
};

class TestMsgBox : public IMsgBox {
public:
    enum class Answer { Yes, No, LeaveCell, Fail };
    bool Confirm(const WCHAR_T* query, tVariant* answer) override;
    bool Alert(const WCHAR_T* text) override;

    Answer answer = Answer::Yes;
    std::vector<std::string> queries;
    std::vector<std::string> alerts;
    tVariant cellSeen{};
};

class TestPlatformInfo : public IPlatformInfo {
public:
    const PlatformInfo* GetPlatformInfo() override;

    bool giveRecord = true;
    HostText version = ToHost("8.3.25.1445");
    PlatformInfo record{};
};

// Records every call the component makes on the host connection. Events may arrive from the
// component's timer thread; once Withdraw() is called, any further event counts as a fault.
class TestConnection : public IAddInDefBaseEx {
public:
    bool AddError(int32_t code, const WCHAR_T* source, const WCHAR_T* description,
                  int32_t resultCode) override;
    bool ExternalEvent(const WCHAR_T* source, const WCHAR_T* message, const WCHAR_T* data) override;
    bool SetStatusLine(const WCHAR_T* text) override;
    IHostInterface* GetInterface(int32_t which) override;

    std::vector<ErrorReport> errors;
    std::vector<std::string> statusLines;
    std::vector<int32_t> interfaceRequests;
    IMsgBox* msgBox = nullptr;
    IPlatformInfo* platformInfo = nullptr;

    std::vector<HostEvent> Events() const;
    // Waits until at least n events have arrived or the time is up; answers the count.
    size_t WaitForEvents(size_t n, std::chrono::milliseconds limit) const;
    void Withdraw() { m_withdrawn = true; }
    int LateEvents() const { return m_lateEvents; }

    // Set before any event can arrive. Every event then takes this long inside ExternalEvent,
    // and one that is still inside when Withdraw() is called counts as late as well.
    std::chrono::milliseconds eventDuration{0};
    // Set before any event can arrive; called on the event's thread after it is recorded.
    std::function<void()> onEvent;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_arrived;
    std::vector<HostEvent> m_events;
    std::atomic<bool> m_withdrawn{false};
    std::atomic<int> m_lateEvents{0};
};

// A component created through GetClassObject, with the test host's connection and memory
// manager handed over; destroyed through DestroyObject.
class Component {
public:
    // With `connect` false, neither Init nor setMemManager is called.
    explicit Component(bool connect = true);
    ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    IComponentBase* base() const { return m_object.get(); }
    ILanguageExtenderBase* ext() const { return m_object.get(); }
    IInitDoneBase* initDone() const { return m_object.get(); }
    LocaleBase* locale() const { return m_object.get(); }

    int32_t Method(const char* name) const;
    int32_t Prop(const char* name) const;
    // Calls by English name.
    bool Proc(const char* method, std::vector<tVariant>& params);
    bool Func(const char* method, tVariant& result, std::vector<tVariant>& params);

    RecordingMemoryManager memory;
    TestConnection connection;

private:
    HostedObject m_object;
};
