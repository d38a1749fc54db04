/*
 * Passes the library's connection events on to the endpoint, together with the record they belong
 * to, and guards the status text that several threads read.
 */
#include "device_link/connection_metadata.h"

#include <utility>

#include "device_link/ClientEndpoint.h"

namespace sevrin {

// In the initialisers the name in brackets is the parameter, which hides the member of the same
// name.
connection_metadata::connection_metadata(int id, websocketpp::connection_hdl handle,
                                         ClientEndpoint* endpoint)
    : endpoint(endpoint), id(id), handle(std::move(handle)) {}

void connection_metadata::on_open(WsClient*, websocketpp::connection_hdl) {
    endpoint->OnOpen(*this);
}

void connection_metadata::on_fail(WsClient*, websocketpp::connection_hdl) {
    endpoint->OnFail(*this);
}

void connection_metadata::on_close(WsClient*, websocketpp::connection_hdl) {
    endpoint->OnClose(*this);
}

void connection_metadata::on_message(websocketpp::connection_hdl, WsClient::message_ptr message) {
    endpoint->OnMessage(*this, message);
}

std::string connection_metadata::GetStatus() const {
    // Returned as a copy, so the caller's text stays valid when the status changes.
    std::lock_guard<std::mutex> lock(m_statusMutex);
    return m_status;
}

void connection_metadata::SetStatus(const std::string& status) {
    std::lock_guard<std::mutex> lock(m_statusMutex);
    m_status = status;
}

}  // namespace sevrin
