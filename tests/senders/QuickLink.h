#pragma once

#include <chrono>
#include <cstdint>

#include "senders/SimulatorLink.h"

namespace sevrin::test {

// A simulator link for the sender tests: the test's own port, reconnecting
// and polling quickly so that no test waits on the product's periods.
inline SimulatorLinkOptions QuickLink(uint16_t port) {
    SimulatorLinkOptions link = SimulatorLinkOptions::ToPort(port, std::chrono::milliseconds(100));
    link.idleSleep = std::chrono::milliseconds(10);
    return link;
}

}  // namespace sevrin::test
