// Wide texts of the component: 16-bit units, the same as the host's.
#pragma once

#include "host/types.h"

#include <string>

#ifdef _WIN32
#define WIDE(text) L##text
#else
#define WIDE(text) u##text
#endif

using WideString = std::basic_string<WCHAR_T>;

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
