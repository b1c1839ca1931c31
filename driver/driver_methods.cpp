// The equipment framework's service methods: version, description, settings, setting a
// parameter, extra actions and the error text. Every text they hand over comes from the tables
// below, through the host's memory manager; without one, or when the host refuses the block,
// a method answers false (the cell then carries no text).
#include "addin/CAddInNative.h"

namespace {

const WCHAR_T kVersion[] = WIDE("1.01b");
const WCHAR_T kEquipmentName[] = WIDE("Весы с печатью этикеток - CAS");
const WCHAR_T kDriverName[] = WIDE("Драйвер весов CAS CL5000J");
const WCHAR_T kErrorText[] = WIDE("Ошибка работы с оборудованием");

// The settings document, piece by piece, with nothing between the pieces.
constexpr const WCHAR_T* kSettingsPieces[] = {
    WIDE(R"(<?xml version="1.0" encoding="UTF-8" ?><Settings>)"),
    WIDE(R"(<Page Caption="Параметры">)"),
    WIDE(R"(<Group Caption="Параметры подключения">)"),
    WIDE(
        R"(<Parameter Name = "Ip" Caption = "Адрес" TypeValue = "STRING" DefaultValue = "127.0.0.1"></Parameter>)"),
    WIDE(
        R"(<Parameter Name = "Port" Caption = "Порт" TypeValue = "STRING" DefaultValue = "2000"></Parameter>)"),
    WIDE(R"(</Group>)"),
    WIDE(R"(</Page>)"),
    WIDE(R"(</Settings>)"),
};

constexpr WCHAR_T kActionsDocument[] =
    WIDE(R"(<?xml version="1.0" encoding="UTF-8" ?><Actions></Actions>)");

constexpr size_t UnitsOf(const WCHAR_T* text) {
    size_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

constexpr size_t SettingsLength() {
    size_t n = 0;
    for (const WCHAR_T* piece : kSettingsPieces)
        n += UnitsOf(piece);
    return n;
}

static_assert(SettingsLength() == 338, "the settings document is 338 characters");
static_assert(UnitsOf(kActionsDocument) == 58, "the actions document is 58 characters");

} // namespace

bool CAddInNative::GetVersion(tVariant* result, tVariant*, int32_t) {
    return m_memoryManager != nullptr && SetWideStringValue(kVersion, result);
}

bool CAddInNative::GetInfo(tVariant*, tVariant* params, int32_t) {
    if (m_memoryManager == nullptr)
        return false;
    // Whatever the two cells held is replaced; parameters three to seven are the host's.
    const bool name = SetWideStringValue(kEquipmentName, &params[0]);
    const bool description = SetWideStringValue(kDriverName, &params[1]);
    return name && description;
}

bool CAddInNative::GetError(tVariant*, tVariant* params, int32_t) {
    return m_memoryManager != nullptr && SetWideStringValue(kErrorText, &params[0]);
}

// Only a cell that already holds a wide string receives the document; any other cell is left
// alone and the call still answers true.
bool CAddInNative::GetParameters(tVariant*, tVariant* params, int32_t) {
    if (params[0].type != VTYPE_WIDE_STRING)
        return true;
    return m_memoryManager != nullptr && BuildSettingsDocument(&params[0]);
}

bool CAddInNative::GetExtraAction(tVariant*, tVariant* params, int32_t) {
    if (params[0].type != VTYPE_WIDE_STRING)
        return true;
    return m_memoryManager != nullptr && SetWideStringValue(kActionsDocument, &params[0]);
}

bool CAddInNative::BuildSettingsDocument(tVariant* cell) {
    WideString document;
    document.reserve(SettingsLength());
    for (const WCHAR_T* piece : kSettingsPieces)
        document += piece;
    return SetWideStringValue(std::move(document), cell);
}

// The setting's name is looked up as a property name, English first, and the value goes
// through the property write, which decides what is stored; neither an unknown name nor a
// refused value is reported.
bool CAddInNative::SetParametersAsFunc(tVariant* result, tVariant* params, int32_t) {
    if (params[0].type != VTYPE_WIDE_STRING)
        return false;
    SetPropVal(FindProp(params[0].value.wide), &params[1]);
    result->type = VTYPE_UINT8;
    result->value.pointer = nullptr;
    result->value.u8 = 0;
    return true;
}

bool CAddInNative::SetParametersAsProc(tVariant*, tVariant* params, int32_t) {
    if (params[0].type == VTYPE_WIDE_STRING)
        SetPropVal(FindProp(params[0].value.wide), &params[1]);
    return true;
}
