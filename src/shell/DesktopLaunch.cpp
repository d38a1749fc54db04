#include "shell/DesktopLaunch.h"

#include <optional>

#include "base/Log.h"
#include "base/Utf8Path.h"
#include "platform/Elevation.h"
#include "platform/UserFolders.h"
#include "shell/BridgeCommandLine.h"
#include "shell/BridgeSetup.h"
#include "shell/ElevatedRestart.h"

namespace sevrin {
namespace {

const std::string kBridgeName = "sevrin-bridge";

// Why a user folder is missing, in the system's names for it.
std::string NoFolderReason(const char* xdgVariable, const char* windowsVariable) {
    if (platform::UserFolders::SystemNaming() == platform::UserFolders::Naming::Windows) {
        return std::string(windowsVariable) + " is not an absolute path";
    }
    return std::string("neither ") + xdgVariable + " nor HOME is an absolute path";
}

std::string InFolder(const std::string& folder, const char* name) {
    return Utf8Text(Utf8Path(folder) / name);
}

// The parser speaks as the headless bridge; this program has its own name.
std::string Renamed(std::string text) {
    for (std::size_t at = text.find(kBridgeName); at != std::string::npos;
         at = text.find(kBridgeName, at)) {
        text.replace(at, kBridgeName.size(), DesktopLaunch::kProgramName);
    }
    return text;
}

}  // namespace

DesktopLaunch::DesktopLaunch(const std::vector<std::string>& args,
                             const std::string& lockDirectory) {
    // A copy started elevated by "Restart as administrator" lets the copy
    // that started it end first: it holds the locks until then.
    std::vector<std::string> rest = args;
    if (const std::optional<unsigned long> pid = ElevatedRestart::TakeWaitOption(rest)) {
        if (!platform::WaitForProcessEnd(*pid, ElevatedRestart::kWaitLimit)) {
            Log::Err("the copy that restarted this one (process " + std::to_string(*pid) +
                     ") has not ended");
        }
    }
    const BridgeCommandLine commandLine = BridgeCommandLine::Parse(rest);
    switch (commandLine.action) {
        case BridgeCommandLine::Action::Error:
            Log::Err(Renamed(commandLine.error));
            m_exitStatus = 2;
            return;
        case BridgeCommandLine::Action::Help:
            Log::OutLines(Usage());
            return;
        case BridgeCommandLine::Action::Version:
            Log::Out(std::string(kProgramName) + " " + kVersion);
            return;
        case BridgeCommandLine::Action::Run:
            break;
    }

    // Before anything else is built: a second copy must not read settings
    // or touch the network.
    m_instance = std::make_unique<SingleInstance>(lockDirectory);
    if (!m_instance->MayRun()) return;

    // Before the settings are read, so that their lines are in the file too.
    if (commandLine.logFile) {
        m_logFilePath = *commandLine.logFile;
    } else {
        const std::string state = platform::UserFolders::Current().state;
        if (state.empty()) {
            Log::Err("log file: no folder for it (" +
                     NoFolderReason("XDG_STATE_HOME", "LOCALAPPDATA") + ")");
        } else {
            m_logFilePath = InFolder(state, "sevrin.log");
        }
    }
    if (!m_logFilePath.empty() && !Log::OpenFile(m_logFilePath)) m_logFilePath.clear();

    m_bridgeLock = std::make_unique<BridgeLock>(lockDirectory);
    if (m_bridgeLock->HeldElsewhere()) {
        Log::Err(BridgeLock::kHeldElsewhereLine);
        m_bridgeRunsElsewhere = true;
        return;
    }

    if (commandLine.shotLog) {
        m_shotLogPath = *commandLine.shotLog;
    } else {
        const std::string data = platform::UserFolders::Current().data;
        if (data.empty()) {
            Log::Err("shot log: no folder for it (" +
                     NoFolderReason("XDG_DATA_HOME", "LOCALAPPDATA") + ")");
        } else {
            m_shotLogPath = InFolder(data, "shots.csv");
        }
    }

    m_options =
        BridgeSetup::FromCommandLine(commandLine, ConfigFileLookup::ForCurrentUser(), &m_frp);
    // The window's shot history is served on loopback unless the settings
    // say otherwise ("frp": {"enabled": false}, or the Sharing menu's off).
    if (!m_frp.stated) {
        m_frp.on = true;
        m_frp.listen = FrpListen{};
    }
    m_settingsFilePath = BridgeSetup::SettingsFileToWrite(commandLine);
    m_shouldRun = true;
}

DesktopLaunch::~DesktopLaunch() {
    if (!m_logFilePath.empty()) Log::CloseFile();
}

std::string DesktopLaunch::Usage() {
    return Usage(platform::UserFolders::SystemNaming());
}

std::string DesktopLaunch::Usage(platform::UserFolders::Naming naming) {
    std::string usage = Renamed(BridgeCommandLine::Usage(naming));
    const std::string firstLine = "Usage: " + std::string(kProgramName) + " [options]";
    const std::size_t end = usage.find('\n');
    const char* const files =
        naming == platform::UserFolders::Naming::Windows
            ? "\nWrites its log to %LOCALAPPDATA%\\Sevrin\\sevrin.log unless --log-file\n"
              "names another file, and its shots to %LOCALAPPDATA%\\Sevrin\\shots.csv\n"
              "unless --shot-log names another file."
            : "\nWrites its log to $XDG_STATE_HOME/sevrin/sevrin.log (default\n"
              "~/.local/state/sevrin/) unless --log-file names another file, and its\n"
              "shots to $XDG_DATA_HOME/sevrin/shots.csv (default ~/.local/share/sevrin/)\n"
              "unless --shot-log names another file.";
    return firstLine + "\nShows the launch monitor's state in a window; one copy per user." +
           files + usage.substr(end);
}

}  // namespace sevrin
