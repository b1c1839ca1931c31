// Fuzz target: the goods path of an upload, in process. The input is the host's UTF-16 text,
// two bytes per unit, low byte first (an odd last byte is left out). It goes to device text,
// into a goods table and, record by record, into PLU write frames, as UploadGoodsTable sends
// them. Checks:
//  - the device text has one byte per unit, each the unit's DeviceByte, none of 0x80 to 0xBF;
//  - Load answers one of its statuses; anything but Ok leaves no records and a fault that
//    says what was wrong;
//  - on Ok, every name is device text, and every frame is 160 bytes, whole (IsWholeFrame),
//    and byte for byte the record's fields at their offsets: the name cut to the 80 bytes of
//    its field, nothing of it beyond, nothing left of the previous record's frame;
//  - loading the same text again into the same table answers the same.
#include "fuzz/fuzz_check.h"
#include "scale/device_text.h"
#include "scale/frames.h"
#include "scale/goods.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The PLU write frame as the scale reads it, by offset.
constexpr std::uint8_t kPluHeader[] = {'W', 'L', 0, 0, 0, 0, ',', 147, 0, ':'};
constexpr std::size_t kRecordKindOffset = 10; // 01 00
constexpr std::size_t kPluOffset = 12;
constexpr std::size_t kNameMarkOffset = 16; // 01
constexpr std::size_t kNameOffset = 17;
constexpr std::size_t kFormatOffset = 97;
constexpr std::uint8_t kFormatBytes[] = {0xC0, 0xC1, 0x38, 0x33};
constexpr std::size_t kCodeOffset = 115;
constexpr std::size_t kPriceOffset = 123;
constexpr std::size_t kClosingColonOffset = 157;
constexpr std::size_t kChecksumOffset = 158;
constexpr std::size_t kCarriageReturnOffset = 159;

static_assert(kNameOffset + kNameFieldSize == kFormatOffset, "the name field ends at the format");

// Device text never holds the bytes that UTF-8 continues a sequence with.
bool IsDeviceByte(std::uint8_t byte) {
    return byte < 0x80 || byte >= 0xC0;
}

bool IsDeviceName(std::string_view name) {
    return std::all_of(name.begin(), name.end(), [](char c) {
        return c != '\0' && IsDeviceByte(static_cast<std::uint8_t>(c));
    });
}

void PutInt32(Bytes& frame, std::size_t at, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i)
        frame[at + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// The record's frame, put together here from the layout.
Bytes ExpectedFrame(const PluRecord& record) {
    Bytes frame(kPluFrameSize, 0);
    std::copy(std::begin(kPluHeader), std::end(kPluHeader), frame.begin());
    frame[kRecordKindOffset] = 0x01;
    PutInt32(frame, kPluOffset, record.plu);
    frame[kNameMarkOffset] = 0x01;
    const std::size_t nameBytes = std::min(record.name.size(), kNameFieldSize);
    std::copy(record.name.begin(), record.name.begin() + nameBytes, frame.begin() + kNameOffset);
    std::copy(std::begin(kFormatBytes), std::end(kFormatBytes), frame.begin() + kFormatOffset);
    PutInt32(frame, kCodeOffset, record.code);
    PutInt32(frame, kPriceOffset, record.price);
    frame[kClosingColonOffset] = ':';
    unsigned sum = 0;
    for (std::size_t i = 2; i <= kClosingColonOffset; ++i)
        sum += frame[i];
    frame[kChecksumOffset] = static_cast<std::uint8_t>(sum);
    frame[kCarriageReturnOffset] = '\r';
    return frame;
}

bool IsKnown(GoodsStatus status) {
    switch (status) {
    case GoodsStatus::Ok:
    case GoodsStatus::TooManyAttributes:
    case GoodsStatus::NotXml:
    case GoodsStatus::NoTable:
    case GoodsStatus::BadRecord:
        return true;
    }
    return false;
}

// A record with its name held apart from the table, to compare two loads.
struct Copy {
    std::int32_t plu, code, price;
    std::string name;
    int line;
    bool operator==(const Copy& other) const {
        return plu == other.plu && code == other.code && price == other.price &&
               name == other.name && line == other.line;
    }
};

std::vector<Copy> CopyOf(const GoodsTable& table) {
    std::vector<Copy> copies;
    for (std::size_t i = 0; i < table.Records().size(); ++i) {
        const PluRecord& r = table.Records()[i];
        copies.push_back({r.plu, r.code, r.price, std::string(r.name), table.Lines()[i]});
    }
    return copies;
}

void CheckFault(GoodsStatus status, const GoodsFault& fault) {
    if (status == GoodsStatus::TooManyAttributes) {
        FUZZ_CHECK(fault.line >= 1);
    } else if (status == GoodsStatus::NotXml) {
        FUZZ_CHECK(!fault.parserError.empty());
    } else if (status == GoodsStatus::BadRecord) {
        FUZZ_CHECK(fault.record >= 1);
        FUZZ_CHECK(fault.attribute != nullptr);
        const std::string_view attribute(fault.attribute);
        FUZZ_CHECK(attribute == "PLU" || attribute == "Code" || attribute == "Name" ||
                   attribute == "Price");
        FUZZ_CHECK(fault.problem == RecordProblem::Missing ||
                   (fault.problem == RecordProblem::NotInteger &&
                    (attribute == "PLU" || attribute == "Code")) ||
                   (fault.problem == RecordProblem::NotPrice && attribute == "Price"));
        // The PLU is read first: it is known unless it is what was wrong.
        FUZZ_CHECK(fault.plu.has_value() == (attribute != "PLU"));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<WCHAR_T> units(size / 2);
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<WCHAR_T>(data[2 * i] | (data[2 * i + 1] << 8));

    const std::string text = EncodeDeviceText(units.data(), units.size());
    FUZZ_CHECK(text.size() == units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(text[i]);
        FUZZ_CHECK(byte == DeviceByte(static_cast<char16_t>(units[i])));
        FUZZ_CHECK(IsDeviceByte(byte));
    }

    GoodsTable table;
    const GoodsStatus status = table.Load(text.c_str());
    FUZZ_CHECK(IsKnown(status));
    FUZZ_CHECK(table.Records().size() == table.Lines().size());
    if (status != GoodsStatus::Ok) {
        FUZZ_CHECK(table.Records().empty());
        CheckFault(status, table.Fault());
    }

    // One frame buffer for all records, as the upload has it; allocated at its exact size so
    // that a write beyond it is seen, and filled so that a byte left unwritten is seen.
    Bytes frame(kPluFrameSize, 0xEE);
    int previousLine = 0;
    for (std::size_t i = 0; i < table.Records().size(); ++i) {
        const PluRecord& record = table.Records()[i];
        FUZZ_CHECK(IsDeviceName(record.name));
        FUZZ_CHECK(table.Lines()[i] >= 1 && table.Lines()[i] >= previousLine);
        previousLine = table.Lines()[i];
        WritePluFrame(record, frame.data());
        FUZZ_CHECK(IsWholeFrame(frame.data(), frame.size()));
        FUZZ_CHECK(FrameDataLength(frame.data()) + kFrameOverhead == kPluFrameSize);
        FUZZ_CHECK(frame == ExpectedFrame(record));
    }

    // The table keeps nothing of an earlier load.
    const std::vector<Copy> first = CopyOf(table);
    FUZZ_CHECK(table.Load(text.c_str()) == status);
    FUZZ_CHECK(CopyOf(table) == first);
    return 0;
}
