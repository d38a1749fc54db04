#include "hostnet/win32/WindowsAdapterLayer.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// Needs the socket types of the two above.
#include <iphlpapi.h>

#include <algorithm>
#include <cwctype>
#include <memory>
#include <optional>
#include <utility>

namespace sevrin {
namespace {

std::wstring Lowered(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return text;
}

bool NamesHostOnlyAdapter(const std::wstring& text) {
    const std::wstring lowered = Lowered(text);
    return lowered.find(L"vmware") != std::wstring::npos ||
           lowered.find(L"virtualbox") != std::wstring::npos;
}

// Whether the address can be a host's own unicast address at all; IP Helper
// would hand 0.0.0.0, loopback, multicast or broadcast on to the driver.
bool IsHostAddress(uint32_t addressNetworkOrder) {
    const uint32_t host = ToHostOrder(addressNetworkOrder);
    const uint32_t first = host >> 24;
    return host != 0 && first != 127 && first < 224;
}

std::wstring TextOf(const wchar_t* text) {
    return text ? std::wstring(text) : std::wstring();
}

// The adapters' records as GetAdaptersAddresses fills them; the size it asks
// for can grow between two calls when an adapter appears, hence the retries.
int ReadAdapters(std::unique_ptr<unsigned char[]>& buffer) {
    constexpr ULONG kFlags =
        GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    ULONG size = 16 * 1024;
    for (int attempt = 0; attempt < 4; ++attempt) {
        buffer.reset(new unsigned char[size]);
        const ULONG result = GetAdaptersAddresses(
            AF_INET, kFlags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()), &size);
        if (result != ERROR_BUFFER_OVERFLOW) return static_cast<int>(result);
    }
    return ERROR_BUFFER_OVERFLOW;
}

}  // namespace

WindowsAdapterLayer::WindowsAdapterLayer(std::string stateFilePath)
    : m_stateFile(std::move(stateFilePath)) {}

bool WindowsAdapterLayer::IsWired(unsigned long ifType, const std::wstring& description,
                                  const std::wstring& friendlyName) {
    return ifType == IF_TYPE_ETHERNET_CSMACD && !NamesHostOnlyAdapter(description) &&
           !NamesHostOnlyAdapter(friendlyName);
}

int WindowsAdapterLayer::List(std::vector<AdapterInfo>& adapters) {
    adapters.clear();
    std::unique_ptr<unsigned char[]> buffer;
    const int result = ReadAdapters(buffer);
    if (result == ERROR_NO_DATA) return 0;  // no adapter with IPv4 at all
    if (result != 0) return result;

    for (const IP_ADAPTER_ADDRESSES* entry =
             reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.get());
         entry; entry = entry->Next) {
        AdapterInfo adapter;
        adapter.ifIndex = entry->IfIndex;
        adapter.description = TextOf(entry->Description);
        adapter.friendlyName = TextOf(entry->FriendlyName);
        adapter.enabled = entry->OperStatus == IfOperStatusUp;
        adapter.connected = adapter.enabled;
        adapter.wired = IsWired(entry->IfType, adapter.description, adapter.friendlyName);
        adapter.dhcpEnabled = (entry->Flags & IP_ADAPTER_DHCP_ENABLED) != 0;
        for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = entry->FirstUnicastAddress; unicast;
             unicast = unicast->Next) {
            const SOCKADDR* raw = unicast->Address.lpSockaddr;
            if (!raw || raw->sa_family != AF_INET) continue;
            const auto* in = reinterpret_cast<const sockaddr_in*>(raw);
            adapter.addresses.push_back(
                MakeAdapterAddress(in->sin_addr.s_addr, unicast->OnLinkPrefixLength));
        }
        adapters.push_back(std::move(adapter));
    }
    m_stateFile.MarkListed(adapters);
    return 0;
}

int WindowsAdapterLayer::Add(uint32_t ifIndex, uint32_t address, uint32_t mask, uint32_t& context) {
    if (MaskPrefixLength(mask) < 0 || !IsHostAddress(address)) return ERROR_INVALID_PARAMETER;
    ULONG nteContext = 0;
    ULONG nteInstance = 0;
    const DWORD result = AddIPAddress(address, mask, ifIndex, &nteContext, &nteInstance);
    if (result != NO_ERROR) return static_cast<int>(result);
    context = nteContext;
    // Unrecorded, the address still serves this run; only a killed run's
    // leftover would go unnoticed, and Save has said so.
    const AdapterAddress added = MakeAdapterAddress(address, MaskPrefixLength(mask));
    m_stateFile.Save(AddedAddressRecord{ifIndex, added.ip, added.mask, nteContext});
    return 0;
}

int WindowsAdapterLayer::Remove(uint32_t context) {
    const DWORD result = DeleteIPAddress(context);
    if (result != NO_ERROR) return static_cast<int>(result);
    const std::optional<AddedAddressRecord> record = m_stateFile.Load();
    if (record && record->context == context) m_stateFile.Remove();
    return 0;
}

int WindowsAdapterLayer::RemoveAddress(uint32_t ifIndex, uint32_t address, uint32_t) {
    // Only the address the state file names is known to be ours, and only
    // its saved context removes it; any other is left to its owner.
    const std::optional<AddedAddressRecord> record = m_stateFile.Load();
    if (!record || record->ifIndex != ifIndex || record->ip != MakeAdapterAddress(address, 32).ip)
        return ERROR_NOT_FOUND;
    const DWORD result = DeleteIPAddress(record->context);
    if (result != NO_ERROR) return static_cast<int>(result);
    m_stateFile.Remove();
    return 0;
}

std::unique_ptr<IAdapterLayer> CreateSystemAdapterLayer() {
    return std::make_unique<WindowsAdapterLayer>();
}

}  // namespace sevrin
