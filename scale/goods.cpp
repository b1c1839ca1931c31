/*
 * Turns the XML text of a goods table into PLU records, or into a fault that tells where and why
 * it stopped. Load first scans the raw text with LineOfCrowdedTag, then lets tinyxml2 parse it,
 * then has ReadRecord fill one slot for each record element. The records' names are views into the
 * parsed document or into m_foldedNames, so they last only until the next Load or the end of the
 * table. The first bad record empties the results and ends the loading.
 */
#include "scale/goods.h"

#include "scale/device_text.h"
#include "scale/number_text.h"

#include <optional>

namespace {

const char kTable[] = "Table";
const char kRecord[] = "Record";
// Load compares the fault's attribute with this array by address, so the number table must point
// to this array and not to another "PLU" literal.
const char kPlu[] = "PLU";
const char kCode[] = "Code";
const char kName[] = "Name";
const char kPrice[] = "Price";

// The attribute's text, or nothing when the element has no such attribute.
std::optional<std::string_view> AttributeText(const tinyxml2::XMLElement& element,
                                              const char* name) {
    const tinyxml2::XMLAttribute* attribute = element.FindAttribute(name);
    if (attribute == nullptr)
        return std::nullopt;
    return std::string_view(attribute->Value());
}

// Tells an absent attribute (Missing) from one whose text the parser rejects (notANumber). The
// value is written only on success, so a failed field keeps its default of 0.
template <typename Parse>
RecordProblem ReadNumber(const tinyxml2::XMLElement& element, const char* name, Parse parse,
                         RecordProblem notANumber, std::int32_t& value) {
    const std::optional<std::string_view> text = AttributeText(element, name);
    if (!text)
        return RecordProblem::Missing;
    const std::optional<std::int32_t> number = parse(*text);
    if (!number)
        return notANumber;
    value = *number;
    return RecordProblem::None;
}

// The numbers of a record, in the order they are checked.
struct NumberField {
    const char* name;
    std::optional<std::int32_t> (*parse)(std::string_view);
    RecordProblem notANumber;
    std::int32_t PluRecord::*field;
};
// PLU stands first so that a fault in a later field can still report the record's PLU.
const NumberField kNumberFields[] = {
    {kPlu, ParseDecimalInt32, RecordProblem::NotInteger, &PluRecord::plu},
    {kCode, ParseDecimalInt32, RecordProblem::NotInteger, &PluRecord::code},
    {kPrice, ParsePrice, RecordProblem::NotPrice, &PluRecord::price},
};

// The position after the first `end` at or after `from`, counting the lines passed; the end of
// the text when there is none.
std::size_t Past(std::string_view text, std::size_t from, std::string_view end, int& line) {
    // Without an end marker the rest of the text is consumed, which also ends the caller's loop.
    const std::size_t at = text.find(end, from);
    const std::size_t stop = at == std::string_view::npos ? text.size() : at + end.size();
    for (std::size_t i = from; i < stop; ++i)
        line += text[i] == '\n';
    return stop;
}

// `at` must not be past the end of the text, or compare throws. A tail shorter than `start` simply
// compares unequal.
bool StartsWith(std::string_view text, std::size_t at, std::string_view start) {
    return text.compare(at, start.size(), start) == 0;
}

} // namespace

// Counts '=' characters instead of parsing attributes: a start tag with 64 of them passes, one
// with 65 is reported. The line returned is that of the tag's '<', even when the tag runs over
// several lines.
int LineOfCrowdedTag(std::string_view text) {
    int line = 1;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c != '<') {
            line += c == '\n';
            ++i;
        } else if (StartsWith(text, i, "<!--")) {
            i = Past(text, i, "-->", line);
        } else if (StartsWith(text, i, "<![CDATA[")) {
            i = Past(text, i, "]]>", line);
        } else if (StartsWith(text, i, "<?")) {
            i = Past(text, i, "?>", line);
        } else {
            // A tag, or the DOCTYPE with its internal subset: up to the '>' outside quotes and
            // brackets. In a start tag every attribute has one '=' outside its quotes.
            const int tagLine = line;
            const bool startTag = !StartsWith(text, i, "</") && !StartsWith(text, i, "<!");
            std::size_t attributes = 0;
            char quote = 0;
            int brackets = 0;
            for (++i; i < text.size(); ++i) {
                const char t = text[i];
                line += t == '\n';
                // Inside quotes only the same quote character has a meaning, so a="x>y=z" neither
                // ends the tag nor counts a second attribute.
                if (quote != 0) {
                    quote = t == quote ? 0 : quote;
                } else if (t == '"' || t == '\'') {
                    quote = t;
                } else if (t == '[' || t == ']') {
                    brackets += t == '[' ? 1 : -1;
                } else if (t == '=') {
                    ++attributes;
                } else if (t == '>' && brackets <= 0) {
                    ++i;
                    break;
                }
            }
            if (startTag && attributes > kMostAttributes)
                return tagLine;
        }
    }
    return 0;
}

