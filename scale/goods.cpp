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
bool ReadNumber(const tinyxml2::XMLElement& element, const char* name, Parse parse,
                std::int32_t& value) {
    const std::optional<std::string_view> text = AttributeText(element, name);
    const std::optional<std::int32_t> number = text ? parse(*text) : std::nullopt;
    if (number)
        value = *number;
    return number.has_value();
}

} // namespace

GoodsStatus GoodsTable::Load(const char* deviceText) {
    m_records.clear();
    m_foldedNames.clear();
    if (m_document.Parse(deviceText) != tinyxml2::XML_SUCCESS)
        return GoodsStatus::NotXml;
    const tinyxml2::XMLElement* table = m_document.FirstChildElement(kTable);
    if (table == nullptr)
        return GoodsStatus::NoTable;
    const tinyxml2::XMLElement* first = table->FirstChildElement(kRecord);
    std::size_t count = 0;
    for (const tinyxml2::XMLElement* e = first; e != nullptr; e = e->NextSiblingElement())
        ++count;
    m_records.resize(count);
    std::size_t i = 0;
    for (const tinyxml2::XMLElement* e = first; e != nullptr; e = e->NextSiblingElement(), ++i) {
        if (!ReadRecord(*e, m_records[i])) {
            m_records.clear();
            m_foldedNames.clear();
            return GoodsStatus::BadRecord;
        }
    }
    return GoodsStatus::Ok;
}

bool GoodsTable::ReadRecord(const tinyxml2::XMLElement& element, PluRecord& record) {
    if (!ReadNumber(element, kPlu, ParseDecimalInt32, record.plu) ||
        !ReadNumber(element, kCode, ParseDecimalInt32, record.code) ||
        !ReadNumber(element, kPrice, ParsePrice, record.price))
        return false;
    const std::optional<std::string_view> name = AttributeText(element, kName);
    if (!name)
        return false;
    if (HasParserUtf8(*name)) {
        m_foldedNames.push_back(FoldParserUtf8(*name));
        record.name = m_foldedNames.back();
    } else {
        record.name = *name;
    }
    return true;
}
