#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hostnet/AdapterInfo.h"
#include "hostnet/HostAddressManager.h"
#include "hostnet/IAdapterLayer.h"

namespace sevrin::test {

// A fabricated adapter list and scripted answers; the state is shared so that
// a test can look at it after handing the layer to a HostAddressManager.
struct FakeAdapterState {
    std::vector<AdapterInfo> adapters;
    int listError = 0;
    int addError = 0;
    int removeError = 0;
    int removeAddressError = 0;
    uint32_t nextContext = 7;

    struct AddCall {
        uint32_t ifIndex;
        uint32_t address;
        uint32_t mask;
    };
    int listCalls = 0;
    std::vector<AddCall> adds;
    std::vector<uint32_t> removes;
    std::vector<AddCall> addressRemovals;  // RemoveAddress, in call order
};

class FakeAdapterLayer : public IAdapterLayer {
public:
    explicit FakeAdapterLayer(std::shared_ptr<FakeAdapterState> state)
        : m_state(std::move(state)) {}

    int List(std::vector<AdapterInfo>& adapters) override {
        ++m_state->listCalls;
        if (m_state->listError != 0) return m_state->listError;
        adapters = m_state->adapters;
        return 0;
    }

    int Add(uint32_t ifIndex, uint32_t address, uint32_t mask, uint32_t& context) override {
        m_state->adds.push_back({ifIndex, address, mask});
        if (m_state->addError != 0) return m_state->addError;
        context = m_state->nextContext++;
        return 0;
    }

    int Remove(uint32_t context) override {
        m_state->removes.push_back(context);
        return m_state->removeError;
    }

    // Takes the address off the fabricated list too, as the system would.
    int RemoveAddress(uint32_t ifIndex, uint32_t address, uint32_t mask) override {
        m_state->addressRemovals.push_back({ifIndex, address, mask});
        if (m_state->removeAddressError != 0) return m_state->removeAddressError;
        for (AdapterInfo& adapter : m_state->adapters) {
            if (adapter.ifIndex != ifIndex) continue;
            auto& list = adapter.addresses;
            for (auto it = list.begin(); it != list.end(); ++it) {
                if (HostAddressManager::ParseIPv4(it->ip) == address &&
                    HostAddressManager::ParseIPv4(it->mask) == mask) {
                    list.erase(it);
                    return 0;
                }
            }
        }
        return 99;  // not there: EADDRNOTAVAIL, as the kernel says
    }

private:
    std::shared_ptr<FakeAdapterState> m_state;
};

// An adapter with the given addresses as "a.b.c.d/prefix" texts; " ours" after
// one marks it as an address this program added.
inline AdapterInfo MakeAdapter(uint32_t ifIndex, std::wstring name, bool wired, bool up,
                               const std::vector<std::string>& addresses = {}) {
    AdapterInfo adapter;
    adapter.ifIndex = ifIndex;
    adapter.description = L"Adapter " + name;
    adapter.friendlyName = std::move(name);
    adapter.wired = wired;
    adapter.enabled = up;
    adapter.connected = up;
    for (const std::string& text : addresses) {
        const std::size_t slash = text.find('/');
        AdapterAddress address =
            MakeAdapterAddress(HostAddressManager::ParseIPv4(text.substr(0, slash)),
                               static_cast<unsigned>(std::stoul(text.substr(slash + 1))));
        address.markedOurs = text.find(" ours") != std::string::npos;
        adapter.addresses.push_back(address);
    }
    return adapter;
}

}  // namespace sevrin::test
