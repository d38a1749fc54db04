/*
 * Keeps the host in the device's subnet: it looks at the adapters at start, on change notices and
 * at regular intervals, and adds the configured address, if allowed, where none fits. Start runs
 * the first Check on the caller's thread and then starts Loop, which runs the later ones, so
 * fields used only by Check need no lock. m_wakeMutex guards the wake and stop flags,
 * m_statusMutex the status and the added address's context, where -1 means none. Stop ends the
 * thread before it removes that address.
 */
#include "hostnet/DeviceNetworkKeeper.h"

#include <exception>
#include <utility>

#include "base/Log.h"
#include "base/LogText.h"
#include "base/WideText.h"
#include "hostnet/AdapterAddress.h"
#include "hostnet/AdapterChoice.h"
#include "platform/SocketApi.h"

namespace sevrin {
namespace {

using State = DeviceNetworkStatus::State;

std::string SubnetOf(const std::string& ip, const std::string& mask) {
    const uint32_t maskValue = HostAddressManager::ParseIPv4(mask);
    const int prefix = MaskPrefixLength(maskValue);
    const uint32_t network = HostAddressManager::ParseIPv4(ip) & maskValue;
    if (prefix < 0 || network == 0) return SingleLine(ip);
    return MakeAdapterAddress(network, static_cast<unsigned>(prefix)).ip + "/" +
           std::to_string(prefix);
}

std::string NameOf(const AdapterInfo& adapter) {
    return SingleLine(WideToUtf8(adapter.friendlyName));
}

// Without an address in the subnet the device cannot be found: those states
// are failures to the golfer.
bool IsFailure(State state) {
    return state != State::Present && state != State::Added && state != State::Unknown;
}

}  // namespace

// The subnet is computed from m_options, as the parameter has been moved from by then; m_options
// therefore has to be declared before m_subnet.
DeviceNetworkKeeper::DeviceNetworkKeeper(HostAddressManager& manager, Options options)
    : m_manager(manager),
      m_options(std::move(options)),
      m_subnet(SubnetOf(m_options.ip, m_options.mask)) {
    m_status.address = SingleLine(m_options.ip);
    m_status.subnet = m_subnet;
}

DeviceNetworkKeeper::~DeviceNetworkKeeper() {
    Stop();
}

void DeviceNetworkKeeper::SetListener(std::function<void()> listener) {
    // Stored without a lock, while Set reads it on the loop's thread, so it has to be set before
    // Start.
    m_listener = std::move(listener);
}

void DeviceNetworkKeeper::Start() {
    if (m_started) return;
    m_started = true;
    m_manager.m_ip = m_options.ip;
    m_manager.m_mask = m_options.mask;
    m_manager.m_adapterName = m_options.adapter;
    Check(true);
    // Without the system's notifications the loop's regular look is all there is.
    m_manager.Layer().Watch([this] {
        {
            std::lock_guard<std::mutex> lock(m_wakeMutex);
            // Set under the mutex, or a notice that falls between the loop's test and its sleep
            // would wait for the next timeout.
            m_changed = true;
        }
        m_wake.notify_all();
    });
    m_thread = std::thread(&DeviceNetworkKeeper::Loop, this);
}

void DeviceNetworkKeeper::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        // A second call, such as the destructor's after an explicit Stop, ends here. The first
        // must not come from the listener on the loop's thread, which cannot join itself.
        if (m_stopping) return;
        m_stopping = true;
    }
    m_wake.notify_all();
    // Also ends a wait of the layer's (an add's duplicate check), so that the
    // thread comes back at once: needed even when the system gave no
    // notifications.
    m_manager.Layer().StopWatching();
    if (m_thread.joinable()) m_thread.join();
    int32_t context = -1;
    {
        // Taken only after the join, when the loop can add no address any more; the swap leaves -1
        // behind.
        std::lock_guard<std::mutex> lock(m_statusMutex);
        std::swap(context, m_context);
    }
    if (context == -1) return;
    try {
        m_manager.RemoveHostAddress(static_cast<uint32_t>(context));
    } catch (const std::exception& e) {
        Log::Err(e.what());
    }
}

DeviceNetworkStatus DeviceNetworkKeeper::Status() const {
    std::lock_guard<std::mutex> lock(m_statusMutex);
    return m_status;
}

int32_t DeviceNetworkKeeper::AddedContext() const {
    std::lock_guard<std::mutex> lock(m_statusMutex);
    return m_context;
}

void DeviceNetworkKeeper::Loop() {
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    for (;;) {
        m_wake.wait_for(lock, std::chrono::milliseconds(m_options.pollMs),
                        [this] { return m_stopping || m_changed; });
        if (m_stopping) return;
        // Cleared before the check, so that a change during it causes another round. The lock is
        // released meanwhile, or the notice and Stop would have to wait for the whole check.
        m_changed = false;
        lock.unlock();
        Check(false);
        lock.lock();
    }
}

