#include "simlistener/ListenerCommandLine.h"

#include "platform/SocketApi.h"
#include "senders/SettingsFile.h"

namespace sevrin {
namespace {

// Decimal digits only, within [0, max].
bool ParseNumber(const std::string& text, long max, long& value) {
    if (text.empty() || text.size() > 9) return false;
    long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v > max) return false;
    value = v;
    return true;
}

}  // namespace

std::string ListenerCommandLine::Usage() {
    return "usage: sim-listener [--sim gspro|protee|e6|creativegolf] [--port N] [--bind IPV4]\n"
           "                    [--settings FILE] [--ping-ms N] [--help]\n"
           "Listens as the chosen simulator (default gspro) and prints every message it\n"
           "receives, decoded, one per line.\n"
           "  --sim KIND       the simulator to play (default gspro)\n"
           "  --port N         port to listen on (default: the simulator's own, 921, 9090,\n"
           "                   2483 or 4356); 0 picks a free port\n"
           "  --bind IPV4      address to listen on (default 127.0.0.1)\n"
           "  --settings FILE  settings file with e6.developerId, e6.developerKey,\n"
           "                   creativeGolf.appKey and creativeGolf.connectorKey\n"
           "                   (creativegolf needs the connector key)\n"
           "  --ping-ms N      e6 only: ping the client every N ms (default 5000, 0 = never)\n"
           "  --help           this text";
}

ListenerCommandLine::Parsed ListenerCommandLine::Parse(const std::vector<std::string>& args) {
    Parsed parsed;
    auto fail = [&parsed](const std::string& error) {
        parsed.action = Action::Error;
        parsed.error = error;
        return parsed;
    };

    std::string settingsPath;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool hasValue = false;
        const std::size_t eq = name.find('=');
        if (name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasValue = true;
        }
        if (name == "--help" || name == "-h") {
            parsed.action = Action::Help;
            return parsed;
        }
        const bool takesValue = name == "--sim" || name == "--port" || name == "--bind" ||
                                name == "--settings" || name == "--ping-ms";
        if (!takesValue) return fail("unknown option " + args[i]);
        if (!hasValue) {
            if (i + 1 >= args.size()) return fail("option " + name + " needs a value");
            value = args[++i];
        }

        long number = 0;
        if (name == "--sim") {
            if (!ParseSimKind(value, parsed.options.kind)) {
                return fail("--sim: unknown simulator " + value +
                            " (gspro, protee, e6 or creativegolf)");
            }
        } else if (name == "--port") {
            if (!ParseNumber(value, 65535, number)) return fail("--port: not a port: " + value);
            parsed.options.port = static_cast<int>(number);
        } else if (name == "--bind") {
            uint32_t address = 0;
            if (!platform::ParseIPv4Literal(value, address)) {
                return fail("--bind: not an IPv4 address: " + value);
            }
            parsed.options.bindAddress = value;
        } else if (name == "--settings") {
            settingsPath = value;
        } else if (name == "--ping-ms") {
            if (!ParseNumber(value, 86400000, number)) {
                return fail("--ping-ms: not a number of milliseconds: " + value);
            }
            parsed.options.pingPeriod = std::chrono::milliseconds(number);
        }
    }

    if (!settingsPath.empty()) {
        // The bridge's own reader: the same rules, and it names each problem.
        const SettingsFile::Contents contents = SettingsFile(settingsPath).Load();
        if (!contents.found) return fail("settings file " + settingsPath + ": cannot be read");
        if (!contents.clean)
            return fail("settings file " + settingsPath + ": not usable (see above)");
        parsed.options.settings = contents.sender;
    }
    if (parsed.options.kind == SimKind::CreativeGolf &&
        parsed.options.settings.creativeGolfConnectorKey.empty()) {
        return fail("creativegolf needs creativeGolf.connectorKey from a --settings file");
    }
    return parsed;
}

}  // namespace sevrin
