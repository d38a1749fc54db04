#include "shell/StatusWindowModel.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "base/Log.h"
#include "base/Utf8Path.h"
#include "config/SettingsFile.h"

namespace sevrin {

StatusWindowModel::StatusWindowModel(MainProcessOptions options, StatusWindowOptions window)
    : m_window(std::move(window)) {
    m_status.simulator = options.senderKind;
    m_mainProcess = std::make_unique<MainProcess>(std::move(options));
}

StatusWindowModel::~StatusWindowModel() {
    StopBridge();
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
    if (m_started || !m_mainProcess) return;
    m_started = true;
    m_mainProcess->SetObserver(this);
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_status = m_mainProcess->Status();
    }
    m_mainProcess->Start();
}

const std::string& StatusWindowModel::Refresh() {
    m_statusText = m_mainProcess && m_mainProcess->IsConnected() ? kConnected : kNotConnected;
    return m_statusText;
}

BridgeStatus StatusWindowModel::TakeStatus() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_wakePending = false;
    return m_status;
}

void StatusWindowModel::SendTestShot() {
    if (!m_started || !m_mainProcess) return;
    MainProcess* bridge = m_mainProcess.get();
    m_commands.Post([bridge] { bridge->SendTestShot(); });
}

void StatusWindowModel::ChooseSimulator(SenderKind kind) {
    {
        // Choosing the simulator already driven changes nothing; its link
        // is not dropped for it.
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (kind == m_status.simulator) return;
    }
    // The file as it is now: the user may have added the new simulator's
    // credentials since the start.
    std::optional<SenderSettings> settings;
    if (!m_window.settingsFile.empty()) {
        sevrin::SettingsFile file(m_window.settingsFile);
        file.SaveSimulator(kind);
        std::error_code ignored;
        if (std::filesystem::exists(Utf8Path(m_window.settingsFile), ignored))
            settings = file.Load().sender;
    }
    if (!m_started || !m_mainProcess) return;
    MainProcess* bridge = m_mainProcess.get();
    m_commands.Post([bridge, kind, settings] { bridge->SwitchSimulator(kind, settings); });
}

bool StatusWindowModel::EnsureSettingsFile() {
    if (m_window.settingsFile.empty()) return false;
    std::error_code ignored;
    if (std::filesystem::exists(Utf8Path(m_window.settingsFile), ignored)) return true;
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

void StatusWindowModel::OnStatusChanged(const BridgeStatus& status) {
    std::function<void()> wake;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_status = status;
        // One wake until the window takes the status: a burst of changes
        // costs the window one redraw.
        if (!m_wakePending && m_wake) {
            m_wakePending = true;
            wake = m_wake;
        }
    }
    if (wake) wake();
    if (m_window.alsoNotify) m_window.alsoNotify->OnStatusChanged(status);
}

void StatusWindowModel::OnShotComplete(const ShotReport& shot) {
    if (m_window.alsoNotify) m_window.alsoNotify->OnShotComplete(shot);
}

}  // namespace sevrin
