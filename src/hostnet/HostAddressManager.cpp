/*
 * Decides over a list of adapters whether the device subnet already has an address and which
 * adapter should get one, and passes the changes on to the adapter layer it owns. The caller holds
 * the list and hands it from step to step, so one listing can serve them all and a removed
 * leftover is gone for the later steps. The subnet and adapter queries read m_ip, m_mask and
 * m_adapterName, which must be set first. Addresses are compared as numbers in network byte order,
 * with 0 standing for text that could not be read.
 */
#include "hostnet/HostAddressManager.h"

#include <cctype>
#include <cstdint>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "base/Log.h"
#include "base/LogText.h"
#include "base/WideText.h"
#include "hostnet/AdapterChoice.h"
#include "platform/SocketApi.h"

namespace sevrin {
namespace {

const std::string kRule(40, '-');

// One "%d" of scanf: blanks skipped, an optional sign, at least one digit.
// The value is read as a 64-bit long (saturating, like strtol on Linux) and
// stored into an int by truncation, as glibc does; Windows' long is narrower.
bool ScanInt(const std::string& text, std::size_t& pos, int32_t& value) {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    // Works on a copy, so that a failed scan moves pos past the blanks at most and leaves value
    // alone.
    std::size_t p = pos;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
    if (p >= text.size() || !std::isdigit(static_cast<unsigned char>(text[p]))) return false;
    constexpr auto kLongMax = static_cast<unsigned long long>(INT64_MAX);
    // A negative number may be one larger in size, as the smallest 64-bit value is -2^63.
    const unsigned long long limit = negative ? kLongMax + 1 : kLongMax;
    unsigned long long magnitude = 0;
    for (; p < text.size() && std::isdigit(static_cast<unsigned char>(text[p])); ++p) {
        const unsigned digit = static_cast<unsigned>(text[p] - '0');
        // Tests before multiplying, so the product cannot wrap. Once at the limit, the value stays
        // there for the remaining digits.
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    // Negated as unsigned, which is defined even for 2^63. The low 32 bits are then kept:
    // "4294967297" gives 1, and a positive number that hit the limit gives -1.
    const unsigned long long bits = negative ? 0ULL - magnitude : magnitude;
    value = static_cast<int32_t>(static_cast<uint32_t>(bits));
    pos = p;
    return true;
}

}  // namespace

HostAddressManager::HostAddressManager() : HostAddressManager(CreateSystemAdapterLayer()) {}

HostAddressManager::HostAddressManager(std::unique_ptr<IAdapterLayer> layer)
    : m_layer(std::move(layer)) {}

std::vector<AdapterInfo> HostAddressManager::ListAdapters() {
    std::vector<AdapterInfo> adapters;
    const int error = m_layer->List(adapters);
    if (error != 0) {
        Log::Err("获取适配器地址失败，错误码: " + std::to_string(error));
        // An empty list stands for failure as well as for no adapters; callers cannot tell the two
        // apart.
        return {};
    }
    return adapters;
}

void HostAddressManager::RemoveLeftoverAddresses(std::vector<AdapterInfo>& adapters) {
    for (AdapterInfo& adapter : adapters) {
        auto& addresses = adapter.addresses;
        for (auto it = addresses.begin(); it != addresses.end();) {
            if (!it->markedOurs) {
                ++it;
                continue;
            }
            const uint32_t mask = ParseIPv4(it->mask);
            const std::string what =
                "the temporary address " + it->ip + "/" + std::to_string(MaskPrefixLength(mask)) +
                " left on " + SingleLine(WideToUtf8(adapter.friendlyName)) + " by an earlier run";
            // Removed by adapter, address and mask, because the context number the earlier run
            // received is not known here.
            const int error = m_layer->RemoveAddress(adapter.ifIndex, ParseIPv4(it->ip), mask);
            if (error != 0) {
                Log::Err("could not remove " + what + ", error code: " + platform::ErrorNumberText(error));
                ++it;
                continue;
            }
            Log::Out("removed " + what);
            // The list must follow the system: an entry left in it would still match in
            // FindAddressInSubnet and keep a new address from being added. erase returns the next
            // entry, hence no increment.
            it = addresses.erase(it);
        }
    }
}

void HostAddressManager::FillWhenEmpty(std::vector<AdapterInfo>& adapters) {
    // A list that stays empty is asked for again by the next operation, with another error line if
    // listing fails again.
    if (adapters.empty()) adapters = ListAdapters();
}

void HostAddressManager::PrintAdapters(std::vector<AdapterInfo>& adapters) {
    FillWhenEmpty(adapters);
    Log::Out("可用的网络适配器:");
    Log::Out(kRule);
    Log::Out("\t连接名\t类型\t启用\t连接\tDHCP");
    Log::Out(kRule);
    const auto yesNo = [](bool value) { return value ? "\t是" : "\t否"; };
    int n = 1;
    for (const AdapterInfo& adapter : adapters) {
        std::ostringstream head;
        head << std::setw(2) << n++ << ". " << SingleLine(WideToUtf8(adapter.description))
             << " (索引: " << adapter.ifIndex << ")";
        Log::Out(head.str());
        Log::Out("\t" + SingleLine(WideToUtf8(adapter.friendlyName)) +
                 (adapter.wired ? "\t有线" : "\t无线/其他") + yesNo(adapter.enabled) +
                 yesNo(adapter.connected) + yesNo(adapter.dhcpEnabled));
    }
    Log::Out(kRule);
}

bool HostAddressManager::HasAddressInSubnet(std::vector<AdapterInfo>& adapters) {
    if (m_ip.empty() || m_mask.empty()) return false;
    // Checked before the list is filled, so an unreadable address or mask costs no system call.
    if ((ParseIPv4(m_ip) & ParseIPv4(m_mask)) == 0) return false;
    FillWhenEmpty(adapters);
    const SubnetMatch match = FindAddressInSubnet(adapters);
    if (!match.address) return false;
    Log::Out("匹配: " + match.address->ip + " 在预设网段内 ");
    return true;
}

HostAddressManager::SubnetMatch HostAddressManager::FindAddressInSubnet(
    const std::vector<AdapterInfo>& adapters) const {
    const uint32_t target = ParseIPv4(m_ip) & ParseIPv4(m_mask);
    if (target == 0) return {};
    // Any adapter counts, Wi-Fi included: whatever way the device subnet is
    // reached, discovery finds the device through it.
    for (const AdapterInfo& adapter : adapters) {
        if (!adapter.enabled) continue;
        for (const AdapterAddress& address : adapter.addresses) {
            if (address.ip.empty() || address.ip == "0.0.0.0" || address.ip == "127.0.0.1")
                continue;
            if (address.network != target || !address.usable) continue;
            // Both pointers lead into the caller's list and hold only until that list is changed
            // or destroyed. The first match in list order wins.
            return {&adapter, &address};
        }
    }
    return {};
}

const AdapterInfo* HostAddressManager::FindAdapter(std::vector<AdapterInfo>& adapters) {
    FillWhenEmpty(adapters);
    const AdapterChoice choice = ChooseAdapter(adapters, m_adapterName);
    if (choice.outcome != AdapterChoice::Outcome::Chosen) return nullptr;
    const AdapterInfo& adapter = adapters[choice.index];
    // An adapter without a name counts as none, so FindAdapterIndex and FindAdapterName agree on
    // the same list. The pointer leads into adapters.
    return adapter.friendlyName.empty() ? nullptr : &adapter;
}

uint32_t HostAddressManager::FindAdapterIndex(std::vector<AdapterInfo>& adapters) {
    const AdapterInfo* adapter = FindAdapter(adapters);
    return adapter ? adapter->ifIndex : 0;
}

std::wstring HostAddressManager::FindAdapterName(std::vector<AdapterInfo>& adapters) {
    const AdapterInfo* adapter = FindAdapter(adapters);
    return adapter ? adapter->friendlyName : std::wstring();
}

uint32_t HostAddressManager::AddHostAddress(uint32_t ifIndex, const std::string& ip,
                                            const std::string& mask) {
    uint32_t context = 0;
    const int error = TryAddHostAddress(ifIndex, ip, mask, context);
    // kAddressConflict is not 0 either, so an address in use by another device ends in this
    // exception too.
    if (error != 0) throw std::runtime_error("添加IP地址失败，错误代码: " + platform::ErrorNumberText(error));
    return context;
}

int HostAddressManager::TryAddHostAddress(uint32_t ifIndex, const std::string& ip,
                                          const std::string& mask, uint32_t& context) {
    const int error = m_layer->Add(ifIndex, ParseIPv4(ip), ParseIPv4(mask), context);
    // context is meaningful only when 0 is returned: a layer may have set it before it found a
    // conflict and took the address off again.
    if (error != 0) return error;
    Log::Out("索引编号" + std::to_string(ifIndex) + " 成功添加临时IP地址: " + SingleLine(ip) +
             " 上下文标识符: " + std::to_string(context) + " (用于删除操作)");
    return 0;
}

void HostAddressManager::RemoveHostAddress(uint32_t context) {
    const int error = m_layer->Remove(context);
    if (error != 0) throw std::runtime_error("删除IP地址失败，错误代码: " + platform::ErrorNumberText(error));
    Log::Out("成功删除IP地址 (上下文: " + std::to_string(context) + ")");
}

uint32_t HostAddressManager::ParseIPv4(const std::string& text) {
    int32_t part[4] = {};
    std::size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != '.') return 0;
            ++pos;
        }
        if (!ScanInt(text, pos, part[i])) return 0;
    }
    const uint32_t host = (static_cast<uint32_t>(part[0]) << 24) |
                          (static_cast<uint32_t>(part[1]) << 16) |
                          (static_cast<uint32_t>(part[2]) << 8) | static_cast<uint32_t>(part[3]);
    return ToNetworkOrder(host);
}

}  // namespace sevrin
