/*
 * Reads a regular file into a block obtained from the caller's allocator. The two public loaders
 * differ only in how they open the file; both pass the result to LoadOpenedFile, which checks the
 * size before asking for memory.
 */
#include "services/file_loading.h"

#include "platform/file_access.h"

#include <cstdio>
#include <memory>

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The file size is a signed 32-bit count: 2 GiB or more is not loaded.
constexpr std::int64_t kLargestFile = 0x7FFFFFFF;

LoadedFile LoadOpenedFile(const platform::OpenedFile& opened, const BlockAllocator& allocate) {
    LoadedFile loaded;
    // Takes ownership before any check, so each return below closes the file; unique_ptr does not
    // call the closer for null.
    const File file(opened.file);
    if (file == nullptr) {
        loaded.outcome = LoadedFile::Outcome::CannotOpen;
        loaded.error = opened.error;
        return loaded;
    }
    const std::int64_t size = platform::FileSize(file.get());
    // The outcome is still Unloadable, its initial value.
    if (size <= 0 || size > kLargestFile)
        return loaded;
    void* block = allocate(static_cast<std::uint32_t>(size));
    if (block == nullptr) {
        loaded.outcome = LoadedFile::Outcome::NoBlock;
        return loaded;
    }
    // Reading must start at the first byte, wherever the size query left the position.
    std::fseek(file.get(), 0, SEEK_SET);
    loaded.outcome = LoadedFile::Outcome::Loaded;
    loaded.block = static_cast<unsigned char*>(block);
    // A short read still counts as Loaded, so callers must use this length and not the block's
    // size.
    loaded.length = static_cast<std::uint32_t>(
        std::fread(block, 1, static_cast<std::size_t>(size), file.get()));
    return loaded;
}

} // namespace

LoadedFile LoadWholeFile(const char* name, const BlockAllocator& allocate) {
    return LoadOpenedFile(platform::OpenRegularFile(name), allocate);
}

LoadedFile LoadWholeFileByWideName(const WCHAR_T* name, const BlockAllocator& allocate) {
    return LoadOpenedFile(platform::OpenRegularFileByWideName(name), allocate);
}

std::int32_t ErrorResultCode(int error) {
    if (error <= 0)
        return error;
    // For example, error 2 gives 0x80070002, which is negative as a signed number.
    return static_cast<std::int32_t>(0x80070000u | (static_cast<std::uint32_t>(error) & 0xFFFFu));
}
