/*
 * Reads the process's own capability state through libcap to see whether CAP_NET_ADMIN is in
 * effect, and supplies the fixed phrases that name that right and tell how to get it.
 */
#include <sys/capability.h>

#include "platform/Privileges.h"

namespace sevrin::platform {

bool IsUserAdministrator() {
    cap_t caps = cap_get_proc();
    if (!caps) return false;
    cap_flag_value_t value = CAP_CLEAR;
    const bool ok = cap_get_flag(caps, CAP_NET_ADMIN, CAP_EFFECTIVE, &value) == 0;
    cap_free(caps);
    // A failed query counts as not having the right.
    return ok && value == CAP_SET;
}

}  // namespace sevrin::platform

namespace sevrin::platform {

std::string AddressRightName() {
    return "the right to change addresses (CAP_NET_ADMIN)";
}

std::string AddressRightHint() {
    return "run the sevrin-bridge service, or grant it with "
           "sudo setcap cap_net_admin+ep on the program (see the golfer's guide)";
}

}  // namespace sevrin::platform
