#include "services/host_services.h"

#include "services/wide_text.h"

#include <cstring>
#include <memory>

namespace {

constexpr int32_t kErrorCode = 1004;
const WCHAR_T kErrorSource[] = WIDE("AddInNative");
const WCHAR_T kReplyOk[] = WIDE("OK");
const WCHAR_T kReplyCancel[] = WIDE("Cancel");
// The host's capability level from which it offers the message box.
constexpr int32_t kMessageBoxCapability = 1;

// A zero-terminated copy in the component's own memory, for the time of one host call.
std::unique_ptr<WCHAR_T[]> OwnCopy(const WCHAR_T* text) {
    WCHAR_T* copy = nullptr;
    CopyToHostChars(copy, text);
    return std::unique_ptr<WCHAR_T[]>(copy);
}

} // namespace

void ShowStatusLine(IAddInDefBase* connection, const WCHAR_T* text) {
    if (connection != nullptr && text != nullptr)
        connection->SetStatusLine(text);
}

void ExchangeMessageBox(IAddInDefBase* connection, int32_t capabilities) {
    if (capabilities < kMessageBoxCapability || connection == nullptr)
        return;
    IAddInDefBaseEx* host = static_cast<IAddInDefBaseEx*>(connection);
    IMsgBox* box = static_cast<IMsgBox*>(host->GetInterface(HOST_INTERFACE_MSGBOX));
    if (box == nullptr)
        return;
    IPlatformInfo* info =
        static_cast<IPlatformInfo*>(host->GetInterface(HOST_INTERFACE_PLATFORM_INFO));
    if (info == nullptr)
        return;
    const PlatformInfo* record = info->GetPlatformInfo();
    if (record == nullptr)
        return;
    tVariant answer;
    std::memset(&answer, 0, sizeof answer);
    if (!box->Confirm(record->AppVersion, &answer))
        return;
    // Only the answer's first byte is read; its type code is not consulted.
    const std::unique_ptr<WCHAR_T[]> reply =
        OwnCopy(answer.value.u8 != 0 ? kReplyOk : kReplyCancel);
    box->Alert(reply.get());
}

void FileErrorReport(IAddInDefBase* connection, const WCHAR_T* description, int32_t resultCode) {
    if (connection == nullptr)
        return;
    const std::unique_ptr<WCHAR_T[]> source = OwnCopy(kErrorSource);
    const std::unique_ptr<WCHAR_T[]> text = OwnCopy(description);
    connection->AddError(kErrorCode, source.get(), text.get(), resultCode);
}
