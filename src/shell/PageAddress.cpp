#include "shell/PageAddress.h"

#include "config/FrpListen.h"
#include "hostnet/IAdapterLayer.h"

namespace sevrin {
namespace {

std::string Http(const std::string& host, std::uint16_t port) {
    return "http://" + host + ":" + std::to_string(port) + "/";
}

bool Reachable(const AdapterAddress& address) {
    return address.usable && !address.markedOurs && address.ip.rfind("169.254.", 0) != 0 &&
           address.ip.rfind("127.", 0) != 0 && !address.ip.empty();
}

bool Candidate(const AdapterInfo& adapter) {
    if (!adapter.enabled || adapter.bridgePort) return false;
    return adapter.kind != AdapterKind::Loopback && adapter.kind != AdapterKind::Tunnel &&
           adapter.kind != AdapterKind::Dummy;
}

}  // namespace

std::string PageAddress::ThisPc(const std::string& listenAddress, std::uint16_t port) {
    FrpListen listen;
    listen.address = listenAddress;
    if (listen.IsLoopback() || listenAddress == "0.0.0.0") return Http("127.0.0.1", port);
    return Http(listenAddress, port);
}

std::string PageAddress::LanAddress(const std::vector<AdapterInfo>& adapters) {
    std::string virtualOne;
    for (const AdapterInfo& adapter : adapters) {
        if (!Candidate(adapter)) continue;
        for (const AdapterAddress& address : adapter.addresses) {
            if (!Reachable(address)) continue;
            // A physical adapter ends the search at once, while the first virtual one is only
            // remembered, since a physical one may still follow in the list.
            if (adapter.physical) return address.ip;
            if (virtualOne.empty()) virtualOne = address.ip;
            break;
        }
    }
    return virtualOne;
}

std::string PageAddress::ForPhone(const std::string& listenAddress, std::uint16_t port,
                                  const std::vector<AdapterInfo>& adapters) {
    FrpListen listen;
    listen.address = listenAddress;
    if (listen.IsLoopback()) return {};
    // An endpoint bound to one address answers only there, so the adapters have no say.
    if (listenAddress != "0.0.0.0") return Http(listenAddress, port);
    const std::string lan = LanAddress(adapters);
    return lan.empty() ? std::string() : Http(lan, port);
}

std::string PageAddress::Line(const std::string& listenAddress, std::uint16_t port,
                              const std::vector<AdapterInfo>& adapters) {
    std::string line = "Shot history in a browser: " + ThisPc(listenAddress, port);
    const std::string phone = ForPhone(listenAddress, port, adapters);
    if (!phone.empty()) line += " (on a phone: " + phone + ")";
    return line;
}

std::vector<AdapterInfo> PageAddress::SystemAdapters() {
    std::vector<AdapterInfo> adapters;
    if (auto layer = CreateSystemAdapterLayer()) {
        // A failed listing counts as no adapters at all, never as a partial list.
        if (layer->List(adapters) != 0) adapters.clear();
    }
    return adapters;
}

}  // namespace sevrin
