// Binary data for the caller: a whole file's bytes, and a copy of a binary value.
#include "addin/CAddInNative.h"
#include "platform/file_access.h"
#include "services/run_time_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The file size is a signed 32-bit count: 2 GiB or more is not loaded.
constexpr int64_t kLargestFile = 0x7FFFFFFF;

// The result code of an error report for an errno value: 0x8007 in the high half and the
// value's low 16 bits in the low half; 0 and negative values stand as they are.
int32_t ResultCodeOf(int error) {
    if (error <= 0)
        return error;
    return static_cast<int32_t>(0x80070000u | (static_cast<uint32_t>(error) & 0xFFFFu));
}

} // namespace

bool CAddInNative::LoadPicture(tVariant* result, tVariant* params, int32_t count) {
    if (m_memoryManager == nullptr || count < 1)
        return false;
    const tVariant& param = params[0];
    const char* name = nullptr;
    std::string converted;
    if (param.type == VTYPE_NARROW_STRING) {
        name = param.value.narrow;
    } else if (param.type == VTYPE_WIDE_STRING && param.value.wide != nullptr) {
        WCHAR_T* copy = nullptr;
        CopyFromHostChars(copy, param.value.wide);
        const std::unique_ptr<WCHAR_T[]> owner(copy);
        // A name the default code page cannot represent is not opened at all.
        if (!platform::DefaultMultibyteName(copy, converted))
            return false;
        name = converted.c_str();
    }
    if (name == nullptr)
        return false;

    const File file(std::fopen(name, "rb"));
    if (file == nullptr) {
        const int error = errno;
        const std::basic_string<WCHAR_T> message = ErrorMessage(error);
        ReportError(message.c_str(), ResultCodeOf(error));
        return false;
    }
    const int64_t size = platform::FileSize(file.get());
    if (size <= 0 || size > kLargestFile)
        return false;
    void* block = nullptr;
    if (!m_memoryManager->AllocMemory(&block, static_cast<uint32_t>(size)) || block == nullptr)
        return false;
    std::fseek(file.get(), 0, SEEK_SET);
    const size_t read = std::fread(block, 1, static_cast<size_t>(size), file.get());
    result->type = VTYPE_BINARY;
    result->value.data = static_cast<unsigned char*>(block);
    result->length = static_cast<uint32_t>(read);
    return true;
}

bool CAddInNative::Loopback(tVariant* result, tVariant* params, int32_t count) {
    if (m_memoryManager == nullptr || count < 1 || params[0].type != VTYPE_BINARY)
        return false;
    const uint32_t length = params[0].length;
    unsigned char* copy = nullptr;
    if (length != 0) {
        if (params[0].value.data == nullptr)
            return false;
        void* block = nullptr;
        if (!m_memoryManager->AllocMemory(&block, length) || block == nullptr)
            return false;
        std::memcpy(block, params[0].value.data, length);
        copy = static_cast<unsigned char*>(block);
    }
    result->type = VTYPE_BINARY;
    result->value.data = copy;
    result->length = length;
    return true;
}
