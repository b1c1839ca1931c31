/*
 * Turns an UploadResult into Russian text for the user. UploadFailureReason chooses the wording by
 * status: table errors are described from the parser's fault, link errors and refusals from the
 * reply and the stopped record. Only a bad record's value needs the host's text again, which is
 * then parsed a second time to quote it. Once sending has begun, the message also ends with how
 * many records were accepted. The functions share no changing state, so a message depends only on
 * the arguments.
 */
#include "scale/upload_reason.h"

#include "platform/unicode.h"

#include <tinyxml2.h>

#include <optional>
#include <string>

namespace {

struct ScaleError {
    int number;
    const WCHAR_T* meaning;
};

// The scale's error numbers and what they mean.
const ScaleError kScaleErrors[] = {
    {99, WIDE("конец данных")},
    {98, WIDE("таких данных на весах нет")},
    {97, WIDE("ошибка структуры данных")},
    {95, WIDE("неизвестный тип данных")},
    {89, WIDE("память PLU заполнена")},
    {88, WIDE("память прямых сообщений заполнена")},
    {84, WIDE("ошибка заголовка, окончания или контрольной суммы кадра")},
    {82, WIDE("номер вне допустимого диапазона")},
};
const WCHAR_T kUnknownScaleError[] = WIDE("неизвестная ошибка весов");

// Must match tinyxml2's own name for this error, because UploadFailureReason compares parserError
// with it to tell an empty text from malformed XML.
const char kEmptyDocument[] = "XML_ERROR_EMPTY_DOCUMENT";

WideString Number(long long value) {
    WideString text;
    // to_string yields only ASCII digits and a minus sign, so each char widens to one unit
    // unchanged.
    for (const char c : std::to_string(value))
        text.push_back(static_cast<WCHAR_T>(c));
    return text;
}

// Widens byte by byte, which is right for ASCII only. Text from the host may hold Cyrillic,
// several bytes to a letter in UTF-8, and goes through Utf16FromUtf8 instead.
WideString Ascii(const std::string& text) {
    return WideString(text.begin(), text.end());
}

// The attribute of the record with the given number, as the host wrote it: the host's text
// is parsed once more, as UTF-8, only to quote it.
std::optional<WideString> HostAttribute(const WCHAR_T* goods, std::size_t length,
                                        std::size_t record, const char* attribute) {
    const std::string text = platform::Utf8FromUtf16(goods, length);
    tinyxml2::XMLDocument document;
    // A failed parse only costs the quotation: BadRecordReason then names the attribute without
    // its value.
    if (document.Parse(text.c_str(), text.size()) != tinyxml2::XML_SUCCESS)
        return std::nullopt;
    const tinyxml2::XMLElement* table = document.FirstChildElement("Table");
    const tinyxml2::XMLElement* element =
        table != nullptr ? table->FirstChildElement("Record") : nullptr;
    // Records are numbered from 1, so record 3 takes two steps from the first Record. Running out
    // of siblings leaves null, which ends as no value.
    for (std::size_t i = 1; element != nullptr && i < record; ++i)
        element = element->NextSiblingElement();
    const char* value = element != nullptr ? element->Attribute(attribute) : nullptr;
    if (value == nullptr)
        return std::nullopt;
    // The value points into the local document, so it has to be converted to an owned string
    // before the return destroys that document.
    return platform::Utf16FromUtf8(value);
}

// "запись 3 (строка 5, PLU 12)", or with the word given.
WideString RecordNamed(std::size_t record, int line, std::optional<std::int32_t> plu,
                       const WCHAR_T* word = WIDE("запись ")) {
    WideString text =
        word + Number(static_cast<long long>(record)) + WIDE(" (строка ") + Number(line);
    // Without a PLU the text closes after the line: "запись 3 (строка 5)". The callers that pass
    // result.plu give a plain number, so their texts carry it even when it is 0.
    if (plu)
        text += WIDE(", PLU ") + Number(*plu);
    return text + WIDE(")");
}

WideString BadRecordReason(const UploadResult& result, const WCHAR_T* goods, std::size_t length) {
    const GoodsFault& fault = result.fault;
    // A null attribute becomes an empty text here, since a std::string must not be built from
    // null.
    const WideString attribute = Ascii(fault.attribute != nullptr ? fault.attribute : "");
    WideString what;
    // A missing attribute has no value to quote, so the second parse is skipped.
    if (fault.problem == RecordProblem::Missing) {
        what = WIDE("нет атрибута ") + attribute;
    } else {
        const std::optional<WideString> value =
            HostAttribute(goods, length, fault.record, fault.attribute);
        what = WIDE("атрибут ") + attribute;
        if (value)
            what += WIDE(" «") + *value + WIDE("»");
        // The price limit is the largest signed 32-bit number, 2147483647, read as hundredths. Any
        // problem other than Missing and NotPrice gets the whole-number wording.
        what += fault.problem == RecordProblem::NotPrice
                    ? WIDE(" не является ценой: нужны цифры, не больше двух после точки или "
                           "запятой, не больше 21474836,47")
                    : WIDE(" не является целым числом от -2147483648 до 2147483647");
    }
    // The closing sentence holds because UploadGoodsTable returns BadRecord before its first
    // Exchange.
    return RecordNamed(fault.record, fault.line, fault.plu, WIDE("Запись ")) + WIDE(": ") + what +
           WIDE(". Ничего не отправлено на весы.");
}

WideString LinkReason(const UploadResult& result, std::chrono::milliseconds wait) {
    const WideString record = RecordNamed(result.record, result.line, result.plu);
    // Used where the reply is what failed: the record went out, but nothing shows whether the
    // scale took it. NotSent has its own wording instead.
    const WideString unconfirmed = WIDE("; ") + record + WIDE(" не подтверждена");
    WideString text;
    switch (result.reply.status) {
    case LinkStatus::NoReply:
        // Rounds up to whole seconds, so 1500 ms reads as 2 and 2000 ms stays 2; a wait under a
        // second does not read as 0.
        text = WIDE("Весы не ответили за ") +
               Number(static_cast<long long>((wait.count() + 999) / 1000)) + WIDE(" с") +
               unconfirmed;
        break;
    case LinkStatus::Closed:
        text = WIDE("Весы закрыли соединение") + unconfirmed;
        break;
    case LinkStatus::NotSent:
        text = WIDE("Не удалось отправить на весы ") + record;
        break;
    case LinkStatus::Damaged:
        text = WIDE("Ответ весов поврежден") + unconfirmed;
        break;
    // Ok and Refused do not come here from UploadGoodsTable, which gives them other upload
    // statuses; this covers any link status without its own text.
    default:
        text = WIDE("Ошибка соединения с весами") + unconfirmed;
        break;
    }
    return text + WIDE("; соединение закрыто.");
}

// Starts with a space because it is appended to a finished sentence. If record 3 of 5 fails, it
// says 2 of 5.
WideString Progress(const UploadResult& result) {
    return WIDE(" Весы приняли ") + Number(static_cast<long long>(result.sent)) + WIDE(" из ") +
           Number(static_cast<long long>(result.records)) + WIDE(" записей.");
}

} // namespace

