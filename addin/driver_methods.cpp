// The equipment framework's service methods: version, description, settings, setting a
// parameter, extra actions and the error text. Every text they hand over comes from the
// driver's tables, through the host's memory manager; without one, or when the host refuses
// the block, a method answers false (the cell then carries no text).
#include "addin/CAddInNative.h"

#include "addin/value_cell.h"
#include "driver/driver_texts.h"

bool CAddInNative::GetVersion(tVariant* result, tVariant*, int32_t) {
    return m_memoryManager != nullptr && SetWideStringValue(kDriverVersion, result);
}

bool CAddInNative::GetInfo(tVariant*, tVariant* params, int32_t) {
    if (m_memoryManager == nullptr)
        return false;
    // Whatever the two cells held is replaced; parameters three to seven are the host's.
    const bool name = SetWideStringValue(kEquipmentName, &params[0]);
    const bool description = SetWideStringValue(kDriverDescription, &params[1]);
    return name && description;
}

bool CAddInNative::GetError(tVariant*, tVariant* params, int32_t) {
    return m_memoryManager != nullptr && SetWideStringValue(kDriverErrorText, &params[0]);
}

// Only a cell that already holds a wide string receives the document; any other cell is left
// alone and the call still answers true.
bool CAddInNative::GetParameters(tVariant*, tVariant* params, int32_t) {
    return params[0].type != VTYPE_WIDE_STRING ||
           (m_memoryManager != nullptr && SetWideStringValue(SettingsDocument(), &params[0]));
}

bool CAddInNative::GetExtraAction(tVariant*, tVariant* params, int32_t) {
    return params[0].type != VTYPE_WIDE_STRING ||
           (m_memoryManager != nullptr && SetWideStringValue(kActionsDocument, &params[0]));
}

// The setting's name is looked up as a property name, English first, and the value goes
// through the property write, which decides what is stored; neither an unknown name nor a
// refused value is reported.
bool CAddInNative::SetParametersAsFunc(tVariant* result, tVariant* params, int32_t) {
    if (params[0].type != VTYPE_WIDE_STRING)
        return false;
    SetPropVal(FindProp(params[0].value.wide), &params[1]);
    PutUint8(result, 0);
    return true;
}

bool CAddInNative::SetParametersAsProc(tVariant*, tVariant* params, int32_t) {
    if (params[0].type == VTYPE_WIDE_STRING)
        SetPropVal(FindProp(params[0].value.wide), &params[1]);
    return true;
}
