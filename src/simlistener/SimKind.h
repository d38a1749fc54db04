#pragma once

#include <cstdint>
#include <string>

namespace sevrin {

// Which simulator the listener plays.
enum class SimKind { GSPro, ProTee, E6, CreativeGolf };

// "gspro", "protee", "e6", "creativegolf" (lower case only); false otherwise.
bool ParseSimKind(const std::string& text, SimKind& kind);
std::string SimKindName(SimKind kind);
// The port the real simulator listens on.
uint16_t DefaultSimPort(SimKind kind);

}  // namespace sevrin
