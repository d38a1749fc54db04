#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace sevrin {

// The protocol side of one simulator connection: it is fed the bytes that
// arrive and writes what it decodes as log lines. Calls are serialised by the
// listener.
class SimSession {
public:
    // Writes a message to the client in one piece; false if it could not.
    using Reply = std::function<bool(const std::string&)>;

    virtual ~SimSession() = default;
    virtual void OnBytes(const char* data, std::size_t size) = 0;
    // The client has gone; reports anything left unfinished.
    virtual void OnClosed() {}
    // Called now and then while connected (the E6 keep-alive).
    virtual void OnTick() {}
};

}  // namespace sevrin
