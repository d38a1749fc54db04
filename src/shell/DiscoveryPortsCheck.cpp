/*
 * Tests ports in list order by binding a short-lived UDP socket to each, and stops at the first
 * one that is taken.
 */
#include "shell/DiscoveryPortsCheck.h"

#include "core/MainProcess.h"
#include "platform/SocketApi.h"

namespace sevrin {

std::string DiscoveryPortsCheck::HeldLine(uint16_t port) {
    return "discovery port " + std::to_string(port) +
           " is in use: another Sevrin bridge runs on this machine (another user's, or the "
           "service)";
}

uint16_t DiscoveryPortsCheck::FirstPortInUse(const std::vector<uint16_t>& ports) {
    for (const uint16_t port : ports) {
        const platform::SocketHandle probe = platform::OpenUdpSocket();
        // Without a socket no port can be tested, so the answer is the same as for none in use.
        if (probe == platform::kInvalidSocket) return 0;
        const bool bound = platform::BindAnyAddress(probe, port);
        // Read before CloseSocket, which may overwrite the last error.
        const int error = bound ? 0 : platform::LastSocketError();
        platform::CloseSocket(probe);
        if (!bound && platform::IsAddressInUseError(error)) return port;
    }
    return 0;
}

uint16_t DiscoveryPortsCheck::FirstPortInUse(const MainProcessOptions& options) {
    return FirstPortInUse(MainProcess::PlannedDiscoveryPorts(options));
}

}  // namespace sevrin
