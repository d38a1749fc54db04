/*
 * Stands between the status window and the bridge, and shares the bridge's status through an FRP
 * endpoint. StartBridge makes the model the bridge's observer; each status is stored under
 * m_mutex, then the window is woken and alsoNotify and the endpoint are told. The window answers a
 * wake with TakeStatus, which allows the next one. Changes of simulator or outputs go to the
 * settings file first and then to the bridge through m_commands. Sharing can start, move and end
 * while the bridge reports, so m_frp is read and swapped atomically.
 */
#include "shell/StatusWindowModel.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>
#include <utility>

#include "base/Log.h"
#include "base/Utf8Path.h"
#include "config/SettingsFile.h"
#include "shell/BridgeSetup.h"
#include "shell/PageAddress.h"
#include "web/SessionPage.h"

namespace sevrin {

// m_club and m_frpListen are built from m_window, as window has been moved from by then; m_window
// must therefore stay declared ahead of both.
StatusWindowModel::StatusWindowModel(MainProcessOptions options, StatusWindowOptions window)
    : m_window(std::move(window)), m_club(m_window.clubFile), m_frpListen(m_window.frp.listen) {
    // Has to be read before options is moved into the bridge.
    m_status.simulator = options.senderKind;
    m_mainProcess = std::make_unique<MainProcess>(std::move(options));
    m_mainProcess->SetClubHints(&m_club);
}

StatusWindowModel::~StatusWindowModel() {
    StopBridge();
    // After the bridge, so that its last shot is shared before the goodbye.
    if (auto frp = std::atomic_load(&m_frp)) frp->Stop();
}

void StatusWindowModel::SetWake(std::function<void()> wake) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_wake = std::move(wake);
}

void StatusWindowModel::BeginInitialisation() {
    Log::Out("init");
    m_statusText = kNotConnected;
}

void StatusWindowModel::StartBridge() {
    // A second call does nothing, nor does one after StopBridge, which leaves no bridge to start.
    if (m_started || !m_mainProcess) return;
    m_started = true;
    // Sharing comes up before the bridge runs, so that the endpoint sees its changes from the
    // start. If it fails, the bridge starts all the same.
    if (m_window.frp.Active()) StartSharingOn(m_window.frp.listen);
    m_mainProcess->SetObserver(this);
    {
        // Gives TakeStatus the bridge's own status even before a first change is reported.
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_status = m_mainProcess->Status();
    }
    m_mainProcess->Start();
}

const std::string& StatusWindowModel::Refresh() {
    m_statusText = m_mainProcess && m_mainProcess->IsConnected() ? kConnected : kNotConnected;
    return m_statusText;
}

// The flag is cleared under the same lock as the copy is made, so a change that arrives later
// raises a new wake and is not missed.
BridgeStatus StatusWindowModel::TakeStatus() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_wakePending = false;
    return m_status;
}

void StatusWindowModel::SendTestShot() {
    if (!m_started || !m_mainProcess) return;
    // A plain pointer will do in the posted commands, because StopBridge stops m_commands before
    // it destroys the bridge.
    MainProcess* bridge = m_mainProcess.get();
    m_commands.Post([bridge] { bridge->SendTestShot(); });
}

// Lets the caller write to the settings file, then reads the sender settings back. The result is
// empty when no file is configured or none exists afterwards.
std::optional<SenderSettings> StatusWindowModel::Save(
    const std::function<void(const sevrin::SettingsFile&)>& save) const {
    if (m_window.settingsFile.empty()) return std::nullopt;
    const sevrin::SettingsFile file(m_window.settingsFile);
    save(file);
    // The file as it is now: the user may have added the credentials of a
    // simulator since the start.
    std::error_code ignored;
    if (!std::filesystem::exists(Utf8Path(m_window.settingsFile), ignored)) return std::nullopt;
    return file.Load().sender;
}

void StatusWindowModel::ChooseSimulator(SenderKind kind) {
    {
        // Choosing the simulator already driven changes nothing; its link
        // is not dropped for it.
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (kind == m_status.simulator) return;
    }
    // The choice is saved even when the bridge has not started; only the switch itself needs it
    // running.
    const std::optional<SenderSettings> settings =
        Save([kind](const sevrin::SettingsFile& file) { file.SaveSimulator(kind); });
    if (!m_started || !m_mainProcess) return;
    MainProcess* bridge = m_mainProcess.get();
    m_commands.Post([bridge, kind, settings] { bridge->SwitchSimulator(kind, settings); });
}

std::vector<OutputConfig> StatusWindowModel::Outputs() const {
    return m_mainProcess ? m_mainProcess->Outputs() : std::vector<OutputConfig>{};
}

