// Reading a whole file into one block, for the binary data that the host asks for.
#pragma once

#include "host/types.h"

#include <cstdint>
#include <functional>

struct LoadedFile {
    enum class Outcome {
        Loaded,
        CannotOpen, // `error` holds errno
        Unloadable, // empty, 2 GiB or more, or its size cannot be found
        NoBlock,    // the allocator gave no block
    };
    Outcome outcome = Outcome::Unloadable;
    int error = 0;
    unsigned char* block = nullptr; // with Loaded: the allocator's block
    std::uint32_t length = 0;       // with Loaded: the bytes actually read into it
};

// Gives a block of the size asked, or null.
using BlockAllocator = std::function<void*(std::uint32_t size)>;

// Opens the named file for binary reading and reads all of it, in one read, into one block of
// its full size from `allocate`; there is no second copy. Only a regular file is read: a
// directory cannot be opened (EISDIR), nor any other special file (EINVAL). The file is closed
// on every path.
LoadedFile LoadWholeFile(const char* name, const BlockAllocator& allocate);
// The same for a wide name that the default code page cannot represent, opened by the wide
// name itself.
LoadedFile LoadWholeFileByWideName(const WCHAR_T* name, const BlockAllocator& allocate);

// The result code of an error report for an errno value: 0x8007 in the high half and the
// value's low 16 bits in the low half; 0 and negative values stand as they are.
std::int32_t ErrorResultCode(int error);
