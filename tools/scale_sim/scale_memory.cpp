// The simulated scale's PLU memory and its answers.
#include "tools/scale_sim/scale_memory.h"

#include <algorithm>
#include <utility>

namespace scale_sim {

namespace sp = scale_protocol;

namespace {

// A 2-byte department followed by a 4-byte PLU number, as Erase reads them.
constexpr std::size_t kEraseDataSize = 6;
// One 32-bit DeptPLU, not the separate pair that an erase carries.
constexpr std::size_t kReadDataSize = 4;
constexpr std::size_t kNameSize = 2 * sp::kNameLineSize;

// Reads size bytes, lowest first: 0x10 0x27 gives 0x2710, which is 10000. The caller must have
// checked that offset + size lies within data, and size must not exceed 4.
std::uint32_t GetLittleEndian(const sp::Bytes& data, std::size_t offset, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
        value |= static_cast<std::uint32_t>(data[offset + i]) << (8 * i);
    return value;
}

bool InRange(std::uint32_t department, std::uint32_t plu) {
    return department >= 1 && department <= sp::kMaxDepartment && plu >= sp::kMinPluNumber &&
           plu <= sp::kMaxPluNumber;
}

// For log lines. Department 1 is left out as the usual case. The number is shown as signed, so a
// frame with 0xFFFFFFFF there reads "PLU -1".
std::string PluName(std::uint32_t department, std::uint32_t plu) {
    return "PLU " + std::to_string(static_cast<std::int32_t>(plu)) +
           (department == 1 ? std::string() : " of department " + std::to_string(department));
}

} // namespace

sp::VersionRecord SimVersion(std::uint16_t scaleId) {
    sp::VersionRecord version;
    version.modelNumber = 5010;
    version.type = sp::kTypeBench;
    version.scaleId = scaleId;
    version.mainVersion = 1;
    version.subVersion = 0;
    version.dataVersion = 1;
    return version;
}

sp::StatusRecord SimStatus() {
    sp::StatusRecord status;
    status.loadFlag = sp::kLoadZero;
    status.stable = 1;
    status.weightDecimals = 3;
    status.priceDecimals = 2;
    return status;
}

// Joins both name lines at fixed offsets, then decodes up to the first zero byte. A first line
// padded with zeros therefore ends the name, and the non-zero bytes of the second line count as
// foreign.
GoodsRecord ViewOf(const sp::PluData& plu, std::size_t& foreign) {
    std::uint8_t name[kNameSize];
    std::copy(plu.name1.begin(), plu.name1.end(), name);
    std::copy(plu.name2.begin(), plu.name2.end(), name + sp::kNameLineSize);
    GoodsRecord view;
    view.plu = static_cast<std::int32_t>(plu.pluNumber);
    view.code = static_cast<std::int32_t>(plu.itemCode);
    view.price = static_cast<std::int32_t>(plu.unitPrice);
    foreign = 0;
    // Declared outside the loop because the count after it goes on from where the name ended. The
    // buffer has no terminator of its own, so both loops also test the size.
    std::size_t i = 0;
    for (; i < kNameSize && name[i] != 0; ++i) {
        std::uint8_t b = name[i];
        if (b >= 0x20 && b <= 0x7E) {
            view.name += static_cast<char>(b);
        } else if (b >= 0xC0) {
            // Windows-1251's Cyrillic letters А to я are U+0410 to U+044F in this order.
            unsigned letter = 0x410u + (b - 0xC0u);
            // Two-byte UTF-8: the upper bits go into the first byte, the lower six into the
            // second. 0xC0 becomes U+0410, bytes D0 90; 0xFF becomes U+044F, bytes D1 8F.
            view.name += static_cast<char>(0xC0u | (letter >> 6));
            view.name += static_cast<char>(0x80u | (letter & 0x3Fu));
        } else {
            // U+FFFD in UTF-8, so each byte that cannot be shown still leaves one visible mark in
            // the name.
            view.name += "\xEF\xBF\xBD";
            ++foreign;
        }
    }
    // Adds 1 for each non-zero byte left over. The bytes "A", 0, "B" and then zeros give the name
    // "A" and a count of 1.
    for (; i < kNameSize; ++i)
        foreign += name[i] != 0;
    return view;
}

// For frames that never reach Take. The object may itself be damaged, so one that is not a known
// object is replaced by the PLU object to keep the answer well formed.
sp::Bytes ScaleMemory::Refusal(char object, std::uint8_t error) const {
    return sp::NoGoodAnswer(m_settings.scaleId, sp::IsObject(object) ? object : sp::kPlu, 0,
                            error);
}

// Const, so a refusal cannot change the stored PLUs. The log line is what, then the number and its
// text.
ScaleMemory::Result ScaleMemory::Refuse(Kind kind, char object, std::uint32_t deptPlu,
                                        std::uint8_t error, std::string what) const {
    Result result;
    result.kind = kind;
    result.refused = true;
    result.answer = sp::NoGoodAnswer(m_settings.scaleId, object, deptPlu, error);
    result.line = std::move(what) + ": error " + std::to_string(error) + ", " +
                  std::string(sp::ErrorText(error));
    return result;
}

// Checks run from the outside in: action, address, object, then data length. Write, Erase and
// ReadPlu rely on this, since they read the data without testing its length again.
ScaleMemory::Result ScaleMemory::Take(const sp::Frame& frame) {
    // Comes before the address check, so that an answer frame with a non-zero address is not
    // answered either. The default Result already has an empty answer and is not marked refused.
    if (frame.action == sp::kGood || frame.action == sp::kNoGood) {
        Result result;
        result.line = std::string("an answer frame (") + frame.action + frame.object +
                      ") from the computer; answers are not answered";
        return result;
    }
    if (frame.address != 0)
        return Refuse(Kind::Malformed, frame.object, 0, sp::kErrorFrame,
                      "bad header: address " + std::to_string(frame.address) +
                          ", the computer sends 0");
    const std::size_t size = frame.data.size();
    const std::string length = " with " + std::to_string(size) + " data bytes";
    if (frame.action == sp::kWrite) {
        if (frame.object != sp::kPlu)
            return Refuse(Kind::Malformed, frame.object, 0, sp::kErrorUnknownType,
                          std::string("a write of ") +
                              (frame.object == sp::kVersion ? "the version" : "the status"));
        // Writes and erases share action and object; only the data length tells them apart.
        if (size == sp::kPluDataSize)
            return Write(frame);
        if (size == kEraseDataSize)
            return Erase(frame);
        return Refuse(Kind::Malformed, frame.object, 0, sp::kErrorStructure, "a PLU write" + length);
    }
    // A read.
    const std::size_t expected = frame.object == sp::kPlu ? kReadDataSize : 0;
    if (size != expected)
        return Refuse(Kind::Malformed, frame.object, 0, sp::kErrorStructure,
                      std::string("a read of ") + frame.object + length);
    if (frame.object == sp::kPlu)
        return ReadPlu(frame);
    Result result;
    result.kind = Kind::Read;
    if (frame.object == sp::kVersion) {
        result.answer = sp::VersionAnswer(m_settings.scaleId,
                                          SimVersion(static_cast<std::uint16_t>(m_settings.scaleId)));
        result.line = "version read";
    } else {
        result.answer = sp::StatusAnswer(m_settings.scaleId, SimStatus());
        result.line = "status read";
    }
    return result;
}

ScaleMemory::Result ScaleMemory::Write(const sp::Frame& frame) {
    // The dereference relies on Take having passed only data of kPluDataSize bytes.
    const sp::PluData plu = *sp::DecodePlu(frame.data);
    const std::uint32_t deptPlu = sp::MakeDeptPlu(plu.department, plu.pluNumber);
    const std::string what = "write of " + PluName(plu.department, plu.pluNumber);
    // Counted before the checks below, so out-of-range and over-capacity writes count towards
    // refuseAt. The count is at least 1 when compared, so a refuseAt of 0 matches no write.
    ++m_writeRequests;
    if (m_writeRequests == m_settings.refuseAt)
        return Refuse(Kind::Write, sp::kPlu, deptPlu, m_settings.refuseError,
                      what + " refused on purpose");
    if (!InRange(plu.department, plu.pluNumber))
        return Refuse(Kind::Write, sp::kPlu, deptPlu, sp::kErrorRange, what);
    auto held = m_plus.find(deptPlu);
    // Only a new PLU can be refused here: with a capacity of 2 and two PLUs held, rewriting either
    // one passes and a third is refused.
    if (held == m_plus.end() && m_settings.capacity != 0 && m_plus.size() >= m_settings.capacity)
        return Refuse(Kind::Write, sp::kPlu, deptPlu, sp::kErrorMemoryFull,
                      what + ", " + std::to_string(m_plus.size()) + " PLUs held");
    Result result;
    result.kind = Kind::Write;
    HeldPlu entry{plu, ViewOf(plu, result.nameWarnings)};
    // Rewrites are recorded again, and erasing does not remove entries, so this is a history and
    // not the current contents. It is read before entry is moved from.
    m_arrivals.push_back(entry.view.plu);
    if (held == m_plus.end())
        m_plus.emplace(deptPlu, std::move(entry));
    else
        held->second = std::move(entry);
    result.answer = sp::GoodAnswer(m_settings.scaleId, sp::kPlu, deptPlu);
    result.line = PluName(plu.department, plu.pluNumber) + " written";
    return result;
}

ScaleMemory::Result ScaleMemory::Erase(const sp::Frame& frame) {
    const std::uint32_t department = GetLittleEndian(frame.data, 0, 2);
    const std::uint32_t plu = GetLittleEndian(frame.data, 2, 4);
    Result result;
    // Must come before the range check, which refuses department 0.
    if (department == 0 && plu == 0) {
        m_plus.clear();
        result.kind = Kind::EraseAll;
        result.answer = sp::GoodAnswer(m_settings.scaleId, sp::kPlu, 0);
        result.line = "all PLUs erased";
        return result;
    }
    const std::uint32_t deptPlu = sp::MakeDeptPlu(department, plu);
    const std::string what = "erase of " + PluName(department, plu);
    if (!InRange(department, plu))
        return Refuse(Kind::Erase, sp::kPlu, deptPlu, sp::kErrorRange, what);
    // The erase doubles as the lookup: a count of 0 means the PLU was not held and nothing
    // changed.
    if (m_plus.erase(deptPlu) == 0)
        return Refuse(Kind::Erase, sp::kPlu, deptPlu, sp::kErrorNoData, what);
    result.kind = Kind::Erase;
    result.answer = sp::GoodAnswer(m_settings.scaleId, sp::kPlu, deptPlu);
    result.line = PluName(department, plu) + " erased";
    return result;
}

ScaleMemory::Result ScaleMemory::ReadPlu(const sp::Frame& frame) {
    const std::uint32_t deptPlu = GetLittleEndian(frame.data, 0, 4);
    const std::uint32_t department = sp::DepartmentOf(deptPlu);
    const std::uint32_t plu = sp::PluNumberOf(deptPlu);
    const std::string what = "read of " + PluName(department, plu);
    if (!InRange(department, plu))
        return Refuse(Kind::Read, sp::kPlu, deptPlu, sp::kErrorRange,
                      "read of DeptPLU " + std::to_string(deptPlu));
    auto held = m_plus.find(deptPlu);
    if (held == m_plus.end())
        return Refuse(Kind::Read, sp::kPlu, deptPlu, sp::kErrorNoData, what);
    Result result;
    result.kind = Kind::Read;
    // Built from the record as received, not from the table's view, whose name may have lost bytes
    // in decoding.
    result.answer = sp::PluReadAnswer(m_settings.scaleId, held->second.data);
    result.line = what;
    return result;
}

} // namespace scale_sim
