#include "hostnet/linux/LinuxAdapterLayer.h"

#include <linux/if.h>
#include <linux/if_arp.h>
#include <netlink/addr.h>
#include <netlink/cache.h>
#include <netlink/errno.h>
#include <netlink/netlink.h>
#include <netlink/route/addr.h>
#include <netlink/route/link.h>
#include <netlink/socket.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <utility>

#include "base/WideText.h"
#include "platform/WakeEvent.h"

namespace sevrin {
namespace {

constexpr uint32_t kInfiniteLifetime = 0xFFFFFFFFu;
constexpr const char* kLabelSuffix = ":sv";

struct SocketFree {
    void operator()(nl_sock* s) const { nl_socket_free(s); }
};
struct CacheFree {
    void operator()(nl_cache* c) const { nl_cache_free(c); }
};
struct AddrPut {
    void operator()(rtnl_addr* a) const { rtnl_addr_put(a); }
};
struct NlAddrPut {
    void operator()(nl_addr* a) const { nl_addr_put(a); }
};
using SocketPtr = std::unique_ptr<nl_sock, SocketFree>;
using CachePtr = std::unique_ptr<nl_cache, CacheFree>;
using AddrPtr = std::unique_ptr<rtnl_addr, AddrPut>;
using NlAddrPtr = std::unique_ptr<nl_addr, NlAddrPut>;

// A route socket that remembers the error number of the kernel's refusal,
// which libnl would otherwise fold into its own codes.
class RouteSocket {
public:
    RouteSocket() = default;
    RouteSocket(const RouteSocket&) = delete;
    RouteSocket& operator=(const RouteSocket&) = delete;

    // 0 or the error number of the failure.
    int Open() {
        errno = 0;
        m_socket.reset(nl_socket_alloc());
        if (!m_socket) return ENOMEM;
        nl_socket_modify_err_cb(m_socket.get(), NL_CB_CUSTOM, &RouteSocket::OnError,
                                &m_kernelError);
        errno = 0;
        const int result = nl_connect(m_socket.get(), NETLINK_ROUTE);
        return result < 0 ? ErrorNumber() : 0;
    }

    nl_sock* Get() const { return m_socket.get(); }

    // The kernel's error number when it refused, otherwise the errno that the
    // failing call left, otherwise EIO. Callers clear errno before the call.
    int ErrorNumber() const {
        if (m_kernelError != 0) return m_kernelError;
        return errno != 0 ? errno : EIO;
    }

private:
    static int OnError(sockaddr_nl*, nlmsgerr* error, void* arg) {
        *static_cast<int*>(arg) = -error->error;
        return NL_STOP;
    }

