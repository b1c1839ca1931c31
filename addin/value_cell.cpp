/*
 * Fills the host's value cells and obtains the host memory they point to. Copying functions get
 * their block through HostBlock, while PutBinary and PutConstantText just store the pointer they
 * are given. A refused block comes back as null, and each caller turns that into its own failure
 * answer.
 */
#include "addin/value_cell.h"

#include "services/wide_text.h"

#include <cstring>

void* HostBlock(IMemoryManager* memory, uint32_t bytes) {
    void* block = nullptr;
    if (memory == nullptr || !memory->AllocMemory(&block, bytes))
        return nullptr;
    return block;
}

WCHAR_T* HostTextCopy(IMemoryManager* memory, const WCHAR_T* text, uint32_t units) {
    WCHAR_T* block = static_cast<WCHAR_T*>(HostBlock(memory, units * sizeof(WCHAR_T)));
    if (block != nullptr)
        CopyToHostChars(block, text, units);
    return block;
}

void PutBoolean(tVariant* cell, bool value) {
    cell->type = VTYPE_BOOL;
    // Clears bytes left from an earlier value, such as an address, which the one-byte write below
    // would not cover.
    cell->value.pointer = nullptr;
    cell->value.boolean = value;
}

void PutUint8(tVariant* cell, uint8_t value) {
    cell->type = VTYPE_UINT8;
    cell->value.pointer = nullptr;
    cell->value.u8 = value;
}

void PutUint32(tVariant* cell, uint32_t value) {
    cell->type = VTYPE_UINT32;
    cell->value.u32 = value;
}

void PutConstantText(tVariant* cell, const WCHAR_T* text) {
    cell->type = VTYPE_WIDE_STRING;
    cell->value.wide = const_cast<WCHAR_T*>(text);
    cell->length = WideLength(text);
}

bool PutWideString(IMemoryManager* memory, tVariant* cell, const WideString& text) {
    cell->type = VTYPE_WIDE_STRING;
    const uint32_t n = static_cast<uint32_t>(text.size());
    // The terminator is copied but not counted: a text of 4 units takes a block of 5 and reports
    // length 4.
    WCHAR_T* block = HostTextCopy(memory, text.c_str(), n + 1);
    cell->value.wide = block;
    cell->length = block != nullptr ? n : 0;
    return block != nullptr;
}

void PutBinary(tVariant* cell, unsigned char* block, uint32_t length) {
    cell->type = VTYPE_BINARY;
    cell->value.data = block;
    cell->length = length;
}

bool PutBinaryCopy(IMemoryManager* memory, tVariant* cell, const unsigned char* bytes,
                   uint32_t length) {
    unsigned char* copy = nullptr;
    // Length 0 asks for no block and never reads the source, which may then be null.
    if (length != 0) {
        copy = static_cast<unsigned char*>(HostBlock(memory, length));
        if (copy == nullptr)
            return false;
        std::memcpy(copy, bytes, length);
    }
    PutBinary(cell, copy, length);
    return true;
}
