/*
 * Answers the host's calls on the component object: names and counts come from the catalogue's
 * tables, settings are read and written as value cells, and method calls go through the member
 * pointers in the catalogue. Init and setMemManager store the two host pointers that later calls
 * use, and no text can be handed back before a memory manager is set. Bodies that allocate or lock
 * run inside NoThrow or NoThrowVoid, so an exception ends there. The settings and the scale link
 * share one lock, taken here by the property calls and by the final teardown.
 */
#include "addin/CAddInNative.h"

#include "addin/catalogue.h"
#include "addin/no_throw.h"
#include "addin/value_cell.h"
#include "platform/locale.h"
#include "services/wide_text.h"

#include <cstring>

namespace {

// The array's size includes the terminating zero, and RegisterExtensionAs takes its unit count
// from that size.
const WCHAR_T kExtensionName[] = WIDE("Tavrolink");
constexpr int32_t kComponentInfo = 2000;

} // namespace

CAddInNative::CAddInNative() = default;

// If the host did call Done, the same teardown runs a second time here, so EndHostWork must stay
// repeatable. The wrapper matters because an exception leaving a destructor terminates the
// process.
CAddInNative::~CAddInNative() {
    // A host that never called Done still must not leave a timer or a connection behind.
    NoThrowVoid([this] { EndHostWork(); });
}

void CAddInNative::EndHostWork() {
    m_timer.End(m_hostConnection);
    // A scale method holds this lock for its whole run, so the connection is closed after a
    // running command rather than during it.
    const std::lock_guard<std::mutex> hold(m_scaleLock);
    DisconnectScale();
}

// ---- IInitDoneBase ----

bool CAddInNative::Init(IAddInDefBase* connection) {
    m_hostConnection = connection;
    // IsEnabled starts as false for the host, even when the connection passed in is null and the
    // call answers false.
    m_link.SetConnected(false);
    return connection != nullptr;
}

bool CAddInNative::setMemManager(IMemoryManager* memoryManager) {
    m_memoryManager = memoryManager;
    return memoryManager != nullptr;
}

int32_t CAddInNative::GetInfo() {
    return kComponentInfo;
}

void CAddInNative::Done() {
    NoThrowVoid([this] { EndHostWork(); });
}

// ---- LocaleBase ----

void CAddInNative::SetLocale(const WCHAR_T* locale) {
    // A null locale leaves the current setting as it is.
    if (locale != nullptr)
        NoThrowVoid([&] { platform::SetProcessLocale(locale); });
}

// ---- Strings handed to the host ----

bool CAddInNative::SetWideStringValue(const WideString& text, tVariant* cell) {
    return PutWideString(m_memoryManager, cell, text);
}

bool CAddInNative::RegisterExtensionAs(WCHAR_T** name) {
    return NoThrow(false, [&] {
        if (name == nullptr || m_memoryManager == nullptr)
            return false;
        // Nine letters and the terminator make 10 units.
        constexpr uint32_t units = sizeof(kExtensionName) / sizeof(kExtensionName[0]);
        void* block = HostBlock(m_memoryManager, units * sizeof(WCHAR_T));
        // The host's pointer is written only after this check, so a refused block leaves it as it
        // was.
        if (block == nullptr)
            return false;
        *name = static_cast<WCHAR_T*>(block);
        std::memset(block, 0, units * sizeof(WCHAR_T));
        CopyToHostChars(*name, kExtensionName, units);
        return true;
    });
}

// ---- Properties ----

int32_t CAddInNative::GetNProps() {
    return kPropCount;
}

int32_t CAddInNative::FindProp(const WCHAR_T* name) {
    // The lookup copies the name and can run out of memory; that gives -1, the same answer as an
    // unknown name.
    return NoThrow(-1, [&] { return FindPropNumber(name); });
}

const WCHAR_T* CAddInNative::GetPropName(int32_t prop, int32_t alias) {
    // The result type is spelled out because a bare nullptr would be deduced as std::nullptr_t.
    // The host gets its own copy of the name, and the added 1 carries the terminator.
    return NoThrow<const WCHAR_T*>(nullptr, [&]() -> const WCHAR_T* {
        const WCHAR_T* name = PropName(prop, alias);
        return name != nullptr ? HostTextCopy(m_memoryManager, name, WideLength(name) + 1)
                               : nullptr;
    });
}

bool CAddInNative::GetPropVal(int32_t prop, tVariant* value) {
    return NoThrow(false, [&] {
        if (value == nullptr)
            return false;
        // A read waits for a running scale command, so it sees the state before or after that
        // command and not one in between.
        const std::lock_guard<std::mutex> hold(m_scaleLock);
        switch (prop) {
        case kPropIsEnabled:
        case kPropIsTimerPresent:
            // IsTimerPresent is constantly true; only IsEnabled looks at the link.
            PutBoolean(value, prop == kPropIsEnabled ? m_link.IsConnected() : true);
            return true;
        case kPropIp:
            return SetWideStringValue(m_ip, value);
        case kPropPort:
            return SetWideStringValue(m_port, value);
        case kPropEquipmentType:
            return SetWideStringValue(m_equipmentType, value);
        default:
            return false;
        }
    });
}

