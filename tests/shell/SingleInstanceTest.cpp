/*
 * Takes and releases a per-user lock file through SingleInstance and platform::SingleInstanceLock,
 * and checks who may run. One test works in a folder passed in, one lets XDG_RUNTIME_DIR choose
 * the folder, and one spoils the lock file to see the copy run regardless. A lock is held for as
 * long as its object lives, so the inner blocks decide when a name is free again.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "fixtures/LogCapture.h"
#include "fixtures/TempFolder.h"
#include "platform/SingleInstanceLock.h"
#include "shell/SingleInstance.h"

namespace sevrin {
namespace {

using State = platform::SingleInstanceLock::State;

// Sets an environment variable for one test and restores it after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        // Copied because the pointer getenv returns may no longer be valid once setenv or unsetenv
        // has run.
        if (const char* old = std::getenv(name)) m_old = std::make_unique<std::string>(old);
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    // Null means the variable was not set before, so the destructor removes it; an empty string
    // would mean set but empty, and is put back as such.
    std::unique_ptr<std::string> m_old;
};

TEST(SingleInstanceTest, SecondHolderIsTurnedAwayUntilTheFirstEnds) {
    test::TempFolder folder("sevrin-lock-");
    ASSERT_FALSE(folder.Path().empty());
    test::LogCapture log;
    {
        SingleInstance first(folder.Path());
        ASSERT_TRUE(first.MayRun());
        // Separate opens of one file lock against each other even in one
        // process, just as two copies of the program do.
        SingleInstance second(folder.Path());
        EXPECT_FALSE(second.MayRun());
        // A refused copy must not weaken the first one's lock, so a further attempt is refused as
        // well.
        SingleInstance third(folder.Path());
        EXPECT_FALSE(third.MayRun());
    }
    SingleInstance next(folder.Path());
    EXPECT_TRUE(next.MayRun());
    // A second copy goes without a word.
    EXPECT_TRUE(log.All().empty());
}

TEST(SingleInstanceTest, LockFileIsNamedAfterTheMutexInTheUsersRuntimeFolder) {
    test::TempFolder folder("sevrin-lock-");
    {
        ScopedEnv runtime("XDG_RUNTIME_DIR", folder.Path().c_str());
        platform::SingleInstanceLock lock(SingleInstance::kLockName);
        EXPECT_EQ(lock.GetState(), State::Acquired) << lock.Error();
        EXPECT_EQ(lock.Path(), folder.Path() + "/DravixForCreativeGolf.lock");
        // Built without a folder, it finds the same lock file through the variable and so meets
        // the lock held above.
        SingleInstance other;
        EXPECT_FALSE(other.MayRun());
    }
    {
        // Without a runtime folder the shared /tmp is used, one file per user.
        ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
        // The process id keeps test runs side by side from meeting in the shared folder.
        const std::string name = "SevrinLockTest" + std::to_string(::getpid());
        {
            platform::SingleInstanceLock lock(name);
            EXPECT_EQ(lock.GetState(), State::Acquired) << lock.Error();
            EXPECT_EQ(lock.Path(), "/tmp/" + name + "-" + std::to_string(::getuid()) + ".lock");
            platform::SingleInstanceLock again(name);
            EXPECT_EQ(again.GetState(), State::HeldElsewhere);
        }
        // No TempFolder cleans up here, so the file is removed by hand, after the block above has
        // ended both locks.
        std::remove(("/tmp/" + name + "-" + std::to_string(::getuid()) + ".lock").c_str());
    }
}

// A lock file that cannot be used must not keep the user from the bridge:
// the copy runs, and says why the check was skipped.
TEST(SingleInstanceTest, UnusableLockFileLetsTheCopyRunWithOneLine) {
    test::TempFolder folder("sevrin-lock-");
    const std::string lockPath = folder.Path() + "/DravixForCreativeGolf.lock";
    struct Case {
        const char* what;
        void (*plant)(const std::string& folder, const std::string& lockPath);
        std::string (*folderFor)(const std::string& folder);
    };
    const Case cases[] = {
        {"a symbolic link planted in its place",
         [](const std::string& f, const std::string& p) {
             std::ofstream(f + "/target") << "x";
             ASSERT_EQ(::symlink((f + "/target").c_str(), p.c_str()), 0);
         },
         [](const std::string& f) { return f; }},
        {"a folder in its place",
         [](const std::string&, const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); },
         [](const std::string& f) { return f; }},
        {"a missing folder", [](const std::string&, const std::string&) {},
         [](const std::string& f) { return f + "/missing"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one folder, and symlink and mkdir fail on a name that exists, so the
        // last case's leavings go first; rm takes the link, not what it points to, hence the
        // separate target.
        std::system(("rm -rf '" + lockPath + "' '" + folder.Path() + "/target'").c_str());
        c.plant(folder.Path(), lockPath);
        test::LogCapture log;
        SingleInstance instance(c.folderFor(folder.Path()));
        EXPECT_TRUE(instance.MayRun());
        ASSERT_EQ(log.Err().size(), 1u);
        // rfind from position 0 can match at the start only, so this is a prefix test.
        EXPECT_EQ(log.Err()[0].rfind("Single-instance check skipped: ", 0), 0u) << log.Err()[0];
        EXPECT_NE(log.Err()[0].find("DravixForCreativeGolf.lock"), std::string::npos);
    }
}

}  // namespace
}  // namespace sevrin
