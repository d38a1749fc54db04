#pragma once

#include <cstdint>
#include <string>

namespace sevrin {

// Which simulator the bridge drives.
using SenderKind = int32_t;
inline constexpr SenderKind kSenderGSpro = 0;
inline constexpr SenderKind kSenderProTee = 1;
inline constexpr SenderKind kSenderE6 = 2;
inline constexpr SenderKind kSenderCreativeGolf = 3;

// "gspro", "protee", "e6", "creativegolf" (the settings file and command line
// spelling); false for any other text.
bool SenderKindFromName(const std::string& name, SenderKind& kind);
std::string SenderKindName(SenderKind kind);

}  // namespace sevrin