    SocketPtr m_socket;
    int m_kernelError = 0;
};

uint32_t LocalAddressOf(rtnl_addr* address) {
    nl_addr* local = rtnl_addr_get_local(address);
    if (!local || nl_addr_get_family(local) != AF_INET || nl_addr_get_len(local) != 4) return 0;
    uint32_t value = 0;
    std::memcpy(&value, nl_addr_get_binary_addr(local), sizeof value);
    return value;
}

// Up as the kernel's operational state says; a driver that keeps no
// operational state reports "unknown", and then the link flags decide.
bool IsUp(rtnl_link* link) {
    const uint8_t state = rtnl_link_get_operstate(link);
    if (state == IF_OPER_UP) return true;
    const unsigned flags = rtnl_link_get_flags(link);
    return state == IF_OPER_UNKNOWN && (flags & IFF_UP) != 0 && (flags & IFF_LOWER_UP) != 0;
}

// The kind, from the kernel's name for the link's driver where it has one.
AdapterKind KindOf(rtnl_link* link, bool wireless, bool tunFlags) {
    const unsigned type = rtnl_link_get_arptype(link);
    if (type == ARPHRD_LOOPBACK) return AdapterKind::Loopback;
    const char* kind = rtnl_link_get_type(link);
    const std::string k = kind ? kind : "";
    if (k == "bridge" || k == "openvswitch") return AdapterKind::Bridge;
    if (k == "bond" || k == "team") return AdapterKind::Bond;
    if (k == "dummy") return AdapterKind::Dummy;
    // A tap is Ethernet to the kernel, yet leads only to the program that
    // holds it.
    if (tunFlags || k == "tun" || k == "wireguard" || k == "vxlan" || k == "geneve" ||
        k == "gretap" || k == "ip6gretap" || k == "gre" || k == "ipip" || k == "sit")
        return AdapterKind::Tunnel;
    if (type != ARPHRD_ETHER) return type == ARPHRD_NONE ? AdapterKind::Tunnel : AdapterKind::Other;
    return wireless ? AdapterKind::Wireless : AdapterKind::Ethernet;
}

bool IsHypervisorHostOnly(const std::string& name) {
    return name.rfind("vmnet", 0) == 0 || name.rfind("vboxnet", 0) == 0;
}

// Whether the address can be a host's own unicast address at all: the kernel
// would take 0.0.0.0, loopback, multicast or broadcast without complaint.
bool IsHostAddress(uint32_t addressNetworkOrder) {
    const uint32_t host = ToHostOrder(addressNetworkOrder);
    const uint32_t first = host >> 24;
    return host != 0 && first != 127 && first < 224;
}

NlAddrPtr MakeNlAddress(uint32_t addressNetworkOrder, unsigned prefixLength) {
    NlAddrPtr address(nl_addr_build(AF_INET, &addressNetworkOrder, sizeof addressNetworkOrder));
    if (address) nl_addr_set_prefixlen(address.get(), static_cast<int>(prefixLength));
    return address;
}

// The request object for one IPv4 address on a link; nullptr when out of memory.
AddrPtr MakeRequest(uint32_t ifIndex, uint32_t address, unsigned prefixLength, bool withBroadcast) {
    AddrPtr request(rtnl_addr_alloc());
    NlAddrPtr local = MakeNlAddress(address, prefixLength);
    if (!request || !local) return nullptr;
    rtnl_addr_set_ifindex(request.get(), static_cast<int>(ifIndex));
    rtnl_addr_set_family(request.get(), AF_INET);
    if (rtnl_addr_set_local(request.get(), local.get()) < 0) return nullptr;
    rtnl_addr_set_prefixlen(request.get(), static_cast<int>(prefixLength));
    if (withBroadcast && prefixLength < 31) {
        // Discovery broadcasts to the subnet's broadcast address; without it
        // the kernel would send those datagrams as unicast.
        NlAddrPtr broadcast = MakeNlAddress(address | ~PrefixMask(prefixLength), 32);
        if (!broadcast || rtnl_addr_set_broadcast(request.get(), broadcast.get()) < 0)
            return nullptr;
    }
    return request;
}

// The name of the link with the index: 0, or the error number (ENODEV when
// there is no such link).
int LinkName(const RouteSocket& socket, uint32_t ifIndex, std::string& name) {
    nl_cache* raw = nullptr;
    errno = 0;
    if (rtnl_link_alloc_cache(socket.Get(), AF_UNSPEC, &raw) < 0) return socket.ErrorNumber();
    const CachePtr links(raw);
    char buffer[IFNAMSIZ] = {};
    if (!rtnl_link_i2name(links.get(), static_cast<int>(ifIndex), buffer, sizeof buffer) ||
        buffer[0] == 0)
        return ENODEV;
    name = buffer;
    return 0;
}

// Whether deleting the address would take others with it: the kernel deletes
// the secondaries of a primary address's subnet along with it, unless the link
// promotes them. False also when the addresses cannot be read (the delete
// then reports what went wrong).
bool TakesSecondariesAlong(nl_sock* socket, uint32_t ifIndex, uint32_t address,
                           unsigned prefixLength) {
    nl_cache* raw = nullptr;
    if (rtnl_addr_alloc_cache(socket, &raw) < 0) return false;
    const CachePtr addresses(raw);
    const uint32_t mask = PrefixMask(prefixLength);
    bool primary = false;
    bool secondaries = false;
    for (nl_object* a = nl_cache_get_first(addresses.get()); a; a = nl_cache_get_next(a)) {
        rtnl_addr* entry = reinterpret_cast<rtnl_addr*>(a);
        if (rtnl_addr_get_family(entry) != AF_INET ||
            static_cast<uint32_t>(rtnl_addr_get_ifindex(entry)) != ifIndex ||
            rtnl_addr_get_prefixlen(entry) != static_cast<int>(prefixLength))
            continue;
        const uint32_t local = LocalAddressOf(entry);
        const bool secondary = (rtnl_addr_get_flags(entry) & IFA_F_SECONDARY) != 0;
        if (local == address) {
            primary = !secondary;
        } else if (secondary && (local & mask) == (address & mask)) {
            secondaries = true;
        }
    }
    return primary && secondaries;
}

// Turns on promote_secondaries of one link for its lifetime, when it was off,
// and restores it after.
class PromotionOn {
public:
    explicit PromotionOn(std::string path) : m_path(std::move(path)) {
        errno = 0;
        std::ifstream in(m_path);
        std::string value;
        if (!(in >> value)) {
            m_error = errno != 0 ? errno : EIO;
            return;
        }
        if (value != "0") return;
        if (!Write("1")) return;
        m_restore = true;
    }
    ~PromotionOn() {
        if (m_restore) Write("0");
    }
    PromotionOn(const PromotionOn&) = delete;
    PromotionOn& operator=(const PromotionOn&) = delete;

