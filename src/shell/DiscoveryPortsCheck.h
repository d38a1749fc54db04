#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/MainProcessOptions.h"

namespace sevrin {

// A second bridge on this machine, whoever runs it (another user, the
// service beside a user's app), is found by its discovery ports: they are
// machine-wide and every bind of them is exclusive (POSIX without
// SO_REUSEADDR, Windows with SO_EXCLUSIVEADDRUSE). The kernel keeps that
// record for every user, session and sandbox and drops it with the process,
// where a machine-wide lock file or global mutex would need a shared folder
// or privilege, and could be held by anyone to keep the bridge from running.
// Run after the per-user lock, before the bridge changes anything.
class DiscoveryPortsCheck {
public:
    // What a bridge says, and its exit status, when a port is taken.
    static constexpr int kExitStatus = 3;
    static std::string HeldLine(uint16_t port);

    // The first port another socket holds (each is bound and let go at
    // once); 0 when none is. Other bind failures are left to the bridge,
    // which reports them when it binds.
    static uint16_t FirstPortInUse(const std::vector<uint16_t>& ports);
    // The same for the ports a bridge with these options would bind.
    static uint16_t FirstPortInUse(const MainProcessOptions& options);
};

}  // namespace sevrin
