#include "tools/cli/host_side.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The class the library offers and the capability level this host announces.
const char kClassName[] = "CAddInNative";
constexpr int32_t kCapabilities = 1;
// Binary values are shown up to this many bytes.
constexpr uint32_t kBytesShown = 32;

std::string HexBytes(const unsigned char* data, uint32_t size) {
    std::string out;
    char digits[4];
    for (uint32_t i = 0; i < size && i < kBytesShown; ++i) {
        std::snprintf(digits, sizeof digits, i == 0 ? "%02X" : " %02X", data[i]);
        out += digits;
    }
    if (size > kBytesShown)
        out += " ...";
    return out;
}

} // namespace

// ---- console ----

void Console::Out(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_out << line << '\n';
    m_out.flush();
}

void Console::Err(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_err << line << '\n';
    m_err.flush();
}

// ---- memory manager ----

CliMemoryManager::~CliMemoryManager() {
    for (void* block : m_blocks)
        std::free(block);
}

bool CliMemoryManager::AllocMemory(void** block, uint32_t size) {
    if (block == nullptr)
        return false;
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr)
        return false;
    m_blocks.push_back(memory);
    *block = memory;
    return true;
}

void CliMemoryManager::FreeMemory(void** block) {
    if (block == nullptr || *block == nullptr)
        return;
    auto found = std::find(m_blocks.begin(), m_blocks.end(), *block);
    if (found != m_blocks.end()) {
        std::free(*found);
        m_blocks.erase(found);
    }
    *block = nullptr;
}

// ---- connection ----

