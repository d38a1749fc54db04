#pragma once

#include <cstdint>
#include <string>

#include "hostnet/HostAddressManager.h"

namespace sevrin {

// Removes what an earlier run left (HostAddressManager::RemoveLeftoverAddresses),
// then gives the first suitable wired adapter the address ip/255.255.255.0
// unless a wired, enabled adapter is already on that subnet, after printing
// the adapter table. nteContext receives the added address's context number and
// is left as it is when nothing was added. Throws std::runtime_error when the
// system refuses the address. Called only with administrator rights.
void SetupHostAddress(HostAddressManager& manager, const std::string& ip, int32_t& nteContext);

}  // namespace sevrin
