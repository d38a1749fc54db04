#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/FrpListen.h"
#include "config/FrpSettings.h"
#include "config/OutputConfig.h"
#include "config/SenderKind.h"
#include "core/BridgeStatus.h"
#include "core/IBridgeObserver.h"
#include "core/MainProcess.h"
#include "core/MainProcessOptions.h"
#include "frp/FrpEndpoint.h"
#include "hostnet/AdapterInfo.h"
#include "platform/OpenInBrowser.h"
#include "shell/BridgeCommands.h"
#include "shell/ClubChoice.h"
#include "shell/PageAddress.h"

namespace sevrin {

class SessionPage;
class SettingsFile;

struct StatusWindowOptions {
    // How often the window asks the bridge whether the device is present.
    int refreshMs = 1000;
    // Where a simulator chosen in the window is saved; empty: nowhere.
    std::string settingsFile;
    // The log file the window's menu opens the folder of; empty: none.
    std::string logFile;
    // Also told of every status change and every complete shot (the shot
    // log), from the bridge's threads; may be null. Must outlive the model.
    IBridgeObserver* alsoNotify = nullptr;
    // The program's arguments, for starting it again with more rights.
    std::vector<std::string> arguments;
    // Sharing shots with other programs: on from the start when asked (the
    // settings file's "frp", --frp, --frp-connect); the window's menu turns
    // it on and off.
    FrpSettings frp;
    // Where the sharing endpoint keeps its actor id.
    std::string frpActorIdFile = FrpEndpoint::DefaultActorIdFile();
    // The shot log the session page shows (served beside the sharing
    // endpoint); empty: the page has live shots only.
    std::string shotLog;
    // Opens an address in the default browser; false with why.
    std::function<bool(const std::string& url, std::string& error)> openInBrowser =
        platform::OpenInBrowser;
    // The PC's adapters, for the address a phone types; empty: none known.
    std::function<std::vector<AdapterInfo>()> adapters = PageAddress::SystemAdapters;
    // Where the golfer's club pick is kept across runs; empty: nowhere.
    std::string clubFile = ClubChoice::DefaultFile();
};

// What the status window does, apart from drawing: it owns the bridge for
// the whole run, starts it once when the window initialises, turns the
// bridge's connected state into the status text, and stops the bridge when
// the window closes. It is the bridge's observer: it keeps the latest status
// and wakes the window, which takes it on its own thread. Everything but the
// observer calls runs on the window's thread.
class StatusWindowModel : public IBridgeObserver {
public:
    static constexpr const char* kConnected = "Connected";
    static constexpr const char* kNotConnected = "Not Connected";
    // What the status label holds before initialisation replaces it.
    static constexpr const char* kLayoutText = "Disconnect";

    // Constructs the bridge; starts nothing.
    explicit StatusWindowModel(MainProcessOptions options = {}, StatusWindowOptions window = {});
    // Stops the bridge first: no observer call outlives the model.
    ~StatusWindowModel() override;
    StatusWindowModel(const StatusWindowModel&) = delete;
    StatusWindowModel& operator=(const StatusWindowModel&) = delete;

    // Called from a bridge thread when the status has changed and the window
    // has not taken it since: it must only ask the window's thread to call
    // TakeStatus (raise an event that thread watches), never draw or call
    // back into the model.
    // Set before StartBridge.
    void SetWake(std::function<void()> wake);

    // First step of the window's initialisation: the "init" line and the
    // first status text, before the bridge has a chance to report anything.
    void BeginInitialisation();
    // Last step of the window's initialisation, after the refresh timer is
    // set. Only the first call starts the bridge.
    void StartBridge();
    // The refresh timer's tick: the text the status label should show now.
    const std::string& Refresh();
    const std::string& StatusText() const { return m_statusText; }

    // The latest status; the next change wakes the window again.
    BridgeStatus TakeStatus();

    // The bridge's sample shot, sent off this thread; nothing once the
    // bridge is stopped.
    void SendTestShot();
    // Saves the choice in the settings file (one stderr line if that fails)
    // and has the running bridge drive that simulator from now on, with the
    // file's credentials as they are now; the switch runs off this thread.
    // The simulator already driven is left alone.
    void ChooseSimulator(SenderKind kind);
    // The outputs the bridge sends to, in order (the first is the simulator
    // choice).
    std::vector<OutputConfig> Outputs() const;
    // Saves the list in the settings file (one stderr line if that fails) and
    // has the running bridge send to them from now on; outputs that stay as
    // they were keep their links. Off this thread, as ChooseSimulator.
    void ChooseOutputs(const std::vector<OutputConfig>& outputs);
    // Makes sure the settings file exists, writing one that names the
    // current simulator if not. Whether it exists now.
    bool EnsureSettingsFile();
    const std::string& SettingsFile() const { return m_window.settingsFile; }
    const std::string& LogFile() const { return m_window.logFile; }
    const std::vector<std::string>& Arguments() const { return m_window.arguments; }

