/*
 * Compares platform::IsUserAdministrator with the effective capability mask that the kernel
 * publishes under /proc. The two must agree first in the state the test was started in, then with
 * CAP_NET_ADMIN cleared and set again through libcap. The second part needs the capability in the
 * permitted set, and the saved state is put back at the end.
 */
#include <gtest/gtest.h>
#include <sys/capability.h>

#include <fstream>
#include <string>

#include "platform/Privileges.h"

namespace sevrin {
namespace {

// CAP_NET_ADMIN in the effective set as the kernel shows it for this process.
bool EffectiveNetAdminFromProc() {
    // Read through thread-self because /proc/self would show the main thread, whose capabilities
    // can differ from the caller's.
    std::ifstream status("/proc/thread-self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The label is 7 characters long, and stoull skips the tab after it. CAP_NET_ADMIN is bit
        // 12, so a mask of 0000000000001000 shifted right by 12 gives 1.
        if (line.rfind("CapEff:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> CAP_NET_ADMIN) & 1;
    }
    ADD_FAILURE() << "no CapEff line";
    return false;
}

TEST(PrivilegesTest, AdministratorMeansNetAdminInTheEffectiveSet) {
    EXPECT_EQ(platform::IsUserAdministrator(), EffectiveNetAdminFromProc());

    cap_t saved = cap_get_proc();
    ASSERT_NE(saved, nullptr);
    cap_flag_value_t permitted = CAP_CLEAR;
    ASSERT_EQ(cap_get_flag(saved, CAP_NET_ADMIN, CAP_PERMITTED, &permitted), 0);
    if (permitted != CAP_SET) {
        cap_free(saved);
        GTEST_SKIP() << "CAP_NET_ADMIN is not permitted here, so it cannot be switched on and off";
    }
    // Capabilities belong to the thread: switching them here touches no other.
    const cap_value_t netAdmin = CAP_NET_ADMIN;
    // Clearing touches the effective set alone; the capability stays permitted, which is what lets
    // the second round raise it again.
    for (const cap_flag_value_t value : {CAP_CLEAR, CAP_SET}) {
        cap_t changed = cap_dup(saved);
        ASSERT_EQ(cap_set_flag(changed, CAP_EFFECTIVE, 1, &netAdmin, value), 0);
        ASSERT_EQ(cap_set_proc(changed), 0);
        EXPECT_EQ(platform::IsUserAdministrator(), value == CAP_SET);
        EXPECT_EQ(EffectiveNetAdminFromProc(), value == CAP_SET);
        cap_free(changed);
    }
    EXPECT_EQ(cap_set_proc(saved), 0);
    cap_free(saved);
}

}  // namespace
}  // namespace sevrin
