/*
 * Checks how the picked club and hand are kept as key=value lines and read back. Parse judges the
 * text alone; a ClubChoice loads its file when built, and Choose saves a new pick for the next
 * object on the same path.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fixtures/LogCapture.h"
#include "fixtures/TempFolder.h"
#include "shell/ClubChoice.h"

namespace sevrin {
namespace {

TEST(ClubChoiceTest, ReadsOnlyWhatItWrites) {
    // nullopt means the whole text is refused, while an empty ClubInHand is a valid "nothing
    // picked". Unknown keys are skipped, but one bad value spoils everything.
    const struct {
        const char* text;
        std::optional<ClubInHand> pick;
    } cases[] = {
        {"club=7I\nhanded=rh\n", ClubInHand{"7I", "rh"}},
        {"club=\r\nhanded=lh\r\n", ClubInHand{"", "lh"}},
        {"", ClubInHand{}},
        {"club=PT\nother=x\n", ClubInHand{"PT", ""}},
        {"club=10I\n", std::nullopt},
        {"club=<b>7I</b>\n", std::nullopt},
        {"handed=both\n", std::nullopt},
        {"7I rh\n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ClubChoice::Parse(c.text), c.pick) << c.text;
}

TEST(ClubChoiceTest, APickIsKeptForTheNextStartAndABadOneIsNone) {
    test::TempFolder folder{"sevrin-club-"};
    test::LogCapture log;
    // The test never creates "state", so saving has to.
    const std::string path = folder.Path() + "/state/club";
    {
        ClubChoice choice(path);
        EXPECT_EQ(choice.Picked(), ClubInHand{});
        EXPECT_FALSE(choice.BusTurn());
        // True means the pick changed; repeating it gives false.
        EXPECT_TRUE(choice.Choose({"SW", "lh"}));
        EXPECT_FALSE(choice.Choose({"SW", "lh"}));
    }
    EXPECT_EQ(ClubChoice(path).Picked(), (ClubInHand{"SW", "lh"}));
    {
        ClubChoice choice(path);
        // An unknown club clears the saved SW pick, which counts as a change.
        EXPECT_TRUE(choice.Choose({"11I", "x"}));
        EXPECT_EQ(choice.Picked(), ClubInHand{});
    }
    EXPECT_TRUE(log.Err().empty());
    const std::string broken = folder.Write("broken", "club=<img src=x>\n");
    EXPECT_EQ(ClubChoice(broken).Picked(), ClubInHand{});
    ASSERT_EQ(log.Err().size(), 1u);
    EXPECT_EQ(log.Err()[0], "club file " + broken + " is not one this program wrote; no club is picked");
}

}  // namespace
}  // namespace sevrin
