/*
 * Writes console output under one mutex, turns the component's callbacks into lines on standard
 * error, and carries one add-in object from loading to Done. Start has to succeed before lookups
 * and calls, because they use the object without a null test. Call keeps a copy of the cells it
 * passes, and CallOutcome compares it with what the component left in the others.
 */
#include "tools/cli/host_side.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The capability level this host announces.
constexpr int32_t kCapabilities = 1;

} // namespace

// ---- console ----

void Console::Out(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    EndStatusLocked();
    m_out << line << '\n';
    m_out.flush();
}

void Console::Err(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    EndStatusLocked();
    m_err << line << '\n';
    m_err.flush();
}

void Console::Status(const std::string& line, bool inPlace) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!inPlace) {
        EndStatusLocked();
        m_err << line << '\n';
    } else {
        // The line is ASCII: one column a byte. At least one column, so that it counts as open.
        const std::size_t width = std::max<std::size_t>(line.size(), 1);
        // Spaces cover what is left of a longer line: 7 columns after 10 get 3 spaces. Only the 7
        // is kept as the new width, since the rest is blank by then.
        m_err << '\r' << line
              << std::string(m_statusWidth > width ? m_statusWidth - width : 0, ' ');
        m_statusWidth = width;
    }
    m_err.flush();
}

void Console::EndStatus() {
    std::lock_guard<std::mutex> lock(m_mutex);
    EndStatusLocked();
    m_err.flush();
}

// The caller holds m_mutex. It is not recursive, so methods that already hold it call this and not
// EndStatus.
void Console::EndStatusLocked() {
    if (m_statusWidth == 0)
        return;
    m_err << '\n';
    m_statusWidth = 0;
}

// ---- connection ----

bool CliConnection::AddError(int32_t code, const WCHAR_T* source, const WCHAR_T* description,
                             int32_t resultCode) {
    char codes[64];
    // Going through uint32_t keeps the result at eight hex digits where long has 64 bits: -1
    // prints as 0xFFFFFFFF.
    std::snprintf(codes, sizeof codes, "code %ld, result 0x%08lX", static_cast<long>(code),
                  static_cast<unsigned long>(static_cast<uint32_t>(resultCode)));
    m_console.Err("error report from " + FromHost(source) + " (" + codes +
                  "): " + FromHost(description));
    return true;
}

bool CliConnection::ExternalEvent(const WCHAR_T* source, const WCHAR_T* message,
                                  const WCHAR_T* data) {
    m_console.Err("event " + FromHost(source) + " " + FromHost(message) + ": " + FromHost(data));
    return true;
}

bool CliConnection::SetStatusLine(const WCHAR_T* text) {
    m_console.Err("status: " + FromHost(text));
    return true;
}

IHostInterface* CliConnection::GetInterface(int32_t) {
    return nullptr;
}

bool CallOutcome::Changed(std::size_t index) const {
    return index < params.size() &&
           (index >= passed.size() || !SameCell(params[index], passed[index]));
}

bool CallOutcome::Succeeded() const {
    if (!answered)
        return false;
    // A procedure has no result to judge, and a function's result of another type, such as a text,
    // counts as success.
    return !(function && result.type == VTYPE_BOOL && !result.value.boolean);
}

// ---- component ----

HostedComponent::~HostedComponent() {
    // The object is null when Start failed before creating it. Done runs before the members are
    // destroyed, so the connection and the memory manager still exist while the component shuts
    // down.
    if (Object() != nullptr)
        Object()->Done();
}

bool HostedComponent::Start(const std::string& libraryPath, std::string& error) {
    if (!m_library.Load(libraryPath)) {
        error = "cannot load the add-in library " + libraryPath + ": " + m_library.Error();
        return false;
    }
    m_library.setPlatformCapabilities(kCapabilities);
    if (!m_object.Create(m_library, error)) {
        error = libraryPath + ": " + error;
        return false;
    }
    if (!Object()->Init(&m_connection)) {
        error = "the component refused to start (Init answered false)";
        return false;
    }
    if (!Object()->setMemManager(&m_memory)) {
        error = "the component refused the memory manager";
        return false;
    }
    // The name comes in a block that m_memory frees, so this follows setMemManager. The host does
    // not use the name, and a refusal does not fail Start.
    WCHAR_T* extension = nullptr;
    if (Object()->RegisterExtensionAs(&extension))
        m_memory.FreeMemory(reinterpret_cast<void**>(&extension));
    return true;
}

int32_t HostedComponent::FindMethod(const std::string& name) const {
    return Object()->FindMethod(ToHost(name).c_str());
}

int32_t HostedComponent::FindProp(const std::string& name) const {
    return Object()->FindProp(ToHost(name).c_str());
}

std::string HostedComponent::Name(const WCHAR_T* block) const {
    std::string name = FromHost(block);
    void* memory = const_cast<WCHAR_T*>(block);
    m_memory.FreeMemory(&memory);
    return name;
}

std::string HostedComponent::MethodNames(int32_t method) const {
    return Name(Object()->GetMethodName(method, 0)) + " (" +
           Name(Object()->GetMethodName(method, 1)) + ")";
}

std::string HostedComponent::EnglishMethodName(int32_t method) const {
    return Name(Object()->GetMethodName(method, 0));
}

std::string HostedComponent::PropNames(int32_t prop) const {
    return Name(Object()->GetPropName(prop, 0)) + " (" + Name(Object()->GetPropName(prop, 1)) + ")";
}

CallOutcome HostedComponent::Call(int32_t method, std::vector<tVariant> params, CellMaker& cells) {
    const int32_t declared = Object()->GetNParams(method);
    // Only the missing tail is filled: with 1 cell given and 3 declared, cells 1 and 2 are added.
    // Cells beyond the declared count are passed on as they are.
    for (int32_t i = static_cast<int32_t>(params.size()); i < declared; ++i) {
        tVariant cell{};
        if (!Object()->GetParamDefValue(method, i, &cell))
            cell = cells.Text("");
        params.push_back(cell);
    }
    CallOutcome outcome;
    outcome.function = Object()->HasRetVal(method);
    // Copied before the move empties params, or Changed would have nothing to compare with.
    outcome.passed = params;
    outcome.params = std::move(params);
    // The component writes straight into outcome.params; a method without parameters gets null and
    // a count of 0.
    tVariant* array = outcome.params.empty() ? nullptr : outcome.params.data();
    const auto count = static_cast<int32_t>(outcome.params.size());
    outcome.answered = outcome.function
                           ? Object()->CallAsFunc(method, &outcome.result, array, count)
                           : Object()->CallAsProc(method, array, count);
    return outcome;
}
