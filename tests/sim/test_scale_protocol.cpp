// The tools' scale protocol library against frames written out byte by byte: requests,
// answers, records and the stream splitter.
#include "tools/scale_protocol/scale_protocol.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

namespace sp = scale_protocol;
using sp::Bytes;
using Kind = sp::FrameSplitter::Kind;

// The acknowledgement of PLU 1 of department 1 (DeptPLU 1000001 = 0x000F4241) by scale 1.
const Bytes kAckOfPlu1 = {0x47, 0x4C, 0x01, 0x00, 0x00, 0x00, 0x2C, 0x04, 0x00,
                          0x3A, 0x41, 0x42, 0x0F, 0x00, 0x3A, 0x37, 0x0D};
const Bytes kVersionRead = {0x52, 0x56, 0x00, 0x00, 0x00, 0x00, 0x2C,
                            0x00, 0x00, 0x3A, 0x3A, 0xA0, 0x0D};
const Bytes kEraseAll = {0x57, 0x4C, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x06, 0x00, 0x3A,
                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3A, 0xA6, 0x0D};

// The first argument is taken by value, so the shared constants passed in stay as they are.
Bytes Join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every item up to the first NeedMore.
std::vector<sp::FrameSplitter::Item> Drain(sp::FrameSplitter& splitter) {
    std::vector<sp::FrameSplitter::Item> items;
    // Ends only on NeedMore, so Skipped and Damaged items are collected along with the frames, in
    // stream order.
    for (;;) {
        sp::FrameSplitter::Item item = splitter.Next();
        if (item.kind == Kind::NeedMore)
            return items;
        items.push_back(std::move(item));
    }
}

// Compares each builder's result with bytes written out by hand, then sends those expected bytes
// through the splitter and the encoder. Building and reading are thus held to the same fixed
// frames and not merely to each other.
TEST(ScaleProtocolFrames, BuildersGiveTheScalesBytes) {
    struct Case {
        const char* what;
        Bytes built;
        Bytes expected;
    };
    // Numbers go low byte first. MakeDeptPlu(1, 1) gives 1000001, which is 0x000F4241 and stands
    // in the frame as 41 42 0F 00.
    const Case cases[] = {
        {"acknowledgement of PLU 1", sp::GoodAnswer(1, sp::kPlu, sp::MakeDeptPlu(1, 1)),
         kAckOfPlu1},
        {"version read", sp::VersionReadRequest(), kVersionRead},
        {"status read", sp::StatusReadRequest(),
         {0x52, 0x4E, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x3A, 0x3A, 0xA0, 0x0D}},
        {"erase all", sp::PluEraseRequest(0, 0), kEraseAll},
        {"erase of PLU 7", sp::PluEraseRequest(1, 7),
         {0x57, 0x4C, 0, 0, 0, 0, 0x2C, 0x06, 0x00, 0x3A, 0x01, 0x00, 0x07, 0x00, 0x00, 0x00, 0x3A,
          0xAE, 0x0D}},
        {"PLU read of 1000001", sp::PluReadRequest(1000001),
         {0x52, 0x4C, 0, 0, 0, 0, 0x2C, 0x04, 0x00, 0x3A, 0x41, 0x42, 0x0F, 0x00, 0x3A, 0x36,
          0x0D}},
        {"refusal 98 of 1000001", sp::NoGoodAnswer(1, sp::kPlu, 1000001, sp::kErrorNoData),
         {0x4E, 0x4C, 0x01, 0, 0, 0, 0x2C, 0x05, 0x00, 0x3A, 0x41, 0x42, 0x0F, 0x00, 0x62, 0x3A,
          0x9A, 0x0D}},
        {"address little-endian", sp::GoodAnswer(0x01020304, sp::kPlu, 0),
         {0x47, 0x4C, 0x04, 0x03, 0x02, 0x01, 0x2C, 0x04, 0x00, 0x3A, 0, 0, 0, 0, 0x3A, 0xAE,
          0x0D}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.built, c.expected);
        // The splitter gives the frame back whole, and it encodes to the same bytes.
        sp::FrameSplitter splitter;
        splitter.Append(c.expected.data(), c.expected.size());
        std::vector<sp::FrameSplitter::Item> items = Drain(splitter);
        ASSERT_EQ(items.size(), 1u);
        ASSERT_EQ(items[0].kind, Kind::Frame);
        EXPECT_EQ(items[0].size, c.expected.size());
        // Every frame has 13 bytes besides its data: the acknowledgement's 17 bytes hold 4 of
        // data, the version read's 13 hold none.
        EXPECT_EQ(items[0].frame.data.size() + 13, c.expected.size());
        EXPECT_EQ(sp::EncodeFrame(items[0].frame), c.expected);
    }
    // The limit is 512 bytes of data: that many still encode, to 512 + 13 = 525 bytes, and one
    // more gives an empty result instead of a frame.
    EXPECT_EQ(sp::EncodeFrame({'W', 'L', 0, Bytes(512, 1)}).size(), 525u);
    EXPECT_TRUE(sp::EncodeFrame({'W', 'L', 0, Bytes(513, 1)}).empty());
}

