#pragma once

#include <string>

namespace sevrin {

// Where an FRP hub listens, as the bridge dials it: ws://HOST[:PORT][/PATH].
// Plain WebSocket only: the protocol leaves trust to the transport, and a
// hub of its kind serves ws://.
struct FrpUrl {
    std::string host;  // a name, dotted IPv4, or [IPv6] with its brackets
    int port = 80;     // the URL's own default when none is written
    // Path and query as written; none at all: the protocol's "/frp".
    std::string path = "/frp";

    // ws://HOST:PORT/PATH, the form every line names.
    std::string Text() const;

    // False, with why in reason (words that follow the URL in a line), for
    // anything but such a URL: wss://, another scheme, no host, a bad port,
    // a user name or password, a fragment, spaces or control characters.
    static bool Parse(const std::string& text, FrpUrl& url, std::string& reason);
    // The text as a line may show it: a user name or password is hidden.
    static std::string Shown(const std::string& text);
};

}  // namespace sevrin