void DeviceNetworkKeeper::Check(bool first) {
    const bool verbose = first && m_options.mayChange;
    std::vector<AdapterInfo> adapters;
    if (verbose) {
        // As every start has done: the table, then what it means.
        adapters = m_manager.ListAdapters();
        m_manager.RemoveLeftoverAddresses(adapters);
        m_manager.PrintAdapters(adapters);
    } else {
        const int error = m_manager.Layer().List(adapters);
        if (error != 0) {
            // The state stands as last seen; the failure is told once.
            if (error != m_listError) {
                Log::Err("Device network: cannot list the network adapters: " +
                         platform::SocketErrorText(error) + " (error " + std::to_string(error) +
                         ")");
            }
            m_listError = error;
            return;
        }
        // Forgets the last error, so that the same one is logged again if it returns after a
        // listing that worked.
        m_listError = 0;
    }

    if (AddedContext() != -1) {
        if (OursListed(adapters)) return;
        // Gone behind our back (a reset adapter, a resume, a user): nothing
        // of it is ours to remove any more, and it is added again below.
        int32_t context = -1;
        {
            std::lock_guard<std::mutex> lock(m_statusMutex);
            std::swap(context, m_context);
        }
        m_manager.Layer().Forget(static_cast<uint32_t>(context));
        Log::Err("Device network: " + SingleLine(m_options.ip) +
                 " was removed by someone else; adding it again");
    }

    const HostAddressManager::SubnetMatch match = m_manager.FindAddressInSubnet(adapters);
    if (match.address) {
        if (verbose) Log::Out("匹配: " + match.address->ip + " 在预设网段内 ");
        // Without the right, the start says nothing when all is well, as before.
        Set(State::Present, match.address->ip, NameOf(*match.adapter), {},
            first && !m_options.mayChange);
        return;
    }
    if (!m_options.mayChange) {
        Set(State::NeedsRight, m_options.ip, {});
        return;
    }
    AddWhereSuitable(adapters, first);
}

void DeviceNetworkKeeper::AddWhereSuitable(std::vector<AdapterInfo>& adapters, bool first) {
    const AdapterChoice choice = ChooseAdapter(adapters, m_options.adapter);
    if (choice.namedUnknown && !m_namedReported) {
        m_namedReported = true;
        Log::Err("ipCfg.json names the adapter " + QuotedLine(m_options.adapter) +
                 ", which this PC does not have: choosing one as usual");
    }
    if (choice.outcome != AdapterChoice::Outcome::Chosen) {
        if (first) Log::Err("没有找到合适的网络适配器");
        if (choice.outcome == AdapterChoice::Outcome::None) {
            Set(State::NoAdapter, m_options.ip, {});
        } else {
            // The index means something only here and for Chosen; for None the list may even be
            // empty.
            Set(State::WaitingForLink, m_options.ip, NameOf(adapters[choice.index]));
        }
        return;
    }

    const AdapterInfo& adapter = adapters[choice.index];
    const auto now = std::chrono::steady_clock::now();
    // Only the adapter that failed last is held back; another choice is tried at once. With a wait
    // of 60000, a failure at second 0 blocks further tries there until second 60, and the last
    // status stands meanwhile.
    if (m_failed && m_failedIndex == adapter.ifIndex &&
        now - m_failedAt < std::chrono::milliseconds(m_options.retryAfterFailureMs))
        return;
    uint32_t context = 0;
    const int error =
        m_manager.TryAddHostAddress(adapter.ifIndex, m_options.ip, m_options.mask, context);
    if (error == 0) {
        m_failed = false;
        m_addedIndex = adapter.ifIndex;
        {
            std::lock_guard<std::mutex> lock(m_statusMutex);
            m_context = static_cast<int32_t>(context);
        }
        Set(State::Added, m_options.ip, NameOf(adapter));
        return;
    }
    m_failed = true;
    m_failedIndex = adapter.ifIndex;
    // The time from before the attempt, so its own duration counts toward the wait.
    m_failedAt = now;
    if (error == IAdapterLayer::kAddressConflict) {
        Set(State::Conflict, m_options.ip, NameOf(adapter));
        return;
    }
    if (first) Log::Err("添加IP地址失败，错误代码: " + platform::ErrorNumberText(error));
    Set(State::AddFailed, m_options.ip, NameOf(adapter),
        platform::SocketErrorText(error) + " (error " + std::to_string(error) + ")");
}

bool DeviceNetworkKeeper::OursListed(const std::vector<AdapterInfo>& adapters) const {
    // The same address on another adapter does not count as ours.
    for (const AdapterInfo& adapter : adapters) {
        if (adapter.ifIndex != m_addedIndex) continue;
        for (const AdapterAddress& address : adapter.addresses) {
            if (HostAddressManager::ParseIPv4(address.ip) ==
                HostAddressManager::ParseIPv4(m_options.ip))
                return true;
        }
    }
    return false;
}

void DeviceNetworkKeeper::Set(State state, const std::string& address, const std::string& adapter,
                              const std::string& detail, bool quiet) {
    DeviceNetworkStatus next;
    next.state = state;
    next.address = SingleLine(address);
    next.subnet = m_subnet;
    next.adapter = adapter;
    next.detail = detail;
    {
        std::lock_guard<std::mutex> lock(m_statusMutex);
        // An unchanged status ends here, so the regular checks neither repeat the line nor call
        // the listener.
        if (next == m_status) return;
        m_status = next;
    }
    if (!quiet) {
        const std::string line = "Device network: " + next.Describe();
        if (IsFailure(state)) {
            Log::Err(line);
        } else {
            Log::Out(line);
        }
    }
    // Called after the lock is released, so the listener may call Status; it runs on whichever
    // thread is checking, at first the caller of Start.
    if (m_listener) m_listener();
}

}  // namespace sevrin
