// The CL5000J label scale's TCP protocol for the tools: the computer's requests, the scale's
// answers, a splitter that cuts a byte stream into frames, and the PLU, version and status
// records as plain structs. The scale simulator answers through it, and a host can use it to
// talk to a real scale. It is written apart from the add-in's own code in scale/ and shares
// nothing with it.
//
// Every frame in either direction: two opcode bytes (the action, then the object), a 4-byte
// address, ',', the data length L (16 bits), ':', L data bytes, ':', the checksum, CR; L + 13
// bytes in all, L at most 512. The checksum is the low byte of the sum of the bytes from the
// address through the closing colon. Numbers are little-endian. The computer sends address 0;
// the scale answers with its scale id as the address.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scale_protocol {

using Bytes = std::vector<std::uint8_t>;

// ---- Frames ----

inline constexpr std::size_t kHeaderSize = 10; // opcode, address, ',', length, ':'
inline constexpr std::size_t kTrailerSize = 3; // ':', checksum, CR
inline constexpr std::size_t kMaxDataSize = 512;

// The first opcode byte: what is done.
inline constexpr char kWrite = 'W';
inline constexpr char kRead = 'R';
inline constexpr char kGood = 'G';   // the scale took the request
inline constexpr char kNoGood = 'N'; // the scale refused it
// The second opcode byte: what it is done to.
inline constexpr char kPlu = 'L';
inline constexpr char kVersion = 'V';
inline constexpr char kStatus = 'N';

struct Frame {
    char action = 0;
    char object = 0;
    std::uint32_t address = 0;
    Bytes data;
};

bool IsAction(std::uint8_t byte);                              // W, R, G or N
bool IsObject(std::uint8_t byte);                              // L, V or N
std::uint8_t Checksum(const std::uint8_t* bytes, std::size_t size); // low byte of the sum
Bytes EncodeFrame(const Frame& frame); // the frame's bytes; empty when data is over 512 bytes

// ---- DeptPLU: department × 1,000,000 + PLU number ----

inline constexpr std::uint32_t kDeptPluFactor = 1000000;
inline constexpr std::uint32_t kMinPluNumber = 1;
inline constexpr std::uint32_t kMaxPluNumber = 999999;
// The highest department whose DeptPLU numbers fit in 32 bits.
inline constexpr std::uint32_t kMaxDepartment = 4294;

constexpr std::uint32_t MakeDeptPlu(std::uint32_t department, std::uint32_t plu) {
    return department * kDeptPluFactor + plu; // in 32 bits, as the scale computes it
}
constexpr std::uint32_t DepartmentOf(std::uint32_t deptPlu) {
    return deptPlu / kDeptPluFactor;
}
constexpr std::uint32_t PluNumberOf(std::uint32_t deptPlu) {
    return deptPlu % kDeptPluFactor;
}

// ---- Error numbers of a refusal (an N answer) ----

inline constexpr std::uint8_t kErrorDataEnd = 99;
inline constexpr std::uint8_t kErrorNoData = 98;
inline constexpr std::uint8_t kErrorStructure = 97;
inline constexpr std::uint8_t kErrorUnknownType = 95;
inline constexpr std::uint8_t kErrorMemoryFull = 89;
inline constexpr std::uint8_t kErrorMessageMemoryFull = 88;
inline constexpr std::uint8_t kErrorFrame = 84; // header, tail or checksum
inline constexpr std::uint8_t kErrorRange = 82;

struct ErrorMeaning {
    std::uint8_t number;
    std::string_view text;
};

inline constexpr ErrorMeaning kErrorMeanings[] = {
    {kErrorDataEnd, "data end"},
    {kErrorNoData, "data does not exist"},
    {kErrorStructure, "data structure fault"},
    {kErrorUnknownType, "unknown data type"},
    {kErrorMemoryFull, "memory full"},
    {kErrorMessageMemoryFull, "direct-message memory full"},
    {kErrorFrame, "header, tail or checksum fault"},
    {kErrorRange, "number out of range"},
};

std::string_view ErrorText(std::uint8_t number); // its meaning; empty for an unknown number

// ---- Records ----

inline constexpr std::size_t kPluDataSize = 147;
inline constexpr std::size_t kVersionSize = 16;
inline constexpr std::size_t kStatusSize = 30;
inline constexpr std::size_t kNameLineSize = 40;
inline constexpr std::size_t kName3Size = 5;