    // Stops the bridge and returns once all of its threads have ended; its
    // last reports (a shot still open) still arrive meanwhile. Later
    // calls, and refreshes after it, find it gone and report "Not Connected".
    void StopBridge();
    bool BridgeStarted() const { return m_started; }
    bool BridgeStopped() const { return !m_mainProcess; }

    int RefreshMs() const { return m_window.refreshMs; }

    // Sharing shots with other programs (window thread). Turning it on or
    // off is saved in the settings file, so that the next start keeps it;
    // on listens where the settings said, else on loopback and the standard
    // port. False when it cannot listen (the endpoint says why).
    bool StartSharing();
    void StopSharing();
    bool SharingOn() const;
    // The Sharing menu's three choices: off, this PC only (loopback), the
    // LAN (every address: a phone opens the page). Saved in the settings
    // file; the port stays. False when it cannot listen there.
    enum class Sharing { Off, ThisPc, Lan };
    Sharing SharingChoice() const;
    bool ChooseSharing(Sharing choice);
    // The session page on this PC, at the port actually taken; empty while
    // sharing is off.
    std::string PageUrl() const;
    // What to type on a phone; empty unless sharing on the LAN.
    std::string PhoneUrl() const;
    // "Shot history": the page in the default browser. False, with the one
    // line to show, when sharing is off or no browser opened.
    bool OpenShotHistory(std::string& error);
    // Both windows' words for them.
    static constexpr const char* kShotHistoryItem = "Shot history";
    static constexpr const char* kSharingOffItem = "Off";
    static constexpr const char* kSharingThisPcItem = "This PC only";
    static constexpr const char* kSharingLanItem = "The LAN (a phone or tablet opens Shot history)";
    static constexpr const char* kShotHistoryOffLine =
        "Shot history is served by sharing: choose Sharing > This PC only first";
    // What the window's sharing row shows: off, or where, how many programs
    // are connected, each dialled hub's state and the session's hints for
    // the next shot.
    std::string SharingText() const;
    static std::string SharingText(const std::string& url, int clients,
                                   const std::optional<FrpEndpoint::TurnHints>& hints,
                                   const std::vector<FrpEndpoint::HubState>& hubs = {});
    static constexpr const char* kSharingOff = "Off";

    // The club the golfer holds, picked in the window (empty: none): kept
    // for the next start, the club of the shots no simulator or other
    // session names one for, and shared on the bus while sharing. A pick
    // made in the page arrives here too (and wakes the window).
    void ChooseClub(const std::string& code);
    ClubInHand PickedClub() const { return m_club.Picked(); }

    // IBridgeObserver, on the bridge's threads.
    void OnStatusChanged(const BridgeStatus& status) override;
    void OnShotComplete(const ShotReport& shot) override;

private:
    // Raises the window's wake unless one is pending.
    void Wake();
    // Saves a change in the settings file, when there is one, and gives the
    // credentials it holds now.
    std::optional<SenderSettings> Save(
        const std::function<void(const sevrin::SettingsFile&)>& save) const;
    bool StartSharingOn(const std::optional<FrpListen>& listen);
    // Stops the endpoint, not saving; the caller says what to keep.
    void EndSharing();

    // Made on the first sharing, on the window's thread: the shot log is
    // read there, not on the endpoint's.
    std::shared_ptr<SessionPage> m_page;
    std::string m_phoneUrl;  // while sharing on the LAN

    const StatusWindowOptions m_window;
    ClubChoice m_club;  // before the bridge, which asks it at every ball
    // Shared with the bridge's threads, which may be handing it a change
    // while the window turns it off: whoever lets go last ends it.
    std::shared_ptr<FrpEndpoint> m_frp;
    std::optional<FrpListen> m_frpListen;  // where it listens (or last did)
    std::unique_ptr<MainProcess> m_mainProcess;
    BridgeCommands m_commands;  // test shots and switches, off the window's thread
    std::string m_statusText = kLayoutText;
    bool m_started = false;

    std::mutex m_mutex;  // guards the members below
    BridgeStatus m_status;
    std::function<void()> m_wake;
    bool m_wakePending = false;
};

}  // namespace sevrin
