/*
 * Takes locks by name, and optionally by folder, within one process and checks which of them are
 * granted. A lock lasts as long as its object, so block scopes and a vector of owners decide what
 * is held at each check. GetState() tells a lock held elsewhere from a failure, and Error() stays
 * empty for the former.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/SingleInstanceLock.h"

namespace sevrin::platform {
namespace {

using State = SingleInstanceLock::State;

// A fresh name per run, so an earlier run's leftovers cannot matter.
std::string UniqueName(const char* what) {
    static int counter = 0;
    return std::string("test-") + what + "-" + std::to_string(++counter);
}

TEST(SingleInstanceLockWin32Test, SecondHolderIsTurnedAwayUntilTheFirstEnds) {
    const std::string name = UniqueName("pair");
    {
        SingleInstanceLock first(name);
        ASSERT_EQ(first.GetState(), State::Acquired) << first.Error();
        SingleInstanceLock second(name);
        EXPECT_EQ(second.GetState(), State::HeldElsewhere);
        EXPECT_TRUE(second.Error().empty());
        // The one turned away does not free the lock for a third.
        SingleInstanceLock third(name);
        EXPECT_EQ(third.GetState(), State::HeldElsewhere);
    }
    // The block's end has destroyed all three objects, so the same name must be free again.
    SingleInstanceLock next(name);
    EXPECT_EQ(next.GetState(), State::Acquired) << next.Error();
}

TEST(SingleInstanceLockWin32Test, NamesAndFoldersKeepLocksApart) {
    struct Case {
        const char* what;
        std::string name;
        std::string directory;
    };
    const std::string name = UniqueName("apart");
    const std::vector<Case> cases = {
        {"the name alone", name, ""},
        {"another name", name + "-other", ""},
        {"a folder", name, "C:\\tmp\\a"},
        {"another folder", name, "C:\\tmp\\b"},
    };
    // Keeps each lock alive while the next is taken; if they were released in turn, a clash
    // between two cases would go unseen.
    std::vector<std::unique_ptr<SingleInstanceLock>> held;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        held.push_back(std::make_unique<SingleInstanceLock>(c.name, c.directory));
        EXPECT_EQ(held.back()->GetState(), State::Acquired) << held.back()->Error();
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(held.back()->Path().rfind("Local\\", 0), 0u) << held.back()->Path();
    }
    // Separators are only spelled differently: the same folder.
    SingleInstanceLock sameFolder(name, "C:/tmp/a");
    EXPECT_EQ(sameFolder.GetState(), State::HeldElsewhere);
}

}  // namespace
}  // namespace sevrin::platform
