/*
 * Checks the URL of a hub to dial and splits it into host, port and path. Parse works from the
 * outside in: forbidden characters, the scheme, the part up to the first '/', '?' or '#', then
 * host and port within that part. It fills a local value and assigns url at the end, so a refusal
 * leaves the caller's url as it was and puts the cause in reason. Text joins the parts again, and
 * Shown masks credentials in text that may not parse.
 */
#include "config/FrpUrl.h"

#include <cctype>

#include "base/OptionReader.h"

namespace sevrin {
namespace {

// Only text is lowered, so prefix has to be given in lower case.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
    for (std::size_t i = 0; prefix[i] != '\0'; ++i) {
        if (i >= text.size() ||
            std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) {
            return false;
        }
    }
    return true;
}

bool IsNameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

// The dot admits an embedded IPv4 part, as in ::ffff:10.0.0.1. Only characters are checked, not
// the grouping.
bool IsIPv6Character(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
}

}  // namespace

std::string FrpUrl::Text() const {
    return "ws://" + host + ":" + std::to_string(port) + path;
}

std::string FrpUrl::Shown(const std::string& text) {
    const std::size_t scheme = text.find("://");
    const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const std::size_t end = text.find_first_of("/?#", start);
    const std::size_t at = text.rfind('@', end == std::string::npos ? std::string::npos : end);
    if (at == std::string::npos || at < start) return text;
    return text.substr(0, start) + "(hidden)" + text.substr(at);
}

bool FrpUrl::Parse(const std::string& text, FrpUrl& url, std::string& reason) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) {
            reason = "is not a URL (it holds a space or a control character)";
            return false;
        }
    }
    if (StartsWithNoCase(text, "wss://")) {
        reason = "is a secure WebSocket URL (wss://), which the bridge does not dial: use ws://";
        return false;
    }
    if (!StartsWithNoCase(text, "ws://")) {
        reason = "is not a ws:// URL (ws://HOST:PORT/frp)";
        return false;
    }
    const std::size_t start = 5;
    const std::size_t end = text.find_first_of("/?#", start);
    const std::string authority = text.substr(start, end == std::string::npos ? end : end - start);
    std::string rest = end == std::string::npos ? std::string() : text.substr(end);
    // Refused before the host is split off: in "bob:pw@hub" the first colon would pass for the
    // port's.
    if (authority.find('@') != std::string::npos) {
        reason = "holds a user name or password, which FRP hubs do not take";
        return false;
    }
    if (rest.find('#') != std::string::npos) {
        reason = "has a fragment (#...), which WebSocket URLs cannot have";
        return false;
    }

    FrpUrl parsed;
    std::string portText;
    bool hasPort = false;
    if (!authority.empty() && authority[0] == '[') {
        const std::size_t close = authority.find(']');
        // "[::]" is the shortest address, with its ']' at 3; "[]" and "[:]" end sooner.
        if (close == std::string::npos || close < 3) {
            reason = "has no host";
            return false;
        }
        parsed.host = authority.substr(0, close + 1);
        for (std::size_t i = 1; i < close; ++i) {
            if (!IsIPv6Character(authority[i])) {
                reason = "has a bracketed host that is no IPv6 address";
                return false;
            }
        }
        const std::string after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') {
                reason = "has something after its IPv6 address that is no port";
                return false;
            }
            hasPort = true;
            portText = after.substr(1);
        }
    } else {
        // An IPv6 address without brackets is cut at its first colon, so "::1" ends as an empty
        // host.
        const std::size_t colon = authority.find(':');
        parsed.host = authority.substr(0, colon);
        if (colon != std::string::npos) {
            hasPort = true;
            portText = authority.substr(colon + 1);
        }
        for (const char c : parsed.host) {
            if (!IsNameCharacter(c)) {
                reason = "has a host that is no name or address";
                return false;
            }
        }
    }
    if (parsed.host.empty()) {
        reason = "has no host";
        return false;
    }
    if (hasPort) {
        long long port = 0;
        if (portText.empty() || portText[0] == '-' ||
            !OptionReader::ParseNumber(portText, 1, 65535, port)) {
            reason = "has a port that is not 1-65535";
            return false;
        }
        parsed.port = static_cast<int>(port);
    }
    if (rest.empty() || rest[0] == '?') rest = "/frp" + rest;
    parsed.path = rest;
    url = parsed;
    return true;
}

}  // namespace sevrin
