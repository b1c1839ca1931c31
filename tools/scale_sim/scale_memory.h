// The simulated scale's side of each request frame: its PLU memory and the answer it gives.
// No sockets, no threads, no locks; the simulator calls it under its own lock.
//
// Requests it takes (the computer sends address 0):
//   W L, 147 bytes   PLU write: stored whole, answered G L with the DeptPLU
//   W L, 6 bytes     erase: department 0 with PLU 0 erases all (G L with DeptPLU 0), any other
//                    pair erases that PLU (G L with its DeptPLU)
//   R L, 4 bytes     PLU read: W L with the DeptPLU and the record as it was stored
//   R V, 0 bytes     version read: W V with SimVersion below
//   R N, 0 bytes     status read: W N with SimStatus below (no load, stable)
// Refusals, N with the frame's object, the DeptPLU (0 when there is none) and the error number:
//   84  an address other than 0 (the simulator finds damaged frames from the splitter, and
//       answers them with 84 too)
//   97  a W L of a length other than 147 or 6, an R L of other than 4, an R V or R N with data
//   95  a W V or W N: the scale takes no version or status writes
//   82  a PLU number outside 1..999,999 or a department outside 1..4294 (the highest whose
//       DeptPLU fits in 32 bits) in a write, a read or a single erase
//   98  a read or a single erase of a PLU it does not hold
//   89  a write of a new PLU when it holds MemorySettings::capacity PLUs already; overwriting
//       a PLU it holds is not a new one
//   E   the refuseAt-th PLU write of the run, with refuseError (the refuse-plu fault); the
//       write is not stored
// A write is checked in that order: the refuse-plu fault, the range, the capacity. The DeptPLU
// of a refusal is department × 1,000,000 + PLU number as the frame gives them, in 32 bits as
// the scale computes it, even when they are out of range.
// G and N frames are answers, which a computer does not send: they get no answer at all.
#pragma once

#include "tools/scale_protocol/scale_protocol.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace scale_sim {

// One goods record as the table shows it; the name is UTF-8.
struct GoodsRecord {
    std::int32_t plu = 0;
    std::int32_t code = 0;
    std::string name;
    std::int32_t price = 0; // hundredths
    bool operator==(const GoodsRecord& other) const {
        return plu == other.plu && code == other.code && name == other.name && price == other.price;
    }
};

// The simulator's own version record: model 5010, a bench scale, main version 1, sub version
// 0, data structures of version 1, class 0, country 0, and the given scale id.
scale_protocol::VersionRecord SimVersion(std::uint16_t scaleId);

// The status it reports: no load, stable, no tare, weights with three decimals and prices
// with two, unit 0, no PLU called up.
scale_protocol::StatusRecord SimStatus();

struct MemorySettings {
    std::uint32_t scaleId = 1;
    std::size_t capacity = 0;          // PLUs it can hold; 0 for no limit
    std::uint64_t refuseAt = 0;        // the PLU write to refuse, counted from 1; 0 for none
    std::uint8_t refuseError = scale_protocol::kErrorMemoryFull;
};

// A PLU held: the record as written and the table's view of it.
struct HeldPlu {
    scale_protocol::PluData data;
    GoodsRecord view;
};

class ScaleMemory {
public:
    enum class Kind {
        Write,      // a PLU write
        Erase,      // a single PLU erase
        EraseAll,   // erase all PLUs
        Read,       // a PLU, version or status read
        Malformed,  // not a request it takes as such: 84, 95, 97, or an answer frame
    };

    struct Result {
        Kind kind = Kind::Malformed;
        bool refused = false;             // the answer is an N frame
        scale_protocol::Bytes answer;     // in the scale's form; empty when none is due
        std::string line;                 // what was done or what is wrong, for the log
        std::size_t nameWarnings = 0;     // name bytes the table cannot show
    };

    explicit ScaleMemory(MemorySettings settings) : m_settings(settings) {}

    Result Take(const scale_protocol::Frame& frame);                // carries out one frame
    scale_protocol::Bytes Refusal(char object, std::uint8_t error) const; // N, DeptPLU 0

    const std::map<std::uint32_t, HeldPlu>& Plus() const { return m_plus; } // by DeptPLU
    const std::vector<std::int32_t>& Arrivals() const { return m_arrivals; } // PLUs stored, in order

private:
    Result Write(const scale_protocol::Frame& frame);
    Result Erase(const scale_protocol::Frame& frame);
    Result ReadPlu(const scale_protocol::Frame& frame);
    Result Refuse(Kind kind, char object, std::uint32_t deptPlu, std::uint8_t error,
                  std::string what) const;

    const MemorySettings m_settings;
    std::map<std::uint32_t, HeldPlu> m_plus;
    std::vector<std::int32_t> m_arrivals;
    std::uint64_t m_writeRequests = 0; // PLU write frames of the run, refused ones included
};

// The table's view of a record: the two name lines as one text up to its first zero byte, in
// UTF-8 (printable ASCII as it is, 0xC0 to 0xFF as А to я, any other byte as U+FFFD). foreign
// counts those other bytes and the non-zero bytes after the name's end.
GoodsRecord ViewOf(const scale_protocol::PluData& plu, std::size_t& foreign);

} // namespace scale_sim
