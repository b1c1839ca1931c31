/*
 * Holds the fixed texts as constant arrays and joins the settings document from its pieces on each
 * call. The piece lengths are added up at compile time, which both checks the total and sizes the
 * buffer.
 */
#include "driver/driver_texts.h"

#include <cstddef>

// Const arrays are local to their file by default; the extern declarations in the included header
// make these visible to others.
const WCHAR_T kDriverVersion[] = WIDE("1.01b");
const WCHAR_T kEquipmentName[] = WIDE("Весы с печатью этикеток - CAS");
const WCHAR_T kDriverDescription[] = WIDE("Драйвер весов CAS CL5000J");
const WCHAR_T kDriverErrorText[] = WIDE("Ошибка работы с оборудованием");
const WCHAR_T kActionsDocument[] = WIDE(R"(<?xml version="1.0" encoding="UTF-8" ?><Actions></Actions>)");

namespace {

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

// Counts 16-bit units, not bytes: the Page piece with its nine Cyrillic letters gives 26.
constexpr std::size_t UnitsOf(const WCHAR_T* text) {
    std::size_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

constexpr std::size_t SettingsLength() {
    std::size_t n = 0;
    for (const WCHAR_T* piece : kSettingsPieces)
        n += UnitsOf(piece);
    return n;
}

static_assert(SettingsLength() == 338, "the settings document is 338 characters");
// sizeof takes in the terminating zero, hence the 1 added to 58.
static_assert(sizeof kActionsDocument / sizeof kActionsDocument[0] == 58 + 1,
              "the actions document is 58 characters");

} // namespace

WideString SettingsDocument() {
    WideString document;
    // Reserving the full length first spares the appends any reallocation.
    document.reserve(SettingsLength());
    for (const WCHAR_T* piece : kSettingsPieces)
        document += piece;
    return document;
}
