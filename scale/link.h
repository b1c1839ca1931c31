// One command on the scale link: a frame sent whole, then one read of the scale's reply.
#pragma once

#include "platform/sockets.h"

#include <chrono>
#include <cstddef>
#include <cstdint>

// How long the scale may take to answer each frame.
constexpr std::chrono::milliseconds kReplyWait{10000};

// Sends the frame and reads one reply of 1 to replySize bytes, whose content is not examined;
// Ok when both happened, or what went wrong: a frame not sent whole, no reply within the
// wait, or a peer that closed the connection.
platform::LinkStatus ExchangeFrame(platform::SocketHandle socket, const std::uint8_t* frame,
                                   std::size_t size, std::uint8_t* reply, std::size_t replySize,
                                   std::chrono::milliseconds wait);
