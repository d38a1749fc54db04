#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/ShotTracker.h"

namespace sevrin {
namespace {

using Delivery = ShotReport::Delivery;

// One record handed to the tracker: 'B' ball, 'C' club, 'b'/'c' the same
// as a test shot; with what the sender did meanwhile.
struct Step {
    char record;
    bool connected;
    std::uint64_t sent;
    std::uint64_t dropped;
};

struct Done {
    bool hasBall;
    bool hasClub;
    bool test;
    Delivery delivery;
};

struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<Done> completed;  // in order, including what Close gives
    ShotCounts counts;
};

TEST(ShotTrackerTest, PairsRecordsAndTellsWhatBecameOfEachShot) {
    const std::vector<Case> cases = {
        {"ball then club, both sent", {{'B', true, 1, 0}, {'C', true, 1, 0}},
         {{true, true, false, Delivery::Delivered}}, {1, 1, 0}},
        {"a sender that waits for the club", {{'B', true, 0, 0}, {'C', true, 1, 0}},
         {{true, true, false, Delivery::Delivered}}, {1, 1, 0}},
        {"the club's message dropped spoils the shot", {{'B', true, 1, 0}, {'C', false, 0, 1}},
         {{true, true, false, Delivery::NotDelivered}}, {1, 0, 0}},
        {"simulator away", {{'B', false, 0, 1}, {'C', false, 0, 1}},
         {{true, true, false, Delivery::NotDelivered}}, {1, 0, 1}},
        {"a ball without club is closed by the next ball and by the stop",
         {{'B', true, 1, 0}, {'B', true, 1, 0}},
         {{true, false, false, Delivery::Delivered}, {true, false, false, Delivery::Delivered}},
         {2, 2, 0}},
        {"a club alone is a shot of its own", {{'C', true, 1, 0}},
         {{false, true, false, Delivery::Delivered}}, {1, 1, 0}},
        {"nothing sent at all stays pending", {{'B', true, 0, 0}, {'C', true, 0, 0}},
         {{true, true, false, Delivery::Pending}}, {1, 0, 0}},
        {"a test shot does not take the device's club",
         {{'B', true, 1, 0}, {'b', true, 1, 0}, {'c', true, 1, 0}, {'C', true, 1, 0}},
         {{true, false, false, Delivery::Delivered},
          {true, true, true, Delivery::Delivered},
          {false, true, false, Delivery::Delivered}},
         {3, 3, 0}},
    };
    const auto now = std::chrono::system_clock::now();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShotTracker tracker;
        std::vector<ShotReport> completed;
        for (const Step& step : c.steps) {
            const ShotTracker::Sending sending{kSenderE6, step.connected, step.sent, step.dropped};
            const bool test = step.record == 'b' || step.record == 'c';
            const ShotTracker::Outcome outcome =
                step.record == 'B' || step.record == 'b'
                    ? tracker.OnBall(BallData{}, sending, test, now)
                    : tracker.OnClub(ClubData{}, sending, test, now);
            completed.insert(completed.end(), outcome.completed.begin(), outcome.completed.end());
        }
        if (auto last = tracker.Close()) completed.push_back(*last);
        ASSERT_EQ(completed.size(), c.completed.size());
        for (std::size_t i = 0; i < completed.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(completed[i].hasBall, c.completed[i].hasBall);
            EXPECT_EQ(completed[i].hasClub, c.completed[i].hasClub);
            EXPECT_EQ(completed[i].test, c.completed[i].test);
            EXPECT_EQ(completed[i].delivery, c.completed[i].delivery);
            EXPECT_EQ(completed[i].simulator, kSenderE6);
        }
        EXPECT_EQ(tracker.Counts().received, c.counts.received);
        EXPECT_EQ(tracker.Counts().delivered, c.counts.delivered);
        EXPECT_EQ(tracker.Counts().notConnected, c.counts.notConnected);
        EXPECT_FALSE(tracker.Close().has_value());
    }
}

// The test shot's number follows the device's, which a test shot never sets.
TEST(ShotTrackerTest, LastShotIdIsTheDevicesOwn) {
    ShotTracker tracker;
    const ShotTracker::Sending sending{kSenderGSpro, true, 1, 0};
    BallData ball;
    ball.shotId = 41;
    tracker.OnBall(ball, sending, false, {});
    ball.shotId = 42;
    tracker.OnBall(ball, sending, true, {});
    EXPECT_EQ(tracker.LastShotId(), 41);
    EXPECT_EQ(tracker.LastShot().ball.shotId, 42);
    EXPECT_TRUE(tracker.LastShot().test);
}

}  // namespace
}  // namespace sevrin
