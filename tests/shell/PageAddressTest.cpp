/*
 * Checks which web addresses are offered for the shot history page: one for a browser on the same
 * PC, one for a phone on the network, and the printed line that joins them. The results depend on
 * the address listened on and, for the phone, on adapter lists built here, so no real network
 * setup affects them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/PageAddress.h"

namespace sevrin {
namespace {

// Builds an adapter that is up and has one address, so that a test only has to change the single
// flag it is about.
AdapterInfo Adapter(AdapterKind kind, bool physical, const std::string& ip) {
    AdapterInfo adapter;
    adapter.enabled = adapter.connected = true;
    adapter.kind = kind;
    adapter.physical = physical;
    AdapterAddress address;
    address.ip = ip;
    adapter.addresses.push_back(address);
    return adapter;
}

TEST(PageAddressTest, ThisPcOpensLoopbackOrTheAddressListenedOn) {
    EXPECT_EQ(PageAddress::ThisPc("127.0.0.1", 5880), "http://127.0.0.1:5880/");
    EXPECT_EQ(PageAddress::ThisPc("127.0.0.2", 5881), "http://127.0.0.1:5881/");
    EXPECT_EQ(PageAddress::ThisPc("0.0.0.0", 5880), "http://127.0.0.1:5880/");
    EXPECT_EQ(PageAddress::ThisPc("192.168.1.5", 5880), "http://192.168.1.5:5880/");
}

// Which address a phone is told, from fabricated adapter lists.
TEST(PageAddressTest, APhoneIsToldTheLanAddressAPhoneCanReach) {
    // Each of these four has just one reason to be passed over and an address of its own, so a
    // wrong choice shows in the resulting URL.
    AdapterInfo down = Adapter(AdapterKind::Wireless, true, "192.168.1.40");
    down.enabled = false;
    AdapterInfo ours = Adapter(AdapterKind::Ethernet, true, "192.9.200.2");
    ours.addresses[0].markedOurs = true;
    AdapterInfo tentative = Adapter(AdapterKind::Ethernet, true, "192.168.1.41");
    tentative.addresses[0].usable = false;
    AdapterInfo member = Adapter(AdapterKind::Ethernet, true, "192.168.1.42");
    member.bridgePort = true;
    struct Case {
        const char* name;
        std::string listen;
        std::vector<AdapterInfo> adapters;
        std::string phone;
    };
    const Case cases[] = {
        {"loopback only", "127.0.0.1", {Adapter(AdapterKind::Wireless, true, "192.168.1.9")}, ""},
        {"one Wi-Fi", "0.0.0.0", {Adapter(AdapterKind::Wireless, true, "192.168.1.9")},
         "http://192.168.1.9:5880/"},
        {"none but loopback and link-local",
         "0.0.0.0",
         {Adapter(AdapterKind::Loopback, false, "127.0.0.1"),
          Adapter(AdapterKind::Ethernet, true, "169.254.7.7")},
         ""},
        {"the physical one before a virtual switch",
         "0.0.0.0",
         {Adapter(AdapterKind::Ethernet, false, "172.17.0.1"),
          Adapter(AdapterKind::Ethernet, true, "10.1.2.3")},
         "http://10.1.2.3:5880/"},
        {"a virtual one when nothing else",
         "0.0.0.0",
         {Adapter(AdapterKind::Tunnel, false, "10.8.0.1"),
          Adapter(AdapterKind::Ethernet, false, "172.17.0.1")},
         "http://172.17.0.1:5880/"},
        {"not down, ours, tentative or a bridge's member",
         "0.0.0.0",
         {down, ours, tentative, member, Adapter(AdapterKind::Bridge, false, "192.168.1.50")},
         "http://192.168.1.50:5880/"},
        {"one address listened on", "192.168.1.7", {}, "http://192.168.1.7:5880/"},
        {"no adapters", "0.0.0.0", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PageAddress::ForPhone(c.listen, 5880, c.adapters), c.phone);
    }
}

TEST(PageAddressTest, TheBridgesLineSaysWhereThePageIs) {
    EXPECT_EQ(PageAddress::Line("127.0.0.1", 5881, {}),
              "Shot history in a browser: http://127.0.0.1:5881/");
    // Only here is there an address a phone can reach, so only here does the line gain its
    // bracketed part.
    EXPECT_EQ(PageAddress::Line("0.0.0.0", 5880, {Adapter(AdapterKind::Wireless, true, "192.168.1.9")}),
              "Shot history in a browser: http://127.0.0.1:5880/ (on a phone: "
              "http://192.168.1.9:5880/)");
}

}  // namespace
}  // namespace sevrin
