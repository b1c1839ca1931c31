// Texts of the C run time (its error messages) as the host's wide text.
#pragma once

#include "host/types.h"

#include <string>

// A multibyte text converted to wide text under the current C locale. A byte that does not
// convert becomes '?', so the result is always a complete text.
std::basic_string<WCHAR_T> WideFromMultibyte(const char* text);

// The run time's message text for an errno value (as strerror gives it), converted as above.
std::basic_string<WCHAR_T> ErrorMessage(int error);
