#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hostnet/AdapterInfo.h"
#include "hostnet/HostAddressManager.h"
#include "hostnet/IAdapterLayer.h"

namespace sevrin::test {

// A fabricated adapter list and scripted answers; the state is shared so that
// a test can look at it after handing the layer to a HostAddressManager.
// Added addresses appear on the list and removed ones leave it, as on a
// system. A test that runs beside the bridge's threads changes and reads the
// state through Change and Read, under its lock.
struct FakeAdapterState {
    std::vector<AdapterInfo> adapters;
    int listError = 0;
    int addError = 0;
    int removeError = 0;
    int removeAddressError = 0;
    bool notifies = true;  // Watch succeeds
    int stopWatchingCalls = 0;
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
    std::vector<uint32_t> forgotten;
    std::map<uint32_t, AddCall> added;  // by context, while on the list
    std::function<void()> onChange;     // while watched

    mutable std::mutex mutex;

    // Changes the state and tells the watcher, as the system would.
    void Change(const std::function<void(FakeAdapterState&)>& change) {
        std::function<void()> tell;
        {
            std::lock_guard<std::mutex> lock(mutex);
            change(*this);
            tell = onChange;
        }
        if (tell) tell();
    }
    template <typename T>
    T Read(const std::function<T(const FakeAdapterState&)>& read) const {
        std::lock_guard<std::mutex> lock(mutex);
        return read(*this);
    }

    AdapterInfo* Find(uint32_t ifIndex) {
        for (AdapterInfo& adapter : adapters) {
            if (adapter.ifIndex == ifIndex) return &adapter;
        }
        return nullptr;
    }
    // Takes the address off its adapter; false when it was not there.
    bool Drop(uint32_t ifIndex, uint32_t address) {
        AdapterInfo* adapter = Find(ifIndex);
        if (!adapter) return false;
        auto& list = adapter->addresses;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (HostAddressManager::ParseIPv4(it->ip) == address) {
                list.erase(it);
                return true;
            }
        }
        return false;
    }
};

class FakeAdapterLayer : public IAdapterLayer {
public:
    explicit FakeAdapterLayer(std::shared_ptr<FakeAdapterState> state)
        : m_state(std::move(state)) {}
    ~FakeAdapterLayer() override { StopWatching(); }

    int List(std::vector<AdapterInfo>& adapters) override {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        ++m_state->listCalls;
        if (m_state->listError != 0) return m_state->listError;
        adapters = m_state->adapters;
        return 0;
    }

    int Add(uint32_t ifIndex, uint32_t address, uint32_t mask, uint32_t& context) override {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->adds.push_back({ifIndex, address, mask});
        if (m_state->addError != 0) return m_state->addError;
        context = m_state->nextContext++;
        if (AdapterInfo* adapter = m_state->Find(ifIndex)) {
            adapter->addresses.push_back(
                MakeAdapterAddress(address, static_cast<unsigned>(MaskPrefixLength(mask))));
            m_state->added[context] = {ifIndex, address, mask};
        }
        return 0;
    }

    int Remove(uint32_t context) override {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->removes.push_back(context);
        if (m_state->removeError != 0) return m_state->removeError;
        const auto found = m_state->added.find(context);
        if (found != m_state->added.end()) {
            m_state->Drop(found->second.ifIndex, found->second.address);
            m_state->added.erase(found);
        }
        return 0;
    }

    // Takes the address off the fabricated list too, as the system would.
    int RemoveAddress(uint32_t ifIndex, uint32_t address, uint32_t mask) override {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->addressRemovals.push_back({ifIndex, address, mask});
        if (m_state->removeAddressError != 0) return m_state->removeAddressError;
        AdapterInfo* adapter = m_state->Find(ifIndex);
        if (adapter) {
            auto& list = adapter->addresses;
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

    void Forget(uint32_t context) override {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->forgotten.push_back(context);
        m_state->added.erase(context);
    }

    bool Watch(std::function<void()> onChange) override {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (!m_state->notifies) return false;
        m_state->onChange = std::move(onChange);
        return true;
    }

    void StopWatching() override {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        ++m_state->stopWatchingCalls;
        m_state->onChange = {};
    }

private:
    std::shared_ptr<FakeAdapterState> m_state;
};

// An adapter with the given addresses as "a.b.c.d/prefix" texts; " ours" after
// one marks it as an address this program added. A wired adapter is a
// physical Ethernet card, any other one is wireless.
inline AdapterInfo MakeAdapter(uint32_t ifIndex, std::wstring name, bool wired, bool up,
                               const std::vector<std::string>& addresses = {}) {
    AdapterInfo adapter;
    adapter.ifIndex = ifIndex;
    adapter.description = L"Adapter " + name;
    adapter.friendlyName = std::move(name);
    adapter.wired = wired;
    adapter.enabled = up;
    adapter.connected = up;
    adapter.kind = wired ? AdapterKind::Ethernet : AdapterKind::Wireless;
    adapter.physical = wired;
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
