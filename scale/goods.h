// The goods table of an upload: the XML, in the device's 8-bit text, read into PLU records.
#pragma once

#include "scale/frames.h"

#include <tinyxml2.h>

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The most attributes that one start tag may hold. The parser's time grows with the square of
// a tag's attributes, so a text with more is refused before it is parsed.
constexpr std::size_t kMostAttributes = 64;

enum class GoodsStatus {
    Ok,
    TooManyAttributes, // a start tag holds more than kMostAttributes attributes
    NotXml,    // the parser reported an error (an empty text is one)
    NoTable,   // no top-level Table element
    BadRecord, // a record without a valid PLU, Code, Name or Price
};

// What is wrong with a bad record.
enum class RecordProblem {
    None,
    Missing,    // the attribute is absent
    NotInteger, // PLU or Code is not a decimal integer that fits 32 bits
    NotPrice,   // Price is not a price that fits 32 bits in hundredths
};

// Where loading a table stopped, for the reasons that the host is given.
struct GoodsFault {
    std::string parserError; // NotXml: the parser's name for the error
    int line = 0; // NotXml: the parser's line; BadRecord: the record's line; TooManyAttributes:
                  // the tag's line
    std::size_t record = 0;  // BadRecord: the record's number in the table, from 1
    const char* attribute = nullptr; // BadRecord: "PLU", "Code", "Name" or "Price"
    std::optional<std::int32_t> plu; // BadRecord: the record's PLU, when that is good
    RecordProblem problem = RecordProblem::None;
};

// The line of the first start tag in the text that holds more than kMostAttributes
// attributes, or 0. One pass over the text: quoted values, comments, CDATA sections,
// processing instructions and the DOCTYPE are stepped over.
int LineOfCrowdedTag(std::string_view text);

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
    // The line of each record in the text, in the same order.
    const std::vector<int>& Lines() const { return m_lines; }
    // Why the latest Load was not Ok.
    const GoodsFault& Fault() const { return m_fault; }

private:
    // Reads one record; the attribute that is wrong and how, or None.
    RecordProblem ReadRecord(const tinyxml2::XMLElement& element, PluRecord& record,
                             const char*& attribute);

    tinyxml2::XMLDocument m_document;
    std::vector<PluRecord> m_records;
    std::vector<int> m_lines;
    GoodsFault m_fault;
    std::deque<std::string> m_foldedNames; // names that held character references
};
