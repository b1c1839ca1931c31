/*
 * Holds the tables of properties and methods and the lookups over them. A row's position is the
 * number the host uses, so the name lookups return an index and the number lookups turn it back
 * into a name. CAddInNative also reads the rows directly, for writability, parameter counts and
 * the member to call. Parameter defaults are not in the tables; FillDefaultValue picks them by
 * method and parameter number.
 */
#include "addin/catalogue.h"

#include "addin/value_cell.h"
#include "services/wide_text.h"

#include <memory>

using C = CAddInNative;

// Rows must stand in the order of PropNumber. The writable flag only answers IsPropWritable;
// GetPropVal and SetPropVal decide by their own cases, so a new property needs a row here and a
// case there.
const PropEntry kProps[kPropCount] = {
    {{WIDE("IsEnabled"), WIDE("Включен")}, true},
    {{WIDE("IsTimerPresent"), WIDE("ЕстьТаймер")}, false},
    {{WIDE("Ip"), WIDE("Адрес")}, true},
    {{WIDE("Port"), WIDE("Порт")}, true},
    {{WIDE("EquipmentType"), WIDE("ТипОборудования")}, true},
};

// Rows must stand in the order of MethodNumber. The cell count is what keeps a member inside the
// host's array: UploadGoods declares 3 parameters but touches 2, so two cells are enough. A member
// that reads a cell although its row says 0, such as LoadPicture or Loopback, has to check the
// count itself.
const MethodEntry kMethods[kMethodCount] = {
    // names, parameters, has a value, cells used, as procedure, as function
    {{WIDE("OpenPort"), WIDE("Подключить")}, 2, true, 0, nullptr, &C::OpenPort},
    {{WIDE("ClosePort"), WIDE("Отключить")}, 1, false, 0, &C::ClosePort, nullptr},
    {{WIDE("ShowInStatusLine"), WIDE("ПоказатьВСтрокеСтатуса")},
     1,
     false,
     0,
     &C::ShowInStatusLine,
     nullptr},
    {{WIDE("StartTimer"), WIDE("СтартТаймер")}, 0, false, 0, &C::StartTimer, nullptr},
    {{WIDE("StopTimer"), WIDE("СтопТаймер")}, 0, false, 0, &C::StopTimer, nullptr},
    {{WIDE("LoadPicture"), WIDE("ЗагрузитьКартинку")}, 1, true, 0, nullptr, &C::LoadPicture},
    {{WIDE("ShowMessageBox"), WIDE("ПоказатьСообщение")}, 0, false, 0, &C::ShowMessageBox, nullptr},
    {{WIDE("Loopback"), WIDE("Петля")}, 1, true, 0, nullptr, &C::Loopback},
    {{WIDE("ClearBase"), WIDE("ОчиститьТовары")}, 1, true, 0, nullptr, &C::ClearBase},
    {{WIDE("UploadGoods"), WIDE("ВыгрузитьТовары")}, 3, true, 2, nullptr, &C::UploadGoods},
    {{WIDE("GetVersion"), WIDE("ПолучитьНомерВерсии")}, 0, true, 0, nullptr, &C::GetVersion},
    {{WIDE("GetInfo"), WIDE("ПолучитьОписание")}, 7, false, 2, &C::GetInfo, nullptr},
    {{WIDE("GetExtraAction"), WIDE("ПолучитьДополнительныеДействия")},
     1,
     false,
     1,
     &C::GetExtraAction,
     nullptr},
    {{WIDE("GetParameters"), WIDE("ПолучитьПараметры")}, 1, false, 1, &C::GetParameters, nullptr},
    {{WIDE("SetParameters"), WIDE("УстановитьПараметр")},
     2,
     true,
     2,
     &C::SetParametersAsProc,
     &C::SetParametersAsFunc},
    {{WIDE("TestDevice"), WIDE("ТестУстройства")}, 2, true, 2, nullptr, &C::TestDevice},
    {{WIDE("GetError"), WIDE("ПолучитьОшибку")}, 1, false, 1, &C::GetError, nullptr},
};

namespace {

// The loop stops at the first difference or at the end of the first text, so the last comparison
// is true only when both ended together. "Ip" against "IpX" stops at zero against X and fails.
// Case matters.
bool SameText(const WCHAR_T* a, const WCHAR_T* b) {
    for (; *a != 0 && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

template <typename Entry, size_t N>
int32_t FindNumber(const Entry (&table)[N], const WCHAR_T* name) {
    if (name == nullptr)
        return -1;
    // The comparison works on a copy of the host's text.
    WCHAR_T* copy = nullptr;
    CopyFromHostChars(copy, name);
    // Takes over the array so that it is released on each way out of the search.
    std::unique_ptr<WCHAR_T[]> owner(copy);
    // With the alias in the outer loop, every English name is tried before the first Russian one.
    for (int32_t alias = 0; alias < kAliasCount; ++alias)
        for (size_t i = 0; i < N; ++i)
            if (SameText(table[i].names[alias], copy))
                return static_cast<int32_t>(i);
    return -1;
}

template <typename Entry, size_t N>
const WCHAR_T* NameOf(const Entry (&table)[N], int32_t number, int32_t alias) {
    // Both indexes are checked before the table is read. The pointer returned is the library's own
    // constant, which CAddInNative copies before giving it to the host.
    if (number < 0 || number >= static_cast<int32_t>(N) || alias < 0 || alias >= kAliasCount)
        return nullptr;
    return table[number].names[alias];
}

// These texts need static storage, because PutConstantText stores their address in the host's
// cell.
const WCHAR_T kDefaultIp[] = WIDE("127.0.0.1");
const WCHAR_T kEmptyText[] = WIDE("");
constexpr uint32_t kDefaultPort = 2000;

} // namespace

int32_t FindPropNumber(const WCHAR_T* name) {
    return FindNumber(kProps, name);
}
int32_t FindMethodNumber(const WCHAR_T* name) {
    return FindNumber(kMethods, name);
}

const WCHAR_T* PropName(int32_t prop, int32_t alias) {
    return NameOf(kProps, prop, alias);
}
const WCHAR_T* MethodName(int32_t method, int32_t alias) {
    return NameOf(kMethods, method, alias);
}

bool FillDefaultValue(int32_t method, int32_t param, tVariant* cell) {
    // Marking the cell empty first leaves it in a defined state when no case below matches. The
    // cell must not be null; GetParamDefValue checks that.
    cell->type = VTYPE_EMPTY;
    if (method == kMethodOpenPort && param == 0) {
        PutConstantText(cell, kDefaultIp);
        return true;
    }
    if (method == kMethodOpenPort && param == 1) {
        PutUint32(cell, kDefaultPort);
        return true;
    }
    if (method == kMethodTestDevice && (param == 0 || param == 1)) {
        PutConstantText(cell, kEmptyText);
        return true;
    }
    return false;
}
