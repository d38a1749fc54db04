/*
 * Turns the arguments of frp-hub into one result: what to do, where to listen and which limits and
 * names apply. Parse walks the arguments once, with options and the single listen address in any
 * order. The first bad argument ends it through Fail, whose result carries the error and default
 * values, not the ones read so far.
 */
#include "shell/HubCommandLine.h"

#include "base/OptionReader.h"

namespace sevrin {
namespace {

HubCommandLine Fail(const std::string& message) {
    HubCommandLine result;
    result.action = HubCommandLine::Action::Error;
    result.error = "frp-hub: " + message + " (see --help)";
    return result;
}

}  // namespace

HubCommandLine HubCommandLine::Parse(const std::vector<std::string>& args) {
    HubCommandLine result;
    bool listenGiven = false;
    OptionReader reader(args);
    while (reader.Next()) {
        const std::string name = reader.Name();
        if (name == "--help" || name == "--version") {
            if (reader.HasInlineValue()) return Fail("option '" + name + "' takes no value");
            // The first of --help and --version wins. Parsing goes on after it, so a bad argument
            // further along still turns the result into an error.
            if (result.action == Action::Run) {
                result.action = name == "--help" ? Action::Help : Action::Version;
            }
            continue;
        }
        // Whatever does not begin with two dashes is taken as the listen address, so "-x" is
        // reported as a bad address and not as an unknown option.
        if (name.rfind("--", 0) != 0) {
            if (listenGiven) return Fail("one [ADDRESS:]PORT only, not '" + name + "' too");
            if (!FrpListen::Parse(name, result.listen)) {
                return Fail("'" + name + "' is not PORT or IPV4:PORT");
            }
            listenGiven = true;
            continue;
        }
        // A new option with a value needs its name here and a branch of its own below; without the
        // branch it would fall into the last else and be stored as a host name.
        const bool takesValue = name == "--log-file" || name == "--max-clients" ||
                                name == "--allow-origin" || name == "--host-name";
        if (!takesValue) return Fail("unknown option '" + reader.Argument() + "'");
        std::string value;
        if (!reader.TakeValue(value)) return Fail("option '" + name + "' needs a value");
        if (name == "--log-file") {
            // A value can be given and still be empty, which names no file.
            if (value.empty()) return Fail("option '--log-file' needs a file name");
            result.logFile = value;
        } else if (name == "--max-clients") {
            long long count = 0;
            if (!OptionReader::ParseNumber(value, 1, FrpSettings::kMostMaxClients, count)) {
                return Fail("--max-clients '" + value + "' is not a number from 1 to " +
                            std::to_string(FrpSettings::kMostMaxClients));
            }
            // The accepted range starts at 1, so zero and negative counts never get here; when the
            // option is repeated, the last count stays.
            result.maxClients = static_cast<int>(count);
        } else if (name == "--allow-origin") {
            const std::optional<std::string> origin = FrpSettings::NormalOrigin(value);
            if (!origin) {
                return Fail("--allow-origin '" + value + "' is not an origin (http://HOST[:PORT])");
            }
            // The normalized form is kept, not the text as typed. Repeated options add to the
            // list, and duplicates are not dropped.
            result.allowOrigins.push_back(*origin);
        } else {
            if (!FrpSettings::IsHostName(value)) {
                return Fail("--host-name '" + value + "' is not a host name");
            }
            result.hostNames.push_back(value);
        }
    }
    return result;
}

// The default of 64 and the limit of 1000 are written out in this text, while the parser takes
// them from FrpSettings; a change there needs one here too.
std::string HubCommandLine::Usage() {
    return "Usage: frp-hub [options] [[IPV4:]PORT]\n"
           "Passes every Flight Relay Protocol message a program sends to every other\n"
           "program connected, on ws://IPV4:PORT/frp (default 127.0.0.1:5880). A venue runs\n"
           "it on one PC; the bays' bridges dial it (sevrin-bridge --frp-connect), and\n"
           "collectors and screens connect to it. It hosts no actor.\n"
           "Beyond loopback anyone on that network can read and send: FRP has no\n"
           "authentication.\n"
           "\n"
           "  --max-clients N           programs connected at once (default 64, at most 1000)\n"
           "  --allow-origin ORIGIN     a web page (http://HOST[:PORT]) that may connect\n"
           "                            besides programs; repeatable\n"
           "  --host-name NAME          a name it is reached by, besides its addresses and\n"
           "                            localhost, for web pages; repeatable\n"
           "  --log-file FILE           also write every line, with its time, to FILE\n"
           "                            (kept to 1 MiB, then moved to FILE.1; 3 kept)\n"
           "  --help                    show this text\n"
           "  --version                 show the version\n"
           "\n"
           "Ctrl-C, SIGTERM or SIGHUP stops it; every program is told so (1001).\n"
           "Exit status: 0 after a stop, 1 when it cannot listen, 2 for a bad option.";
}

}  // namespace sevrin
