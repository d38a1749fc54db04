/*
 * Runs the bridge under test between a simulator listener and a device emulator, each a child
 * process that works in one shared folder. StartListener has to succeed before StartBridge,
 * because the bridge is told the port the listener reported. The emulator and the bridge meet
 * through the discovery ports, given to one as an option and to the other in its environment. What
 * the simulator received is read back from the listener's standard output.
 */
#include "e2e/BridgeRun.h"

#include <unistd.h>

#include <csignal>
#include <utility>

#include "fixtures/PollUntil.h"
#include "platform/SocketApi.h"

namespace sevrin::test {
namespace {

using namespace std::chrono_literals;

// Only the listener's own notices count as status; "challenge ok" and "app key ok" pass through as
// messages, and the tests expect them in the sequence.
bool IsStatusLine(const std::string& line) {
    return line.rfind("listening on ", 0) == 0 || line == "client connected" ||
           line == "client disconnected" || line.rfind("stopping on ", 0) == 0 ||
           line.rfind("sent ", 0) == 0;
}

}  // namespace

BridgeRun::BridgeRun() = default;

BridgeRun::~BridgeRun() {
    // The bridge goes first, while both its peers are still up.
    m_bridge.reset();
    m_emulator.reset();
    m_listener.reset();
}

std::string BridgeRun::WriteFile(const std::string& name, const std::string& content) const {
    return m_folder.Write(name, content, 0600);
}

// Root would regain the capability on exec, so it is dropped from both the bounding and the
// inheritable set; other users' arguments pass unchanged.
std::vector<std::string> BridgeRun::WithoutCapNetAdmin(std::vector<std::string> args) {
    if (geteuid() != 0) return args;
    std::vector<std::string> wrapped = {"setpriv", "--bounding-set=-net_admin",
                                        "--inh-caps=-net_admin", "--"};
    wrapped.insert(wrapped.end(), args.begin(), args.end());
    return wrapped;
}

uint16_t BridgeRun::StartListener(const std::string& sim, const std::vector<std::string>& extra,
                                  uint16_t port) {
    std::vector<std::string> args = {ProgramPath("sim-listener"), "--sim", sim, "--port",
                                     std::to_string(port)};
    args.insert(args.end(), extra.begin(), extra.end());
    // The new process starts before the assignment destroys the old one, so reusing a port needs
    // StopListener first.
    m_listener = std::make_unique<ChildProcess>(ChildProcess::Options{args, m_folder.Path(), {}});
    const std::string line = m_listener->WaitForOut("listening on 127.0.0.1:", 20s);
    if (line.empty()) return 0;
    m_simPort = static_cast<uint16_t>(std::stoi(line.substr(line.rfind(':') + 1)));
    return m_simPort;
}

// The stopped process object stays, so its messages remain readable until the next StartListener
// replaces it.
void BridgeRun::StopListener() {
    if (!m_listener) return;
    m_listener->Signal(SIGTERM);
    m_listener->WaitForExit(20s);
}

uint16_t BridgeRun::FreeUdpPort() {
    const platform::SocketHandle probe = platform::OpenUdpSocket();
    platform::Bind(probe, platform::Endpoint4{0x7f000001, 0});
    const uint16_t port = platform::LocalPort(probe);
    platform::CloseSocket(probe);
    return port;
}

std::string BridgeRun::DiscoveryPortsVariable() const {
    return "SEVRIN_DISCOVERY_PORTS=" + std::to_string(m_devicePort) + ":" +
           std::to_string(m_localPort);
}

void BridgeRun::StartEmulator(const std::vector<std::string>& args) {
    std::vector<std::string> all = {ProgramPath("dravix-emulator"), "--discovery-port",
                                    std::to_string(m_devicePort)};
    all.insert(all.end(), args.begin(), args.end());
    m_emulator = std::make_unique<ChildProcess>(ChildProcess::Options{all, m_folder.Path(), {}});
}

void BridgeRun::StopEmulator() {
    if (!m_emulator) return;
    m_emulator->Signal(SIGTERM);
    m_emulator->WaitForExit(20s);
}

void BridgeRun::StartBridge(const std::string& sim, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {ProgramPath("sevrin-bridge"),
                                     "--discovery-target",
                                     "127.0.0.1",
                                     "--simulator",
                                     sim,
                                     "--sim-port",
                                     std::to_string(m_simPort)};
    args.insert(args.end(), extra.begin(), extra.end());
    m_bridge = std::make_unique<ChildProcess>(BridgeOptions(args));
}

// Bridges started from one BridgeRun share a runtime folder and so the per-user lock, apart from
// any bridge outside it.
ChildProcess::Options BridgeRun::BridgeOptions(std::vector<std::string> args) const {
    return {WithoutCapNetAdmin(std::move(args)),
            m_folder.Path(),
            {"XDG_RUNTIME_DIR=" + m_folder.Path(), "XDG_STATE_HOME=" + m_folder.Path(),
             DiscoveryPortsVariable()}};
}

// Returns the exit status, or -1 when no bridge was started or it is still running after the wait.
int BridgeRun::StopBridge() {
    if (!m_bridge) return -1;
    m_bridge->Signal(SIGTERM);
    return m_bridge->WaitForExit(20s);
}

std::vector<std::string> BridgeRun::ListenerMessages() const {
    std::vector<std::string> messages;
    if (!m_listener) return messages;
    for (const auto& line : m_listener->Out()) {
        if (!IsStatusLine(line)) messages.push_back(line);
    }
    return messages;
}

bool BridgeRun::WaitForMessages(std::size_t count, std::chrono::milliseconds timeout) {
    return PollUntil([&] { return ListenerMessages().size() >= count; }, timeout, 20ms);
}

}  // namespace sevrin::test
