// Copies of zero-terminated texts of 16-bit units, the same as the host's, so that text passes
// between host and component unit for unit.
#pragma once

#include "host/types.h"

// Number of units before the terminating zero.
inline uint32_t WideLength(const WCHAR_T* text) {
    uint32_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

// Copies a zero-terminated text towards the host: into the given buffer, or into a new one
// (array new, owned by the caller) when the destination is null. A count of 0 stands for the
// source's length plus one. Returns the number of units copied.
uint32_t CopyToHostChars(WCHAR_T*& destination, const WCHAR_T* source, uint32_t count = 0);

// Copies a zero-terminated text from the host, terminator included, in the same way.
uint32_t CopyFromHostChars(WCHAR_T*& destination, const WCHAR_T* source);
