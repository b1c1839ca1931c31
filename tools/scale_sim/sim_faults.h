// Ways the scale simulator misbehaves on purpose, shared by the simulator, its program and the
// tests, with the name of each on the command line.
#pragma once

#include <optional>
#include <string_view>

namespace scale_sim {

enum class SimFault {
    None,         // replies to every valid frame at once
    NoReply,      // takes every frame but never replies
    ReplyDelay,   // replies after the delay in SimOptions::delayMs
    CloseAfter,   // replies to the Nth valid frame of a connection, then closes it
    PartialReply, // sends only the first byte of each reply, and nothing more for that frame
    Refuse,       // accepts each connection and closes it at once, reading nothing
};

struct SimFaultName {
    SimFault fault;
    std::string_view name;
};

inline constexpr SimFaultName kSimFaultNames[] = {
    {SimFault::None, "none"},
    {SimFault::NoReply, "no-reply"},
    {SimFault::ReplyDelay, "delay"},
    {SimFault::CloseAfter, "close-after"},
    {SimFault::PartialReply, "partial-reply"},
    {SimFault::Refuse, "refuse"},
};

inline std::optional<SimFault> SimFaultFromName(std::string_view name) {
    for (const auto& entry : kSimFaultNames) {
        if (entry.name == name)
            return entry.fault;
    }
    return std::nullopt;
}

inline std::string_view SimFaultToName(SimFault fault) {
    for (const auto& entry : kSimFaultNames) {
        if (entry.fault == fault)
            return entry.name;
    }
    return "?";
}

} // namespace scale_sim
