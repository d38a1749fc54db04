#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "senders/GSproReplies.h"

namespace sevrin {

// The part of the status read around every record handed to a sender: cheap
// to copy, so that the shot path does not pay for the rest.
struct SenderTraffic {
    bool connected = false;
    std::uint64_t messagesSent = 0;
    std::uint64_t messagesDropped = 0;
    // Of those sent, the ones the simulator answered: taken (200) or refused
    // (500 and up). Only a simulator that answers shots counts them.
    std::uint64_t messagesAccepted = 0;
    std::uint64_t messagesRefused = 0;
};

// What a sender knows about its simulator, for the status display.
struct SenderStatus {
    // A simulator that proves who is calling: E6 answers a challenge, Creative
    // Golf expects AUTH first. NotUsed for the others.
    enum class Authentication { NotUsed, Waiting, Done };

    std::string address;       // host:port of the simulator
    bool connected = false;
    int lastConnectError = 0;  // the system's number (-1: bad host); 0 once connected
    // Messages handed whole to the connection, and messages dropped (not
    // connected, or the send failed). Let the caller tell whether a shot went out.
    std::uint64_t messagesSent = 0;
    std::uint64_t messagesDropped = 0;
    std::uint64_t messagesAccepted = 0;  // answered 200 (GSPro only)
    std::uint64_t messagesRefused = 0;   // answered 500 and up (GSPro only)
    Authentication authentication = Authentication::NotUsed;
    std::optional<GSproState> gspro;  // GSPro only
};

}  // namespace sevrin
