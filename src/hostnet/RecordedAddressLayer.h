#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hostnet/AddressStateFile.h"
#include "hostnet/IAdapterLayer.h"
#include "hostnet/IAddressSystem.h"

namespace sevrin {

struct RecordedAddressLayerOptions {
    // How long an added address may stay tentative (duplicate detection),
    // and how often it is looked at meanwhile.
    int dadWaitMs = 3000;
    int dadPollMs = 100;
};

// The adapter layer for a system whose addresses carry no mark of their
// adder: the address added last is named in a state file until it is
// removed, and List marks the address that file names. An added address that
// duplicate detection finds in use by another device is taken off again.
// The context number of an added address is the system's own, so it stays
// valid for deletion whoever holds it.
class RecordedAddressLayer : public IAdapterLayer {
public:
    using Options = RecordedAddressLayerOptions;

    RecordedAddressLayer(std::unique_ptr<IAddressSystem> system, std::string stateFilePath,
                         Options options = Options());
    ~RecordedAddressLayer() override;
    RecordedAddressLayer(const RecordedAddressLayer&) = delete;
    RecordedAddressLayer& operator=(const RecordedAddressLayer&) = delete;

    int List(std::vector<AdapterInfo>& adapters) override;
    int Add(uint32_t ifIndex, uint32_t address, uint32_t mask, uint32_t& context) override;
    int Remove(uint32_t context) override;
    int RemoveAddress(uint32_t ifIndex, uint32_t address, uint32_t mask) override;
    void Forget(uint32_t context) override;
    bool Watch(std::function<void()> onChange) override;
    // Also cuts a wait for duplicate detection short: the stop must be prompt.
    void StopWatching() override;

private:
    // The address's duplicate-detection state once it is no longer
    // tentative, or when the wait ends.
    DadState WaitForDad(uint32_t ifIndex, uint32_t address);

    std::unique_ptr<IAddressSystem> m_system;
    AddressStateFile m_stateFile;
    const Options m_options;
    std::mutex m_waitMutex;  // m_interrupted
    std::condition_variable m_waitEnd;
    bool m_interrupted = false;
};

}  // namespace sevrin