void StatusWindowModel::ChooseOutputs(const std::vector<OutputConfig>& outputs) {
    if (outputs.empty()) return;
    const std::optional<SenderSettings> settings =
        Save([&outputs](const sevrin::SettingsFile& file) { file.SaveOutputs(outputs); });
    if (!m_started || !m_mainProcess) return;
    MainProcess* bridge = m_mainProcess.get();
    // The list is captured by value, since the command may run after the caller's list is gone.
    // The save above runs at once and can use a reference.
    m_commands.Post([bridge, outputs, settings] { bridge->SetOutputs(outputs, settings); });
}

bool StatusWindowModel::EnsureSettingsFile() {
    if (m_window.settingsFile.empty()) return false;
    std::error_code ignored;
    if (std::filesystem::exists(Utf8Path(m_window.settingsFile), ignored)) return true;
    // The kind is copied under the lock and the file written after it, so that no disk access
    // holds up a status change. A new file names the simulator in use now.
    SenderKind kind;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        kind = m_status.simulator;
    }
    return sevrin::SettingsFile(m_window.settingsFile).SaveSimulator(kind);
}

void StatusWindowModel::StopBridge() {
    if (!m_mainProcess) return;
    // A request waiting on a simulator that stopped reading gives up at
    // once; none runs once the bridge is gone.
    m_mainProcess->Interrupt();
    m_commands.Stop();
    // Still observed while it stops: a ball whose club never came reaches the
    // shot log on the way out. The wake only raises an event the window owns.
    m_mainProcess.reset();
}

void StatusWindowModel::Wake() {
    std::function<void()> wake;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // One wake until the window takes the status: a burst of changes
        // costs the window one redraw.
        if (!m_wakePending && m_wake) {
            m_wakePending = true;
            wake = m_wake;
        }
    }
    // Called without the lock: a wake that led straight back into TakeStatus would otherwise lock
    // m_mutex twice. The copy also lets SetWake replace the function meanwhile.
    if (wake) wake();
}

void StatusWindowModel::OnStatusChanged(const BridgeStatus& status) {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_status = status;
    }
    Wake();
    if (m_window.alsoNotify) m_window.alsoNotify->OnStatusChanged(status);
    // The local pointer keeps the endpoint alive through the call, even if EndSharing takes it out
    // of m_frp at the same moment.
    if (auto frp = std::atomic_load(&m_frp)) frp->OnStatusChanged(status);
}

void StatusWindowModel::OnShotComplete(const ShotReport& shot) {
    if (m_window.alsoNotify) m_window.alsoNotify->OnShotComplete(shot);
    if (auto frp = std::atomic_load(&m_frp)) frp->OnShotComplete(shot);
}

// Builds, starts and publishes an endpoint. Without a listen address no page is served and
// m_frpListen stays as it was. When Start fails, m_phoneUrl, m_frpListen and m_frp are untouched,
// as they are set only after it.
bool StatusWindowModel::StartSharingOn(const std::optional<FrpListen>& listen) {
    FrpSettings settings = m_window.frp;
    settings.listen = listen;
    FrpEndpointOptions options = FrpEndpointOptions::From(settings, m_window.frpActorIdFile);
    options.turn = m_club.Picked();
    if (listen) {
        // The page is made once and kept; a later endpoint only gets a handler that leads to it.
        if (!m_page) {
            m_page = BridgeSetup::ServeSessionPage(options, m_window.shotLog);
        } else {
            options.http = [page = m_page](const HttpRequest& request) { return page->Handle(request); };
        }
    }
    auto frp = std::make_shared<FrpEndpoint>(std::move(options));
    frp->SetChangeHandler([this] { Wake(); });
    frp->SetSelectHandler([this](const ClubInHand& turn) {
        if (m_club.Choose(turn)) Wake();
    });
    if (!frp->Start()) return false;
    m_phoneUrl.clear();
    m_club.SetEndpoint(frp);
    if (listen) {
        m_frpListen = listen;
        // A free port, once taken, is the one to come back to.
        if (listen->port == 0) m_frpListen->port = frp->Port();
        // A phone address needs a port in use, an endpoint beyond loopback and a way to list the
        // adapters; otherwise it stays empty, as cleared above.
        if (frp->Port() != 0 && !listen->IsLoopback() && m_window.adapters) {
            m_phoneUrl = PageAddress::ForPhone(listen->address, frp->Port(), m_window.adapters());
        }
    }
    // Told of the status now; from here on the bridge's changes follow.
    if (m_mainProcess) frp->OnStatusChanged(m_mainProcess->Status());
    // Published only when fully set up, since the observer calls may use it from here on.
    std::atomic_store(&m_frp, frp);
    Wake();
    return true;
}

bool StatusWindowModel::StartSharing() {
    if (SharingOn()) return true;
    const FrpListen listen = m_frpListen.value_or(FrpListen{});
    if (!StartSharingOn(listen)) return false;
    // Saves m_frpListen rather than listen, because StartSharingOn may have replaced port 0 by the
    // one it got.
    if (!m_window.settingsFile.empty()) sevrin::SettingsFile(m_window.settingsFile).SaveFrp(m_frpListen);
    return true;
}

