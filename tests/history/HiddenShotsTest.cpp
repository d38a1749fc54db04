/*
 * Checks the small JSON file that remembers which shots are hidden: where it lies, what is
 * written, and what happens when it is broken, full or cannot be written. The tests use real files
 * in a temporary folder. A second object on the same path plays the next run of the program, so
 * what it loads must have come from disk. Load returns its complaint as a string, empty when there
 * is none, while Set returns success and fills an error text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixtures/TempFolder.h"
#include "history/HiddenShots.h"

namespace sevrin {
namespace {

// Opened as binary so the comparison sees the exact bytes, line ends included.
std::string Text(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The text from the last dot of the file name on is replaced, so log.v2.csv keeps its .v2. A name
// without a dot just gets the suffix, and the dot in the folder /a.b plays no part.
TEST(HiddenShotsTest, TheFileSitsBesideTheShotLog) {
    const struct {
        const char* log;
        const char* hidden;
    } cases[] = {
        {"/home/golfer/.local/share/sevrin/shots.csv",
         "/home/golfer/.local/share/sevrin/shots-hidden.json"},
        {"shots.csv", "shots-hidden.json"},
        {"range day", "range day-hidden.json"},
        {"/a.b/log.v2.csv", "/a.b/log.v2-hidden.json"},
    };
    for (const auto& c : cases) EXPECT_EQ(HiddenShots::PathBeside(c.log), c.hidden) << c.log;
}

TEST(HiddenShotsTest, AChangeIsKeptAcrossRunsAndTheFileReplacedWhole) {
    test::TempFolder folder;
    const std::string path = folder.Path() + "/shots-hidden.json";
    HiddenShots hidden(path);
    EXPECT_EQ(hidden.Load(), "");  // none yet
    std::string error;
    ASSERT_TRUE(hidden.Set("2026-03-14 09:26:53.045#7", true, error)) << error;
    ASSERT_TRUE(hidden.Set("2026-03-14 09:30:00.000#8", true, error)) << error;
    EXPECT_EQ(Text(path),
              "{\n\t\"hidden\": [\n\t\t\"2026-03-14 09:26:53.045#7\",\n"
              "\t\t\"2026-03-14 09:30:00.000#8\"\n\t]\n}\n");

    HiddenShots again(path);
    EXPECT_EQ(again.Load(), "");
    EXPECT_TRUE(again.Contains("2026-03-14 09:26:53.045#7"));
    // False takes the id out again, which leaves the one ending in #8.
    ASSERT_TRUE(again.Set("2026-03-14 09:26:53.045#7", false, error));
    EXPECT_EQ(again.Ids().size(), 1u);
    // Nothing left behind by the replacing.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()),
                            std::filesystem::directory_iterator()),
              1);
}

// Valid JSON of the wrong shape is treated like text that is no JSON at all.
TEST(HiddenShotsTest, ABrokenFileSaysSoOnceAndCountsAsEmpty) {
    test::TempFolder folder;
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"not JSON", "{\"hidden\": [\"a\""},
        {"not a list", "{\"hidden\": \"a\"}"},
        {"not names", "{\"hidden\": [1, 2]}"},
        {"an array", "[\"a\"]"},
    };
    for (const auto& c : cases) {
        const std::string path = folder.Write("hidden.json", c.text);
        HiddenShots hidden(path);
        EXPECT_EQ(hidden.Load(), "hidden shots file '" + path +
                                     "' is not a list of hidden shots: no shot is hidden")
            << c.name;
        EXPECT_TRUE(hidden.Ids().empty()) << c.name;
        std::string error;
        // Setting a shot writes a sound file over the broken one, which is why the next load has
        // no complaint.
        ASSERT_TRUE(hidden.Set("x#1", true, error)) << error;
        HiddenShots again(path);
        EXPECT_EQ(again.Load(), "") << c.name;
        EXPECT_TRUE(again.Contains("x#1")) << c.name;
    }
}

TEST(HiddenShotsTest, RefusesMoreThanItsCapAndSaysWhyAWriteFailed) {
    test::TempFolder folder;
    HiddenShotsOptions options;
    options.maxShots = 2;
    HiddenShots hidden(folder.Path() + "/h.json", options);
    std::string error;
    ASSERT_TRUE(hidden.Set("a", true, error));
    ASSERT_TRUE(hidden.Set("b", true, error));
    EXPECT_FALSE(hidden.Set("c", true, error));
    EXPECT_EQ(error, "no more than 2 shots can be hidden");
    EXPECT_FALSE(hidden.Contains("c"));

    // A folder where the file should be.
    std::filesystem::create_directory(folder.Path() + "/taken.json");
    HiddenShots blocked(folder.Path() + "/taken.json");
    // Empties the message left by the cap, so the check below sees what this call wrote.
    error.clear();
    EXPECT_FALSE(blocked.Set("a", true, error));
    // Just the start is compared, because the reason after the colon depends on the system.
    EXPECT_EQ(error.rfind("hidden shots file '" + folder.Path() + "/taken.json' cannot be written: ", 0), 0u)
        << error;
    // A change that could not be written must not stay in memory either, or the shot would be
    // hidden until the next run.
    EXPECT_FALSE(blocked.Contains("a"));
}

}  // namespace
}  // namespace sevrin
