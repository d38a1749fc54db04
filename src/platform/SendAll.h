#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

#include "platform/SocketApi.h"

namespace sevrin::platform {

struct SendAllResult {
    enum class Outcome {
        Sent,     // every byte went out
        Failed,   // the socket reported an error
        Stalled,  // the peer took nothing for the stall timeout
    };
    Outcome outcome = Outcome::Sent;
    std::size_t sent = 0;  // bytes that went out, also when it did not end well
    int error = 0;         // the socket error when Failed
};

// Puts the whole range on the stream socket, repeating partial and
// interrupted sends. The socket itself is never blocked on: between sends the
// call waits for room, so shutting the socket down ends the wait at once.
// With a stall timeout, a peer that takes nothing for that long ends the call
// (every byte it takes starts the time again); without one, the call waits
// as long as the peer does.
SendAllResult SendAll(SocketHandle s, const char* data, std::size_t length,
                      std::optional<std::chrono::milliseconds> stallTimeout = std::nullopt);

}  // namespace sevrin::platform
