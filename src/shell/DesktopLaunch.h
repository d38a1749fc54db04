#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Version.h"
#include "config/FrpSettings.h"
#include "core/MainProcessOptions.h"
#include "platform/UserFolders.h"
#include "shell/BridgeLock.h"
#include "shell/SingleInstance.h"

namespace sevrin {

// The desktop app's start before any window exists: its command line (the
// headless bridge's options, so it can be pointed at a test device), --help
// and --version, the single-instance rule and the one-bridge-per-user rule.
// Without options the bridge runs on the settings file of the working
// directory and its built-in values. The log is also written to a file,
// since on some desktops nobody sees the program's standard streams.
class DesktopLaunch {
public:
    static constexpr const char* kProgramName = "sevrin";
    static constexpr const char* kVersion = SEVRIN_VERSION;

    // args excludes the program name. lockDirectory: see SingleInstance and
    // BridgeLock.
    explicit DesktopLaunch(const std::vector<std::string>& args,
                           const std::string& lockDirectory = {});
    // Closes the log file it opened.
    ~DesktopLaunch();
    DesktopLaunch(const DesktopLaunch&) = delete;
    DesktopLaunch& operator=(const DesktopLaunch&) = delete;

    // Whether the window should open. When not, ExitStatus() is the
    // process's exit status: 0 after --help, --version or when another copy
    // runs (silently) or when a bridge runs elsewhere, 2 after a bad option
    // (one line on stderr).
    bool ShouldRun() const { return m_shouldRun; }
    // Another process of this user (a headless bridge) runs the bridge: the
    // user is told so instead of seeing the window.
    bool BridgeRunsElsewhere() const { return m_bridgeRunsElsewhere; }
    // Another copy of the desktop app holds the single-instance lock.
    bool AnotherCopyRuns() const { return m_instance && !m_instance->MayRun(); }
    int ExitStatus() const { return m_exitStatus; }
    const MainProcessOptions& Options() const { return m_options; }
    // How shots are shared with other programs (--frp and --frp-connect,
    // else the settings file's "frp", else on loopback at the standard port).
    const FrpSettings& Frp() const { return m_frp; }
    // Where the log file is written (--log-file, else sevrin.log in the
    // user's state folder); empty when there is none.
    const std::string& LogFilePath() const { return m_logFilePath; }
    // The settings file the window writes the chosen simulator to
    // (BridgeSetup::SettingsFileToWrite).
    const std::string& SettingsFilePath() const { return m_settingsFilePath; }
    // Where the window's shot log goes (--shot-log, else shots.csv in the
    // user's data folder); empty when there is no folder for it. Nothing is
    // opened here: the window owns the ShotLog.
    const std::string& ShotLogPath() const { return m_shotLogPath; }

    // The help text, naming the folders as this system does.
    static std::string Usage();
    static std::string Usage(platform::UserFolders::Naming naming);

private:
    bool m_shouldRun = false;
    bool m_bridgeRunsElsewhere = false;
    int m_exitStatus = 0;
    MainProcessOptions m_options;
    FrpSettings m_frp;
    std::string m_logFilePath;
    std::string m_settingsFilePath;
    std::string m_shotLogPath;
    // Held until the process ends.
    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<BridgeLock> m_bridgeLock;
};

}  // namespace sevrin