// Accepts a value only in the exact cell type of the property: a boolean for IsEnabled, a wide
// string for the three texts. A port sent as a number is therefore refused, while the text "2000"
// is stored. IsTimerPresent and unknown numbers, including the -1 of a failed FindProp, find no
// field and answer false.
bool CAddInNative::SetPropVal(int32_t prop, tVariant* value) {
    return NoThrow(false, [&] {
        if (value == nullptr)
            return false;
        const std::lock_guard<std::mutex> hold(m_scaleLock);
        if (prop == kPropIsEnabled) {
            if (value->type != VTYPE_BOOL)
                return false;
            // Any nonzero byte counts as true. This goes to the link's flag and calls neither
            // ConnectScale nor DisconnectScale.
            m_link.SetConnected(value->value.u8 != 0);
            return true;
        }
        WideString* field = prop == kPropIp              ? &m_ip
                            : prop == kPropPort          ? &m_port
                            : prop == kPropEquipmentType ? &m_equipmentType
                                                         : nullptr;
        if (field == nullptr || value->type != VTYPE_WIDE_STRING || value->value.wide == nullptr)
            return false;
        *field = value->value.wide;
        return true;
    });
}

bool CAddInNative::IsPropReadable(int32_t prop) {
    return prop >= 0 && prop < kPropCount;
}

bool CAddInNative::IsPropWritable(int32_t prop) {
    // The range test must come first, since it guards the table index.
    return prop >= 0 && prop < kPropCount && kProps[prop].writable;
}

// ---- Methods ----

int32_t CAddInNative::GetNMethods() {
    return kMethodCount;
}

int32_t CAddInNative::FindMethod(const WCHAR_T* name) {
    return NoThrow(-1, [&] { return FindMethodNumber(name); });
}

const WCHAR_T* CAddInNative::GetMethodName(int32_t method, int32_t alias) {
    return NoThrow<const WCHAR_T*>(nullptr, [&]() -> const WCHAR_T* {
        const WCHAR_T* name = MethodName(method, alias);
        return name != nullptr ? HostTextCopy(m_memoryManager, name, WideLength(name) + 1)
                               : nullptr;
    });
}

int32_t CAddInNative::GetNParams(int32_t method) {
    // An unknown method answers 0, just like a method without parameters.
    return method >= 0 && method < kMethodCount ? kMethods[method].paramCount : 0;
}

bool CAddInNative::GetParamDefValue(int32_t method, int32_t param, tVariant* value) {
    // No range check is needed here: FillDefaultValue compares the numbers and never indexes a
    // table with them.
    return value != nullptr && FillDefaultValue(method, param, value);
}

bool CAddInNative::HasRetVal(int32_t method) {
    return method >= 0 && method < kMethodCount && kMethods[method].hasRetVal;
}

namespace {

// The member that carries out a method through one entry point, once the host's parameter
// array has been found to hold the cells the member touches; null when the call is refused.
CAddInNative::Method Admit(int32_t method, bool asFunc, tVariant* params, int32_t& count) {
    if (method < 0 || method >= kMethodCount)
        return nullptr;
    const MethodEntry& entry = kMethods[method];
    // The count is a reference, so the member later sees the corrected 0 too. With a null array
    // and a count of 3, UploadGoods needs 2 cells and is refused, while OpenPort needs none and
    // still runs.
    if (params == nullptr || count < 0)
        count = 0;
    // The test uses the cells touched, not the declared parameters: GetInfo declares seven but is
    // admitted with two.
    if (count < entry.cellsUsed)
        return nullptr;
    // The pointer may be null in the table, which refuses this way of calling; OpenPort, for
    // example, exists only as a function.
    return asFunc ? entry.asFunc : entry.asProc;
}

} // namespace

bool CAddInNative::CallAsProc(int32_t method, tVariant* params, int32_t count) {
    return NoThrow(false, [&] {
        Method member = Admit(method, false, params, count);
        return member != nullptr && (this->*member)(nullptr, params, count);
    });
}

bool CAddInNative::CallAsFunc(int32_t method, tVariant* result, tVariant* params, int32_t count) {
    return NoThrow(false, [&] {
        // A null result cell is refused before the lookup, so members called as functions can
        // write to it without a check.
        Method member = result != nullptr ? Admit(method, true, params, count) : nullptr;
        return member != nullptr && (this->*member)(result, params, count);
    });
}
