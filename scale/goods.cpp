#include "scale/goods.h"

#include "scale/device_text.h"
#include "scale/number_text.h"

#include <optional>

namespace {

const char kTable[] = "Table";
const char kRecord[] = "Record";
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
const NumberField kNumberFields[] = {
    {kPlu, ParseDecimalInt32, RecordProblem::NotInteger, &PluRecord::plu},
    {kCode, ParseDecimalInt32, RecordProblem::NotInteger, &PluRecord::code},
    {kPrice, ParsePrice, RecordProblem::NotPrice, &PluRecord::price},
};

} // namespace

GoodsStatus GoodsTable::Load(const char* deviceText) {
    m_records.clear();
    m_lines.clear();
    m_foldedNames.clear();
    m_fault = GoodsFault();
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
    if (HasParserUtf8(*name)) {
        m_foldedNames.push_back(FoldParserUtf8(*name));
        record.name = m_foldedNames.back();
    } else {
        record.name = *name;
    }
    return RecordProblem::None;
}
