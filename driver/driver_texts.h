// The texts and documents that the equipment framework's service methods hand to the host.
#pragma once

#include "host/types.h"

extern const WCHAR_T kDriverVersion[];     // "1.01b"
extern const WCHAR_T kEquipmentName[];     // the equipment's name
extern const WCHAR_T kDriverDescription[]; // the driver's description
extern const WCHAR_T kDriverErrorText[];   // the one error text
extern const WCHAR_T kActionsDocument[];   // no extra actions

// The settings document: the two connection parameters with their proposed values.
WideString SettingsDocument();
