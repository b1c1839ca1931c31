// UTF-8 and UTF-16 conversions for programs that play the host's part.
#pragma once

#include "host/types.h"

#include <string>

using HostText = std::basic_string<WCHAR_T>;

// UTF-8 to UTF-16; a malformed byte becomes U+FFFD.
HostText ToHost(const std::string& utf8);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD. A null text gives "".
std::string FromHost(const WCHAR_T* text);
std::string FromHost(const HostText& text);