// An unlisted number gets the general text, so the result is never null. It points to constants of
// this file, and the caller must not free it.
const WCHAR_T* ScaleErrorMeaning(int error) {
    for (const ScaleError& known : kScaleErrors)
        if (known.number == error)
            return known.meaning;
    return kUnknownScaleError;
}

WideString UploadFailureReason(const UploadResult& result, const WCHAR_T* goods,
                               std::size_t length, std::chrono::milliseconds wait) {
    switch (result.status) {
    case UploadStatus::Done:
        return WideString();
    case UploadStatus::TooManyAttributes:
        return WIDE("Элемент в строке ") + Number(result.fault.line) + WIDE(" содержит больше ") +
               Number(static_cast<long long>(kMostAttributes)) +
               WIDE(" атрибутов; такой текст товаров не разбирается.");
    case UploadStatus::NotXml:
        if (result.fault.parserError == kEmptyDocument)
            return WIDE("Текст товаров пуст: передайте таблицу товаров в формате XML.");
        return WIDE("Текст товаров не является правильным XML: ") + Ascii(result.fault.parserError) +
               WIDE(" в строке ") + Number(result.fault.line) + WIDE(".");
    case UploadStatus::NoTable:
        return WIDE("В тексте товаров нет элемента Table: товары передаются как <Table><Record "
                    "PLU=\"...\" Code=\"...\" Name=\"...\" Price=\"...\"/>...</Table>.");
    case UploadStatus::BadRecord:
        return BadRecordReason(result, goods, length);
    case UploadStatus::NotConnected:
        return WIDE("Соединение с весами не открыто: сначала вызовите OpenPort (Подключить).");
    case UploadStatus::Refused: {
        const int error = result.reply.scaleError;
        // The number is printed beside its meaning, so an error that the table lacks can still be
        // identified.
        WideString text = WIDE("Весы отказались принять ") +
                          RecordNamed(result.record, result.line, result.plu) + WIDE(": ") +
                          ScaleErrorMeaning(error) + WIDE(" (ошибка ") + Number(error) +
                          WIDE(").");
        return text + Progress(result);
    }
    case UploadStatus::LinkFailed:
        return LinkReason(result, wait) + Progress(result);
    }
    return WideString();
}
