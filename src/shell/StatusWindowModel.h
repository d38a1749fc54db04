#pragma once

#include <memory>
#include <string>

#include "core/MainProcess.h"
#include "core/MainProcessOptions.h"

namespace sevrin {

struct StatusWindowOptions {
    // How often the window asks the bridge whether the device is present.
    int refreshMs = 1000;
};

// What the status window does, apart from drawing: it owns the bridge for
// the whole run, starts it once when the window initialises, turns the
// bridge's connected state into the status text, and stops the bridge when
// the window closes. Everything here runs on the window's thread.
class StatusWindowModel {
public:
    static constexpr const char* kConnected = "Connected";
    static constexpr const char* kNotConnected = "Not Connected";
    // What the status label holds before initialisation replaces it.
    static constexpr const char* kLayoutText = "Disconnect";

    // Constructs the bridge; starts nothing.
    explicit StatusWindowModel(MainProcessOptions options = {}, StatusWindowOptions window = {});
    ~StatusWindowModel() = default;
    StatusWindowModel(const StatusWindowModel&) = delete;
    StatusWindowModel& operator=(const StatusWindowModel&) = delete;

    // First step of the window's initialisation: the "init" line and the
    // first status text, before the bridge has a chance to report anything.
    void BeginInitialisation();
    // Last step of the window's initialisation, after the refresh timer is
    // set. Only the first call starts the bridge.
    void StartBridge();
    // The refresh timer's tick: the text the status label should show now.
    const std::string& Refresh();
    const std::string& StatusText() const { return m_statusText; }

    // Stops the bridge and returns once all of its threads have ended. Later
    // calls, and refreshes after it, find it gone and report "Not Connected".
    void StopBridge();
    bool BridgeStarted() const { return m_started; }
    bool BridgeStopped() const { return !m_mainProcess; }

    int RefreshMs() const { return m_window.refreshMs; }

private:
    const StatusWindowOptions m_window;
    std::unique_ptr<MainProcess> m_mainProcess;
    std::string m_statusText = kLayoutText;
    bool m_started = false;
};

}  // namespace sevrin
