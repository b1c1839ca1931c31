// Ways the scale simulator misbehaves on purpose, and the forms of its answers, shared by the
// simulator, its program and the tests, with the name of each on the command line.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace scale_sim {

enum class SimFault {
    None,         // answers every frame at once
    NoReply,      // takes every frame but never answers
    ReplyDelay,   // answers after the delay in SimOptions::delayMs
    CloseAfter,   // sends the Nth answer of a connection (SimOptions::closeAfter), then closes it
    PartialReply, // sends only the first byte of each answer, and nothing more for that frame
    Refuse,       // accepts each connection and closes it at once, reading nothing
    RefusePlu,    // refuses the Nth PLU write of the run (SimOptions::refuseAt) with the error
                  // number SimOptions::refuseError, and does not store it
    Garble,       // answers with frames whose checksum is wrong
    SplitReply,   // sends each answer in two pieces: its first byte and, SimOptions::splitMs
                  // later, the rest
};

// The answers' form: the scale's own frames, or the simulator's former three bytes "OK\r" for
// each write or erase that it carries out and nothing for a frame that it refuses (reads are
// answered as the scale does). The second keeps the component's tolerant reading tested.
enum class ReplyForm {
    Scale,
    Legacy,
};

template <class Value>
struct NamedValue {
    Value value;
    std::string_view name;
};

inline constexpr NamedValue<SimFault> kSimFaultNames[] = {
    {SimFault::None, "none"},
    {SimFault::NoReply, "no-reply"},
    {SimFault::ReplyDelay, "delay"},
    {SimFault::CloseAfter, "close-after"},
    {SimFault::PartialReply, "partial-reply"},
    {SimFault::Refuse, "refuse"},
    {SimFault::RefusePlu, "refuse-plu"},
    {SimFault::Garble, "garble"},
    {SimFault::SplitReply, "split-reply"},
};

inline constexpr NamedValue<ReplyForm> kReplyFormNames[] = {
    {ReplyForm::Scale, "scale"},
    {ReplyForm::Legacy, "legacy"},
};

template <class Value, std::size_t N>
std::optional<Value> ValueOfName(const NamedValue<Value> (&table)[N], std::string_view name) {
    for (const auto& entry : table) {
        if (entry.name == name)
            return entry.value;
    }
    return std::nullopt;
}

template <class Value, std::size_t N>
std::string_view NameOfValue(const NamedValue<Value> (&table)[N], Value value) {
    for (const auto& entry : table) {
        if (entry.value == value)
            return entry.name;
    }
    return "?";
}

inline std::optional<SimFault> SimFaultFromName(std::string_view name) {
    return ValueOfName(kSimFaultNames, name);
}

inline std::string_view SimFaultToName(SimFault fault) {
    return NameOfValue(kSimFaultNames, fault);
}

inline std::optional<ReplyForm> ReplyFormFromName(std::string_view name) {
    return ValueOfName(kReplyFormNames, name);
}

} // namespace scale_sim
