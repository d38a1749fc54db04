/*
 * Answers discovery requests over UDP with one fixed reply. Start binds the socket and then hands
 * it to a thread running ReceiveLoop, which filters each datagram and sends the reply back to its
 * source. Stop signals the loop, wakes it through the socket and joins it before closing the
 * handle, so the thread never works on a closed socket.
 */
#include "emulator/DiscoveryResponder.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "base/Log.h"

namespace sevrin {
namespace {

constexpr std::size_t kPrefixLength = 4;

std::string Describe(const platform::Endpoint4& e) {
    return platform::FormatIPv4(e.address) + ":" + std::to_string(e.port);
}

// The prefix is never inspected: the body after it must be a request.
bool IsDiscoveryRequest(const std::string& datagram) {
    // Four bytes or fewer leave no body to parse.
    if (datagram.size() <= kPrefixLength) return false;
    try {
        const auto body = nlohmann::json::parse(datagram.substr(kPrefixLength));
        auto type = body.is_object() ? body.find("Type") : body.end();
        // A non-object got end() above, so is_object() is tested first and *type is read only when
        // the key exists; a Type that is not a string just compares unequal.
        return body.is_object() && type != body.end() && *type == "GetDevLiveEth";
    } catch (const nlohmann::json::exception&) {
        // Bad JSON counts as no request: an exception leaving the thread function would end the
        // process.
        return false;
    }
}

}  // namespace

DiscoveryResponder::DiscoveryResponder(std::string reply, DiscoveryResponderOptions options)
    : m_reply(std::move(reply)), m_options(std::move(options)) {}

DiscoveryResponder::~DiscoveryResponder() {
    Stop();
}

bool DiscoveryResponder::Start() {
    const std::string where = m_options.bindAddress + ":" + std::to_string(m_options.port);
    uint32_t address = 0;
    if (!platform::ParseIPv4Literal(m_options.bindAddress, address)) {
        Log::Err("discovery: cannot bind " + where + ": not an IPv4 address");
        return false;
    }
    m_socket = platform::OpenUdpSocket();
    if (m_socket == platform::kInvalidSocket ||
        !platform::Bind(m_socket, {address, m_options.port})) {
        // Logged before CloseSocket, which could replace the last error code.
        Log::Err("discovery: cannot bind " + where + ": error " +
                 std::to_string(platform::LastSocketError()));
        if (m_socket != platform::kInvalidSocket) platform::CloseSocket(m_socket);
        m_socket = platform::kInvalidSocket;
        return false;
    }
    // With port 0 the system picks the port, so the real one is read back from the socket.
    m_port = platform::LocalPort(m_socket);
    m_thread = std::thread(&DiscoveryResponder::ReceiveLoop, this);
    return true;
}

void DiscoveryResponder::Stop() {
    // The flag is set before the shutdown, so a loop woken from its receive sees it and leaves.
    m_stop.Stop();
    if (m_socket != platform::kInvalidSocket) platform::ShutdownBoth(m_socket);
    if (m_thread.joinable()) m_thread.join();
    if (m_socket != platform::kInvalidSocket) {
        platform::CloseSocket(m_socket);
        m_socket = platform::kInvalidSocket;
    }
}

void DiscoveryResponder::ReceiveLoop() {
    char buffer[2048];
    while (!m_stop.IsStopped()) {
        platform::Endpoint4 from;
        const long n = platform::ReceiveDatagram(m_socket, buffer, sizeof(buffer), from);
        if (m_stop.IsStopped()) break;
        if (n < 0) {
            const int error = platform::LastSocketError();
            if (error == platform::MessageTooLongError()) {
                Log::Err("discovery: oversized datagram from " + Describe(from) + " ignored");
            } else if (!platform::IsInterruptedError(error)) {
                Log::Err("discovery: receive failed: error " + std::to_string(error));
                // The pause keeps a lasting error from spinning the loop and flooding the log.
                m_stop.SleepFor(std::chrono::milliseconds(100));
            }
            continue;
        }
        if (!IsDiscoveryRequest(std::string(buffer, static_cast<std::size_t>(n)))) {
            Log::Out("discovery: ignored a datagram from " + Describe(from));
            continue;
        }
        Log::Out("discovery request from " + Describe(from));
        if (platform::SendDatagram(m_socket, m_reply.data(), m_reply.size(), from) !=
            static_cast<long>(m_reply.size())) {
            Log::Err("discovery: reply to " + Describe(from) + " failed: error " +
                     std::to_string(platform::LastSocketError()));
        }
    }
}

}  // namespace sevrin
