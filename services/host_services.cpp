// The status line, the message-box exchange and error reports, all through the host
// connection given to Init.
#include "addin/CAddInNative.h"
#include "addin/library_state.h"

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

bool CAddInNative::ShowInStatusLine(tVariant*, tVariant* params, int32_t count) {
    // Only a wide string is shown; the host's own buffer is handed on.
    if (m_hostConnection != nullptr && count >= 1 && params[0].type == VTYPE_WIDE_STRING &&
        params[0].value.wide != nullptr)
        m_hostConnection->SetStatusLine(params[0].value.wide);
    return true;
}

bool CAddInNative::ShowMessageBox(tVariant*, tVariant*, int32_t) {
    if (g_platformCapabilities < kMessageBoxCapability || m_hostConnection == nullptr)
        return true;
    IAddInDefBaseEx* connection = static_cast<IAddInDefBaseEx*>(m_hostConnection);
    IMsgBox* box = static_cast<IMsgBox*>(connection->GetInterface(HOST_INTERFACE_MSGBOX));
    if (box == nullptr)
        return true;
    IPlatformInfo* info =
        static_cast<IPlatformInfo*>(connection->GetInterface(HOST_INTERFACE_PLATFORM_INFO));
    if (info == nullptr)
        return true;
    const PlatformInfo* record = info->GetPlatformInfo();
    if (record == nullptr)
        return true;
    tVariant answer;
    std::memset(&answer, 0, sizeof answer);
    if (!box->Confirm(record->AppVersion, &answer))
        return true;
    // Only the answer's first byte is read; its type code is not consulted.
    const std::unique_ptr<WCHAR_T[]> reply =
        OwnCopy(answer.value.u8 != 0 ? kReplyOk : kReplyCancel);
    box->Alert(reply.get());
    return true;
}

void CAddInNative::ReportError(const WCHAR_T* description, int32_t resultCode) {
    if (m_hostConnection == nullptr)
        return;
    const std::unique_ptr<WCHAR_T[]> source = OwnCopy(kErrorSource);
    const std::unique_ptr<WCHAR_T[]> text = OwnCopy(description);
    m_hostConnection->AddError(kErrorCode, source.get(), text.get(), resultCode);
}
