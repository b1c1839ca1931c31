// The goods table of an upload: the XML, in the device's 8-bit text, read into PLU records.
#pragma once

#include "scale/frames.h"

#include <tinyxml2.h>

#include <deque>
#include <string>
#include <vector>

enum class GoodsStatus {
    Ok,
    NotXml,    // the parser reported an error (an empty text is one)
    NoTable,   // no top-level Table element
    BadRecord, // a record without a valid PLU, Code, Name or Price
};

// The records are the first Record child of the top-level Table and every sibling element
// after it, whatever its name, in document order. Every record must carry PLU and Code as
// decimal 32-bit integers, a Name (which may be empty) and a valid Price; one bad record
// makes the whole table bad, so that nothing of it is sent.
class GoodsTable {
public:
    // Parses the zero-terminated text and checks every record.
    GoodsStatus Load(const char* deviceText);

    // Valid after Ok, empty otherwise; the names point into this table.
    const std::vector<PluRecord>& Records() const { return m_records; }

private:
    bool ReadRecord(const tinyxml2::XMLElement& element, PluRecord& record);

    tinyxml2::XMLDocument m_document;
    std::vector<PluRecord> m_records;
    std::deque<std::string> m_foldedNames; // names that held character references
};
