#include "tests/host/test_host.h"

#include <cstdlib>
#include <stdexcept>
#include <thread>

#ifndef ADDIN_LIBRARY_FILE
#error "ADDIN_LIBRARY_FILE names the built library"
#endif

AddInLibrary& Library() {
    static AddInLibrary library;
    static bool loaded = [] {
        // The library sits beside the test programs; they run in that folder.
        if (!library.Load(std::string("./") + ADDIN_LIBRARY_FILE))
            throw std::runtime_error(library.Error());
        return true;
    }();
    (void)loaded;
    return library;
}

// ---- memory manager ----

TestMemoryManager::~TestMemoryManager() {
    for (const Block& b : m_blocks)
        std::free(b.address);
}

bool TestMemoryManager::AllocMemory(void** block, uint32_t size) {
    if (m_refuse || m_grantsLeft == 0) {
        ++refusals;
        return false;
    }
    if (m_grantsLeft > 0)
        --m_grantsLeft;
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr)
        return false;
    std::memset(p, 0xCD, size); // so that unwritten bytes show
    m_blocks.push_back({p, size});
    *block = p;
    return true;
}

void TestMemoryManager::FreeMemory(void** block) {
    ++frees;
    (void)block;
}

// ---- message box and platform information ----

bool TestMsgBox::Confirm(const WCHAR_T* query, tVariant* answer) {
    queries.push_back(FromHost(query));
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
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(std::move(event));
    }
    m_arrived.notify_all();
    if (onEvent)
        onEvent();
    if (eventDuration.count() > 0) {
        std::this_thread::sleep_for(eventDuration);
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
    m_arrived.wait_for(lock, limit, [&] { return m_events.size() >= n; });
    return m_events.size();
}

// ---- component ----

Component::Component(bool connect) {
    if (Library().getClassObject(ToHost("CAddInNative").c_str(), &m_object) == 0 ||
        m_object == nullptr)
        throw std::runtime_error("GetClassObject failed");
    if (connect) {
        m_object->Init(&connection);
        m_object->setMemManager(&memory);
    }
}

Component::~Component() {
    if (m_object != nullptr)
        Library().destroyObject(&m_object);
}

int32_t Component::Method(const char* name) const {
    return m_object->FindMethod(ToHost(name).c_str());
}

int32_t Component::Prop(const char* name) const {
    return m_object->FindProp(ToHost(name).c_str());
}

bool Component::Proc(const char* method, std::vector<tVariant>& params) {
    return m_object->CallAsProc(Method(method), params.empty() ? nullptr : params.data(),
                                static_cast<int32_t>(params.size()));
}

bool Component::Func(const char* method, tVariant& result, std::vector<tVariant>& params) {
    return m_object->CallAsFunc(Method(method), &result, params.empty() ? nullptr : params.data(),
                                static_cast<int32_t>(params.size()));
}

// ---- cells ----

tVariant EmptyCell() {
    tVariant cell;
    std::memset(&cell, 0, sizeof cell);
    return cell;
}

tVariant BoolCell(bool value) {
    tVariant cell = EmptyCell();
    cell.type = VTYPE_BOOL;
    cell.value.boolean = value;
    return cell;
}

tVariant U32Cell(uint32_t value) {
    tVariant cell = EmptyCell();
    cell.type = VTYPE_UINT32;
    cell.value.u32 = value;
    return cell;
}

tVariant WideCell(HostText& storage) {
    tVariant cell = EmptyCell();
    cell.type = VTYPE_WIDE_STRING;
    cell.value.wide = &storage[0];
    cell.length = static_cast<uint32_t>(storage.size());
    return cell;
}

tVariant BinaryCell(std::vector<unsigned char>& storage) {
    tVariant cell = EmptyCell();
    cell.type = VTYPE_BINARY;
    cell.value.data = storage.data();
    cell.length = static_cast<uint32_t>(storage.size());
    return cell;
}

std::string CellText(const tVariant& cell) {
    return cell.type == VTYPE_WIDE_STRING ? FromHost(cell.value.wide) : "<not a wide string>";
}

bool SameBytes(const tVariant& a, const tVariant& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