using NameLine = std::array<std::uint8_t, kNameLineSize>; // the scale's 8-bit text, 0-padded

// One PLU as the scale stores it; the data offset of each field is in the comment.
struct PluData {
    std::uint16_t department = 0;       // @0
    std::uint32_t pluNumber = 0;        // @2
    std::uint8_t pluType = 0;           // @6
    NameLine name1{};                   // @7
    NameLine name2{};                   // @47
    std::array<std::uint8_t, kName3Size> name3{}; // @87
    std::uint16_t group = 0;            // @92
    std::uint16_t labelNumber = 0;      // @94
    std::uint16_t auxLabelNumber = 0;   // @96
    std::uint16_t origin = 0;           // @98
    std::uint8_t unitWeight = 0;        // @100
    std::uint32_t fixedWeight = 0;      // @101
    std::uint32_t itemCode = 0;         // @105
    std::uint16_t quantity = 0;         // @109
    std::uint8_t quantitySymbol = 0;    // @111
    std::uint8_t fixedPriceType = 0;    // @112
    std::uint32_t unitPrice = 0;        // @113
    std::uint32_t specialPrice = 0;     // @117
    std::uint32_t tareWeight = 0;       // @121
    std::uint8_t tareNumber = 0;        // @125
    std::uint16_t barcodeNumber = 0;    // @126
    std::uint16_t auxBarcodeNumber = 0; // @128
    std::uint16_t producedDate = 0;     // @130
    std::uint16_t packedDate = 0;       // @132
    std::uint8_t packedTime = 0;        // @134
    std::uint32_t sellByDate = 0;       // @135
    std::uint8_t sellByTime = 0;        // @139
    std::uint16_t messageNumber = 0;    // @140
    std::uint16_t reserved1 = 0;        // @142
    std::uint16_t reserved2 = 0;        // @144
    std::uint8_t saleMessage = 0;       // @146
    bool operator==(const PluData& other) const;
};

// The scale types of the version record.
inline constexpr std::uint8_t kTypeBench = 1;
inline constexpr std::uint8_t kTypePole = 2;
inline constexpr std::uint8_t kTypeHanging = 3;
inline constexpr std::uint8_t kTypeSelfService = 4;

struct VersionRecord {
    std::uint8_t scaleClass = 0;        // @0
    std::uint16_t modelNumber = 0;      // @1, 5010 for the CL5000J
    std::uint8_t type = 0;              // @3, kType...
    std::uint16_t scaleId = 0;          // @4
    std::uint16_t mainVersion = 0;      // @6
    std::uint16_t subVersion = 0;       // @8
    std::uint16_t dataVersion = 0;      // @10, of the data structures
    std::uint16_t countryNumber = 0;    // @12
    std::uint16_t reserved = 0;         // @14
    bool operator==(const VersionRecord& other) const;
};

// The load flag of the status record.
inline constexpr std::uint8_t kLoadZero = 0;
inline constexpr std::uint8_t kLoadOn = 1;
inline constexpr std::uint8_t kLoadOver = 2;

struct StatusRecord {
    std::uint8_t loadFlag = kLoadZero;  // @0
    std::uint8_t stable = 0;            // @1, 1 when stable
    std::uint8_t tareFlag = 0;          // @2
    std::uint8_t dualRange = 0;         // @3
    std::uint8_t weightUnit = 0;        // @4
    std::uint8_t weightDecimals = 0;    // @5, digits after the weight's decimal point
    std::uint8_t priceDecimals = 0;     // @6, digits after the price's decimal point
    std::uint8_t reserved = 0;          // @7
    std::uint32_t tare = 0;             // @8
    std::int32_t weight = 0;            // @12
    std::uint32_t unitPrice = 0;        // @16
    std::uint32_t totalPrice = 0;       // @20
    std::uint32_t pluNumber = 0;        // @24
    std::uint16_t department = 0;       // @28
    bool operator==(const StatusRecord& other) const;
};

Bytes EncodePlu(const PluData& plu);                       // the 147 data bytes
std::optional<PluData> DecodePlu(const Bytes& data);       // nothing unless 147 bytes
Bytes EncodeVersion(const VersionRecord& version);         // the 16 data bytes
std::optional<VersionRecord> DecodeVersion(const Bytes& data); // nothing unless 16 bytes
Bytes EncodeStatus(const StatusRecord& status);            // the 30 data bytes
std::optional<StatusRecord> DecodeStatus(const Bytes& data);   // nothing unless 30 bytes

