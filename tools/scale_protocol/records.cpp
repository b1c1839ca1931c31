// The PLU, version and status records: one list of fields for each, with the data offset of
// every field, used both to encode and to decode it.
#include "tools/scale_protocol/scale_protocol.h"

#include <type_traits>

namespace scale_protocol {

namespace {

// Each field of a record, in order, as visit(offset, field). Record may be const.
template <class Record, class Visit>
void VisitPlu(Record& r, Visit&& visit) {
    // Fields are packed: each offset is the one before plus that field's size, so name1 at 7 with
    // 40 bytes puts name2 at 47. The struct in memory may have padding between fields, so it could
    // not be copied whole.
    visit(0, r.department);
    visit(2, r.pluNumber);
    visit(6, r.pluType);
    visit(7, r.name1);
    visit(47, r.name2);
    visit(87, r.name3);
    visit(92, r.group);
    visit(94, r.labelNumber);
    visit(96, r.auxLabelNumber);
    visit(98, r.origin);
    visit(100, r.unitWeight);
    visit(101, r.fixedWeight);
    visit(105, r.itemCode);
    visit(109, r.quantity);
    visit(111, r.quantitySymbol);
    visit(112, r.fixedPriceType);
    visit(113, r.unitPrice);
    visit(117, r.specialPrice);
    visit(121, r.tareWeight);
    visit(125, r.tareNumber);
    visit(126, r.barcodeNumber);
    visit(128, r.auxBarcodeNumber);
    visit(130, r.producedDate);
    visit(132, r.packedDate);
    visit(134, r.packedTime);
    visit(135, r.sellByDate);
    visit(139, r.sellByTime);
    visit(140, r.messageNumber);
    visit(142, r.reserved1);
    visit(144, r.reserved2);
    // The last byte: 146 + 1 is kPluDataSize. A field added or resized means changing the offsets
    // after it and that size together.
    visit(146, r.saleMessage);
}

template <class Record, class Visit>
void VisitVersion(Record& r, Visit&& visit) {
    visit(0, r.scaleClass);
    visit(1, r.modelNumber);
    visit(3, r.type);
    visit(4, r.scaleId);
    visit(6, r.mainVersion);
    visit(8, r.subVersion);
    visit(10, r.dataVersion);
    visit(12, r.countryNumber);
    visit(14, r.reserved);
}

template <class Record, class Visit>
void VisitStatus(Record& r, Visit&& visit) {
    visit(0, r.loadFlag);
    visit(1, r.stable);
    visit(2, r.tareFlag);
    visit(3, r.dualRange);
    visit(4, r.weightUnit);
    visit(5, r.weightDecimals);
    visit(6, r.priceDecimals);
    visit(7, r.reserved);
    visit(8, r.tare);
    // The one signed field of the three records; Writer and Reader take it through its unsigned
    // type.
    visit(12, r.weight);
    visit(16, r.unitPrice);
    visit(20, r.totalPrice);
    visit(24, r.pluNumber);
    visit(28, r.department);
}

// Writes each field at its offset: whole numbers little-endian, byte arrays as they are.
struct Writer {
    // Refers to the caller's buffer, which must be sized already: fields are assigned by index and
    // nothing is appended.
    Bytes& out;

    template <class T>
    void operator()(std::size_t offset, const T& field) const {
        if constexpr (std::is_integral_v<T>) {
            // Taking the unsigned form keeps the bits of a negative number: a weight of -2 is
            // written as FE FF FF FF.
            auto bits = static_cast<std::make_unsigned_t<T>>(field);
            for (std::size_t i = 0; i < sizeof(T); ++i)
                out[offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
        } else {
            // A byte array goes out whole, zero padding included, with no terminator sought.
            for (std::size_t i = 0; i < field.size(); ++i)
                out[offset + i] = field[i];
        }
    }
};

// The mirror of Writer: the same visitors and offsets drive it, and it fills the record instead of
// the buffer.
struct Reader {
    const Bytes& in;

    template <class T>
    void operator()(std::size_t offset, T& field) const {
        if constexpr (std::is_integral_v<T>) {
            // The bits are put together unsigned and converted at the end, so FE FF FF FF becomes
            // -2 again in a signed field.
            std::make_unsigned_t<T> bits = 0;
            for (std::size_t i = 0; i < sizeof(T); ++i)
                bits |= static_cast<std::make_unsigned_t<T>>(
                    static_cast<std::make_unsigned_t<T>>(in[offset + i]) << (8 * i));
            field = static_cast<T>(bits);
        } else {
            for (std::size_t i = 0; i < field.size(); ++i)
                field[i] = in[offset + i];
        }
    }
};

template <class Record, class VisitFields>
Bytes Encode(const Record& record, std::size_t size, VisitFields visitFields) {
    Bytes out(size, 0);
    visitFields(record, Writer{out});
    return out;
}

template <class Record, class VisitFields>
std::optional<Record> Decode(const Bytes& data, std::size_t size, VisitFields visitFields) {
    // The exact size is what lets Reader index without tests of its own: every field lies inside
    // its record's size.
    if (data.size() != size)
        return std::nullopt;
    Record record;
    visitFields(record, Reader{data});
    return record;
}

// The visitors as objects that can be passed on.
constexpr auto kPluFields = [](auto& r, auto&& visit) { VisitPlu(r, visit); };
// A function template cannot be passed on without naming its types; a generic lambda can, and it
// deduces a const record for encoding and a plain one for decoding.
constexpr auto kVersionFields = [](auto& r, auto&& visit) { VisitVersion(r, visit); };
constexpr auto kStatusFields = [](auto& r, auto&& visit) { VisitStatus(r, visit); };

} // namespace

Bytes EncodePlu(const PluData& plu) {
    return Encode(plu, kPluDataSize, kPluFields);
}

std::optional<PluData> DecodePlu(const Bytes& data) {
    // The record type is named because no argument of Decode shows it, so it cannot be deduced.
    return Decode<PluData>(data, kPluDataSize, kPluFields);
}

Bytes EncodeVersion(const VersionRecord& version) {
    return Encode(version, kVersionSize, kVersionFields);
}

std::optional<VersionRecord> DecodeVersion(const Bytes& data) {
    return Decode<VersionRecord>(data, kVersionSize, kVersionFields);
}

Bytes EncodeStatus(const StatusRecord& status) {
    return Encode(status, kStatusSize, kStatusFields);
}

std::optional<StatusRecord> DecodeStatus(const Bytes& data) {
    return Decode<StatusRecord>(data, kStatusSize, kStatusFields);
}

// Two records are equal when their bytes are: every field takes part.
bool PluData::operator==(const PluData& other) const {
    return EncodePlu(*this) == EncodePlu(other);
}

bool VersionRecord::operator==(const VersionRecord& other) const {
    return EncodeVersion(*this) == EncodeVersion(other);
}

bool StatusRecord::operator==(const StatusRecord& other) const {
    return EncodeStatus(*this) == EncodeStatus(other);
}

} // namespace scale_protocol
