/*
 * Reads and prints the address and port of the bridge's own listening endpoint: Parse turns option
 * or settings text into the pair, and Text and Url build on it.
 */
#include "config/FrpListen.h"

#include <cstdint>

#include "base/OptionReader.h"
#include "platform/SocketApi.h"

namespace sevrin {

bool FrpListen::Parse(const std::string& text, FrpListen& result) {
    FrpListen parsed;
    std::string portText = text;
    const std::size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        parsed.address = text.substr(0, colon);
        portText = text.substr(colon + 1);
        uint32_t ignored = 0;
        if (!platform::ParseIPv4Literal(parsed.address, ignored)) return false;
    }
    long long port = 0;
    if (!OptionReader::ParseNumber(portText, 0, 65535, port)) return false;
    parsed.port = static_cast<int>(port);
    result = parsed;
    return true;
}

std::string FrpListen::Text() const {
    return address + ":" + std::to_string(port);
}

std::string FrpListen::Url() const {
    return "ws://" + Text() + "/frp";
}

bool FrpListen::IsLoopback() const {
    return address.rfind("127.", 0) == 0;
}

}  // namespace sevrin
