#include "scale/upload.h"

#include "scale/device_text.h"
#include "scale/frames.h"
#include "scale/goods.h"

#include <array>
#include <string>

namespace {

UploadStatus StatusOf(GoodsStatus status) {
    switch (status) {
    case GoodsStatus::Ok:
        return UploadStatus::Done;
    case GoodsStatus::NotXml:
        return UploadStatus::NotXml;
    case GoodsStatus::NoTable:
        return UploadStatus::NoTable;
    case GoodsStatus::BadRecord:
        break;
    }
    return UploadStatus::BadRecord;
}

} // namespace

UploadResult UploadGoodsTable(const WCHAR_T* goods, std::size_t length, ScaleLink& link) {
    UploadResult result;
    GoodsTable table;
    {
        // The device text lives only while the parser takes it in.
        const std::string text = EncodeDeviceText(goods, length);
        result.status = StatusOf(table.Load(text.c_str()));
    }
    if (!result.Ok())
        return result;
    if (!link.IsConnected()) {
        result.status = UploadStatus::NotConnected;
        return result;
    }
    result.records = table.Records().size();
    std::array<std::uint8_t, kPluFrameSize> frame;
    for (const PluRecord& record : table.Records()) {
        WritePluFrame(record, frame.data());
        result.link = link.Exchange(frame.data(), frame.size(), kPluReplySize);
        if (result.link != LinkStatus::Ok) {
            result.status = UploadStatus::LinkFailed;
            return result;
        }
        ++result.sent;
    }
    return result;
}

bool ClearGoodsBase(ScaleLink& link) {
    return link.IsConnected() &&
           link.Exchange(kClearBaseFrame.data(), kClearBaseFrame.size(), kClearBaseReplySize) ==
               LinkStatus::Ok;
}
