/*
 * Answers the address system's calls through IP Helper, for IPv4: it turns the system's adapter
 * records into SystemAdapter entries, adds and deletes unicast addresses, and passes change
 * notifications on. Addresses stay in network byte order on their way through, and the int results
 * are Win32 codes, with 0 for success. AddAddress yields the context number that DeleteAddress
 * takes later. Watch registers two notifications that both end in TellChange; the callback they
 * share is guarded by m_watchMutex, and StopWatching has to cancel both before the object goes.
 */
#include "hostnet/win32/WindowsAddressSystem.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// Needs the socket types of the two above.
#include <iphlpapi.h>
#include <netioapi.h>

#include <memory>
#include <utility>

#include "base/WideText.h"
#include "hostnet/AdapterAddress.h"
#include "hostnet/AddressStateFile.h"
#include "hostnet/RecordedAddressLayer.h"

namespace sevrin {
namespace {

// The text is lowered first, so the patterns here must stay in lower case to match: "VMware
// Virtual Ethernet Adapter" is found through "vmware".
bool NamesHostOnlyAdapter(const std::wstring& text) {
    const std::wstring lowered = LowerCase(text);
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

// Drivers of VPNs and tunnels that present themselves as Ethernet.
bool NamesTunnelDriver(const std::wstring& description) {
    const std::wstring lowered = LowerCase(description);
    return lowered.find(L"tap-windows") != std::wstring::npos ||
           lowered.find(L"wintun") != std::wstring::npos ||
           lowered.find(L"wireguard") != std::wstring::npos ||
           lowered.find(L"openvpn") != std::wstring::npos;
}

// The description decides only for the Ethernet type, which some tunnel drivers report as well.
// The kind is independent of IsWired: a VMware adapter of that type is of kind Ethernet but not
// wired.
AdapterKind KindOf(unsigned long ifType, const std::wstring& description) {
    switch (ifType) {
        case IF_TYPE_ETHERNET_CSMACD:
            return NamesTunnelDriver(description) ? AdapterKind::Tunnel : AdapterKind::Ethernet;
        case IF_TYPE_IEEE80211:
            return AdapterKind::Wireless;
        case IF_TYPE_SOFTWARE_LOOPBACK:
            return AdapterKind::Loopback;
        case IF_TYPE_TUNNEL:
        case IF_TYPE_PPP:
        case IF_TYPE_PROP_VIRTUAL:
            return AdapterKind::Tunnel;
        default:
            return AdapterKind::Other;
    }
}

// A network card with its connector: what GetIfEntry2 says of the interface.
bool IsPhysical(unsigned long ifIndex) {
    // The zeroed row leaves the interface LUID at 0, so GetIfEntry2 looks the interface up by its
    // index. A failed lookup counts as not physical.
    MIB_IF_ROW2 row = {};
    row.InterfaceIndex = ifIndex;
    if (GetIfEntry2(&row) != NO_ERROR) return false;
    return row.InterfaceAndOperStatusFlags.HardwareInterface &&
           row.InterfaceAndOperStatusFlags.ConnectorPresent;
}

std::wstring TextOf(const wchar_t* text) {
    return text ? std::wstring(text) : std::wstring();
}

// The adapters' records as GetAdaptersAddresses fills them; the size it asks
// for can grow between two calls when an adapter appears, hence the retries.
int ReadAdapters(std::unique_ptr<unsigned char[]>& buffer) {
    constexpr ULONG kFlags =
        GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    // In and out: on ERROR_BUFFER_OVERFLOW the call writes the size it needs here, and the next
    // round allocates that much. If 20000 bytes are needed, the first try with 16384 fails and the
    // second allocates 20000.
    ULONG size = 16 * 1024;
    for (int attempt = 0; attempt < 4; ++attempt) {
        buffer.reset(new unsigned char[size]);
        const ULONG result = GetAdaptersAddresses(
            AF_INET, kFlags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()), &size);
        // Success and every error but the overflow end the loop, ERROR_NO_DATA included, which
        // ListAdapters sorts out.
        if (result != ERROR_BUFFER_OVERFLOW) return static_cast<int>(result);
    }
    return ERROR_BUFFER_OVERFLOW;
}

// States without a case of their own become Unknown, which is also what AddressDadState gives when
// the lookup fails; a caller cannot tell the two apart.
DadState DadStateOf(NL_DAD_STATE state) {
    switch (state) {
        case IpDadStateTentative:
            return DadState::Tentative;
        case IpDadStateDuplicate:
            return DadState::Duplicate;
        case IpDadStateDeprecated:
            return DadState::Deprecated;
        case IpDadStatePreferred:
            return DadState::Preferred;
        default:
            return DadState::Unknown;
    }
}

}  // namespace

// The system holds a plain pointer to this object for its callbacks, so they must be cancelled
// before the mutex and the callback are destroyed.
WindowsAddressSystem::~WindowsAddressSystem() {
    StopWatching();
}

bool WindowsAddressSystem::IsWired(unsigned long ifType, const std::wstring& description,
                                   const std::wstring& friendlyName) {
    return ifType == IF_TYPE_ETHERNET_CSMACD && !NamesHostOnlyAdapter(description) &&
           !NamesHostOnlyAdapter(friendlyName);
}

int WindowsAddressSystem::ListAdapters(std::vector<SystemAdapter>& adapters) {
    // Cleared before the query, so a failure leaves the caller an empty list and no stale entries.
    adapters.clear();
    std::unique_ptr<unsigned char[]> buffer;
    const int result = ReadAdapters(buffer);
    if (result == ERROR_NO_DATA) return 0;  // no adapter with IPv4 at all
    if (result != 0) return result;

    // The entries and the strings and addresses they point to all live in the buffer, so it must
    // stay alive until the loop has copied what it needs.
    for (const IP_ADAPTER_ADDRESSES* entry =
             reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.get());
         entry; entry = entry->Next) {
        SystemAdapter listed;
        AdapterInfo& adapter = listed.adapter;
        adapter.ifIndex = entry->IfIndex;
        adapter.description = TextOf(entry->Description);
        adapter.friendlyName = TextOf(entry->FriendlyName);
        adapter.enabled = entry->OperStatus == IfOperStatusUp;
        adapter.connected = adapter.enabled;
        adapter.wired = IsWired(entry->IfType, adapter.description, adapter.friendlyName);
        adapter.dhcpEnabled = (entry->Flags & IP_ADAPTER_DHCP_ENABLED) != 0;
        adapter.kind = KindOf(entry->IfType, adapter.description);
        adapter.physical = IsPhysical(entry->IfIndex);
        // AdapterName is a narrow string, unlike the description and the friendly name, hence the
        // conversion.
        adapter.systemName = entry->AdapterName ? Utf8ToWide(entry->AdapterName) : std::wstring();
        for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = entry->FirstUnicastAddress; unicast;
             unicast = unicast->Next) {
            const SOCKADDR* raw = unicast->Address.lpSockaddr;
            // The family must be checked before the cast below, which reads the address as a
            // sockaddr_in.
            if (!raw || raw->sa_family != AF_INET) continue;
            const auto* in = reinterpret_cast<const sockaddr_in*>(raw);
            listed.addresses.push_back(SystemAddress{
                in->sin_addr.s_addr, unicast->OnLinkPrefixLength, DadStateOf(unicast->DadState)});
        }
        adapters.push_back(std::move(listed));
    }
    return 0;
}

