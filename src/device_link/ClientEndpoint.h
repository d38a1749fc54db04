#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "device_link/WebSocketOptions.h"
#include "device_link/WsClientTypes.h"
#include "device_link/connection_metadata.h"

namespace sevrin {

class WebSocketImpl;

// Owns the library client, its event-loop thread and the table of connection
// attempts.
//
// Attempts overlap (a new one per period while none is open), so more than
// one can open. The first to open is adopted: it alone delivers messages and
// drives the owner's flags. Any other attempt that opens while one is adopted,
// or while the endpoint is stopping, is closed at once with 1001 and its
// events and messages are ignored. Adoption is decided on the event-loop
// thread, which runs every handler in turn, so two connections can never both
// be adopted.
class ClientEndpoint {
public:
    explicit ClientEndpoint(WebSocketOptions options = {});
    ~ClientEndpoint();
    ClientEndpoint(const ClientEndpoint&) = delete;
    ClientEndpoint& operator=(const ClientEndpoint&) = delete;

    // Whether its event loop runs: the system may have had no descriptor or
    // thread to give (said in one line), and then it never connects.
    bool Usable() const { return m_usable; }
    // Starts one attempt; its id, or -1 when the URI was refused (logged) or
    // when a connection is already adopted (nothing to do).
    int Connect(const std::string& uri);
    // Runs the action under the table lock when the record with the id reads
    // "Open", so that a close cannot slip in between the check and the action.
    void IfOpen(int id, const std::function<void()>& action);
    void Send(int id, const std::string& message);
    // Closes the open connection with 1001, stops the event loop and joins its
    // thread. Idempotent; never on the event-loop thread.
    void Shutdown();

    // From the records' handlers, on the event-loop thread.
    void OnOpen(connection_metadata& record);
    void OnFail(connection_metadata& record);
    void OnClose(connection_metadata& record);
    void OnMessage(connection_metadata& record, const WsClient::message_ptr& message);

    WebSocketImpl* m_owner = nullptr;

private:
    bool IsCurrent(const connection_metadata& record) const;  // table lock held

    WsClient m_wsClient;
    std::shared_ptr<std::thread> m_ioThread;
    std::map<int, std::shared_ptr<connection_metadata>> m_connections;
    int32_t m_nextId = 0;

    WebSocketOptions m_options;
    mutable std::mutex m_tableMutex;  // m_connections, m_adopted, m_stopping
    std::condition_variable m_ended;  // a connection closed or failed
    std::shared_ptr<connection_metadata> m_adopted;
    bool m_stopping = false;
    bool m_shutDown = false;  // destroying thread only
    bool m_usable = false;
};

}  // namespace sevrin
