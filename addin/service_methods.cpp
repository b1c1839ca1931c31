// The host services: the status line, the message box, error reports, the timer and the
// binary data methods.
#include "addin/CAddInNative.h"

#include "addin/library_state.h"
#include "addin/value_cell.h"
#include "platform/file_access.h"
#include "services/file_loading.h"
#include "services/host_services.h"
#include "services/run_time_text.h"
#include "services/wide_text.h"

#include <memory>
#include <string>

// The catalogue asks for no cells here, so the count is tested before the first one is read. A
// missing or different cell is ignored and still answers true.
bool CAddInNative::ShowInStatusLine(tVariant*, tVariant* params, int32_t count) {
    // Only a wide string is shown; the host's own buffer is handed on.
    if (count >= 1 && params[0].type == VTYPE_WIDE_STRING)
        ShowStatusLine(m_hostConnection, params[0].value.wide);
    return true;
}

bool CAddInNative::ShowMessageBox(tVariant*, tVariant*, int32_t) {
    // The level is -1 as long as the host has not reported one.
    ExchangeMessageBox(m_hostConnection, g_platformCapabilities);
    return true;
}

void CAddInNative::ReportError(const WCHAR_T* description, int32_t resultCode) {
    FileErrorReport(m_hostConnection, description, resultCode);
}

bool CAddInNative::StartTimer(tVariant*, tVariant*, int32_t) {
    m_timer.Start(m_hostConnection);
    return true;
}

bool CAddInNative::StopTimer(tVariant*, tVariant*, int32_t) {
    m_timer.Stop();
    return true;
}

bool CAddInNative::LoadPicture(tVariant* result, tVariant* params, int32_t count) {
    if (m_memoryManager == nullptr || count < 1)
        return false;
    const tVariant& param = params[0];
    // Lets the loader obtain its buffer from the host, so the finished block can go into the
    // result cell without another copy.
    const BlockAllocator allocate = [this](uint32_t size) {
        return HostBlock(m_memoryManager, size);
    };
    LoadedFile file;
    // A narrow name is used as it came; a wide one is copied and converted first.
    if (param.type == VTYPE_NARROW_STRING && param.value.narrow != nullptr) {
        file = LoadWholeFile(param.value.narrow, allocate);
    } else if (param.type == VTYPE_WIDE_STRING && param.value.wide != nullptr) {
        WCHAR_T* copy = nullptr;
        CopyFromHostChars(copy, param.value.wide);
        const std::unique_ptr<WCHAR_T[]> owner(copy);
        // The default code page's name where it has one; the wide name itself otherwise.
        std::string converted;
        file = platform::DefaultMultibyteName(copy, converted)
                   ? LoadWholeFile(converted.c_str(), allocate)
                   : LoadWholeFileByWideName(copy, allocate);
    } else {
        return false;
    }
    // Only a file that cannot be opened is reported to the host. Other failures just answer false,
    // and in both cases the result cell stays as it was.
    if (file.outcome == LoadedFile::Outcome::CannotOpen)
        ReportError(ErrorMessage(file.error).c_str(), ErrorResultCode(file.error));
    if (file.outcome != LoadedFile::Outcome::Loaded)
        return false;
    PutBinary(result, file.block, file.length);
    return true;
}

bool CAddInNative::Loopback(tVariant* result, tVariant* params, int32_t count) {
    if (m_memoryManager == nullptr || count < 1 || params[0].type != VTYPE_BINARY)
        return false;
    const uint32_t length = params[0].length;
    // A null pointer is accepted only with length 0, which gives back an empty binary cell. With a
    // length of 5, say, the copy would read five bytes from null, so that call is refused.
    if (length != 0 && params[0].value.data == nullptr)
        return false;
    return PutBinaryCopy(m_memoryManager, result, params[0].value.data, length);
}