    // 0 when secondaries are promoted now, otherwise the error number.
    int Error() const { return m_error; }

private:
    bool Write(const char* value) {
        errno = 0;
        std::ofstream out(m_path);
        out << value << std::flush;
        if (out) return true;
        m_error = errno != 0 ? errno : EIO;
        return false;
    }

    std::string m_path;
    int m_error = 0;
    bool m_restore = false;
};

}  // namespace

LinuxAdapterLayer::LinuxAdapterLayer(Options options) : m_options(std::move(options)) {}

std::string LinuxAdapterLayer::TemporaryLabel(const std::string& linkName) {
    const std::string suffix = kLabelSuffix;
    const std::size_t room = IFNAMSIZ - 1 - suffix.size();
    return linkName.substr(0, room) + suffix;
}

LinuxAdapterLayer::~LinuxAdapterLayer() {
    StopWatching();
}

bool LinuxAdapterLayer::SysfsHas(const std::string& name, const char* entry) const {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::path(m_options.sysClassNet) / name / entry,
                                   ignored);
}

bool LinuxAdapterLayer::IsWireless(const std::string& name) const {
    std::error_code ignored;
    const std::filesystem::path dir = std::filesystem::path(m_options.sysClassNet) / name;
    return std::filesystem::exists(dir / "wireless", ignored) ||
           std::filesystem::exists(dir / "phy80211", ignored);
}

