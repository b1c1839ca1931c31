// The host's character unit and value cell, as the component exchanges them with the host.
#pragma once

#include <cstddef>
#include <cstdint>

#include <string>

// A 16-bit code unit of UTF-16 text, and a text literal of such units: WIDE("Ip").
#ifdef _WIN32
typedef wchar_t WCHAR_T;
#define WIDE(text) L##text
#else
typedef char16_t WCHAR_T;
#define WIDE(text) u##text
#endif

static_assert(sizeof(WCHAR_T) == 2, "the host's character unit is 16 bits wide");

// A text of the host's units, as the component keeps it.
using WideString = std::basic_string<WCHAR_T>;

// Type codes of a value cell.
enum VariantType : uint16_t {
    VTYPE_EMPTY = 0,
    VTYPE_NARROW_STRING = 8,
    VTYPE_BOOL = 11,
    VTYPE_UINT8 = 14,
    VTYPE_UINT32 = 16,
    VTYPE_WIDE_STRING = 22,
    VTYPE_BINARY = 23,
};

// The host's value cell: a type code, one value word and a length word.
struct tVariant {
    uint16_t type;
    union {
        void* pointer;
        char* narrow;        // code 8
        WCHAR_T* wide;       // code 22
        unsigned char* data; // code 23
        bool boolean;        // code 11
        uint8_t u8;          // code 14
        uint32_t u32;        // code 16
    } value;
    uint32_t length;       // characters for code 22, bytes for code 23
    uint32_t elementCount; // never read or written by the component
};

static_assert(offsetof(tVariant, value) == sizeof(void*), "value word follows the type code");
static_assert(sizeof(tVariant) == (sizeof(void*) == 8 ? 24 : 16), "value cell size");