// The old records go first, because parsing again frees the document text that their names point
// into. The crowded-tag scan has to precede Parse, whose running time it bounds.
GoodsStatus GoodsTable::Load(const char* deviceText) {
    m_records.clear();
    m_lines.clear();
    m_foldedNames.clear();
    m_fault = GoodsFault();
    m_fault.line = LineOfCrowdedTag(deviceText);
    if (m_fault.line != 0)
        return GoodsStatus::TooManyAttributes;
    if (m_document.Parse(deviceText) != tinyxml2::XML_SUCCESS) {
        m_fault.parserError = m_document.ErrorName();
        m_fault.line = m_document.ErrorLineNum();
        return GoodsStatus::NotXml;
    }
    const tinyxml2::XMLElement* table = m_document.FirstChildElement(kTable);
    if (table == nullptr)
        return GoodsStatus::NoTable;
    const tinyxml2::XMLElement* first = table->FirstChildElement(kRecord);
    std::size_t count = 0;
    // NextSiblingElement without a name takes siblings of every name, and the filling loop below
    // must step in the same way, or the index would not match the count.
    for (const tinyxml2::XMLElement* e = first; e != nullptr; e = e->NextSiblingElement())
        ++count;
    m_records.resize(count);
    m_lines.resize(count);
    std::size_t i = 0;
    for (const tinyxml2::XMLElement* e = first; e != nullptr; e = e->NextSiblingElement(), ++i) {
        m_lines[i] = e->GetLineNum();
        const char* attribute = nullptr;
        const RecordProblem problem = ReadRecord(*e, m_records[i], attribute);
        if (problem != RecordProblem::None) {
            m_fault.record = i + 1;
            m_fault.line = m_lines[i];
            m_fault.attribute = attribute;
            m_fault.problem = problem;
            // PLU is read before the other fields, so it is valid unless PLU itself is the bad
            // attribute; with a bad Price, for example, the fault still names the goods.
            if (attribute != kPlu)
                m_fault.plu = m_records[i].plu;
            m_records.clear();
            m_lines.clear();
            m_foldedNames.clear();
            return GoodsStatus::BadRecord;
        }
    }
    return GoodsStatus::Ok;
}

// Numbers are checked before the name, and the first problem found is the one reported: a record
// that lacks both Price and Name is reported for Price.
RecordProblem GoodsTable::ReadRecord(const tinyxml2::XMLElement& element, PluRecord& record,
                                     const char*& attribute) {
    for (const NumberField& number : kNumberFields) {
        const RecordProblem problem =
            ReadNumber(element, number.name, number.parse, number.notANumber, record.*number.field);
        if (problem != RecordProblem::None) {
            attribute = number.name;
            return problem;
        }
    }
    const std::optional<std::string_view> name = AttributeText(element, kName);
    if (!name) {
        attribute = kName;
        return RecordProblem::Missing;
    }
    // A folded name needs storage of its own, while a plain one can stay a view into the document.
    // The deque leaves its elements in place on push_back; in a vector, growth would move the
    // strings and break the views taken earlier.
    if (HasParserUtf8(*name)) {
        m_foldedNames.push_back(FoldParserUtf8(*name));
        record.name = m_foldedNames.back();
    } else {
        record.name = *name;
    }
    return RecordProblem::None;
}