int LinuxAdapterLayer::List(std::vector<AdapterInfo>& adapters) {
    adapters.clear();
    RouteSocket socket;
    if (const int error = socket.Open()) return error;

    nl_cache* raw = nullptr;
    errno = 0;
    if (rtnl_link_alloc_cache(socket.Get(), AF_UNSPEC, &raw) < 0) return socket.ErrorNumber();
    CachePtr links(raw);
    raw = nullptr;
    errno = 0;
    if (rtnl_addr_alloc_cache(socket.Get(), &raw) < 0) return socket.ErrorNumber();
    CachePtr addresses(raw);

    for (nl_object* object = nl_cache_get_first(links.get()); object;
         object = nl_cache_get_next(object)) {
        rtnl_link* link = reinterpret_cast<rtnl_link*>(object);
        AdapterInfo adapter;
        adapter.ifIndex = static_cast<uint32_t>(rtnl_link_get_ifindex(link));
        const char* name = rtnl_link_get_name(link);
        const std::string linkName = name ? name : "";
        const char* alias = rtnl_link_get_ifalias(link);
        adapter.friendlyName = Utf8ToWide(linkName);
        adapter.description = Utf8ToWide(alias && *alias ? alias : linkName);
        adapter.enabled = IsUp(link);
        adapter.connected = adapter.enabled;
        const bool wireless = IsWireless(linkName);
        adapter.wired = rtnl_link_get_arptype(link) == ARPHRD_ETHER && !wireless &&
                        !IsHypervisorHostOnly(linkName);
        adapter.kind = KindOf(link, wireless, SysfsHas(linkName, "tun_flags"));
        adapter.physical = SysfsHas(linkName, "device");
        adapter.bridgePort = rtnl_link_get_master(link) != 0;
        adapter.systemName = adapter.friendlyName;
        for (nl_object* a = nl_cache_get_first(addresses.get()); a; a = nl_cache_get_next(a)) {
            rtnl_addr* address = reinterpret_cast<rtnl_addr*>(a);
            if (rtnl_addr_get_family(address) != AF_INET) continue;
            if (static_cast<uint32_t>(rtnl_addr_get_ifindex(address)) != adapter.ifIndex) continue;
            const int prefix = rtnl_addr_get_prefixlen(address);
            AdapterAddress entry = MakeAdapterAddress(
                LocalAddressOf(address), prefix < 0 ? 0u : static_cast<unsigned>(prefix));
            const char* label = rtnl_addr_get_label(address);
            entry.markedOurs = label && label == TemporaryLabel(linkName);
            // No duplicate detection for IPv4 in the kernel, but an address
            // can still be tentative (optimistic DAD configured by hand).
            entry.usable = (rtnl_addr_get_flags(address) & (IFA_F_TENTATIVE | IFA_F_DADFAILED)) == 0;
            adapter.addresses.push_back(std::move(entry));
            // A lease-bound address is what a DHCP client leaves; static ones are forever.
            if (rtnl_addr_get_valid_lifetime(address) != kInfiniteLifetime)
                adapter.dhcpEnabled = true;
        }
        adapters.push_back(std::move(adapter));
    }
    return 0;
}

int LinuxAdapterLayer::Add(uint32_t ifIndex, uint32_t address, uint32_t mask, uint32_t& context) {
    const int prefix = MaskPrefixLength(mask);
    if (prefix < 0 || !IsHostAddress(address)) return EINVAL;
    const AddedAddress added{ifIndex, address, static_cast<unsigned>(prefix)};

    RouteSocket socket;
    if (const int error = socket.Open()) return error;
    std::string linkName;
    if (const int error = LinkName(socket, ifIndex, linkName)) return error;
    AddrPtr request = MakeRequest(added.ifIndex, added.address, added.prefixLength, true);
    if (!request) return ENOMEM;
    // The mark by which a later run knows the address for ours, should this
    // run end without removing it.
    if (rtnl_addr_set_label(request.get(), TemporaryLabel(linkName).c_str()) < 0) return EINVAL;
    errno = 0;
    // Exclusive: an address that is already there is not ours to remove later.
    if (rtnl_addr_add(socket.Get(), request.get(), NLM_F_EXCL) < 0) return socket.ErrorNumber();

    context = m_nextContext++;
    m_added[context] = added;
    return 0;
}

int LinuxAdapterLayer::Remove(uint32_t context) {
    const auto found = m_added.find(context);
    if (found == m_added.end()) return EINVAL;
    if (const int error = Delete(found->second)) return error;
    m_added.erase(found);
    return 0;
}

