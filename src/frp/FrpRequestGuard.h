#pragma once

#include <string>
#include <vector>

namespace sevrin {

// Which requests the bus's server takes, so that no web site can reach it:
// a page of another site can make a browser send requests here, and a name
// it controls can be made to point here (DNS rebinding). The Host must be
// localhost, an IP address, or one of the names given; a WebSocket upgrade
// from a page (it carries an Origin) must come from the server's own page or
// an origin given. Programs send no Origin with an upgrade and connect as
// they always did, whatever name they dialled.
class FrpRequestGuard {
public:
    // Names and origins are compared without regard to case.
    FrpRequestGuard(std::vector<std::string> hostNames, std::vector<std::string> allowOrigins);

    // Empty when the request may go on; else why not, for the refusal line.
    std::string Refusal(const std::string& host, const std::string& origin, bool upgrade) const;

    // HOST[:PORT] where HOST is a dotted IPv4 address or a bracketed IPv6 one.
    static bool IsAddressHost(const std::string& host);

private:
    bool IsServedHost(const std::string& host) const;

    std::vector<std::string> m_hostNames;
    std::vector<std::string> m_allowOrigins;
};

}  // namespace sevrin
