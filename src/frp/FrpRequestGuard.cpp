/*
 * Decides from the Host and Origin headers whether a request is served: Refusal gives an empty
 * string for yes, otherwise the reason. The host must be an IP literal, localhost or a configured
 * name; a web page's upgrade must also come from the same host or a listed origin. Names and
 * origins are compared in lower case, the configured ones being lowered once in the constructor.
 */
#include "frp/FrpRequestGuard.h"

#include <cctype>
#include <cstdint>

#include "base/LogText.h"
#include "platform/SocketApi.h"

namespace sevrin {
namespace {

std::string Lower(std::string text) {
    // Without the cast to unsigned char, a negative char would be undefined behaviour in tolower.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool IsPort(const std::string& text) {
    if (text.empty() || text.size() > 5) return false;
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// The host without its port; empty when the port part is malformed.
std::string HostPart(const std::string& host) {
    // An IPv6 literal has colons of its own, so a port is looked for only after the bracket:
    // "[::]:8080" gives "[::]", and "[::]x" gives an empty string.
    if (!host.empty() && host[0] == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string::npos) return {};
        const std::string after = host.substr(close + 1);
        if (!after.empty() && (after[0] != ':' || !IsPort(after.substr(1)))) return {};
        return host.substr(0, close + 1);
    }
    const std::size_t colon = host.find(':');
    if (colon == std::string::npos) return host;
    // Everything after the first colon must be a port: "venue:8080" gives "venue", while "venue:"
    // and an IPv6 address without brackets give an empty string.
    if (!IsPort(host.substr(colon + 1))) return {};
    return host.substr(0, colon);
}

// A check of form, not a full parse: hex digits, dots for an embedded IPv4 tail, and at least two
// colons. The shortest text that passes is "[::]".
bool IsBracketedIPv6(const std::string& host) {
    if (host.size() < 4 || host.front() != '[' || host.back() != ']') return false;
    int colons = 0;
    for (std::size_t i = 1; i + 1 < host.size(); ++i) {
        const char c = host[i];
        if (c == ':') {
            ++colons;
        } else if (!std::isxdigit(static_cast<unsigned char>(c)) && c != '.') {
            return false;
        }
    }
    return colons >= 2;
}

}  // namespace

FrpRequestGuard::FrpRequestGuard(std::vector<std::string> hostNames,
                                 std::vector<std::string> allowOrigins)
    : m_hostNames(std::move(hostNames)), m_allowOrigins(std::move(allowOrigins)) {
    for (std::string& name : m_hostNames) name = Lower(name);
    for (std::string& origin : m_allowOrigins) origin = Lower(origin);
}

bool FrpRequestGuard::IsAddressHost(const std::string& host) {
    const std::string bare = HostPart(host);
    if (bare.empty()) return false;
    if (bare[0] == '[') return IsBracketedIPv6(bare);
    std::uint32_t ignored = 0;
    return platform::ParseIPv4Literal(bare, ignored);
}

bool FrpRequestGuard::IsServedHost(const std::string& host) const {
    if (IsAddressHost(host)) return true;
    const std::string bare = Lower(HostPart(host));
    // A malformed host must stop here, or it would match an empty configured name.
    if (bare.empty()) return false;
    if (bare == "localhost") return true;
    for (const std::string& name : m_hostNames) {
        if (bare == name) return true;
    }
    return false;
}

std::string FrpRequestGuard::Refusal(const std::string& host, const std::string& origin,
                                     bool upgrade) const {
    // A page's browser always sends an Origin with a WebSocket upgrade;
    // without one it is a program, which no web site can steer.
    if (upgrade && origin.empty()) return {};
    if (host.empty()) return "no Host header";
    if (!IsServedHost(host)) return "Host '" + SingleLine(host, 100) + "' is not served here";
    // A plain request is judged by its host alone; its Origin is not looked at.
    if (!upgrade) return {};
    const std::string lower = Lower(origin);
    if (lower == "http://" + Lower(host)) return {};
    for (const std::string& allowed : m_allowOrigins) {
        if (lower == allowed) return {};
    }
    return "a web page of " + SingleLine(origin, 100) + " may not connect";
}

}  // namespace sevrin
