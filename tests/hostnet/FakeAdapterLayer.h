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
    uint32_t nextContext = 7;

    struct AddCall {
        uint32_t ifIndex;
        uint32_t address;
        uint32_t mask;
    };
    int listCalls = 0;
    std::vector<AddCall> adds;
    std::vector<uint32_t> removes;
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

private:
    std::shared_ptr<FakeAdapterState> m_state;
};

// An adapter with the given addresses as "a.b.c.d/prefix" texts.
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
        adapter.addresses.push_back(
            MakeAdapterAddress(HostAddressManager::ParseIPv4(text.substr(0, slash)),
                               static_cast<unsigned>(std::stoul(text.substr(slash + 1)))));
    }
    return adapter;
}

}  // namespace sevrin::test
