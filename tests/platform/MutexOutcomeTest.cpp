#include <gtest/gtest.h>

#include <vector>

#include "platform/MutexOutcome.h"

namespace sevrin::platform {
namespace {

using State = SingleInstanceLock::State;

// Real Windows gives the access-denied outcome to a non-elevated copy beside
// an elevated one; Wine never does, so the rule is tested here in every build.
TEST(MutexOutcomeTest, EveryOutcomeOfTheCreateCall) {
    struct Case {
        const char* what;
        bool gotHandle;
        uint32_t error;
        State expected;
    };
    const std::vector<Case> cases = {
        {"free: a new mutex", true, 0, State::Acquired},
        {"free, with a stale last error", true, 87, State::Acquired},
        {"held by a copy of this user", true, MutexOutcome::kAlreadyExists, State::HeldElsewhere},
        {"held by an elevated copy: access denied", false, MutexOutcome::kAccessDenied,
         State::HeldElsewhere},
        {"unusable: another kind of object has the name", false, 6, State::Failed},
        {"unusable: no error given", false, 0, State::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MutexOutcome::Of(c.gotHandle, c.error), c.expected);
    }
}

}  // namespace
}  // namespace sevrin::platform
