/*
 * Runs a settings file and a command line through the same steps as the bridge, from parsing
 * through BridgeSetup to MainProcess, and compares the resulting outputs and error lines as plain
 * text. Text flattens an output and Replace swaps the changing file path for a fixed word, so that
 * a case can be written as a table row. A second test covers --output values that the parser must
 * turn down before any setup happens.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/MainProcess.h"
#include "fixtures/LogCapture.h"
#include "fixtures/TempFolder.h"
#include "shell/BridgeCommandLine.h"
#include "shell/BridgeSetup.h"

namespace sevrin {
namespace {

// The outputs a settings file and a command line give, as the bridge would
// run them: "KIND@HOST:PORT=NAME" each, and the lines said on the way, with
// FILE for the settings file's path.
struct Case {
    const char* what;
    // Also decides whether --settings is passed at all.
    std::string file;  // empty: no settings file
    std::vector<std::string> args;
    // Order matters here: the first output is the one that counts as the simulator and that the
    // --sim options change.
    std::vector<std::string> outputs;
    std::vector<std::string> lines;
};

std::string Text(const OutputConfig& config) {
    return SenderKindName(config.kind) + "@" + config.Address() + "=" + config.name;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    // An empty text is found at every position, so the loop would insert without end. This happens
    // in each case without a settings file, where the path is empty.
    if (from.empty()) return text;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
        text.replace(at, from.size(), to);
        // Steps over the inserted text, so a replacement that contains the searched text is not
        // replaced again.
        at += to.size();
    }
    return text;
}

TEST(OutputSetupTest, TheSettingsFileAndTheCommandLineMakeOneListOfOutputs) {
    // Ends the lines about entries that are wrong in themselves. An output dropped for its address
    // has a line of its own that names both outputs.
    const std::string skipped = "; this output is skipped";
    const std::vector<Case> cases = {
        {"neither: the one simulator as before", "", {}, {"gspro@127.0.0.1:921=GSPro"}, {}},
        {"simulator alone is the one output",
         R"({"simulator":"e6"})",
         {},
         {"e6@127.0.0.1:2483=E6 Connect"},
         {}},
        {"outputs lists them all, in order",
         R"({"outputs":[{"simulator":"gspro"},{"simulator":"gspro","host":"192.168.1.30","name":"Coach PC"},)"
         R"({"simulator":"protee","port":9091}]})",
         {},
         {"gspro@127.0.0.1:921=GSPro", "gspro@192.168.1.30:921=Coach PC",
          "protee@127.0.0.1:9091=ProTee"},
         {}},
        {"unnamed ones of a kind are numbered, around the names given",
         R"({"outputs":[{"simulator":"gspro","name":"GSPro 2"},{"simulator":"gspro","port":9210},)"
         R"({"simulator":"gspro","port":9211}]})",
         {},
         {"gspro@127.0.0.1:921=GSPro 2", "gspro@127.0.0.1:9210=GSPro",
          "gspro@127.0.0.1:9211=GSPro 3"},
         {}},
        {"both: the outputs win, and the file hears of it",
         R"({"simulator":"e6","outputs":[{"simulator":"gspro"}]})",
         {},
         {"gspro@127.0.0.1:921=GSPro"},
         {"Settings file FILE: \"simulator\" is ignored: \"outputs\" lists the outputs, the first "
          "of them is the simulator"}},
        {"both agreeing: not a word",
         R"({"simulator":"gspro","outputs":[{"simulator":"gspro"}]})",
         {},
         {"gspro@127.0.0.1:921=GSPro"},
         {}},
        {"a second output on the same address is skipped",
         R"({"outputs":[{"simulator":"gspro"},{"simulator":"e6"},{"simulator":"gspro","port":921,"host":"127.0.0.1"}]})",
         {},
         {"gspro@127.0.0.1:921=GSPro", "e6@127.0.0.1:2483=E6 Connect"},
         {"Output outputs[2] in FILE is skipped: it would connect to 127.0.0.1:921 as outputs[0] "
          "in FILE does"}},
        {"bad entries are skipped, one line each; the others run",
         R"({"outputs":[{"simulator":"trackman"},{"simulator":"gspro","host":"localhost"},)"
         R"({"simulator":"gspro","port":70000},{"simulator":"gspro","port":"921"},)"
         R"({"simulator":"gspro","name":""},"gspro",{"simulator":"e6","name":"Range"}]})",
         {},
         {"e6@127.0.0.1:2483=Range"},
         {"Settings file FILE: outputs[0]: \"simulator\" must be one of gspro, protee, e6, "
          "creativegolf" +
              skipped,
          "Settings file FILE: outputs[1]: \"host\" must be a dotted IPv4 address" + skipped,
          "Settings file FILE: outputs[2]: \"port\" must be a port number from 1 to 65535" +
              skipped,
          "Settings file FILE: outputs[3]: \"port\" must be a port number from 1 to 65535" +
              skipped,
          "Settings file FILE: outputs[4]: \"name\" must be a text that is not empty" + skipped,
          "Settings file FILE: outputs[5]: must be an object" + skipped}},
        {"no usable output: simulator stands",
         R"({"simulator":"protee","outputs":[{"simulator":"x"}]})",
         {},
         {"protee@127.0.0.1:9090=ProTee"},
         {"Settings file FILE: outputs[0]: \"simulator\" must be one of gspro, protee, e6, "
          "creativegolf" +
              skipped,
          "Settings file FILE: \"outputs\" lists no usable output; using \"simulator\""}},
        {"outputs that is no list",
         R"({"outputs":{"simulator":"e6"}})",
         {},
         {"gspro@127.0.0.1:921=GSPro"},
         {"Settings file FILE: \"outputs\" must be a list; using \"simulator\""}},
        {"--output lists them all in place of the file's",
         R"({"outputs":[{"simulator":"protee"}]})",
         {"--output", "gspro", "--output", "e6@127.0.0.2:2500=Range PC", "--output=gspro:9210"},
         {"gspro@127.0.0.1:921=GSPro", "e6@127.0.0.2:2500=Range PC",
          "gspro@127.0.0.1:9210=GSPro 2"},
         {}},
        {"--simulator, --sim-host and --sim-port change the first output",
         R"({"outputs":[{"simulator":"gspro"},{"simulator":"gspro","port":9210,"name":"Coach PC"}]})",
         {"--simulator", "e6", "--sim-host", "127.0.0.3", "--sim-port", "2600"},
         {"e6@127.0.0.3:2600=E6 Connect", "gspro@127.0.0.1:9210=Coach PC"},
         {}},
        {"--simulator alone without outputs, as before",
         "",
         {"--simulator", "creativegolf"},
         {"creativegolf@127.0.0.1:4356=Creative Golf"},
         {}},
        {"two --output on one address: the second is skipped",
         "",
         {"--output", "gspro=A", "--output", "gspro@127.0.0.1:921=B"},
         {"gspro@127.0.0.1:921=A"},
         {"Output --output gspro@127.0.0.1:921=B is skipped: it would connect to 127.0.0.1:921 as "
          "--output gspro=A does"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new folder and a new capture, so neither files nor lines carry over.
        // The capture has to exist before the setup runs, because the lines are logged on the way.
        test::TempFolder folder;
        test::LogCapture log;
        std::vector<std::string> args = c.args;
        std::string path;
        // Without a file the path stays empty and the folder handed to the lookup below holds
        // nothing, so the built-in defaults show through.
        if (!c.file.empty()) {
            path = folder.Write("sevrin.json", c.file);
            args.push_back("--settings");
            args.push_back(path);
        }
        const BridgeCommandLine commandLine = BridgeCommandLine::Parse(args);
        // Setup makes sense only for a command line that parsed; on failure the parser's own
        // message is shown.
        ASSERT_EQ(commandLine.action, BridgeCommandLine::Action::Run) << commandLine.error;
        const MainProcessOptions options =
            BridgeSetup::FromCommandLine(commandLine, ConfigFileLookup(folder.Path()));
        std::vector<std::string> outputs;
        for (const OutputConfig& config : MainProcess(options).Outputs())
            outputs.push_back(Text(config));
        EXPECT_EQ(outputs, c.outputs);
        std::vector<std::string> lines;
        // The temporary folder's name is not known beforehand, so the path is replaced before
        // comparing.
        for (const std::string& line : log.Err()) lines.push_back(Replace(line, path, "FILE"));
        // Compares the full list, so an extra, missing or reordered line fails, and a case with no
        // lines demands silence.
        EXPECT_EQ(lines, c.lines);
    }
}

// In a settings file a bad output is skipped and the others run; on the command line it makes the
// whole parse fail.
TEST(OutputSetupTest, ABadOutputOptionIsABadCommandLine) {
    struct Bad {
        std::string value;
        std::string error;
    };
    // The ports 0 and 65536 lie just outside the range on either side, and "92a" shows that digits
    // followed by something else are refused too.
    const Bad cases[] = {
        {"trackman",
         "--output 'trackman': unknown simulator 'trackman' (expected gspro, protee, "
         "e6 or creativegolf)"},
        {"", "--output '': unknown simulator ''"},
        {"gspro@localhost", "--output 'gspro@localhost': 'localhost' is not a dotted IPv4 address"},
        {"gspro@", "'' is not a dotted IPv4 address"},
        {"gspro:0", "--output 'gspro:0': '0' is not a port (1-65535)"},
        {"gspro:65536", "'65536' is not a port"},
        {"gspro:92a", "'92a' is not a port"},
        {"gspro:921@127.0.0.1", "the host goes before the port (SIM@HOST:PORT)"},
        {"gspro=", "--output 'gspro=': no name after '='"},
    };
    for (const Bad& c : cases) {
        const BridgeCommandLine cl = BridgeCommandLine::Parse({"--output", c.value});
        EXPECT_EQ(cl.action, BridgeCommandLine::Action::Error) << c.value;
        // Looks for a part of the message, so some rows give only the words that matter.
        EXPECT_NE(cl.error.find(c.error), std::string::npos) << cl.error;
    }
    // A name may hold anything after the first '=', '@' and ':' included.
    const BridgeCommandLine named = BridgeCommandLine::Parse({"--output", "e6:2500=Bay 2: a=b@c"});
    // Fatal because the next lines read element 0.
    ASSERT_EQ(named.outputs.size(), 1u);
    EXPECT_EQ(named.outputs[0].name, "Bay 2: a=b@c");
    // The port is read from the part before the first '=', so the colon inside the name does not
    // disturb it.
    EXPECT_EQ(named.outputs[0].port, 2500);
}

}  // namespace
}  // namespace sevrin
