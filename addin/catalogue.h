// The catalogue of properties and methods: numbers, names in two languages, parameter
// counts, defaults, and the member that carries out each method.
#pragma once

#include "addin/CAddInNative.h"

enum PropNumber : int32_t {
    kPropIsEnabled = 0,
    kPropIsTimerPresent,
    kPropIp,
    kPropPort,
    kPropEquipmentType,
    kPropCount
};

enum MethodNumber : int32_t {
    kMethodOpenPort = 0,
    kMethodClosePort,
    kMethodShowInStatusLine,
    kMethodStartTimer,
    kMethodStopTimer,
    kMethodLoadPicture,
    kMethodShowMessageBox,
    kMethodLoopback,
    kMethodClearBase,
    kMethodUploadGoods,
    kMethodGetVersion,
    kMethodGetInfo,
    kMethodGetExtraAction,
    kMethodGetParameters,
    kMethodSetParameters,
    kMethodTestDevice,
    kMethodGetError,
    kMethodCount
};

// Alias 0 is the English name, alias 1 the Russian one.
constexpr int32_t kAliasCount = 2;

struct PropEntry {
    const WCHAR_T* names[kAliasCount];
    bool writable;
};

struct MethodEntry {
    const WCHAR_T* names[kAliasCount];
    int32_t paramCount;
    bool hasRetVal;
    // Parameter cells the member reads or writes; a call with fewer is refused.
    int32_t cellsUsed;
    CAddInNative::Method asProc; // null: CallAsProc refuses it
    CAddInNative::Method asFunc; // null: CallAsFunc refuses it
};

extern const PropEntry kProps[kPropCount];
extern const MethodEntry kMethods[kMethodCount];

// The number of the entry whose English or Russian name equals `name` exactly, English table
// first; -1 when none does.
int32_t FindPropNumber(const WCHAR_T* name);
int32_t FindMethodNumber(const WCHAR_T* name);

// The name for a number and alias, or null when either is out of range.
const WCHAR_T* PropName(int32_t prop, int32_t alias);
const WCHAR_T* MethodName(int32_t method, int32_t alias);

// Fills the cell with the parameter's default value; false, with the cell marked empty,
// when the parameter has none.
bool FillDefaultValue(int32_t method, int32_t param, tVariant* cell);
