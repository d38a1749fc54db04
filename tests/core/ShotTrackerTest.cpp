#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/ShotTracker.h"

namespace sevrin {
namespace {

using Delivery = ShotReport::Delivery;

// One record handed to the tracker: 'B' ball, 'C' club, 'b'/'c' the same
// as a test shot; 'L' what went out later for the open shot (a held ball);
// with what the sender did meanwhile.
struct Step {
    char record;
    bool connected;
    std::uint64_t sent;
    std::uint64_t dropped;
    std::uint64_t accepted = 0;
    std::uint64_t refused = 0;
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
         {{true, true, false, Delivery::Written}}, {1, 1, 0}},
        {"a sender that waits for the club", {{'B', true, 0, 0}, {'C', true, 1, 0}},
         {{true, true, false, Delivery::Written}}, {1, 1, 0}},
        {"the club's message dropped spoils the shot", {{'B', true, 1, 0}, {'C', false, 0, 1}},
         {{true, true, false, Delivery::NotSent}}, {1, 0, 0}},
        {"simulator away", {{'B', false, 0, 1}, {'C', false, 0, 1}},
         {{true, true, false, Delivery::NotSent}}, {1, 0, 1}},
        {"a ball without club is closed by the next ball and by the stop",
         {{'B', true, 1, 0}, {'B', true, 1, 0}},
         {{true, false, false, Delivery::Written}, {true, false, false, Delivery::Written}},
         {2, 2, 0}},
        {"a club alone is a shot of its own", {{'C', true, 1, 0}},
         {{false, true, false, Delivery::Written}}, {1, 1, 0}},
        {"nothing sent at all stays pending", {{'B', true, 0, 0}, {'C', true, 0, 0}},
         {{true, true, false, Delivery::Pending}}, {1, 0, 0}},
        {"a test shot does not take the device's club",
         {{'B', true, 1, 0}, {'b', true, 1, 0}, {'c', true, 1, 0}, {'C', true, 1, 0}},
         {{true, false, false, Delivery::Written},
          {true, true, true, Delivery::Written},
          {false, true, false, Delivery::Written}},
         {3, 3, 0}},
        {"answered 200 throughout", {{'B', true, 0, 0}, {'C', true, 1, 0, 1, 0}},
         {{true, true, false, Delivery::Accepted}}, {1, 1, 0}},
        {"one message unanswered: only written", {{'B', true, 1, 0, 1, 0}, {'C', true, 1, 0, 0, 0}},
         {{true, true, false, Delivery::Written}}, {1, 1, 0}},
        {"a refusal", {{'B', true, 1, 0, 1, 0}, {'C', true, 1, 0, 0, 1}},
         {{true, true, false, Delivery::Refused}}, {1, 0, 0}},
        {"a drop outweighs a refusal", {{'B', true, 1, 0, 0, 1}, {'C', true, 0, 1}},
         {{true, true, false, Delivery::NotSent}}, {1, 0, 0}},
        {"a held ball that went out alone belongs to its own shot",
         {{'B', true, 0, 0}, {'L', true, 1, 0, 1, 0}, {'B', true, 0, 0}, {'L', true, 0, 1}},
         {{true, false, false, Delivery::Accepted}, {true, false, false, Delivery::NotSent}},
         {2, 1, 0}},
        {"its late club completes it", {{'B', true, 0, 0}, {'L', true, 1, 0, 1, 0}, {'C', true, 1, 0, 1, 0}},
         {{true, true, false, Delivery::Accepted}}, {1, 1, 0}},
    };
    const auto now = std::chrono::system_clock::now();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShotTracker tracker;
        std::vector<ShotReport> completed;
        for (const Step& step : c.steps) {
            const ShotTracker::Sending sending{kSenderE6,   step.connected, step.sent,
                                               step.dropped, step.accepted, step.refused};
            if (step.record == 'L') {
                tracker.AccountOpen(sending);
                continue;
            }
            const bool test = step.record == 'b' || step.record == 'c';
            const ShotTracker::Outcome outcome =
                step.record == 'B' || step.record == 'b'
                    ? tracker.OnBall(BallData{}, tracker.NumberFor(0), sending, test, now)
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
    const ShotTracker::Sending sending{kSenderGSpro, true, 1, 0, 0, 0};
    BallData ball;
    ball.shotId = 41;
    tracker.OnBall(ball, tracker.NumberFor(41), sending, false, {});
    ball.shotId = tracker.NextTestShotId();
    tracker.OnBall(ball, tracker.NumberFor(ball.shotId), sending, true, {});
    EXPECT_EQ(tracker.LastShotId(), 41);
    EXPECT_EQ(tracker.LastShot().ball.shotId, 42);
    EXPECT_TRUE(tracker.LastShot().test);
}

// The simulator's numbers never go back, whatever the device's ids do; each
// shot keeps the device's id beside the number sent.
TEST(ShotTrackerTest, NumbersSentKeepRisingWhenTheDeviceStartsAgain) {
    struct Case {
        const char* what;
        std::vector<std::int32_t> ids;
        std::vector<std::int32_t> sent;
    };
    const std::vector<Case> cases = {
        {"rising ids are sent as they are", {3, 4, 7}, {3, 4, 7}},
        {"a restart continues above the highest", {5, 6, 7, 1, 2, 3}, {5, 6, 7, 8, 9, 10}},
        {"the restarted ids overtake: theirs again", {5, 1, 2, 9}, {5, 6, 7, 9}},
        {"a repeated id is a new shot", {4, 4}, {4, 5}},
        {"at the top the number stays", {2147483647, 1}, {2147483647, 2147483647}},
    };
    const ShotTracker::Sending sending{kSenderGSpro, true, 1, 0, 1, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShotTracker tracker;
        for (std::size_t i = 0; i < c.ids.size(); ++i) {
            BallData ball;
            ball.shotId = c.ids[i];
            const std::int32_t number = tracker.NumberFor(ball.shotId);
            EXPECT_EQ(number, c.sent[i]);
            tracker.OnBall(ball, number, sending, false, {});
            EXPECT_EQ(tracker.LastShot().shotNumber, c.sent[i]);
            EXPECT_EQ(tracker.LastShot().ball.shotId, c.ids[i]);
        }
    }
    // A test shot takes the next number, and a club alone the last one.
    ShotTracker tracker;
    tracker.OnBall(BallData{}, tracker.NumberFor(9), sending, false, {});
    EXPECT_EQ(tracker.NextTestShotId(), 10);
    tracker.OnClub(ClubData{}, sending, false, {});
    tracker.OnClub(ClubData{}, sending, false, {});
    EXPECT_EQ(tracker.LastShot().shotNumber, 9);
    EXPECT_FALSE(tracker.LastShot().hasBall);
}

}  // namespace
}  // namespace sevrin