int WindowsAddressSystem::AddAddress(uint32_t ifIndex, uint32_t address, uint32_t mask,
                                     uint32_t& context) {
    if (MaskPrefixLength(mask) < 0 || !IsHostAddress(address)) return ERROR_INVALID_PARAMETER;
    // The results go to locals first, so the caller's context is written only when the address was
    // really added.
    ULONG nteContext = 0;
    ULONG nteInstance = 0;
    const DWORD result = AddIPAddress(address, mask, ifIndex, &nteContext, &nteInstance);
    if (result != NO_ERROR) return static_cast<int>(result);
    context = nteContext;
    return 0;
}

int WindowsAddressSystem::DeleteAddress(uint32_t context) {
    return static_cast<int>(DeleteIPAddress(context));
}

DadState WindowsAddressSystem::AddressDadState(uint32_t ifIndex, uint32_t address) {
    MIB_UNICASTIPADDRESS_ROW row;
    // Must come before the fields below, because it fills the whole row with defaults. Address and
    // interface index together are the key of the lookup.
    InitializeUnicastIpAddressEntry(&row);
    row.Address.si_family = AF_INET;
    row.Address.Ipv4.sin_family = AF_INET;
    row.Address.Ipv4.sin_addr.s_addr = address;
    row.InterfaceIndex = ifIndex;
    if (GetUnicastIpAddressEntry(&row) != NO_ERROR) return DadState::Unknown;
    return DadStateOf(row.DadState);
}

