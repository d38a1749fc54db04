#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "device_link/WsClientTypes.h"

namespace sevrin {

class ClientEndpoint;

// One connection attempt. Shared between the endpoint's table and the four
// handlers bound to the connection, so it outlives its removal from the table.
class connection_metadata : public std::enable_shared_from_this<connection_metadata> {
public:
    connection_metadata(int id, websocketpp::connection_hdl handle, ClientEndpoint* endpoint);

    // Library handlers, bound to this record; event-loop thread.
    void on_open(WsClient* client, websocketpp::connection_hdl handle);
    void on_fail(WsClient* client, websocketpp::connection_hdl handle);
    void on_close(WsClient* client, websocketpp::connection_hdl handle);
    void on_message(websocketpp::connection_hdl handle, WsClient::message_ptr message);

    // "Connecting", "Open", "Failed" or "Closed". Read from other threads than
    // the event loop that writes it, hence the lock.
    std::string GetStatus() const;
    void SetStatus(const std::string& status);

    ClientEndpoint* const endpoint;
    const int id;
    const websocketpp::connection_hdl handle;

private:
    mutable std::mutex m_statusMutex;
    std::string m_status = "Connecting";
};

}  // namespace sevrin