// A field's expected bytes at its offset in a record.
struct Placed {
    std::size_t offset;
    Bytes bytes;
};

Bytes Counting(std::uint8_t first, std::size_t size) {
    Bytes bytes(size);
    // The cast wraps past 0xFF: counting from 0x80, index 127 holds 0xFF and index 128 holds 0x00.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

// Checks that the fields land where expected, that together they cover every byte once, and
// that decoding gives back every byte of any record.
template <class Record>
void CheckLayout(const Record& record, const Bytes& encoded, const std::vector<Placed>& fields,
                 std::size_t size, std::optional<Record> (*decode)(const Bytes&),
                 Bytes (*encode)(const Record&)) {
    // Fatal, because the iterators below rely on this size. A failed ASSERT leaves only this
    // function; the calling test goes on after it.
    ASSERT_EQ(encoded.size(), size);
    std::vector<int> covered(size, 0);
    for (const Placed& field : fields) {
        SCOPED_TRACE("offset " + std::to_string(field.offset));
        ASSERT_LE(field.offset + field.bytes.size(), size);
        EXPECT_EQ(Bytes(encoded.begin() + field.offset,
                        encoded.begin() + field.offset + field.bytes.size()),
                  field.bytes);
        for (std::size_t i = 0; i < field.bytes.size(); ++i)
            ++covered[field.offset + i];
    }
    // A 0 here is a byte that no field claims, and a 2 is an overlap. A field added to the record
    // therefore needs its entry in the list as well.
    EXPECT_EQ(covered, std::vector<int>(size, 1));
    std::optional<Record> decoded = decode(encoded);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(*decoded == record);
    // Arbitrary bytes have to survive decoding and encoding unchanged. This fails if a decoder
    // rejects, clamps or drops a value, even in a reserved field.
    Bytes any = Counting(0x80, size);
    ASSERT_TRUE(decode(any).has_value());
    EXPECT_EQ(encode(*decode(any)), any);
    // The size must match exactly: one byte too few or too many is refused, not padded or cut.
    EXPECT_FALSE(decode(Bytes(size - 1, 0)).has_value());
    EXPECT_FALSE(decode(Bytes(size + 1, 0)).has_value());
}

// Gives each field a value whose bytes can be told apart, so that a swapped field or a wrong byte
// order shows up as a mismatch at a known offset. A new field needs a value here and an entry in
// the list below.
TEST(ScaleProtocolRecords, PluFieldsSitAtTheirOffsets) {
    sp::PluData p;
    p.department = 0xA001;
    p.pluNumber = 0x0A0B0C0D;
    p.pluType = 0x11;
    // The names fill their fields to the last byte, 40, 40 and 5, with no terminator. The third
    // starts at 0xC0 so that bytes above 0x7F are covered too.
    Bytes name1 = Counting('A', 40), name2 = Counting('a', 40), name3 = Counting(0xC0, 5);
    std::copy(name1.begin(), name1.end(), p.name1.begin());
    std::copy(name2.begin(), name2.end(), p.name2.begin());
    std::copy(name3.begin(), name3.end(), p.name3.begin());
    p.group = 0x1213;
    p.labelNumber = 0x1415;
    p.auxLabelNumber = 0x1617;
    p.origin = 0x1819;
    p.unitWeight = 0x1A;
    p.fixedWeight = 0x1B1C1D1E;
    p.itemCode = 0x21222324;
    p.quantity = 0x2526;
    p.quantitySymbol = 0x27;
    p.fixedPriceType = 0x28;
    p.unitPrice = 0x292A2B2C;
    p.specialPrice = 0x2D2E2F30;
    p.tareWeight = 0x31323334;
    p.tareNumber = 0x35;
    p.barcodeNumber = 0x3637;
    p.auxBarcodeNumber = 0x3839;
    p.producedDate = 0x3A3B;
    p.packedDate = 0x3C3D;
    p.packedTime = 0x3E;
    p.sellByDate = 0x3F404142;
    p.sellByTime = 0x43;
    p.messageNumber = 0x4445;
    p.reserved1 = 0x4647;
    p.reserved2 = 0x4849;
    p.saleMessage = 0x4A;
    // Wide numbers stand low byte first: pluNumber 0x0A0B0C0D reads 0D 0C 0B 0A from offset 2.
    // Each offset is the one before plus that field's size, as in 7 + 40 = 47 and 47 + 40 = 87;
    // the last byte, at 146, makes 147 in all.
    const std::vector<Placed> fields = {
        {0, {0x01, 0xA0}},   {2, {0x0D, 0x0C, 0x0B, 0x0A}}, {6, {0x11}},
        {7, name1},          {47, name2},                   {87, name3},
        {92, {0x13, 0x12}},  {94, {0x15, 0x14}},            {96, {0x17, 0x16}},
        {98, {0x19, 0x18}},  {100, {0x1A}},                 {101, {0x1E, 0x1D, 0x1C, 0x1B}},
        {105, {0x24, 0x23, 0x22, 0x21}}, {109, {0x26, 0x25}}, {111, {0x27}},
        {112, {0x28}},       {113, {0x2C, 0x2B, 0x2A, 0x29}}, {117, {0x30, 0x2F, 0x2E, 0x2D}},
        {121, {0x34, 0x33, 0x32, 0x31}}, {125, {0x35}},       {126, {0x37, 0x36}},
        {128, {0x39, 0x38}}, {130, {0x3B, 0x3A}},           {132, {0x3D, 0x3C}},
        {134, {0x3E}},       {135, {0x42, 0x41, 0x40, 0x3F}}, {139, {0x43}},
        {140, {0x45, 0x44}}, {142, {0x47, 0x46}},           {144, {0x49, 0x48}},
        {146, {0x4A}},
    };
    CheckLayout(p, sp::EncodePlu(p), fields, sp::kPluDataSize, &sp::DecodePlu, &sp::EncodePlu);
}

// Puts the 16-byte version record and the 30-byte status record through the same layout check,
// with the reserved fields listed like the others so that the coverage has no gaps.
TEST(ScaleProtocolRecords, VersionAndStatusFieldsSitAtTheirOffsets) {
    sp::VersionRecord v;
    v.scaleClass = 0x01;
    // 5010 is 0x1392, so the bytes expected at offset 1 are 0x92, 0x13.
    v.modelNumber = 5010;
    v.type = sp::kTypePole;
    v.scaleId = 0x0304;
    v.mainVersion = 0x0506;
    v.subVersion = 0x0708;
    v.dataVersion = 0x090A;
    v.countryNumber = 0x0B0C;
    v.reserved = 0x0D0E;
    CheckLayout(v, sp::EncodeVersion(v),
                {{0, {0x01}},
                 {1, {0x92, 0x13}},
                 {3, {0x02}},
                 {4, {0x04, 0x03}},
                 {6, {0x06, 0x05}},
                 {8, {0x08, 0x07}},
                 {10, {0x0A, 0x09}},
                 {12, {0x0C, 0x0B}},
                 {14, {0x0E, 0x0D}}},
                sp::kVersionSize, &sp::DecodeVersion, &sp::EncodeVersion);

    sp::StatusRecord s;
    s.loadFlag = sp::kLoadOver;
    s.stable = 1;
    s.tareFlag = 0x03;
    s.dualRange = 0x04;
    s.weightUnit = 0x05;
    s.weightDecimals = 0x06;
    s.priceDecimals = 0x07;
    s.reserved = 0x77;
    s.tare = 0x11223344;
    // A negative value shows that the sign is kept: -2 is expected as FE FF FF FF.
    s.weight = -2;
    s.unitPrice = 0x01020304;
    s.totalPrice = 0x05060708;
    s.pluNumber = 0x0A0B0C0D;
    s.department = 0x0E0F;
    CheckLayout(s, sp::EncodeStatus(s),
                {{0, {0x02}},
                 {1, {0x01}},
                 {2, {0x03}},
                 {3, {0x04}},
                 {4, {0x05}},
                 {5, {0x06}},
                 {6, {0x07}},
                 {7, {0x77}},
                 {8, {0x44, 0x33, 0x22, 0x11}},
                 {12, {0xFE, 0xFF, 0xFF, 0xFF}},
                 {16, {0x04, 0x03, 0x02, 0x01}},
                 {20, {0x08, 0x07, 0x06, 0x05}},
                 {24, {0x0D, 0x0C, 0x0B, 0x0A}},
                 {28, {0x0F, 0x0E}}},
                sp::kStatusSize, &sp::DecodeStatus, &sp::EncodeStatus);
}

// Gives the first frame found in the bytes. It uses EXPECT because ASSERT returns without a value,
// which a function with a result cannot do; after a failure the caller still gets the item's frame
// and goes on.
sp::Frame FrameOf(const Bytes& bytes) {
    sp::FrameSplitter splitter;
    splitter.Append(bytes.data(), bytes.size());
    sp::FrameSplitter::Item item = splitter.Next();
    EXPECT_EQ(item.kind, Kind::Frame);
    return item.frame;
}

// Builds each kind of answer, passes it through the splitter and checks that its own reader gives
// back the same values. Afterwards frames of other kinds or lengths go to all four readers, and
// each reader must refuse them.
TEST(ScaleProtocolAnswers, AreReadBackAndOthersAreNot) {
    sp::PluData plu;
    plu.department = 2;
    plu.pluNumber = 777;
    plu.unitPrice = 12345;
    plu.name1[0] = 0xD1;
    sp::VersionRecord version;
    version.modelNumber = 5010;
    version.scaleId = 9;
    sp::StatusRecord status;
    status.stable = 1;
    status.weight = -15;

    std::optional<sp::Acknowledgement> good = sp::ReadAcknowledgement(FrameOf(kAckOfPlu1));
    ASSERT_TRUE(good.has_value());
    EXPECT_TRUE(good->good);
    EXPECT_EQ(good->deptPlu, 1000001u);
    std::optional<sp::Acknowledgement> refused =
        sp::ReadAcknowledgement(FrameOf(sp::NoGoodAnswer(3, sp::kPlu, 5, sp::kErrorRange)));
    ASSERT_TRUE(refused.has_value());
    EXPECT_FALSE(refused->good);
    EXPECT_EQ(refused->deptPlu, 5u);
    EXPECT_EQ(refused->error, sp::kErrorRange);
    EXPECT_EQ(sp::ErrorText(refused->error), "number out of range");
    // A code without a text of its own gives an empty string.
    EXPECT_EQ(sp::ErrorText(83), "");

    sp::Frame pluFrame = FrameOf(sp::PluReadAnswer(1, plu));
    // The DeptPLU takes 4 bytes in front of the 147 bytes of the record.
    EXPECT_EQ(pluFrame.data.size(), 151u);
    std::optional<sp::PluAnswer> read = sp::ReadPluAnswer(pluFrame);
    ASSERT_TRUE(read.has_value());
    // Department 2 and PLU 777 combine to 2 * 1000000 + 777.
    EXPECT_EQ(read->deptPlu, 2000777u);
    EXPECT_TRUE(read->plu == plu);
    std::optional<sp::VersionRecord> v = sp::ReadVersionAnswer(FrameOf(sp::VersionAnswer(9, version)));
    ASSERT_TRUE(v.has_value());
    EXPECT_TRUE(*v == version);
    std::optional<sp::StatusRecord> s = sp::ReadStatusAnswer(FrameOf(sp::StatusAnswer(9, status)));
    ASSERT_TRUE(s.has_value());
    EXPECT_TRUE(*s == status);

    // A frame of another kind or length is not taken for one of these.
    const sp::Frame others[] = {
        FrameOf(kVersionRead), FrameOf(kEraseAll), FrameOf(sp::PluWriteRequest(plu)),
        FrameOf(sp::EncodeFrame({'G', 'L', 1, Bytes(5, 0)})),
        FrameOf(sp::EncodeFrame({'N', 'L', 1, Bytes(4, 0)})),
        FrameOf(sp::EncodeFrame({'W', 'V', 1, Bytes(15, 0)})),
        FrameOf(sp::EncodeFrame({'W', 'N', 1, Bytes(31, 0)})),
        FrameOf(sp::EncodeFrame({'W', 'L', 1, Bytes(150, 0)})),
    };
    // The frames made by hand carry the right letters but miss the length by one byte: GL has 5
    // instead of 4, NL has 4 instead of 5, WV has 15 instead of 16, WN has 31 instead of 30 and WL
    // has 150 instead of 151. Letters alone must not be enough for a reader.
    for (const sp::Frame& other : others) {
        SCOPED_TRACE(std::string(1, other.action) + other.object + " with " +
                     std::to_string(other.data.size()));
        EXPECT_FALSE(sp::ReadAcknowledgement(other).has_value());
        EXPECT_FALSE(sp::ReadPluAnswer(other).has_value());
        EXPECT_FALSE(sp::ReadVersionAnswer(other).has_value());
        EXPECT_FALSE(sp::ReadStatusAnswer(other).has_value());
    }
}

// A byte changed, and the checksum left as it was.
Bytes Changed(Bytes frame, std::size_t offset, std::uint8_t value) {
    frame[offset] = value;
    return frame;
}

// Each case is a stream with a fault at its start, or none, followed by a good frame. The fault
// has to be reported once with its own reason, and the good frame after it must still be found.
TEST(ScaleProtocolSplitter, FindsEveryFrameAmongDamage) {
    const Bytes plu = sp::PluWriteRequest(sp::PluData{});
    struct Expected {
        Kind kind;
        sp::Damage damage;
    };
    // The damage in these two is only a filler, since the loop below compares it for Damaged items
    // alone.
    const Expected frame{Kind::Frame, {}}, skipped{Kind::Skipped, {}};
    auto damaged = [](sp::Damage damage) { return Expected{Kind::Damaged, damage}; };
    struct Case {
        const char* what;
        Bytes stream;
        std::vector<Expected> items;
    };
    // The six stray bytes give a single Skipped item, even when they arrive one at a time. In the
    // case of the excessive length, 0x01, 0x02 stands for 513, and the report has to come from the
    // header alone, because the stream never holds that much data.
    const Case cases[] = {
        {"two frames", Join(kEraseAll, kVersionRead), {frame, frame}},
        {"stray bytes, then a frame", Join({'x', 'W', ' ', 'L', 'N', 0x0D}, kAckOfPlu1),
         {skipped, frame}},
        {"bad checksum", Join(Changed(kEraseAll, 17, 0xA7), kVersionRead),
         {damaged(sp::Damage::BadChecksum), frame}},
        {"no comma", Join(Changed(kEraseAll, 6, 0x2D), kVersionRead),
         {damaged(sp::Damage::BadHeader), frame}},
        {"no colon after the length", Join(Changed(kEraseAll, 9, 0x3B), kVersionRead),
         {damaged(sp::Damage::BadHeader), frame}},
        {"length over 512", Join({'W', 'L', 0, 0, 0, 0, 0x2C, 0x01, 0x02, 0x3A}, kVersionRead),
         {damaged(sp::Damage::TooLong), frame}},
        {"no closing colon", Join(Changed(kVersionRead, 10, 0x3B), kVersionRead),
         {damaged(sp::Damage::NoClosingColon), frame}},
        {"no carriage return", Join(Changed(kVersionRead, 12, 0x0A), kVersionRead),
         {damaged(sp::Damage::NoCarriageReturn), frame}},
        // The cut frame takes bytes of the next one as its own, fails, and gives them back.
        {"a cut frame does not swallow the next", Join(Bytes(kEraseAll.begin(), kEraseAll.begin() + 12), plu),
         {damaged(sp::Damage::NoClosingColon), frame}},
    };
    // In the last case the cut frame has 12 of its 19 bytes. Its closing colon is due at offset
    // 16, which falls on the fifth byte of the next frame, so the check fails there and the search
    // has to resume inside the bytes already taken.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // In one piece and byte by byte, the same items in the same order.
        for (std::size_t piece : {c.stream.size(), std::size_t{1}}) {
            SCOPED_TRACE("pieces of " + std::to_string(piece));
            sp::FrameSplitter splitter;
            std::vector<sp::FrameSplitter::Item> items;
            for (std::size_t at = 0; at < c.stream.size(); at += piece) {
                splitter.Append(c.stream.data() + at, std::min(piece, c.stream.size() - at));
                // Drained after every piece, so a splitter that judges a partial frame too early
                // gives other items than it does for the whole stream.
                for (auto& item : Drain(splitter))
                    items.push_back(std::move(item));
            }
            // Fatal, because the loop indexes both lists with the same i.
            ASSERT_EQ(items.size(), c.items.size());
            for (std::size_t i = 0; i < items.size(); ++i) {
                EXPECT_EQ(items[i].kind, c.items[i].kind) << "item " << i;
                if (items[i].kind == Kind::Damaged) {
                    EXPECT_EQ(items[i].damage, c.items[i].damage) << items[i].detail;
                    // Holds because every case with damage has the damaged frame at the very
                    // start, where the second byte is the object letter. A case with damage
                    // further on would need another way to name it.
                    EXPECT_EQ(items[i].object, c.stream[1]);
                }
            }
            // Every stream ends with a whole frame, so nothing may be left waiting.
            EXPECT_FALSE(splitter.InFrame());
            EXPECT_EQ(splitter.Buffered(), 0u);
        }
    }
}

