/*
 * Maps each simulator kind to its spelling, display name and port through one table that all four
 * functions search row by row, so a kind without a row there counts as unknown.
 */
#include "config/SenderKind.h"

namespace sevrin {
namespace {

struct Named {
    const char* name;
    SenderKind kind;
    const char* displayName;
    int port;
};

constexpr Named kNames[] = {
    {"gspro", kSenderGSpro, "GSPro", 921},
    {"protee", kSenderProTee, "ProTee", 9090},
    {"e6", kSenderE6, "E6 Connect", 2483},
    {"creativegolf", kSenderCreativeGolf, "Creative Golf", 4356},
};

}  // namespace

bool SenderKindFromName(const std::string& name, SenderKind& kind) {
    for (const Named& n : kNames) {
        // Compares the text exactly, so "GSPro" is not found.
        if (name == n.name) {
            kind = n.kind;
            return true;
        }
    }
    return false;
}

std::string SenderKindName(SenderKind kind) {
    for (const Named& n : kNames) {
        if (kind == n.kind) return n.name;
    }
    // An unknown kind yields its number, such as "7", which SenderKindFromName does not read back.
    return std::to_string(kind);
}

std::string SenderKindDisplayName(SenderKind kind) {
    for (const Named& n : kNames) {
        if (kind == n.kind) return n.displayName;
    }
    return std::to_string(kind);
}

int SenderKindDefaultPort(SenderKind kind) {
    for (const Named& n : kNames) {
        if (kind == n.kind) return n.port;
    }
    return 0;
}

}  // namespace sevrin
