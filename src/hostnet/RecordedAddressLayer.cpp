#include "hostnet/RecordedAddressLayer.h"

#include <chrono>
#include <optional>
#include <utility>

#include "hostnet/AdapterAddress.h"

namespace sevrin {

RecordedAddressLayer::RecordedAddressLayer(std::unique_ptr<IAddressSystem> system,
                                           std::string stateFilePath, Options options)
    : m_system(std::move(system)), m_stateFile(std::move(stateFilePath)), m_options(options) {}

RecordedAddressLayer::~RecordedAddressLayer() {
    StopWatching();
}

int RecordedAddressLayer::List(std::vector<AdapterInfo>& adapters) {
    adapters.clear();
    std::vector<SystemAdapter> listed;
    const int result = m_system->ListAdapters(listed);
    if (result != 0) return result;
    for (SystemAdapter& entry : listed) {
        AdapterInfo adapter = std::move(entry.adapter);
        adapter.addresses.clear();
        for (const SystemAddress& unicast : entry.addresses) {
            AdapterAddress address = MakeAdapterAddress(unicast.address, unicast.prefixLength);
            // A tentative or duplicate address carries no traffic. (Wine
            // reports no state at all: its addresses count.)
            address.usable =
                unicast.dad != DadState::Tentative && unicast.dad != DadState::Duplicate;
            adapter.addresses.push_back(std::move(address));
        }
        adapters.push_back(std::move(adapter));
    }
    m_stateFile.MarkListed(adapters);
    return 0;
}

int RecordedAddressLayer::Add(uint32_t ifIndex, uint32_t address, uint32_t mask,
                              uint32_t& context) {
    uint32_t added = 0;
    const int result = m_system->AddAddress(ifIndex, address, mask, added);
    if (result != 0) return result;
    context = added;
    // Recorded at once: a crash during the wait below leaves nothing that
    // the next start does not know for ours. Unrecorded, the address still
    // serves this run; only a killed run's leftover would go unnoticed, and
    // Save has said so.
    const AdapterAddress text = MakeAdapterAddress(address, MaskPrefixLength(mask));
    m_stateFile.Save(AddedAddressRecord{ifIndex, text.ip, text.mask, added});
    if (WaitForDad(ifIndex, address) != DadState::Duplicate) return 0;
    // Another device answers for the address: ours would only break its
    // traffic and never carry our own.
    if (m_system->DeleteAddress(added) == 0) m_stateFile.Remove();
    return kAddressConflict;
}

DadState RecordedAddressLayer::WaitForDad(uint32_t ifIndex, uint32_t address) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(m_options.dadWaitMs);
    for (;;) {
        const DadState state = m_system->AddressDadState(ifIndex, address);
        if (state != DadState::Tentative) return state;
        std::unique_lock<std::mutex> lock(m_waitMutex);
        if (m_interrupted || std::chrono::steady_clock::now() >= deadline) return state;
        m_waitEnd.wait_for(lock, std::chrono::milliseconds(m_options.dadPollMs),
                           [this] { return m_interrupted; });
    }
}

int RecordedAddressLayer::Remove(uint32_t context) {
    const int result = m_system->DeleteAddress(context);
    if (result != 0) return result;
    const std::optional<AddedAddressRecord> record = m_stateFile.Load();
    if (record && record->context == context) m_stateFile.Remove();
    return 0;
}

int RecordedAddressLayer::RemoveAddress(uint32_t ifIndex, uint32_t address, uint32_t) {
    // Only the address the state file names is known to be ours, and only
    // its saved context removes it; any other is left to its owner.
    const std::optional<AddedAddressRecord> record = m_stateFile.Load();
    if (!record || record->ifIndex != ifIndex || record->ip != MakeAdapterAddress(address, 32).ip)
        return m_system->NotFoundError();
    const int result = m_system->DeleteAddress(record->context);
    if (result != 0) return result;
    m_stateFile.Remove();
    return 0;
}

void RecordedAddressLayer::Forget(uint32_t context) {
    const std::optional<AddedAddressRecord> record = m_stateFile.Load();
    if (record && record->context == context) m_stateFile.Remove();
}

bool RecordedAddressLayer::Watch(std::function<void()> onChange) {
    {
        std::lock_guard<std::mutex> lock(m_waitMutex);
        m_interrupted = false;
    }
    return m_system->Watch(std::move(onChange));
}

void RecordedAddressLayer::StopWatching() {
    {
        std::lock_guard<std::mutex> lock(m_waitMutex);
        m_interrupted = true;
    }
    m_waitEnd.notify_all();
    m_system->StopWatching();
}

}  // namespace sevrin