int LinuxAdapterLayer::RemoveAddress(uint32_t ifIndex, uint32_t address, uint32_t mask) {
    const int prefix = MaskPrefixLength(mask);
    if (prefix < 0) return EINVAL;
    return Delete(AddedAddress{ifIndex, address, static_cast<unsigned>(prefix)});
}

int LinuxAdapterLayer::Delete(const AddedAddress& added) const {
    RouteSocket socket;
    if (const int error = socket.Open()) return error;
    AddrPtr request = MakeRequest(added.ifIndex, added.address, added.prefixLength, false);
    if (!request) return ENOMEM;

    // Addresses the user put on the subnet after ours must outlive it.
    std::unique_ptr<PromotionOn> promotion;
    if (TakesSecondariesAlong(socket.Get(), added.ifIndex, added.address, added.prefixLength)) {
        std::string name;
        if (const int error = LinkName(socket, added.ifIndex, name)) return error;
        promotion = std::make_unique<PromotionOn>(
            (std::filesystem::path(m_options.ipv4Conf) / name / "promote_secondaries").string());
        if (const int error = promotion->Error()) return error;
    }
    errno = 0;
    if (rtnl_addr_delete(socket.Get(), request.get(), 0) < 0) return socket.ErrorNumber();
    return 0;
}

void LinuxAdapterLayer::Forget(uint32_t context) {
    m_added.erase(context);
}

bool LinuxAdapterLayer::Watch(std::function<void()> onChange) {
    StopWatching();
    SocketPtr socket(nl_socket_alloc());
    if (!socket) return false;
    nl_socket_disable_seq_check(socket.get());
    if (nl_connect(socket.get(), NETLINK_ROUTE) < 0 ||
        nl_socket_add_memberships(socket.get(), RTNLGRP_LINK, RTNLGRP_IPV4_IFADDR, 0) < 0 ||
        nl_socket_set_nonblocking(socket.get()) < 0)
        return false;
    auto wake = std::make_unique<platform::WakeEvent>();
    if (wake->Descriptor() < 0) return false;
    m_onChange = std::move(onChange);
    nl_socket_modify_cb(socket.get(), NL_CB_VALID, NL_CB_CUSTOM, &LinuxAdapterLayer::OnMessage,
                        this);
    m_watchSocket = socket.release();
    m_watchStop = std::move(wake);
    m_watchThread = std::thread(&LinuxAdapterLayer::WatchLoop, this);
    return true;
}

void LinuxAdapterLayer::StopWatching() {
    if (!m_watchThread.joinable()) return;
    m_watchStop->Raise();
    m_watchThread.join();
    nl_socket_free(m_watchSocket);
    m_watchSocket = nullptr;
    m_watchStop.reset();
    m_onChange = {};
}

int LinuxAdapterLayer::OnMessage(nl_msg*, void* self) {
    static_cast<LinuxAdapterLayer*>(self)->m_changed = true;
    return NL_OK;
}

void LinuxAdapterLayer::WatchLoop() {
    pollfd fds[2] = {{nl_socket_get_fd(m_watchSocket), POLLIN, 0},
                     {m_watchStop->Descriptor(), POLLIN, 0}};
    for (;;) {
        fds[0].revents = fds[1].revents = 0;
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;  // the keeper's polling carries on alone
        }
        if (fds[1].revents != 0) return;
        if (fds[0].revents == 0) continue;
        // A burst of messages (an overrun included) is one change.
        m_changed = false;
        const int result = nl_recvmsgs_default(m_watchSocket);
        // ENOBUFS (NLE_NOMEM): the kernel dropped messages, something changed.
        if (m_changed || result == -NLE_NOMEM) m_onChange();
        // A broken socket would wake this loop for ever.
        if (result < 0 && result != -NLE_AGAIN && result != -NLE_NOMEM) return;
    }
}

std::unique_ptr<IAdapterLayer> CreateSystemAdapterLayer() {
    return std::make_unique<LinuxAdapterLayer>();
}

}  // namespace sevrin
