#include "platform/locale.h"

#include <clocale>
#include <string>

namespace platform {

void SetProcessLocale(const WCHAR_T* name) {
    // Locale names are ASCII; a name with any other character is one the run time cannot know.
    std::string narrow;
    for (const WCHAR_T* p = name; *p != 0; ++p) {
        if (*p > 0x7F)
            return;
        narrow.push_back(static_cast<char>(*p));
    }
    std::setlocale(LC_ALL, narrow.c_str());
}

} // namespace platform
