/*
 * Turns the argument list into EmulatorOptions plus an action: run, show the help or report an
 * error. Parse walks the arguments once, takes a value for each known option, checks its range and
 * stores it, so options that are not given keep the defaults of EmulatorOptions. The first bad
 * argument ends the walk with a one-line error. Nothing is opened here; the shots file and the
 * addresses are put to use by Emulator::Start.
 */
#include "emulator/EmulatorCommandLine.h"

#include <limits>

#include "base/OptionReader.h"
#include "platform/SocketApi.h"

namespace sevrin {
namespace {

// Held as long long so that a number is compared with the int range before it is narrowed.
constexpr long long kIntMax = std::numeric_limits<int>::max();
constexpr long long kIntMin = std::numeric_limits<int>::min();

}  // namespace

std::string EmulatorCommandLine::Usage() {
    return "Usage: dravix-emulator [options]\n"
           "An emulated Dravix launch monitor: answers discovery, serves the WebSocket link\n"
           "at /ws and plays shots to every connected client.\n"
           "  --bind IPV4              address of both sockets (default 127.0.0.1)\n"
           "  --discovery-port N       UDP discovery port (default 18000; 0 = any free)\n"
           "  --ws-port N              WebSocket port (default 18080; 0 = any free, printed)\n"
           "  --advertise-ip IPV4      the IP put into discovery replies (default: --bind)\n"
           "  --heartbeat-ms N         RetDevLiveEth heartbeat period (default 1000; 0 = none)\n"
           "  --shots N                shots to play (default 5)\n"
           "  --shot-interval-ms N     from a client's arrival to the first shot, and between\n"
           "                           shots (default 3000)\n"
           "  --first-shot-id N        ShotID of the first shot (default 1)\n"
           "  --seed N                 seed of the shot values (default 1)\n"
           "  --shots-file FILE        JSON lines to play instead: each line one message body;\n"
           "                           a Ball line starts the next step (--shots limits steps)\n"
           "  --lcd-flags N            LcdState flags sent on connect (default 7)\n"
           "  --lcd-nums N             LcdState nums (default 0)\n"
           "  --lcd-placement A,B,C    LcdState placement (default 0,5,9)\n"
           "Faults, for soak runs (all off by default):\n"
           "  --drop-link-ms MIN,MAX   a random time in [MIN, MAX] after a client arrives,\n"
           "                           drop every client's link; alternately with a\n"
           "                           closing handshake and abruptly\n"
           "  --garbage-ms N           every N ms send every client a bad frame (invalid\n"
           "                           JSON, short, binary, split, 1 MB, ...)\n"
           "  --help                   this text\n"
           "SIGINT or SIGTERM stops it (exit status 0).";
}

EmulatorCommandLine::Parsed EmulatorCommandLine::Parse(const std::vector<std::string>& args) {
    Parsed parsed;
    EmulatorOptions& o = parsed.options;
    // Marks the shared result as an error and returns a copy of it, so a caller can write "return
    // fail(...)".
    auto fail = [&parsed](const std::string& error) {
        parsed.action = Action::Error;
        parsed.error = error;
        return parsed;
    };

    OptionReader reader(args);
    while (reader.Next()) {
        const std::string name = reader.Name();
        // Help ends the walk at once: arguments after it are not checked, while an error before it
        // has already been returned.
        if (name == "--help" || name == "-h") {
            parsed.action = Action::Help;
            return parsed;
        }
        // Checked before the value is taken, so a mistyped option is reported as unknown and not
        // as lacking a value. A new option needs an entry here and a branch below; with the entry
        // alone its value would be read and silently dropped, as the chain has no final else.
        static const char* const kValued[] = {
            "--bind",          "--discovery-port", "--ws-port",          "--advertise-ip",
            "--heartbeat-ms",  "--shots",          "--shot-interval-ms", "--first-shot-id",
            "--seed",          "--shots-file",     "--lcd-flags",        "--lcd-nums",
            "--lcd-placement", "--drop-link-ms",   "--garbage-ms"};
        bool known = false;
        for (const char* v : kValued) known = known || name == v;
        if (!known) return fail("unknown option " + reader.Argument());
        std::string value;
        if (!reader.TakeValue(value)) return fail("option " + name + " needs a value");

        long long n = 0;
        // Parses value into n; n may be used only after this has returned true.
        auto number = [&](long long min, long long max) {
            return OptionReader::ParseNumber(value, min, max, n);
        };
        // Names the option, the reason and the value, as in "--ws-port: not a port: 70000".
        auto bad = [&](const std::string& what) { return fail(name + ": " + what + ": " + value); };
        uint32_t address = 0;
        if (name == "--bind" || name == "--advertise-ip") {
            if (!platform::ParseIPv4Literal(value, address)) return bad("not an IPv4 address");
            (name == "--bind" ? o.bindAddress : o.advertiseIp) = value;
        } else if (name == "--discovery-port" || name == "--ws-port") {
            if (!number(0, 65535)) return bad("not a port");
            (name == "--ws-port" ? o.wsPort : o.discoveryPort) = static_cast<uint16_t>(n);
        } else if (name == "--heartbeat-ms" || name == "--shot-interval-ms") {
            // The upper limit is 24 hours in milliseconds. Zero is accepted, and for the heartbeat
            // it means none.
            if (!number(0, 86400000)) return bad("not a number of milliseconds");
            (name == "--heartbeat-ms" ? o.heartbeatPeriod : o.shotInterval) =
                std::chrono::milliseconds(n);
        } else if (name == "--garbage-ms") {
            if (!number(0, 86400000)) return bad("not a number of milliseconds");
            o.garbagePeriod = std::chrono::milliseconds(n);
        } else if (name == "--drop-link-ms") {
            const std::size_t comma = value.find(',');
            long long low = 0;
            long long high = 0;
            // The comma test must come first: npos + 1 wraps to 0, so a plain "500" would
            // otherwise be read twice and pass as 500,500. With "500,2000" the comma is at 3, low
            // is 500 and high is 2000. Both start at 1, so the fault is turned off by leaving the
            // option out, not by 0,0.
            if (comma == std::string::npos ||
                !OptionReader::ParseNumber(value.substr(0, comma), 1, 86400000, low) ||
                !OptionReader::ParseNumber(value.substr(comma + 1), 1, 86400000, high) ||
                low > high) {
                return bad("not two numbers of milliseconds MIN,MAX with 0 < MIN <= MAX");
            }
            o.dropLinkMin = std::chrono::milliseconds(low);
            o.dropLinkMax = std::chrono::milliseconds(high);
        } else if (name == "--shots") {
            if (!number(0, kIntMax)) return bad("not a number of shots");
            o.shots.shots = static_cast<int>(n);
            // Lets Emulator::Start tell a count that was asked for from the default, which must
            // not shorten a shots file.
            o.shotsGiven = true;
        } else if (name == "--first-shot-id") {
            if (!number(0, kIntMax)) return bad("not a shot id");
            o.shots.firstShotId = static_cast<int>(n);
        } else if (name == "--seed") {
            // The seed field is unsigned, but parsing goes through long long, so the upper half of
            // its range cannot be given.
            if (!number(0, std::numeric_limits<long long>::max())) return bad("not a seed");
            o.shots.seed = static_cast<uint64_t>(n);
        } else if (name == "--shots-file") {
            o.shotsFile = value;
        } else if (name == "--lcd-flags" || name == "--lcd-nums") {
            if (!number(kIntMin, kIntMax)) return bad("not a number");
            (name == "--lcd-flags" ? o.lcdFlags : o.lcdNums) = static_cast<int>(n);
        } else if (name == "--lcd-placement") {
            std::array<int, 3> placement{};
            std::size_t start = 0;
            // For "0,5,9" start moves 0, 2, 4 and the commas are found at 1, 3 and npos, giving
            // the parts 0, 5 and 9.
            for (int k = 0; k < 3; ++k) {
                const std::size_t comma = value.find(',', start);
                // The first two parts must end at a comma and the third must not: "0,5" fails at k
                // = 1 and "0,5,9,1" at k = 2.
                if ((k < 2) == (comma == std::string::npos)) return bad("not three numbers A,B,C");
                // For the last part comma is npos, and the huge length that results is clipped by
                // substr to the end of the value.
                const std::string part = value.substr(start, comma - start);
                if (!OptionReader::ParseNumber(part, kIntMin, kIntMax, n))
                    return bad("not three numbers A,B,C");
                placement[static_cast<std::size_t>(k)] = static_cast<int>(n);
                start = comma + 1;
            }
            // Stored only once all three parts are valid, so the options never hold half a
            // placement.
            o.lcdPlacement = placement;
        }
    }
    return parsed;
}

}  // namespace sevrin
