#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "fixtures/LogCapture.h"
#include "fixtures/TempFolder.h"
#include "shell/BridgeLock.h"
#include "shell/SingleInstance.h"

namespace sevrin {
namespace {

class BridgeLockTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(folder.Path().empty()); }

    test::TempFolder folder{"sevrin-bridge-lock-"};
    test::LogCapture log;
};

TEST_F(BridgeLockTest, SecondBridgeIsTurnedAwayUntilTheFirstEnds) {
    {
        const BridgeLock first(folder.Path());
        ASSERT_FALSE(first.HeldElsewhere());
        struct stat info {};
        EXPECT_EQ(::stat((folder.Path() + "/sevrin-bridge.lock").c_str(), &info), 0);
        // Separate opens of one file lock against each other even in one
        // process, just as two programs do.
        const BridgeLock second(folder.Path());
        EXPECT_TRUE(second.HeldElsewhere());
        // The desktop app's own one-copy rule is a lock of its own.
        const SingleInstance app(folder.Path());
        EXPECT_TRUE(app.MayRun());
    }
    const BridgeLock next(folder.Path());
    EXPECT_FALSE(next.HeldElsewhere());
    EXPECT_TRUE(log.All().empty());
}

// A lock file that cannot be used must not keep the user from the bridge.
TEST_F(BridgeLockTest, UnusableLockFileLetsTheBridgeRunWithOneLine) {
    ASSERT_EQ(::mkdir((folder.Path() + "/sevrin-bridge.lock").c_str(), 0700), 0);
    const BridgeLock lock(folder.Path());
    EXPECT_FALSE(lock.HeldElsewhere());
    ASSERT_EQ(log.Err().size(), 1u);
    EXPECT_EQ(log.Err()[0].rfind("One-bridge-per-user check skipped: ", 0), 0u) << log.Err()[0];
    EXPECT_NE(log.Err()[0].find("sevrin-bridge.lock"), std::string::npos);
}

}  // namespace
}  // namespace sevrin
