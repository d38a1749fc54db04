#pragma once

#include <string>

namespace sevrin {

// Where the bridge's Flight Relay Protocol endpoint listens, written
// "[ADDRESS:]PORT" on the command line and in the settings file.
struct FrpListen {
    static constexpr const char* kDefaultAddress = "127.0.0.1";
    static constexpr int kDefaultPort = 5880;

    std::string address = kDefaultAddress;  // dotted IPv4
    int port = kDefaultPort;

    // "PORT" listens on loopback; "ADDRESS:PORT" on that IPv4 address. Port 0
    // takes a free port (the endpoint's first line names it). False (result
    // untouched) for anything else.
    static bool Parse(const std::string& text, FrpListen& result);
    // The address:port text.
    std::string Text() const;
    // The URL clients connect to.
    std::string Url() const;
    // Only programs on this PC can reach it (127.0.0.0/8).
    bool IsLoopback() const;
};

}  // namespace sevrin