int WindowsAddressSystem::NotFoundError() const {
    return ERROR_NOT_FOUND;
}

namespace {

// Runs on a system thread; self is the pointer Watch registered. The row and the type of change
// are ignored, so the listener learns only that something changed and has to read the state again.
void CALLBACK OnInterfaceChange(void* self, MIB_IPINTERFACE_ROW*, MIB_NOTIFICATION_TYPE) {
    static_cast<WindowsAddressSystem*>(self)->TellChange();
}

void CALLBACK OnAddressChange(void* self, MIB_UNICASTIPADDRESS_ROW*, MIB_NOTIFICATION_TYPE) {
    static_cast<WindowsAddressSystem*>(self)->TellChange();
}

}  // namespace

// The callback runs with m_watchMutex held, so calls never overlap. It must not call Watch or
// StopWatching: both take the same mutex, and cancelling waits for the running callback to return.
void WindowsAddressSystem::TellChange() {
    std::lock_guard<std::mutex> lock(m_watchMutex);
    if (m_onChange) m_onChange();
}

bool WindowsAddressSystem::Watch(std::function<void()> onChange) {
    // Ends an earlier watch first, so its handles are not lost when the members are overwritten
    // below.
    StopWatching();
    {
        std::lock_guard<std::mutex> lock(m_watchMutex);
        // Set before the registrations, so that the very first notification already finds the
        // callback.
        m_onChange = std::move(onChange);
    }
    HANDLE interfaces = nullptr;
    HANDLE addresses = nullptr;
    // FALSE asks for no initial notification: registering alone calls nothing, and the caller
    // reads the present state itself.
    if (NotifyIpInterfaceChange(AF_INET, &OnInterfaceChange, this, FALSE, &interfaces) != NO_ERROR)
        interfaces = nullptr;
    if (NotifyUnicastIpAddressChange(AF_INET, &OnAddressChange, this, FALSE, &addresses) !=
        NO_ERROR)
        addresses = nullptr;
    m_interfaceNotification = interfaces;
    m_addressNotification = addresses;
    // One working registration is enough for true; the watch then reports only that sort of
    // change.
    return interfaces != nullptr || addresses != nullptr;
}

void WindowsAddressSystem::StopWatching() {
    // Returns once no callback runs any more.
    if (m_interfaceNotification)
        CancelMibChangeNotify2(static_cast<HANDLE>(m_interfaceNotification));
    if (m_addressNotification) CancelMibChangeNotify2(static_cast<HANDLE>(m_addressNotification));
    // Cleared handles make a second call harmless, such as the destructor's after an explicit
    // stop.
    m_interfaceNotification = nullptr;
    m_addressNotification = nullptr;
    // Locked only after both cancels: they wait for a running callback, and that callback may
    // itself be waiting for this mutex in TellChange. Holding it earlier would deadlock.
    std::lock_guard<std::mutex> lock(m_watchMutex);
    m_onChange = {};
}

std::unique_ptr<IAdapterLayer> CreateSystemAdapterLayer() {
    return std::make_unique<RecordedAddressLayer>(std::make_unique<WindowsAddressSystem>(),
                                                  AddressStateFile::DefaultPath());
}

}  // namespace sevrin
