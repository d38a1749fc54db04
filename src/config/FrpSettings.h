#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "config/FrpListen.h"
#include "config/FrpUrl.h"

namespace sevrin {

// What the settings file's "frp" and the command line say of sharing shots
// on the Flight Relay Protocol bus: whether at all, where the bridge listens,
// which hubs it dials, and what its server lets in.
struct FrpSettings {
    // Connections the endpoint holds at once: the bays, collectors and
    // screens of a venue with room to spare.
    static constexpr int kDefaultMaxClients = 64;
    static constexpr int kMostMaxClients = 1000;

    // Asked for: "frp" is in the file (and not "enabled": false), or --frp
    // or --frp-connect is on the command line.
    bool on = false;
    // The settings file has "frp" or the command line an FRP option: the
    // desktop app's default (sharing on loopback) then gives way.
    bool stated = false;
    // Where the bridge's own endpoint listens; nothing: it only dials out.
    std::optional<FrpListen> listen;
    std::vector<FrpUrl> connect;  // the hubs to dial, each checked
    // Origins of web pages (overlays) allowed beside the page's own, as
    // browsers send them: "http://HOST[:PORT]", without a trailing slash.
    std::vector<std::string> allowOrigins;
    // Names the server answers to besides localhost and IP addresses.
    std::vector<std::string> hostNames;
    int maxClients = kDefaultMaxClients;

    // Something to do: listening, dialling, or both.
    bool Active() const { return on && (listen.has_value() || !connect.empty()); }

    // The settings file's "frp" member. Each problem is one line in
    // problems, naming the member; a bad member keeps its default and the
    // others stand, except a bad "listen", which keeps sharing off.
    static FrpSettings FromJson(const nlohmann::json& frp, std::vector<std::string>& problems);
    // An origin as browsers send it, or nothing for text that is none.
    static std::optional<std::string> NormalOrigin(const std::string& text);
    static bool IsHostName(const std::string& text);
};

}  // namespace sevrin
