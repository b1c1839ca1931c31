// The scale's commands on its goods: clearing the base, and uploading a goods table.
#pragma once

#include "host/types.h"
#include "scale/goods.h"
#include "scale/link.h"

#include <cstddef>
#include <cstdint>
#include <optional>

enum class UploadStatus {
    Done,
    TooManyAttributes, // a start tag holds more attributes than a goods table ever needs
    NotXml,       // the text is not well-formed XML (an empty text is not)
    NoTable,      // no top-level Table element
    BadRecord,    // a record without a valid PLU, Code, Name or Price
    NotConnected, // the link's flag was clear when the upload was to begin
    Refused,      // the scale refused a record; the connection stays open
    LinkFailed,   // a frame was not sent whole, or its reply did not come whole
};

struct UploadResult {
    UploadStatus status = UploadStatus::Done;
    std::size_t records = 0; // records in the table
    std::size_t sent = 0;    // records that the scale accepted
    // With Refused and LinkFailed: the record the upload stopped at (its number from 1, its
    // line and its PLU) and the reply it got.
    std::size_t record = 0;
    int line = 0;
    std::int32_t plu = 0;
    Reply reply;
    // With NotXml and BadRecord: what was wrong.
    GoodsFault fault;
    bool Ok() const { return status == UploadStatus::Done; }
};

// Converts the goods XML (UTF-16, `length` units) to the device's text, reads it into a goods
// table and sends each record as one PLU write frame over the link, each followed by its
// reply. The whole table is read and checked before the link is consulted, so that nothing of
// a bad table is sent. A refused record ends the upload.
UploadResult UploadGoodsTable(const WCHAR_T* goods, std::size_t length, ScaleLink& link);

// Sends the clear-base frame; true when the scale accepted it, false without any traffic when
// the link's flag is clear.
bool ClearGoodsBase(ScaleLink& link);
