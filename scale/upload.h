// The scale's commands on its goods: clearing the base, and uploading a goods table.
#pragma once

#include "host/types.h"
#include "scale/link.h"

#include <cstddef>

enum class UploadStatus {
    Done,
    NotXml,       // the text is not well-formed XML (an empty text is not)
    NoTable,      // no top-level Table element
    BadRecord,    // a record without a valid PLU, Code, Name or Price
    NotConnected, // the link's flag was clear when the upload was to begin
    LinkFailed,   // a frame was not sent whole, or its reply did not come
};

struct UploadResult {
    UploadStatus status = UploadStatus::Done;
    std::size_t records = 0;        // records in the table
    std::size_t sent = 0;           // frames answered by the scale
    LinkStatus link = LinkStatus::Ok; // with LinkFailed: what went wrong
    bool Ok() const { return status == UploadStatus::Done; }
};

// Converts the goods XML (UTF-16, `length` units) to the device's text, reads it into a goods
// table and sends each record as one PLU write frame over the link, each followed by its
// reply. The whole table is read and checked before the link is consulted, so that nothing of
// a bad table is sent.
UploadResult UploadGoodsTable(const WCHAR_T* goods, std::size_t length, ScaleLink& link);

// Sends the clear-base frame; false without any traffic when the link's flag is clear.
bool ClearGoodsBase(ScaleLink& link);
