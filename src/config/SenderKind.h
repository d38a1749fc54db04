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
// The simulator's own name, for people: "GSPro", "ProTee", "E6 Connect",
// "Creative Golf".
std::string SenderKindDisplayName(SenderKind kind);
// The TCP port the simulator listens on (GSPro 921, ProTee 9090, E6 2483,
// Creative Golf 4356); 0 for an unknown kind.
int SenderKindDefaultPort(SenderKind kind);
// Every kind, in number order.
inline constexpr SenderKind kAllSenderKinds[] = {kSenderGSpro, kSenderProTee, kSenderE6,
                                                kSenderCreativeGolf};

}  // namespace sevrin
