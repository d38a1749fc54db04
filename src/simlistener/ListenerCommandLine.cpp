/*
 * Turns the program arguments into listener options, or into a help or error result. Parse walks
 * the options once and stops at the first problem. The settings file is loaded only after the
 * walk, and the check that needs both the simulator kind and the settings comes last, so the
 * options may be given in any order.
 */
#include "simlistener/ListenerCommandLine.h"

#include <algorithm>

#include "base/OptionReader.h"
#include "config/SettingsFile.h"
#include "platform/SocketApi.h"

namespace sevrin {
namespace {

// Decimal digits only, within [0, max].
bool ParseNumber(const std::string& text, long long max, long long& value) {
    // The empty text and a leading minus are refused before the shared parser applies the range.
    return !text.empty() && text[0] != '-' && OptionReader::ParseNumber(text, 0, max, value);
}

}  // namespace

std::string ListenerCommandLine::Usage() {
    // The ports repeat DefaultSimPort and the option names repeat those in Parse, so they have to
    // be changed together.
    return "Usage: sim-listener [options]\n"
           "Listens as the chosen simulator (default gspro) and prints every message it\n"
           "receives, decoded, one per line.\n"
           "  --sim KIND       the simulator to play: gspro, protee, e6 or creativegolf\n"
           "                   (default gspro)\n"
           "  --port N         port to listen on (default: the simulator's own, 921, 9090,\n"
           "                   2483 or 4356); 0 picks a free port\n"
           "  --bind IPV4      address to listen on (default 127.0.0.1)\n"
           "  --settings FILE  settings file with e6.developerId, e6.developerKey,\n"
           "                   creativeGolf.appKey and creativeGolf.connectorKey\n"
           "                   (creativegolf needs the connector key)\n"
           "  --ping-ms N      e6 only: ping the client every N ms (default 5000, 0 = never)\n"
           "  --clubs A,B,...  gspro only: announce club A in a player reply (201) when the\n"
           "                   bridge connects, then the next one after each shot\n"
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
    OptionReader reader(args);
    while (reader.Next()) {
        const std::string name = reader.Name();
        if (name == "--help" || name == "-h") {
            // Help ends parsing at once: later arguments are not looked at, but an error in an
            // earlier one has already been returned.
            parsed.action = Action::Help;
            return parsed;
        }
        const bool takesValue = name == "--sim" || name == "--port" || name == "--bind" ||
                                name == "--settings" || name == "--ping-ms" || name == "--clubs";
        // Tested before a value is taken, so an unknown option is reported as such and not as
        // lacking a value.
        if (!takesValue) return fail("unknown option " + reader.Argument());
        std::string value;
        if (!reader.TakeValue(value)) return fail("option " + name + " needs a value");

        long long number = 0;
        if (name == "--sim") {
            if (!ParseSimKind(value, parsed.options.kind)) {
                return fail("--sim: unknown simulator " + value +
                            " (gspro, protee, e6 or creativegolf)");
            }
        } else if (name == "--port") {
            // Port 0 is accepted, but no negative number is: SimListener reads a negative port as
            // the simulator's default.
            if (!ParseNumber(value, 65535, number)) return fail("--port: not a port: " + value);
            parsed.options.port = static_cast<int>(number);
        } else if (name == "--bind") {
            // The address is parsed only to validate it; the text is stored, and
            // SimListener::Start parses it again.
            uint32_t address = 0;
            if (!platform::ParseIPv4Literal(value, address)) {
                return fail("--bind: not an IPv4 address: " + value);
            }
            parsed.options.bindAddress = value;
        } else if (name == "--settings") {
            settingsPath = value;
        } else if (name == "--ping-ms") {
            // The upper limit is 24 hours: 24 * 60 * 60 * 1000 ms.
            if (!ParseNumber(value, 86400000, number)) {
                return fail("--ping-ms: not a number of milliseconds: " + value);
            }
            parsed.options.pingPeriod = std::chrono::milliseconds(number);
        } else if (name == "--clubs") {
            // A repeated --clubs replaces the earlier list instead of adding to it.
            parsed.options.clubs.clear();
            std::size_t start = 0;
            // The <= lets a trailing comma show up as an empty club. In "DR," the second round
            // starts at 3, equal to the size, finds an empty club and fails. In "DR,7I" start goes
            // 0, 3, 6 and the loop ends after two clubs.
            while (start <= value.size()) {
                // With no comma left, find returns npos, the largest size_t, and min turns that
                // into the end of the text.
                const std::size_t comma = std::min(value.find(',', start), value.size());
                const std::string club = value.substr(start, comma - start);
                if (club.empty() || club.size() > 8) {
                    return fail("--clubs: not a list of club codes: " + value);
                }
                parsed.options.clubs.push_back(club);
                start = comma + 1;
            }
        }
    }

    // Only the last --settings path is loaded.
    if (!settingsPath.empty()) {
        // The bridge's own reader: the same rules, and it names each problem.
        const SettingsFile::Contents contents = SettingsFile(settingsPath).Load();
        if (!contents.found) return fail("settings file " + settingsPath + ": cannot be read");
        if (!contents.clean)
            return fail("settings file " + settingsPath + ": not usable (see above)");
        parsed.options.settings = contents.sender;
    }
    // Without the key CreativeGolfDescrambler would refuse every line, so the run is stopped
    // before it starts.
    if (parsed.options.kind == SimKind::CreativeGolf &&
        parsed.options.settings.creativeGolfConnectorKey.empty()) {
        return fail("creativegolf needs creativeGolf.connectorKey from a --settings file");
    }
    return parsed;
}

}  // namespace sevrin