void StatusWindowModel::EndSharing() {
    // Taking the pointer out in one step means that only one caller gets to stop the endpoint, and
    // observer calls that load m_frp later find none.
    std::shared_ptr<FrpEndpoint> frp = std::atomic_exchange(&m_frp, std::shared_ptr<FrpEndpoint>());
    if (!frp) return;
    m_club.SetEndpoint(nullptr);
    frp->Stop();
    m_phoneUrl.clear();
}

// The settings file forgets the address, but m_frpListen keeps it, so that StartSharing returns to
// the same address and port in this run.
void StatusWindowModel::StopSharing() {
    if (!SharingOn()) return;
    EndSharing();
    if (!m_window.settingsFile.empty()) sevrin::SettingsFile(m_window.settingsFile).SaveFrp(std::nullopt);
    Wake();
}

StatusWindowModel::Sharing StatusWindowModel::SharingChoice() const {
    const auto frp = std::atomic_load(&m_frp);
    // An endpoint without a listening port counts as Off here, although SharingOn is true for it.
    if (!frp || frp->Port() == 0 || !m_frpListen) return Sharing::Off;
    return m_frpListen->IsLoopback() ? Sharing::ThisPc : Sharing::Lan;
}

bool StatusWindowModel::ChooseSharing(Sharing choice) {
    if (choice == Sharing::Off) {
        StopSharing();
        return true;
    }
    if (choice == SharingChoice()) return true;
    FrpListen listen = m_frpListen.value_or(FrpListen{});
    listen.address = choice == Sharing::Lan ? "0.0.0.0" : FrpListen::kDefaultAddress;
    // The port is let go first, so that the new address may take it.
    EndSharing();
    // If this fails, sharing is off, as the former endpoint has already ended; the settings file
    // is then left alone.
    const bool on = StartSharingOn(listen);
    if (on && !m_window.settingsFile.empty()) {
        sevrin::SettingsFile(m_window.settingsFile).SaveFrp(m_frpListen);
    }
    Wake();
    return on;
}

std::string StatusWindowModel::PageUrl() const {
    const auto frp = std::atomic_load(&m_frp);
    if (!frp || frp->Port() == 0 || !m_frpListen) return {};
    return PageAddress::ThisPc(m_frpListen->address, frp->Port());
}

std::string StatusWindowModel::PhoneUrl() const {
    return SharingOn() ? m_phoneUrl : std::string();
}

bool StatusWindowModel::OpenShotHistory(std::string& error) {
    const std::string url = PageUrl();
    if (url.empty()) {
        error = kShotHistoryOffLine;
        return false;
    }
    std::string why;
    // Without an opener, or when it fails, the error names the address, so that the user can still
    // open it by hand.
    if (m_window.openInBrowser && m_window.openInBrowser(url, why)) return true;
    error = "Shot history: no browser opened " + url + (why.empty() ? "" : ": " + why);
    Log::Err(error);
    return false;
}

void StatusWindowModel::ChooseClub(const std::string& code) {
    // Starts from the present pick, so that only the club changes and the handedness stays.
    ClubInHand pick = m_club.Picked();
    pick.club = code;
    m_club.Choose(pick);
}

bool StatusWindowModel::SharingOn() const {
    return std::atomic_load(&m_frp) != nullptr;
}

std::string StatusWindowModel::SharingText() const {
    const auto frp = std::atomic_load(&m_frp);
    if (!frp) return kSharingOff;
    std::string text = SharingText(frp->Url(), frp->Clients(), frp->Hints(), frp->Hubs());
    if (!m_phoneUrl.empty()) text += "; on a phone: " + m_phoneUrl;
    return text;
}

std::string StatusWindowModel::SharingText(const std::string& url, int clients,
                                           const std::optional<FrpEndpoint::TurnHints>& hints,
                                           const std::vector<FrpEndpoint::HubState>& hubs) {
    std::string text;
    if (!url.empty()) {
        text = url + ", ";
        if (clients == 0) {
            text += "no program connected";
        } else {
            text += std::to_string(clients) + (clients == 1 ? " program" : " programs") +
                    " connected";
        }
    }
    for (const FrpEndpoint::HubState& hub : hubs) {
        if (!text.empty()) text += "; ";
        text += "hub " + hub.url + ": " + hub.state;
    }
    if (!hints) return text;
    // Club "7I" with "rh" ends the line with "; next shot: 7I, right-handed". Any other handedness
    // adds nothing, and with neither part the line stays as it is.
    std::vector<std::string> parts;
    if (!hints->club.empty()) parts.push_back(hints->club);
    if (hints->handedness == "rh") {
        parts.push_back("right-handed");
    } else if (hints->handedness == "lh") {
        parts.push_back("left-handed");
    }
    if (parts.empty()) return text;
    text += "; next shot: " + parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i) text += ", " + parts[i];
    return text;
}

}  // namespace sevrin