// Follows one splitter through a cut frame: it waits for the rest, gives the frame up when told
// to, and then has to find the next one. The steps share the splitter's state, so their order
// matters.
TEST(ScaleProtocolSplitter, AnIncompleteFrameWaitsUntilAbandoned) {
    sp::FrameSplitter splitter;
    // With nothing buffered there is nothing to give up, and no damage is reported.
    EXPECT_EQ(splitter.Abandon().kind, Kind::NeedMore);
    splitter.Append(kAckOfPlu1.data(), 12);
    EXPECT_EQ(splitter.Next().kind, Kind::NeedMore);
    EXPECT_TRUE(splitter.InFrame());
    EXPECT_EQ(splitter.Buffered(), 12u);

    // The 17 in the detail comes from the header that did arrive: 4 bytes of data and 13 around
    // them.
    sp::FrameSplitter::Item cut = splitter.Abandon();
    EXPECT_EQ(cut.kind, Kind::Damaged);
    EXPECT_EQ(cut.damage, sp::Damage::Truncated);
    EXPECT_EQ(cut.object, 'L');
    EXPECT_EQ(cut.detail, "truncated frame: 12 of 17 bytes");
    // Its other bytes are passed over without a report, and the next frame is found.
    splitter.Append(kVersionRead.data(), kVersionRead.size());
    std::vector<sp::FrameSplitter::Item> items = Drain(splitter);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, Kind::Frame);
    EXPECT_EQ(items[0].frame.object, 'V');

    // A lone action byte may begin a frame; one that is not followed by an object byte does not.
    splitter.Append(kVersionRead.data(), 1);
    EXPECT_EQ(splitter.Next().kind, Kind::NeedMore);
    EXPECT_TRUE(splitter.InFrame());
    // An 'X' after the 'R' rules out a frame, so the splitter must leave the waiting state that
    // the 'R' alone had put it in.
    const std::uint8_t notAnObject = 'X';
    splitter.Append(&notAnObject, 1);
    EXPECT_EQ(splitter.Next().kind, Kind::Skipped);
    EXPECT_FALSE(splitter.InFrame());
}

} // namespace
