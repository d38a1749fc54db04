#include "config/SenderKind.h"

namespace sevrin {
namespace {

struct Named {
    const char* name;
    SenderKind kind;
};

constexpr Named kNames[] = {
    {"gspro", kSenderGSpro},
    {"protee", kSenderProTee},
    {"e6", kSenderE6},
    {"creativegolf", kSenderCreativeGolf},
};

}  // namespace

bool SenderKindFromName(const std::string& name, SenderKind& kind) {
    for (const Named& n : kNames) {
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
    return std::to_string(kind);
}

}  // namespace sevrin
