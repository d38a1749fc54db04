/*
 * Checks the history that joins the shot log with its list of hidden shots, using real files in a
 * temporary folder. Callers reach the data through Read, which hands a view to a callback, and
 * change it through SetHidden. The log may change on disk between calls, and later reads must
 * reflect that. Problems with either file go to the log output, where a repeated read must not
 * repeat them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fixtures/LogCapture.h"
#include "fixtures/TempFolder.h"
#include "history/ShotHistory.h"

namespace sevrin {
namespace {

ShotHistoryOptions Options(const std::string& log) {
    ShotHistoryOptions options;
    options.shotLog = log;
    return options;
}

// Hands out the row count rather than the view, so nothing refers to the view after the callback
// ends.
std::size_t Rows(ShotHistory& history) {
    return history.Read([](const ShotHistory::View& view) { return view.rows.size(); });
}

const std::string kLog =
    "time,shot,carry (m),direction (deg),number sent\r\n"
    "2026-03-14 09:26:53.045,1,150.00,1.00,1\r\n"
    "oops,2,150.00,1.00,2\r\n"
    "2026-03-14 09:27:53.045,3,151.00,1.00,3\r\n";

TEST(ShotHistoryTest, SaysWhatIsWrongWithTheFilesOnceEach) {
    test::TempFolder folder;
    const std::string log = folder.Write("shots.csv", kLog);
    folder.Write("shots-hidden.json", "garbage");
    test::LogCapture capture;
    ShotHistory history(Options(log));
    EXPECT_EQ(Rows(history), 2u);
    EXPECT_EQ(Rows(history), 2u);
    std::ofstream(log, std::ios::binary | std::ios::app) << "bad,4\r\nworse,5\r\n";
    EXPECT_EQ(Rows(history), 2u);
    EXPECT_EQ(capture.Err(),
              (std::vector<std::string>{
                  "hidden shots file '" + folder.Path() +
                      "/shots-hidden.json' is not a list of hidden shots: no shot is hidden",
                  "shot log '" + log + "': 1 broken row skipped (the first on line 3)",
                  "shot log '" + log + "': 3 broken rows skipped (the first on line 3)"}));
}

TEST(ShotHistoryTest, HidesOnlyShotsOfTheLogAndShowsAGoneOneAgain) {
    test::TempFolder folder;
    const std::string log = folder.Write("shots.csv", kLog);
    ShotHistory history(Options(log));
    std::string error;
    EXPECT_EQ(history.SetHidden("2026-03-14 09:27:53.045#3", true, error),
              ShotHistory::Change::Done);
    // An id is the time, a # and the shot number. This time exists in the log but belongs to shot
    // 3, so the id matches nothing.
    EXPECT_EQ(history.SetHidden("2026-03-14 09:27:53.045#4", true, error),
              ShotHistory::Change::NoSuchShot);
    EXPECT_TRUE(history.Read([](const ShotHistory::View& view) {
        return view.hidden.Contains("2026-03-14 09:27:53.045#3") && view.hidden.Ids().size() == 1;
    }));
    folder.Write("shots.csv", "time,shot\r\n");
    // The shot is no longer in the log, yet showing it again must work, or its id could never
    // leave the list.
    EXPECT_EQ(history.SetHidden("2026-03-14 09:27:53.045#3", false, error),
              ShotHistory::Change::Done);
}

TEST(ShotHistoryTest, AnUnreadableLogIsSaidOnceAndReadOnceItIsBack) {
    test::TempFolder folder;
    const std::string log = folder.Path() + "/shots.csv";
    // A folder in the log's place makes reading fail.
    std::filesystem::create_directory(log);
    test::LogCapture capture;
    ShotHistory history(Options(log));
    EXPECT_EQ(Rows(history), 0u);
    EXPECT_EQ(Rows(history), 0u);
    ASSERT_EQ(capture.Err().size(), 1u);
    EXPECT_EQ(capture.Err()[0].rfind("shot log '" + log + "' cannot be read: ", 0), 0u);
    // The folder has to go first, since a file cannot be created under its name while it exists.
    std::filesystem::remove(log);
    folder.Write("shots.csv", kLog);
    EXPECT_EQ(Rows(history), 2u);
}

}  // namespace
}  // namespace sevrin
