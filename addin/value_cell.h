// Value cells handed back to the host, and the one place that asks the host for memory. Every
// text or block placed in a cell comes from the host's memory manager and belongs to the host
// from then on; the catalogue's constant default texts are the one exception.
#pragma once

#include "host/interfaces.h"

#include <cstdint>

// A block of `bytes` from the host's memory manager; null without a manager or when the host
// refuses. The component never gives a block back.
void* HostBlock(IMemoryManager* memory, uint32_t bytes);

// A copy of `units` units of the text (its terminator among them) in a host block, or null.
WCHAR_T* HostTextCopy(IMemoryManager* memory, const WCHAR_T* text, uint32_t units);

// Code 11: the value word cleared, then its first byte set.
void PutBoolean(tVariant* cell, bool value);
// Code 14: the value word cleared, then its first byte set.
void PutUint8(tVariant* cell, uint8_t value);
// Code 16.
void PutUint32(tVariant* cell, uint32_t value);
// Code 22 with a constant text of the library; no host memory is used.
void PutConstantText(tVariant* cell, const WCHAR_T* text);
// Code 22 with a copy of the text in a host block. When the text cannot be handed over the
// cell holds code 22 with a null pointer and length 0, and the answer is false.
bool PutWideString(IMemoryManager* memory, tVariant* cell, const WideString& text);
// Code 23 with a block that the host already owns.
void PutBinary(tVariant* cell, unsigned char* block, uint32_t length);
// Code 23 with a copy of the bytes in a host block (none for length 0); false, with the cell
// untouched, when the block is refused.
bool PutBinaryCopy(IMemoryManager* memory, tVariant* cell, const unsigned char* bytes,
                   uint32_t length);
