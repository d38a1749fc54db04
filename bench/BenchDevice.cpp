/*
 * Answers discovery datagrams and runs a WebSocket server on loopback, with a thread each for the
 * server, discovery and the heartbeat. The server's handlers keep m_open in step with the live
 * connections, and the waiting methods sleep on m_changed until m_open or the first-request flag
 * is as they need. m_mutex guards both. The constructor sets m_wsPort before it starts a thread,
 * so the threads read it without a lock.
 */
#include "BenchDevice.h"

#include "device_link/DeviceProtocol.h"

namespace sevrin::bench {
namespace {

constexpr uint32_t kLoopback = 0x7F000001u;
constexpr const char* kRelayPath = "/relay";

std::string DevLive(uint16_t wsPort) {
    return DeviceProtocol::AddLengthPrefix(
        R"({"Type":"RetDevLiveEth","Data":{"DeviceType":"Dravix","DeviceName":"Bench","SN":"B1",)"
        R"("DeviceVersion":"1","SoftVersion":"1","IP":"127.0.0.1","Port":")" +
        std::to_string(wsPort) + R"(","ServerType":"WebSocket","SystemStatus":"0"}})");
}

}  // namespace

// An early return leaves m_wsPort at 0, so Ok() is false and no thread has started. Port 0 in the
// endpoint lets the system pick a free one, which is read back once the server listens.
BenchDevice::BenchDevice(uint16_t discoveryPort) {
    websocketpp::lib::error_code ec;
    m_server.clear_access_channels(websocketpp::log::alevel::all);
    m_server.clear_error_channels(websocketpp::log::elevel::all);
    m_server.init_asio(ec);
    if (ec) return;
    m_server.set_reuse_addr(true);
    m_server.set_open_handler([this](websocketpp::connection_hdl hdl) {
        const std::string path = m_server.get_con_from_hdl(hdl)->get_resource();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open[hdl] = path;
        m_changed.notify_all();
    });
    // Fits both handlers: a connection that failed before it opened has no entry, and erasing a
    // missing key does nothing.
    auto gone = [this](websocketpp::connection_hdl hdl) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open.erase(hdl);
        m_changed.notify_all();
    };
    m_server.set_close_handler(gone);
    m_server.set_fail_handler(gone);
    m_server.listen(
        boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), 0), ec);
    if (ec) return;
    boost::system::error_code bec;
    websocketpp::lib::net::_htonll(0);
    m_server.start_accept(ec);
    if (ec) return;
    m_wsPort = m_server.get_local_endpoint(bec).port();
    m_serverThread = std::thread([this] { m_server.run(); });

    m_udp = platform::OpenUdpSocket();
    if (m_udp != platform::kInvalidSocket && platform::Bind(m_udp, {kLoopback, discoveryPort})) {
        m_udpThread = std::thread(&BenchDevice::DiscoveryLoop, this);
    } else if (m_udp != platform::kInvalidSocket) {
        platform::CloseSocket(m_udp);
        m_udp = platform::kInvalidSocket;
    }
    m_heartbeatThread = std::thread(&BenchDevice::HeartbeatLoop, this);
}

// The UDP socket is closed only after DiscoveryLoop has ended, and the server stops only after
// HeartbeatLoop, which sends through it. Should the notify fall between that loop's check and its
// wait, the one-second limit still wakes it.
BenchDevice::~BenchDevice() {
    m_running.store(false);
    if (m_udp != platform::kInvalidSocket) platform::ShutdownBoth(m_udp);
    if (m_udpThread.joinable()) m_udpThread.join();
    if (m_udp != platform::kInvalidSocket) platform::CloseSocket(m_udp);
    m_changed.notify_all();
    if (m_heartbeatThread.joinable()) m_heartbeatThread.join();
    m_server.stop();
    if (m_serverThread.joinable()) m_serverThread.join();
}

void BenchDevice::DiscoveryLoop() {
    char buffer[2048];
    while (m_running.load()) {
        platform::Endpoint4 from;
        const long n = platform::ReceiveDatagram(m_udp, buffer, sizeof(buffer), from);
        // Stamped before taking the lock, so that waiting for the mutex adds nothing to the
        // measured time.
        const Clock::time_point at = Clock::now();
        if (!m_running.load()) break;
        if (n <= 0) continue;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Whatever the datagram says, it counts as a request, answered or not; later ones
            // leave the time alone until ResetFirstRequest.
            if (!m_haveRequest) {
                m_haveRequest = true;
                m_firstRequest = at;
                m_changed.notify_all();
            }
        }
        if (m_answer.load()) {
            const std::string reply = DevLive(m_wsPort);
            platform::SendDatagram(m_udp, reply.data(), reply.size(), from);
        }
    }
}

void BenchDevice::HeartbeatLoop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_running.load()) {
        m_changed.wait_for(lock, std::chrono::seconds(1));
        if (!m_running.load() || !m_heartbeats.load()) continue;
        const std::string beat = DevLive(m_wsPort);
        // The lock stays held so that no handler erases an entry during the walk. An error on one
        // connection does not keep the beat from the others.
        for (auto& entry : m_open) {
            websocketpp::lib::error_code ec;
            m_server.send(entry.first, beat, websocketpp::frame::opcode::text, ec);
        }
    }
}

void BenchDevice::ResetFirstRequest() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_haveRequest = false;
}

bool BenchDevice::FirstRequest(Clock::time_point& at, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_changed.wait_for(lock, timeout, [this] { return m_haveRequest; })) return false;
    at = m_firstRequest;
    return true;
}

// The caller holds m_mutex. With "/" and "/relay" open, an empty path finds the first and "/relay"
// the second.
bool BenchDevice::FindOpen(const std::string& path, websocketpp::connection_hdl& hdl) {
    for (auto& entry : m_open) {
        const bool relay = entry.second == kRelayPath;
        if (path.empty() ? !relay : entry.second == path) {
            hdl = entry.first;
            return true;
        }
    }
    return false;
}

bool BenchDevice::WaitOpen(const std::string& path, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    websocketpp::connection_hdl hdl;
    return m_changed.wait_for(lock, timeout, [&] { return FindOpen(path, hdl); });
}

bool BenchDevice::WaitNoneOpen(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_open.empty(); });
}

bool BenchDevice::Send(const std::string& path, const std::string& payload) {
    websocketpp::connection_hdl hdl;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!FindOpen(path, hdl)) return false;
    }
    // Sent outside the lock through a copied handle: if the connection went away meanwhile, ec
    // says so and the result is false. True means the frame was queued, not that it was received.
    websocketpp::lib::error_code ec;
    m_server.send(hdl, payload, websocketpp::frame::opcode::text, ec);
    return !ec;
}

}  // namespace sevrin::bench
