/*
 * Runs the goods commands over the scale's link. An upload parses the text, checks the link and
 * sends the records, in that order, and a stage that fails returns at once with its own status.
 * Records go one at a time, the next only after an Ok reply, so those sent before a failure stay
 * accepted.
 */
#include "scale/upload.h"

#include "scale/device_text.h"
#include "scale/frames.h"

#include <array>
#include <string>

namespace {

// BadRecord leaves the switch for the last return, which also gives a result for a value outside
// the listed ones.
UploadStatus StatusOf(GoodsStatus status) {
    switch (status) {
    case GoodsStatus::Ok:
        return UploadStatus::Done;
    case GoodsStatus::TooManyAttributes:
        return UploadStatus::TooManyAttributes;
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
    if (!result.Ok()) {
        result.fault = table.Fault();
        return result;
    }
    if (!link.IsConnected()) {
        result.status = UploadStatus::NotConnected;
        return result;
    }
    // Set only after the link check, so a NotConnected result reports 0 records.
    result.records = table.Records().size();
    std::array<std::uint8_t, kPluFrameSize> frame;
    const std::vector<PluRecord>& records = table.Records();
    for (std::size_t i = 0; i < records.size(); ++i) {
        WritePluFrame(records[i], frame.data());
        result.reply = link.Exchange(frame.data(), frame.size());
        if (result.reply.status != LinkStatus::Ok) {
            result.status = result.reply.status == LinkStatus::Refused ? UploadStatus::Refused
                                                                       : UploadStatus::LinkFailed;
            // Here i equals result.sent: if the third record fails, i and sent are 2 and the
            // record number is 3.
            result.record = i + 1;
            // Lines() is read with the record's own index, so it must stay parallel to Records().
            result.line = table.Lines()[i];
            result.plu = records[i].plu;
            return result;
        }
        ++result.sent;
    }
    return result;
}

bool ClearGoodsBase(ScaleLink& link) {
    return link.IsConnected() &&
           link.Exchange(kClearBaseFrame.data(), kClearBaseFrame.size()).status == LinkStatus::Ok;
}
