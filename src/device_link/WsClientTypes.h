#pragma once

#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>

namespace sevrin {

// The library endpoint: asio transport, plain ws, no TLS.
using WsClient = websocketpp::client<websocketpp::config::asio_client>;

}  // namespace sevrin
