// The scale methods: OpenPort, ClosePort, TestDevice, ClearBase and UploadGoods, each a
// translation between the host's cells and the scale link.
#include "addin/CAddInNative.h"

#include "addin/value_cell.h"
#include "scale/upload.h"
#include "scale/upload_reason.h"
#include "services/wide_text.h"

namespace {

const WCHAR_T kTestFailed[] = WIDE("Неудалось провести тест устройства.");
const WCHAR_T kCheckSettings[] = WIDE("Проверьте правильность настройки оборудования.");
const WCHAR_T kUploadFailed[] = WIDE("Неудалось выгрузить товары на весы.");

} // namespace

// The address is parsed from the settings on each call, so a changed Ip or Port counts from the
// next opening. Like the other private scale helpers, this one takes no lock: the caller must hold
// m_scaleLock, which is not recursive and must not be locked again here.
bool CAddInNative::ConnectScale() {
    return m_link.Open(ParseScaleAddress(m_ip, m_port));
}

void CAddInNative::DisconnectScale() {
    m_link.Close();
}

bool CAddInNative::ProbeScale() {
    return m_link.Probe(ParseScaleAddress(m_ip, m_port));
}

bool CAddInNative::SendClearBase() {
    return ClearGoodsBase(m_link);
}

UploadResult CAddInNative::SendGoods(const WCHAR_T* goods, size_t length) {
    return UploadGoodsTable(goods, length, m_link);
}

// The host's parameters are ignored; the address comes from the properties, which must be set
// beforehand. A failed connection shows in the result cell, while the call itself answers true.
bool CAddInNative::OpenPort(tVariant* result, tVariant*, int32_t) {
    const std::lock_guard<std::mutex> hold(m_scaleLock);
    PutBoolean(result, ConnectScale());
    return true;
}

bool CAddInNative::ClosePort(tVariant*, tVariant*, int32_t) {
    const std::lock_guard<std::mutex> hold(m_scaleLock);
    // Without an open connection nothing is done, and the call still succeeds.
    if (m_link.IsConnected())
        DisconnectScale();
    return true;
}

bool CAddInNative::TestDevice(tVariant* result, tVariant* params, int32_t) {
    const std::lock_guard<std::mutex> hold(m_scaleLock);
    // The probe closes an open connection first; the component counts as disconnected
    // afterwards either way.
    const bool reached = ProbeScale();
    PutBoolean(result, reached);
    // On success only the first cell is written and the second keeps what it held; on failure both
    // are replaced. The catalogue's count of 2 guarantees that both exist.
    if (reached) {
        SetWideStringValue(WideString(), &params[0]);
    } else {
        SetWideStringValue(kTestFailed, &params[0]);
        SetWideStringValue(kCheckSettings, &params[1]);
    }
    return true;
}

bool CAddInNative::ClearBase(tVariant* result, tVariant*, int32_t) {
    const std::lock_guard<std::mutex> hold(m_scaleLock);
    PutBoolean(result, SendClearBase());
    return true;
}

bool CAddInNative::UploadGoods(tVariant* result, tVariant* params, int32_t) {
    tVariant& goods = params[1];
    // Refused before the lock is taken, with the result cell untouched and nothing sent.
    if (goods.type != VTYPE_WIDE_STRING || goods.value.wide == nullptr)
        return false;
    const std::lock_guard<std::mutex> hold(m_scaleLock);
    const WCHAR_T* text = goods.value.wide;
    const size_t length = WideLength(text);
    const UploadResult upload = SendGoods(text, length);
    PutBoolean(result, upload.Ok());
    if (upload.Ok()) {
        SetWideStringValue(WideString(), &params[0]);
    } else {
        // The reason quotes the host's text, so it is made before that cell is written.
        const WideString reason = UploadFailureReason(upload, text, length, m_link.Wait());
        SetWideStringValue(kUploadFailed, &params[0]);
        SetWideStringValue(reason, &params[1]);
    }
    // Unlike the other scale methods, a failed upload also fails the call itself, after the result
    // and both texts have been written.
    return upload.Ok();
}
