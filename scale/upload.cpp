// The scale commands: ClearBase and UploadGoods, each frame followed by one read of the reply.
// A link failure ends the command, closes the connection and clears m_isConnected, so that
// IsEnabled tells the truth and the next OpenPort connects again.
#include "addin/CAddInNative.h"

#include "addin/value_cell.h"
#include "scale/device_text.h"
#include "scale/frames.h"
#include "scale/goods.h"
#include "scale/link.h"

namespace {

const WCHAR_T kUploadFailed[] = WIDE("Неудалось выгрузить товары на весы.");

} // namespace

bool CAddInNative::SendCommand(const uint8_t* frame, size_t size, uint8_t* reply,
                               size_t replySize) {
    if (ExchangeFrame(m_socket, frame, size, reply, replySize, kReplyWait) ==
        platform::LinkStatus::Ok)
        return true;
    m_isConnected = DisconnectScale();
    return false;
}

bool CAddInNative::SendClearBase() {
    if (!m_isConnected)
        return false;
    uint8_t reply[kClearBaseReplySize];
    return SendCommand(kClearBaseFrame.data(), kClearBaseFrame.size(), reply, sizeof reply);
}

bool CAddInNative::ClearBase(tVariant* result, tVariant*, int32_t) {
    PutBoolean(result, SendClearBase());
    return true;
}

bool CAddInNative::SendGoods(const WCHAR_T* goods) {
    static_assert(sizeof(m_frame) >= kPluFrameSize, "m_frame holds a PLU write frame");
    GoodsTable table;
    GoodsStatus status;
    {
        // The device text lives only while the parser takes it in.
        const std::string text = EncodeDeviceText(goods, WideLength(goods));
        status = table.Load(text.c_str());
    }
    if (status != GoodsStatus::Ok || !m_isConnected)
        return false;
    uint8_t reply[kPluReplySize];
    for (const PluRecord& record : table.Records()) {
        WritePluFrame(record, m_frame);
        if (!SendCommand(m_frame, kPluFrameSize, reply, sizeof reply))
            return false;
    }
    return true;
}

bool CAddInNative::UploadGoods(tVariant* result, tVariant* params, int32_t) {
    tVariant& goods = params[1];
    if (goods.type != VTYPE_WIDE_STRING || goods.value.wide == nullptr)
        return false;
    const bool sent = SendGoods(goods.value.wide);
    PutBoolean(result, sent);
    if (sent) {
        SetWideStringValue(WideString(), &params[0]);
    } else {
        SetWideStringValue(kUploadFailed, &params[0]);
        SetWideStringValue(WideString(), &params[1]);
    }
    return sent;
}
