/*
 * Turns the headless bridge's arguments into a BridgeCommandLine and holds its help text. Parse
 * makes one pass over the arguments, checks each value as it meets it and stores it in a result
 * that starts out empty; the first problem ends the pass through Fail. Options that were not given
 * stay as empty optionals or lists, so BridgeSetup can tell them from a value that happens to
 * equal a default. Usage is plain text kept apart from the parsing, so a new option has to be
 * added in both places.
 */
#include "shell/BridgeCommandLine.h"

#include <cstdint>

#include "base/OptionReader.h"
#include "config/OutputConfigs.h"
#include "config/SenderKind.h"
#include "config/SenderSettings.h"
#include "platform/SocketApi.h"

namespace sevrin {
namespace {

// Only the verdict is used: the parsed address is thrown away, and callers store the text as it
// was typed.
bool IsIPv4(const std::string& text) {
    uint32_t address = 0;
    return platform::ParseIPv4Literal(text, address);
}

// The range is checked on the long long, so the narrowing to int cannot lose anything. "65535"
// passes, while "0" and "65536" fail and leave port as it was.
bool ParsePort(const std::string& text, int& port) {
    long long value = 0;
    if (!OptionReader::ParseNumber(text, 1, 65535, value)) return false;
    port = static_cast<int>(value);
    return true;
}

// Starts from a fresh result, so nothing parsed before the error reaches the caller. "unknown
// option '--x'" becomes "sevrin-bridge: unknown option '--x' (see --help)".
BridgeCommandLine Fail(const std::string& message) {
    BridgeCommandLine result;
    result.action = BridgeCommandLine::Action::Error;
    result.error = "sevrin-bridge: " + message + " (see --help)";
    return result;
}

}  // namespace

BridgeCommandLine BridgeCommandLine::Parse(const std::vector<std::string>& args) {
    BridgeCommandLine result;
    OptionReader reader(args);
    // A repeated single-value option overwrites the earlier one, so the last wins; --output,
    // --frp-connect and --discovery-target append and keep their order.
    while (reader.Next()) {
        const std::string name = reader.Name();
        if (name == "--help" || name == "--version") {
            if (reader.HasInlineValue()) return Fail("option '" + name + "' takes no value");
            // The first of the two wins: "--help --version" gives Help. The pass goes on
            // afterwards, so a bad option later in the line still turns the result into an Error.
            if (result.action == Action::Run) {
                result.action = name == "--help" ? Action::Help : Action::Version;
            }
            continue;
        }

        // Must list exactly the names handled below. A name listed here without a branch of its
        // own would fall into the last else and be taken for a discovery target; a branch whose
        // name is missing here would never be reached.
        const bool takesValue = name == "--simulator" || name == "--settings" ||
                                name == "--sim-host" || name == "--sim-port" ||
                                name == "--shot-window" || name == "--discovery-target" ||
                                name == "--log-file" || name == "--shot-log" || name == "--frp" ||
                                name == "--frp-connect" || name == "--output";
        // Checked before a value is taken, so a mistyped option is reported as unknown and not as
        // lacking a value.
        if (!takesValue) return Fail("unknown option '" + reader.Argument() + "'");

        std::string value;
        if (!reader.TakeValue(value)) return Fail("option '" + name + "' needs a value");

        if (name == "--simulator") {
            // kind serves only to prove that the name is known. The text itself is stored, and
            // BridgeSetup converts it again when it applies the overrides.
            SenderKind kind;
            if (!SenderKindFromName(value, kind)) {
                return Fail("unknown simulator '" + value +
                            "' (expected gspro, protee, e6 or creativegolf)");
            }
            result.simulator = value;
        } else if (name == "--output") {
            // Each output is only parsed here; BridgeSetup resolves the list as a whole once the
            // other options have changed its first entry.
            OutputConfig config;
            std::string error;
            if (!OutputConfigs::ParseOption(value, config, error)) {
                return Fail("--output '" + value + "': " + error);
            }
            result.outputs.push_back(config);
        } else if (name == "--settings") {
            // An empty name would still count as given: BridgeSetup tests whether the optional is
            // set, so it would use the empty path in place of the file its lookup finds.
            if (value.empty()) return Fail("option '--settings' needs a file name");
            result.settingsFile = value;
        } else if (name == "--log-file") {
            if (value.empty()) return Fail("option '--log-file' needs a file name");
            result.logFile = value;
        } else if (name == "--shot-log") {
            if (value.empty()) return Fail("option '--shot-log' needs a file name");
            result.shotLog = value;
        } else if (name == "--frp") {
            FrpListen listen;
            if (!FrpListen::Parse(value, listen)) {
                return Fail("--frp '" + value + "' is not PORT or IPV4:PORT");
            }
            result.frp = listen;
        } else if (name == "--frp-connect") {
            FrpUrl url;
            std::string reason;
            if (!FrpUrl::Parse(value, url, reason)) {
                // Quotes the form FrpUrl::Shown returns, not the raw value as the other options
                // do. The reason has to read on from the quoted URL, since it completes the
                // sentence.
                return Fail("--frp-connect '" + FrpUrl::Shown(value) + "' " + reason);
            }
            result.frpConnect.push_back(url);
        } else if (name == "--sim-host") {
            if (!IsIPv4(value))
                return Fail("--sim-host '" + value + "' is not a dotted IPv4 address");
            result.simHost = value;
        } else if (name == "--sim-port") {
            int port = 0;
            if (!ParsePort(value, port))
                return Fail("--sim-port '" + value + "' is not a port (1-65535)");
            result.simPort = port;
        } else if (name == "--shot-window") {
            // The check and its message take the limit from SenderSettings, but the help text
            // spells out its own figure and has to be changed by hand. 0 is valid and is stored as
            // a set value, which differs from leaving the option out.
            const long long max = SenderSettings::kMaxGSproShotWindow.count();
            long long ms = 0;
            if (!OptionReader::ParseNumber(value, 0, max, ms)) {
                return Fail("--shot-window '" + value + "' is not a number of milliseconds (0-" +
                            std::to_string(max) + ")");
            }
            result.shotWindow = std::chrono::milliseconds(ms);
        } else {
            // Only --discovery-target gets here, because takesValue has already turned away names
            // without a branch.
            if (!IsIPv4(value)) {
                return Fail("--discovery-target '" + value + "' is not a dotted IPv4 address");
            }
            result.discoveryTargets.push_back(value);
        }
    }
    return result;
}

std::string BridgeCommandLine::Usage() {
    return Usage(platform::UserFolders::SystemNaming());
}

// The naming is a parameter, so the text for either kind of system can be produced on any
// platform.
std::string BridgeCommandLine::Usage(platform::UserFolders::Naming naming) {
    const char* const configFolder = naming == platform::UserFolders::Naming::Windows
                                         ? "%APPDATA%\\Sevrin"
                                         : "$XDG_CONFIG_HOME/sevrin/ (default ~/.config/sevrin/)";
    const char* const stop =
        naming == platform::UserFolders::Naming::Windows
            ? "Ctrl-C, Ctrl-Break, closing the console, signing out or shutting down stops\n"
              "the bridge and removes any address it added.\n"
            : "SIGINT, SIGTERM or SIGHUP stops the bridge and removes any address it added.\n";
    // The first piece is made a std::string because two char pointers cannot be added with +.
    // Defaults and limits in the text are typed in, not computed, so they must follow the code
    // that sets them.
    return std::string(
               "Usage: sevrin-bridge [options]\n"
               "Bridges a Dravix launch monitor to a golf simulator on this PC.\n"
               "Reads ipCfg.json and sevrin.json, when present, from the working "
               "directory,\nelse from ") +
           configFolder +
           ".\n"
           "\n"
           "  --simulator gspro|protee|e6|creativegolf  simulator to drive (overrides the settings "
           "file)\n"
           "  --output SIM[@IPV4][:PORT][=NAME]\n"
           "                            send to this program too; repeatable: every --output\n"
           "                            is an output, in order, in place of the settings\n"
           "                            file's; the first is the one --simulator, --sim-host\n"
           "                            and --sim-port change\n"
           "  --settings FILE           settings file to read instead of sevrin.json\n"
           "  --sim-host IPV4           where the simulator listens (default 127.0.0.1)\n"
           "  --sim-port N              the simulator's port (default: its own port)\n"
           "  --shot-window MS          how long a GSPro ball waits for its club, to go out\n"
           "                            in one message (default 200; 0: apart; at most 1000)\n"
           "  --discovery-target IPV4   where to send discovery requests; repeatable; replaces\n"
           "                            the built-in broadcast addresses; never sent through\n"
           "                            a router, so on a network this PC is on\n"
           "  --log-file FILE           also write every line, with its time, to FILE\n"
           "                            (kept to 1 MiB, then moved to FILE.1; 3 kept)\n"
           "  --shot-log FILE           add one row per shot to FILE, a CSV table for\n"
           "                            spreadsheets\n"
           "  --frp [IPV4:]PORT         share readiness and shots with other programs on\n"
           "                            ws://127.0.0.1:PORT/frp (or on IPV4: then anyone\n"
           "                            on that network can read them)\n"
           "  --frp-connect URL         share them with the FRP hub at URL too\n"
           "                            (ws://HOST:PORT/frp); repeatable; dialled again\n"
           "                            after a loss\n"
           "  --help                    show this text\n"
           "  --version                 show the version\n"
           "\n" +
           stop +
           "Exit status: 0 after a stop, 2 for a bad option, 3 when another bridge runs\n"
           "(this user's, or another one on this machine).";
}

}  // namespace sevrin
