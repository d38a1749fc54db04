#pragma once

#include <string>

#include "config/SenderKind.h"

namespace sevrin {

// One program the bridge sends every message to: a simulator, or another
// receiver that speaks a simulator's protocol (a coaching app, a second PC).
struct OutputConfig {
    static constexpr const char* kDefaultHost = "127.0.0.1";  // the simulators run on this PC

    SenderKind kind = kSenderGSpro;
    std::string host;  // dotted IPv4; empty: kDefaultHost
    int port = 0;      // 0: the simulator's own port
    // What the window, the log and the shot log call it. Empty until
    // OutputConfigs::Resolve gives it the default, which defaultName marks.
    std::string name;
    bool defaultName = false;
    // Where the entry came from, for the lines about it ("outputs[2] in
    // FILE", "--output TEXT"); empty: its place in the list.
    std::string source;

    std::string Host() const { return host.empty() ? kDefaultHost : host; }
    int Port() const { return port != 0 ? port : SenderKindDefaultPort(kind); }
    std::string Address() const { return Host() + ":" + std::to_string(Port()); }
    // The same program under the same name.
    bool SameAs(const OutputConfig& other) const {
        return kind == other.kind && Host() == other.Host() && Port() == other.Port() &&
               name == other.name;
    }
};

}  // namespace sevrin
