/*
 * Turns a status into one English line, picking for each state the fields that explain it; it
 * neither looks at the network nor changes the status.
 */
#include "hostnet/DeviceNetworkStatus.h"

#include "platform/Privileges.h"

namespace sevrin {

std::string DeviceNetworkStatus::Describe() const {
    switch (state) {
        case State::Unknown:
            return "Looking at the network adapters";
        case State::Present:
            return address + " on " + adapter;
        case State::Added:
            return address + " on " + adapter + " (temporary, added by Sevrin)";
        case State::WaitingForLink:
            return "No address in " + subnet + ": waiting for a link on " + adapter +
                   " (cable plugged in, launch monitor on?)";
        case State::NoAdapter:
            return "No address in " + subnet + ": no wired network adapter for " + address;
        case State::NeedsRight:
            return "No address in " + subnet + ": needs " + platform::AddressRightName() +
                   " to add " + address + "; " + platform::AddressRightHint();
        // The one state that uses detail, so the system's own text reaches the reader here.
        case State::AddFailed:
            return "Could not add " + address + " to " + adapter + ": " + detail;
        case State::Conflict:
            return address + " is in use by another device on " + adapter +
                   ": give this PC its own \"ip\" in ipCfg.json";
    }
    // Reached only with a value outside the enum, since each enumerator returns above. With no
    // default label, a compiler can warn when a new state lacks a case.
    return {};
}

}  // namespace sevrin
