/*
 * Plays the host's side for the tests: it loads the library once, hands a component a connection
 * and a memory manager, and keeps what the component sends back in plain vectors. Calls by name
 * first look up the index and then make the call with it. The list of events is guarded by a mutex
 * and a condition variable, so that a test can wait on one thread for what another thread reports.
 */
#include "tests/host/test_host.h"

#include <cstdlib>
#include <stdexcept>
#include <thread>

#ifndef ADDIN_LIBRARY_FILE
#error "ADDIN_LIBRARY_FILE names the built library"
#endif

AddInLibrary& Library() {
    static AddInLibrary library;
    // The load runs once, on the first call. If it throws, the static stays uninitialised, so the
    // next call tries the load again.
    static bool loaded = [] {
        // The library sits beside the test programs; they run in that folder.
        if (!library.Load(std::string("./") + ADDIN_LIBRARY_FILE))
            throw std::runtime_error(library.Error());
        return true;
    }();
    (void)loaded;
    return library;
}

// ---- message box and platform information ----

bool TestMsgBox::Confirm(const WCHAR_T* query, tVariant* answer) {
    queries.push_back(FromHost(query));
    // Copied before the answer is written, so a test sees the cell as the component passed it.
    cellSeen = *answer;
    switch (this->answer) {
    case Answer::Yes:
        answer->type = VTYPE_BOOL;
        answer->value.boolean = true;
        return true;
    case Answer::No:
        answer->type = VTYPE_BOOL;
        answer->value.boolean = false;
        return true;
    case Answer::LeaveCell:
        return true;
    case Answer::Fail:
        return false;
    }
    return false;
}

bool TestMsgBox::Alert(const WCHAR_T* text) {
    alerts.push_back(FromHost(text));
    return true;
}

const PlatformInfo* TestPlatformInfo::GetPlatformInfo() {
    // Taken anew on each call, since a test may assign another version and so move the text.
    record.AppVersion = version.c_str();
    return giveRecord ? &record : nullptr;
}

// ---- connection ----

bool TestConnection::AddError(int32_t code, const WCHAR_T* source, const WCHAR_T* description,
                              int32_t resultCode) {
    errors.push_back({code, FromHost(source), FromHost(description), resultCode});
    return true;
}

bool TestConnection::ExternalEvent(const WCHAR_T* source, const WCHAR_T* message,
                                   const WCHAR_T* data) {
    if (m_withdrawn) {
        ++m_lateEvents;
        return false;
    }
    HostEvent event{FromHost(source), FromHost(message), FromHost(data),
                    std::chrono::steady_clock::now()};
    {
        // The lock ends with this block, so onEvent may call Events() without locking the same
        // mutex twice.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(std::move(event));
    }
    m_arrived.notify_all();
    if (onEvent)
        onEvent();
    if (eventDuration.count() > 0) {
        std::this_thread::sleep_for(eventDuration);
        // Second look after the sleep: an event that entered in time but was overtaken by
        // Withdraw() counts here.
        if (m_withdrawn)
            ++m_lateEvents;
    }
    return true;
}

bool TestConnection::SetStatusLine(const WCHAR_T* text) {
    statusLines.push_back(FromHost(text));
    return true;
}

IHostInterface* TestConnection::GetInterface(int32_t which) {
    interfaceRequests.push_back(which);
    if (which == HOST_INTERFACE_MSGBOX)
        return msgBox;
    if (which == HOST_INTERFACE_PLATFORM_INFO)
        return platformInfo;
    return nullptr;
}

std::vector<HostEvent> TestConnection::Events() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

size_t TestConnection::WaitForEvents(size_t n, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate is tested before the first wait, so events that came before the call count.
    // After a timeout the answer may be below n.
    m_arrived.wait_for(lock, limit, [&] { return m_events.size() >= n; });
    return m_events.size();
}

// ---- component ----

Component::Component(bool connect) {
    std::string error;
    if (!m_object.Create(Library(), error))
        throw std::runtime_error(error);
    if (connect) {
        m_object.get()->Init(&connection);
        m_object.get()->setMemManager(&memory);
    }
}

// Members go in reverse order of declaration, so m_object goes first, while the connection and the
// memory manager it was given still exist.
Component::~Component() = default;

int32_t Component::Method(const char* name) const {
    return m_object.get()->FindMethod(ToHost(name).c_str());
}

int32_t Component::Prop(const char* name) const {
    return m_object.get()->FindProp(ToHost(name).c_str());
}

bool Component::Proc(const char* method, std::vector<tVariant>& params) {
    return m_object.get()->CallAsProc(Method(method), params.empty() ? nullptr : params.data(),
                                static_cast<int32_t>(params.size()));
}

bool Component::Func(const char* method, tVariant& result, std::vector<tVariant>& params) {
    return m_object.get()->CallAsFunc(Method(method), &result, params.empty() ? nullptr : params.data(),
                                static_cast<int32_t>(params.size()));
}
