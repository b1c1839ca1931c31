/*
 * Hands the wide name unconverted to the run time's wide setlocale.
 */
#include "platform/locale.h"

#include <clocale>

namespace platform {

void SetProcessLocale(const WCHAR_T* name) {
    _wsetlocale(LC_ALL, name);
}

} // namespace platform
