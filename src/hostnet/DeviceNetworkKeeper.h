#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hostnet/AdapterInfo.h"
#include "hostnet/DeviceNetworkOptions.h"
#include "hostnet/DeviceNetworkStatus.h"
#include "hostnet/HostAddressManager.h"

namespace sevrin {

// Keeps an address in the device subnet for as long as the bridge runs: looks
// at start, then again whenever an adapter's link or addresses change (or
// every pollMs), adds the address when the subnet has none and the process
// may, adds it again when it went away, and takes it off at the stop. Each
// change of the state gives one line; nothing is repeated while it stands.
// Without the right it only looks, and says once what it would need.
class DeviceNetworkKeeper {
public:
    using Options = DeviceNetworkOptions;

    DeviceNetworkKeeper(HostAddressManager& manager, Options options);
    ~DeviceNetworkKeeper();
    DeviceNetworkKeeper(const DeviceNetworkKeeper&) = delete;
    DeviceNetworkKeeper& operator=(const DeviceNetworkKeeper&) = delete;

    // Told after every change of the state, from the thread that made it
    // (Start's, or the keeper's own). Set before Start.
    void SetListener(std::function<void()> listener);

    // The first look, on this thread (with the right: the leftovers of a
    // killed run removed and the adapter table printed first), then follows
    // the network on a thread of its own. Once.
    void Start();
    // Stops following, then removes the address it added. Prompt: a wait of
    // the system's (duplicate detection) is cut short.
    void Stop();

    DeviceNetworkStatus Status() const;
    // The added address's context number; -1 while none is ours.
    int32_t AddedContext() const;

private:
    void Loop();
    void Check(bool first);
    // Decides what to do when nothing in the subnet is ours or anyone's.
    void AddWhereSuitable(std::vector<AdapterInfo>& adapters, bool first);
    void Set(DeviceNetworkStatus::State state, const std::string& address,
             const std::string& adapter, const std::string& detail = {}, bool quiet = false);
    bool OursListed(const std::vector<AdapterInfo>& adapters) const;

    HostAddressManager& m_manager;
    const Options m_options;
    const std::string m_subnet;  // "a.b.c.0/24"
    std::function<void()> m_listener;

    mutable std::mutex m_statusMutex;
    DeviceNetworkStatus m_status;
    int32_t m_context = -1;  // also read by AddedContext

    // The keeper's thread only (Start's before it runs, Stop's after it ended).
    uint32_t m_addedIndex = 0;
    bool m_namedReported = false;
    int m_listError = 0;
    bool m_failed = false;
    uint32_t m_failedIndex = 0;
    std::chrono::steady_clock::time_point m_failedAt;

    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    bool m_changed = false;
    bool m_stopping = false;
    bool m_started = false;
    std::thread m_thread;
};

}  // namespace sevrin