bool CliConnection::AddError(int32_t code, const WCHAR_T* source, const WCHAR_T* description,
                             int32_t resultCode) {
    char codes[64];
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

// ---- cells ----

tVariant CellMaker::Empty() {
    tVariant cell{};
    cell.type = VTYPE_EMPTY;
    return cell;
}

tVariant CellMaker::Text(const std::string& utf8) {
    m_texts.push_back(ToHost(utf8));
    tVariant cell{};
    cell.type = VTYPE_WIDE_STRING;
    cell.value.wide = &m_texts.back()[0];
    cell.length = static_cast<uint32_t>(m_texts.back().size());
    return cell;
}

tVariant CellMaker::Narrow(const std::string& bytes) {
    m_narrow.push_back(bytes);
    tVariant cell{};
    cell.type = VTYPE_NARROW_STRING;
    cell.value.narrow = &m_narrow.back()[0];
    cell.length = static_cast<uint32_t>(bytes.size());
    return cell;
}

tVariant CellMaker::Bool(bool value) {
    tVariant cell{};
    cell.type = VTYPE_BOOL;
    cell.value.boolean = value;
    return cell;
}

tVariant CellMaker::U8(uint8_t value) {
    tVariant cell{};
    cell.type = VTYPE_UINT8;
    cell.value.u8 = value;
    return cell;
}

tVariant CellMaker::U32(uint32_t value) {
    tVariant cell{};
    cell.type = VTYPE_UINT32;
    cell.value.u32 = value;
    return cell;
}

tVariant CellMaker::Binary(std::vector<unsigned char> bytes) {
    m_binary.push_back(std::move(bytes));
    tVariant cell{};
    cell.type = VTYPE_BINARY;
    cell.value.data = m_binary.back().empty() ? nullptr : m_binary.back().data();
    cell.length = static_cast<uint32_t>(m_binary.back().size());
    return cell;
}

std::string CellText(const tVariant& cell) {
    return cell.type == VTYPE_WIDE_STRING ? FromHost(cell.value.wide) : std::string();
}

std::string CellValue(const tVariant& cell) {
    switch (cell.type) {
    case VTYPE_EMPTY:
        return "";
    case VTYPE_NARROW_STRING:
        return cell.value.narrow != nullptr ? cell.value.narrow : "";
    case VTYPE_BOOL:
        return cell.value.boolean ? "true" : "false";
    case VTYPE_UINT8:
        return std::to_string(static_cast<unsigned>(cell.value.u8));
    case VTYPE_UINT32:
        return std::to_string(cell.value.u32);
    case VTYPE_WIDE_STRING:
        return FromHost(cell.value.wide);
    case VTYPE_BINARY:
        return std::to_string(cell.length) + " bytes" +
               (cell.length > 0 && cell.value.data != nullptr
                    ? ": " + HexBytes(cell.value.data, cell.length)
                    : std::string());
    }
    return "";
}

std::string DescribeCell(const tVariant& cell) {
    switch (cell.type) {
    case VTYPE_EMPTY:
        return "empty";
    case VTYPE_NARROW_STRING:
        return "narrow: " + CellValue(cell);
    case VTYPE_BOOL:
        return "bool: " + CellValue(cell);
    case VTYPE_UINT8:
        return "u8: " + CellValue(cell);
    case VTYPE_UINT32:
        return "u32: " + CellValue(cell);
    case VTYPE_WIDE_STRING:
        return cell.value.wide != nullptr ? "text: " + CellValue(cell) : "text: (no block)";
    case VTYPE_BINARY:
        return "binary: " + CellValue(cell);
    }
    return "type " + std::to_string(cell.type);
}

bool SameCell(const tVariant& a, const tVariant& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool CallOutcome::Changed(std::size_t index) const {
    return index < params.size() &&
           (index >= passed.size() || !SameCell(params[index], passed[index]));
}

bool CallOutcome::Succeeded() const {
    if (!answered)
        return false;
    return !(function && result.type == VTYPE_BOOL && !result.value.boolean);
}

// ---- component ----

HostedComponent::~HostedComponent() {
    if (m_object != nullptr) {
        m_object->Done();
        m_library.destroyObject(&m_object);
    }
}

bool HostedComponent::Start(const std::string& libraryPath, std::string& error) {
    if (!m_library.Load(libraryPath)) {
        error = "cannot load the add-in library " + libraryPath + ": " + m_library.Error();
        return false;
    }
    m_library.setPlatformCapabilities(kCapabilities);
    IComponentBase* object = nullptr;
    m_library.getClassObject(ToHost(kClassName).c_str(), &object);
    if (object == nullptr) {
        error = libraryPath + " did not create a " + kClassName + " object";
        return false;
    }
    m_object = object;
    if (!m_object->Init(&m_connection)) {
        error = "the component refused to start (Init answered false)";
        return false;
    }
    if (!m_object->setMemManager(&m_memory)) {
        error = "the component refused the memory manager";
        return false;
    }
    WCHAR_T* extension = nullptr;
    if (m_object->RegisterExtensionAs(&extension))
        m_memory.FreeMemory(reinterpret_cast<void**>(&extension));
    return true;
}

int32_t HostedComponent::FindMethod(const std::string& name) const {
    return m_object->FindMethod(ToHost(name).c_str());
}

int32_t HostedComponent::FindProp(const std::string& name) const {
    return m_object->FindProp(ToHost(name).c_str());
}

std::string HostedComponent::Name(const WCHAR_T* block) const {
    std::string name = FromHost(block);
    void* memory = const_cast<WCHAR_T*>(block);
    m_memory.FreeMemory(&memory);
    return name;
}

std::string HostedComponent::MethodNames(int32_t method) const {
    return Name(m_object->GetMethodName(method, 0)) + " (" +
           Name(m_object->GetMethodName(method, 1)) + ")";
}

std::string HostedComponent::PropNames(int32_t prop) const {
    return Name(m_object->GetPropName(prop, 0)) + " (" + Name(m_object->GetPropName(prop, 1)) + ")";
}

CallOutcome HostedComponent::Call(int32_t method, std::vector<tVariant> params, CellMaker& cells) {
    const int32_t declared = m_object->GetNParams(method);
    for (int32_t i = static_cast<int32_t>(params.size()); i < declared; ++i) {
        tVariant cell{};
        if (!m_object->GetParamDefValue(method, i, &cell))
            cell = cells.Text("");
        params.push_back(cell);
    }
    CallOutcome outcome;
    outcome.function = m_object->HasRetVal(method);
    outcome.passed = params;
    outcome.params = std::move(params);
    tVariant* array = outcome.params.empty() ? nullptr : outcome.params.data();
    const auto count = static_cast<int32_t>(outcome.params.size());
    outcome.answered = outcome.function
                           ? m_object->CallAsFunc(method, &outcome.result, array, count)
                           : m_object->CallAsProc(method, array, count);
    return outcome;
}