// ---- The computer's requests (address 0) ----

Bytes PluWriteRequest(const PluData& plu);                          // W L, 147 bytes
Bytes PluEraseRequest(std::uint16_t department, std::uint32_t plu); // W L, 6; 0 and 0 erase all
Bytes PluReadRequest(std::uint32_t deptPlu);                        // R L, 4
Bytes VersionReadRequest();                                         // R V, 0
Bytes StatusReadRequest();                                          // R N, 0

// ---- The scale's answers (address = scale id) ----

Bytes GoodAnswer(std::uint32_t scaleId, char object, std::uint32_t deptPlu); // G, DeptPLU (4)
Bytes NoGoodAnswer(std::uint32_t scaleId, char object, std::uint32_t deptPlu,
                   std::uint8_t error);                             // N, DeptPLU + error (5)
Bytes PluReadAnswer(std::uint32_t scaleId, const PluData& plu);     // W L, DeptPLU + PLU (151)
Bytes VersionAnswer(std::uint32_t scaleId, const VersionRecord& version); // W V, 16
Bytes StatusAnswer(std::uint32_t scaleId, const StatusRecord& status);    // W N, 30

// What a G or an N answer says.
struct Acknowledgement {
    bool good = false;
    std::uint32_t deptPlu = 0;
    std::uint8_t error = 0; // with good false
};

// What a W L answer to a PLU read holds: the DeptPLU asked for and the record.
struct PluAnswer {
    std::uint32_t deptPlu = 0;
    PluData plu;
};

std::optional<Acknowledgement> ReadAcknowledgement(const Frame& frame); // G with 4, N with 5 bytes
std::optional<PluAnswer> ReadPluAnswer(const Frame& frame);         // W L with 151 bytes
std::optional<VersionRecord> ReadVersionAnswer(const Frame& frame); // W V with 16 bytes
std::optional<StatusRecord> ReadStatusAnswer(const Frame& frame);   // W N with 30 bytes

// ---- Cutting a byte stream into frames ----

// What is wrong with a damaged frame.
enum class Damage {
    BadHeader,        // no ',' after the address or no ':' after the length
    TooLong,          // a data length over 512
    NoClosingColon,   // no ':' after the data
    BadChecksum,      // the checksum does not match
    NoCarriageReturn, // no CR at the end
    Truncated,        // the frame stopped before its end (see FrameSplitter::Abandon)
};

std::string_view DamageText(Damage damage); // a short description, for logs

// Takes received bytes as they come and gives back, in order, the frames in them, the damaged
// frames and the runs of bytes outside any frame. A frame begins at an action byte followed by
// an object byte. A damaged frame gives up only its first byte, and reading starts again at the
// next frame start, so that a frame cut short does not swallow the frame after it; the bytes
// passed over on the way belong to the damaged frame and are not reported again.
class FrameSplitter {
public:
    enum class Kind {
        Frame,    // a whole frame, in frame
        NeedMore, // the bytes so far are used up, or end inside a frame
        Damaged,  // a frame began here but is broken: damage, detail and object say how
        Skipped,  // size bytes outside any frame were dropped
    };

    struct Item {
        Kind kind = Kind::NeedMore;
        Frame frame;        // with Frame
        Damage damage{};    // with Damaged
        char object = 0;    // with Damaged: its object byte, 0 when not received
        std::string detail; // with Damaged and Skipped: what was found, for a log line
        std::size_t size = 0; // with Frame and Skipped: the bytes taken from the stream
    };

    void Append(const std::uint8_t* bytes, std::size_t size); // adds the bytes received
    Item Next();           // the next frame, damaged frame or skipped run; NeedMore when none yet
    bool InFrame() const;  // an incomplete frame is waiting for more bytes
    std::size_t Buffered() const; // bytes held that Next has not given back yet
    Item Abandon();        // the incomplete frame as Damaged, Truncated; NeedMore if none

private:
    std::size_t FindFrameStart(std::size_t from) const;
    std::string Truncated() const;
    Item Reject(Damage damage, std::string detail);
    void Drop(std::size_t count);

    Bytes m_bytes;
    std::size_t m_begin = 0;   // the first byte not given back yet
    bool m_resyncing = false;  // passing over the rest of a damaged frame
};

} // namespace scale_protocol
