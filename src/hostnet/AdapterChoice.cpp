/*
 * Picks the adapter for the device-network address from a list of reported facts, changing nothing
 * on the system. A configured name is tried first and overrides rank; otherwise Rank sorts out the
 * unsuitable adapters and two rounds search the rest, first for one with a link and then for one
 * to wait for. Within a rank the first in the list wins, so the result depends on the list's
 * order.
 */
#include "hostnet/AdapterChoice.h"

#include "base/WideText.h"

namespace sevrin {
namespace {

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
    return text.rfind(prefix, 0) == 0;
}

bool Contains(const std::wstring& text, const wchar_t* part) {
    return text.find(part) != std::wstring::npos;
}

}  // namespace

bool AdapterChoice::IsVirtualSwitchName(const std::wstring& name) {
    const std::wstring n = LowerCase(name);
    return Contains(n, L"vethernet") || Contains(n, L"vmware") || Contains(n, L"virtualbox") ||
           StartsWith(n, L"docker") || StartsWith(n, L"virbr") || StartsWith(n, L"br-") ||
           StartsWith(n, L"vmnet") || StartsWith(n, L"vboxnet");
}

int AdapterChoice::Rank(const AdapterInfo& adapter) {
    if (adapter.kind != AdapterKind::Ethernet || adapter.bridgePort) return 0;
    if (adapter.friendlyName.empty()) return 0;
    if (IsVirtualSwitchName(adapter.friendlyName) || IsVirtualSwitchName(adapter.description))
        return 0;
    return adapter.physical ? 2 : 1;
}

AdapterChoice ChooseAdapter(const std::vector<AdapterInfo>& adapters, const std::string& named) {
    AdapterChoice choice;
    if (!named.empty()) {
        const std::wstring wanted = LowerCase(Utf8ToWide(named));
        for (std::size_t i = 0; i < adapters.size(); ++i) {
            const AdapterInfo& a = adapters[i];
            if (LowerCase(a.friendlyName) != wanted && LowerCase(a.systemName) != wanted) continue;
            choice.index = i;
            // A named adapter without a link is still returned: the search does not move on to a
            // connected one.
            choice.outcome = a.connected ? AdapterChoice::Outcome::Chosen
                                         : AdapterChoice::Outcome::WaitingForLink;
            return choice;
        }
        choice.namedUnknown = true;
    }
    // Rank is the outer loop, so a connected physical adapter late in the list beats a connected
    // rank 1 adapter before it.
    for (int rank = 2; rank >= 1; --rank) {
        for (std::size_t i = 0; i < adapters.size(); ++i) {
            if (AdapterChoice::Rank(adapters[i]) != rank || !adapters[i].connected) continue;
            choice.index = i;
            choice.outcome = AdapterChoice::Outcome::Chosen;
            return choice;
        }
    }
    // Reached only when no adapter of rank 1 or 2 has a link.
    for (int rank = 2; rank >= 1; --rank) {
        for (std::size_t i = 0; i < adapters.size(); ++i) {
            if (AdapterChoice::Rank(adapters[i]) != rank) continue;
            choice.index = i;
            choice.outcome = AdapterChoice::Outcome::WaitingForLink;
            return choice;
        }
    }
    return choice;
}

}  // namespace sevrin
