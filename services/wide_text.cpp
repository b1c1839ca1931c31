/*
 * Copies wide texts into the given buffer, or into a new[] array that the caller must release.
 */
#include "services/wide_text.h"

#include <algorithm>

uint32_t CopyToHostChars(WCHAR_T*& destination, const WCHAR_T* source, uint32_t count) {
    // Zero means the whole text with its terminator: three characters copy four units.
    if (count == 0)
        count = WideLength(source) + 1;
    if (destination == nullptr)
        destination = new WCHAR_T[count];
    std::copy(source, source + count, destination);
    return count;
}

uint32_t CopyFromHostChars(WCHAR_T*& destination, const WCHAR_T* source) {
    return CopyToHostChars(destination, source, WideLength(source) + 1);
}
