/*
 * Builds lists of made-up network adapters and checks which one ChooseAdapter picks, or that it
 * waits for a link or finds none. Each Facts value gives only what differs from a linked
 * Ethernet-type adapter, and Adapter turns it into the AdapterInfo that the code under test reads.
 * Unsuitable adapters often come first in a list, so a choice by position alone fails. The second
 * test goes below the choice, to the check of names and the rank.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "hostnet/AdapterChoice.h"

namespace sevrin {
namespace {

using Outcome = AdapterChoice::Outcome;

// The constructor's defaults describe an adapter that is Ethernet-type, not physical, linked and
// no bridge port. The positional braces below rely on its parameter order.
struct Facts {
    Facts(std::wstring name_, AdapterKind kind_ = AdapterKind::Ethernet, bool physical_ = false,
          bool link_ = true, bool bridgePort_ = false, std::wstring description_ = {},
          std::wstring systemName_ = {})
        : name(std::move(name_)),
          kind(kind_),
          physical(physical_),
          link(link_),
          bridgePort(bridgePort_),
          description(std::move(description_)),
          systemName(std::move(systemName_)) {}
    std::wstring name;
    AdapterKind kind;
    bool physical;
    bool link;
    bool bridgePort;
    std::wstring description;
    std::wstring systemName;
};

AdapterInfo Adapter(uint32_t index, const Facts& f) {
    AdapterInfo a;
    a.ifIndex = index;
    a.friendlyName = f.name;
    // Empty texts fall back to the name, so a name that marks a virtual switch appears in the
    // description as well.
    a.description = f.description.empty() ? f.name : f.description;
    a.systemName = f.systemName.empty() ? f.name : f.systemName;
    a.kind = f.kind;
    a.physical = f.physical;
    // One flag drives both fields, so no case here has an adapter that is enabled but unconnected.
    a.enabled = a.connected = f.link;
    a.bridgePort = f.bridgePort;
    return a;
}

const Facts kEthernet{L"Ethernet", AdapterKind::Ethernet, true};
const Facts kEthernetDown{L"Ethernet", AdapterKind::Ethernet, true, false};
const Facts kVeth{L"veth0", AdapterKind::Ethernet, false};
// Its kind is Ethernet and it has a link, just like kVeth; only the texts tell the two apart.
const Facts kHyperV{L"vEthernet (Default Switch)", AdapterKind::Ethernet, false, true, false,
                    L"Hyper-V Virtual Ethernet Adapter"};
const Facts kTap{L"OpenVPN TAP", AdapterKind::Tunnel, false, true, false,
                 L"TAP-Windows Adapter V9"};
const Facts kBridge{L"br0", AdapterKind::Bridge};
const Facts kDocker{L"docker0", AdapterKind::Bridge};
const Facts kDockerAsEthernet{L"docker0", AdapterKind::Ethernet};
// A bridge port and a bond member look the same to these tests: both are physical and linked, and
// bridgePort is what rules them out.
const Facts kBridgePort{L"enp3s0", AdapterKind::Ethernet, true, true, true};
const Facts kBondMember{L"eno1", AdapterKind::Ethernet, true, true, true};
const Facts kWifi{L"Wi-Fi", AdapterKind::Wireless, true};
const Facts kDummy{L"dummy0", AdapterKind::Dummy};
const Facts kLoopback{L"lo", AdapterKind::Loopback};
const Facts kVmware{L"VMware Network Adapter VMnet8", AdapterKind::Ethernet, false};
// The system name differs from the friendly name here, so the two ways of naming an adapter can be
// tested separately.
const Facts kUsbLan{L"USB LAN", AdapterKind::Ethernet, true, true, false,
                    L"ASIX AX88179 USB 3.0 to Gigabit Ethernet Adapter",
                    L"{4D36E972-E325-11CE-BFC1-08002BE10318}"};

TEST(AdapterChoiceTest, RanksFabricatedAdapterLists) {
    struct Case {
        const char* what;
        std::vector<Facts> adapters;
        std::string named;
        Outcome outcome;
        std::size_t index;  // unless None
        bool namedUnknown;
    };
    // A link counts before being physical: kVeth with a link wins over kEthernetDown. Without
    // links the physical card wins, and the outcome is to wait for it. A name, matched without
    // regard to case, overrides both, even for a bridge or a card without a link. An unknown name
    // falls back to the ranking and sets namedUnknown.
    const Case cases[] = {
        {"a physical card after an Ethernet-type one", {kVeth, kEthernet}, "", Outcome::Chosen, 1,
         false},
        {"Hyper-V's switch listed first", {kHyperV, kEthernet}, "", Outcome::Chosen, 1, false},
        {"Hyper-V's switch alone", {kHyperV}, "", Outcome::None, 0, false},
        {"a VPN TAP listed first", {kTap, kEthernet}, "", Outcome::Chosen, 1, false},
        {"a bridge and docker0 listed first", {kBridge, kDocker, kEthernet}, "", Outcome::Chosen, 2,
         false},
        {"docker0 reported as Ethernet", {kDockerAsEthernet, kVeth}, "", Outcome::Chosen, 1, false},
        {"a bridge port and a bond member", {kBridgePort, kBondMember, kVeth}, "", Outcome::Chosen,
         2, false},
        {"only a bridge port", {kBridgePort}, "", Outcome::None, 0, false},
        {"wireless, loopback, dummy, hypervisor: none leads to the device",
         {kLoopback, kWifi, kDummy, kVmware, kTap}, "", Outcome::None, 0, false},
        {"the physical card without a link: an Ethernet-type one with a link first",
         {kEthernetDown, kVeth}, "", Outcome::Chosen, 1, false},
        {"the only card has no link: wait for it", {kWifi, kEthernetDown}, "",
         Outcome::WaitingForLink, 1, false},
        {"a physical card to wait for beats an Ethernet-type one",
         {Facts{L"veth1", AdapterKind::Ethernet, false, false}, kEthernetDown}, "",
         Outcome::WaitingForLink, 1, false},
        {"a named adapter beats the ranking", {kEthernet, kUsbLan}, "usb lan", Outcome::Chosen, 1,
         false},
        {"named by its system name", {kEthernet, kUsbLan}, "{4d36e972-e325-11ce-bfc1-08002be10318}",
         Outcome::Chosen, 1, false},
        {"a named bridge is the user's choice", {kEthernet, kBridge}, "br0", Outcome::Chosen, 1,
         false},
        {"a named adapter without a link", {kVeth, kEthernetDown}, "ethernet",
         Outcome::WaitingForLink, 1, false},
        {"an unknown name: the usual choice", {kHyperV, kEthernet}, "Ethernet 9", Outcome::Chosen, 1,
         true},
        {"an unknown name and nothing suitable", {kWifi}, "eth7", Outcome::None, 0, true},
        {"no adapters", {}, "", Outcome::None, 0, false},
    };
    for (const Case& c : cases) {
        std::vector<AdapterInfo> adapters;
        // The ifIndex values run from 1 while the expected index is the position from 0, so
        // returning the wrong one of the two fails.
        for (const Facts& f : c.adapters)
            adapters.push_back(Adapter(static_cast<uint32_t>(adapters.size() + 1), f));
        const AdapterChoice choice = ChooseAdapter(adapters, c.named);
        EXPECT_EQ(choice.outcome, c.outcome) << c.what;
        if (c.outcome != Outcome::None) {
            EXPECT_EQ(choice.index, c.index) << c.what;
        }
        EXPECT_EQ(choice.namedUnknown, c.namedUnknown) << c.what;
    }
}

TEST(AdapterChoiceTest, VirtualSwitchNamesInEitherNameOrDescription) {
    struct Case {
        std::wstring name;
        bool virtualSwitch;
    };
    // The last two are near misses: bridge starts with br and dockerless contains docker, yet
    // neither counts as a virtual switch name.
    const Case cases[] = {
        {L"vEthernet (WSL)", true},
        {L"VMware Network Adapter VMnet1", true},
        {L"VirtualBox Host-Only Ethernet Adapter", true},
        {L"docker0", true},
        {L"virbr0", true},
        {L"br-5f2c1a9e0b7d", true},
        {L"vmnet8", true},
        {L"vboxnet0", true},
        {L"Ethernet", false},
        {L"enp3s0", false},
        {L"bridge", false},
        {L"Ethernet 2 (dockerless)", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AdapterChoice::IsVirtualSwitchName(c.name), c.virtualSwitch)
            << std::string(c.name.begin(), c.name.end());
        // The name stays ordinary and only the description carries the text, so a rank of 0 must
        // come from the description. A plain physical Ethernet card ranks 2.
        Facts f{L"Ethernet 3", AdapterKind::Ethernet, true};
        f.description = c.name;
        EXPECT_EQ(AdapterChoice::Rank(Adapter(1, f)), c.virtualSwitch ? 0 : 2)
            << "as the description";
    }
    EXPECT_EQ(AdapterChoice::Rank(Adapter(1, Facts{L"", AdapterKind::Ethernet, true})), 0)
        << "an adapter without a name cannot be shown";
}

}  // namespace
}  // namespace sevrin
