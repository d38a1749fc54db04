/*
 * Plays the part of the outputs' senders for a ShotTracker and checks what it makes of them. Ball
 * and club records go in through OnBall and OnClub, hand-made results say what an output did with
 * each message, and the finished reports, counts and log lines are compared with tables. The shot
 * id that OnBall or OnClub returns ties a result to its shot. An output is through with a shot
 * after its club's result, a result for a later shot, or the stop; TakeComplete gives a shot out
 * only when the outputs listed for it are through.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/ShotTracker.h"

namespace sevrin {
namespace {

using Delivery = ShotReport::Delivery;
using Missed = ShotReport::Missed;
using What = OutputResult::What;

// Each entry is an output's id, its name and its kind of sender. Results, OnStopped, Refused and
// TallyOf go by the id; the log lines show the name.
const std::vector<ShotTracker::OutputRef> kOne = {{1, "E6 Connect", kSenderE6}};
// The order matters: the shot's own delivery and the counts follow the first entry, whatever
// happens at the second.
const std::vector<ShotTracker::OutputRef> kTwo = {{1, "GSPro", kSenderGSpro},
                                                  {2, "Coach PC", kSenderGSpro}};

// The numbers are what happened for this one message, not running totals: a ball and a club that
// each went out are two results with sent = 1. The connected flag is used twice, for the state
// before the message and as the first member of the traffic, so no result built here has the two
// differ.
OutputResult Result(std::uint64_t output, std::uint64_t shot, What what, bool connected,
                    std::uint64_t sent, std::uint64_t dropped, std::uint64_t accepted = 0,
                    std::uint64_t refused = 0) {
    OutputResult result;
    result.output = output;
    result.shot = shot;
    result.what = what;
    result.connectedBefore = connected;
    result.traffic = {connected, sent, dropped, accepted, refused};
    return result;
}

// One record handed to the tracker: 'B' ball, 'C' club, 'b'/'c' the same
// as a test shot; 'L' what went out later for the last ball (a held ball);
// with what the one output's sender did meanwhile, told at once.
struct Step {
    char record;
    bool connected;
    std::uint64_t sent;
    std::uint64_t dropped;
    // Answers to what was sent. Left at 0, a message that went out was written but nobody
    // confirmed it, which ends as Written and not as Accepted.
    std::uint64_t accepted = 0;
    std::uint64_t refused = 0;
};

// What one finished report must show. With a single output, the delivery must be the same on the
// report and on that output, so one value serves both checks.
struct Done {
    bool hasBall;
    bool hasClub;
    bool test;
    Delivery delivery;
};

struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<Done> completed;  // in order, including what the stop gives
    // In the order received, delivered, notConnected. Written and Accepted both count as
    // delivered. A shot whose ball still found a connection is not counted as notConnected, even
    // if its club did not.
    ShotCounts counts;
};

// Each row runs on a fresh tracker with one output. The rows fix how the messages of one shot add
// up: a drop beats a refusal, a refusal beats a missing answer, and Accepted needs an answer for
// each message sent. Sent 1 and 1 with accepted 1 and 0 ends as Written; a held ball with sent 0
// and a club with sent 1, accepted 1 ends as Accepted.
TEST(ShotTrackerTest, PairsRecordsAndTellsWhatBecameOfEachShot) {
    // The rows also fix the pairing: a club joins only an open ball of its own kind, test or
    // device. In B, b, c, C the test ball closes the device's shot, c completes the test shot, and
    // C finds no ball left and becomes a third shot, so received is 3.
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
        // An 'L' step brings no record, so no call returns an id for it; the id of the last ball
        // is kept here instead.
        std::uint64_t lastBall = 0;
        for (const Step& step : c.steps) {
            if (step.record == 'L') {
                // A late send must count for the ball it carries and not for the next one. In B,
                // L, B, L the first L is accepted and the second dropped, so the first shot ends
                // as Accepted and the second as NotSent.
                tracker.OnResult(Result(1, lastBall, What::Late, step.connected, step.sent,
                                        step.dropped, step.accepted, step.refused));
                continue;
            }
            const bool test = step.record == 'b' || step.record == 'c';
            const bool ball = step.record == 'B' || step.record == 'b';
            // A club gets the id of the ball it joins, or a new one when it stands alone, so its
            // result has to use the id returned here. Shot numbers play no part in this test,
            // hence the constant 0.
            const std::uint64_t shot =
                ball ? tracker.OnBall(BallData{}, tracker.NumberFor(0), test, now, kOne)
                     : tracker.OnClub(ClubData{}, test, now, kOne);
            if (ball) lastBall = shot;
            tracker.OnResult(Result(1, shot, ball ? What::Ball : What::Club, step.connected,
                                    step.sent, step.dropped, step.accepted, step.refused));
        }
        // Both calls come before TakeComplete, so that a last ball still waiting for its club
        // comes out too, as in the row with two balls.
        tracker.OnStopped(1);
        tracker.Close();
        const std::vector<ShotReport> completed = tracker.TakeComplete();
        // An assertion that ends the test, since the loop below indexes the expected list by the
        // same i and would run past its end if the sizes differed.
        ASSERT_EQ(completed.size(), c.completed.size());
        for (std::size_t i = 0; i < completed.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(completed[i].hasBall, c.completed[i].hasBall);
            EXPECT_EQ(completed[i].hasClub, c.completed[i].hasClub);
            EXPECT_EQ(completed[i].test, c.completed[i].test);
            EXPECT_EQ(completed[i].delivery, c.completed[i].delivery);
            EXPECT_EQ(completed[i].simulator, kSenderE6);
            ASSERT_EQ(completed[i].outputs.size(), 1u);
            EXPECT_EQ(completed[i].outputs[0].delivery, c.completed[i].delivery);
        }
        EXPECT_EQ(tracker.Counts().received, c.counts.received);
        EXPECT_EQ(tracker.Counts().delivered, c.counts.delivered);
        EXPECT_EQ(tracker.Counts().notConnected, c.counts.notConnected);
        // A report is handed over once: the call above emptied the list, while the counts stayed.
        EXPECT_TRUE(tracker.TakeComplete().empty());
    }
}

// A shot is given out once every output is done with it, in order, whatever
// the order in which the outputs get there; each output's result stays its own.
TEST(ShotTrackerTest, AShotIsDoneWhenEveryOutputIsDoneWithIt) {
    ShotTracker tracker;
    const auto now = std::chrono::system_clock::now();
    BallData ball;
    ball.shotId = 12;
    const std::uint64_t first = tracker.OnBall(ball, tracker.NumberFor(12), false, now, kTwo);
    tracker.OnClub(ClubData{}, false, now, kTwo);
    // Nothing sent and nothing dropped means the ball is held back for its club. The club's
    // result, with one sent and one accepted, then decides for the whole shot.
    tracker.OnResult(Result(1, first, What::Ball, true, 0, 0));
    tracker.OnResult(Result(1, first, What::Club, true, 1, 0, 1, 0));
    // The first output has it; the second still works on it.
    EXPECT_TRUE(tracker.TakeComplete().empty());
    // LastShot shows a shot while it is still open, so its outputs can stand at different stages.
    EXPECT_EQ(tracker.LastShot().delivery, Delivery::Accepted);
    ASSERT_EQ(tracker.LastShot().outputs.size(), 2u);
    EXPECT_EQ(tracker.LastShot().outputs[1].delivery, Delivery::Pending);

    ball.shotId = 13;
    const std::uint64_t second = tracker.OnBall(ball, tracker.NumberFor(13), false, now, kTwo);
    tracker.OnClub(ClubData{}, false, now, kTwo);
    tracker.OnResult(Result(1, second, What::Ball, true, 0, 0));
    tracker.OnResult(Result(1, second, What::Club, true, 1, 0, 1, 0));
    // Output 1 is through with both shots by now, but output 2 has reported on neither, so both
    // are kept back.
    EXPECT_TRUE(tracker.TakeComplete().empty());

    // The second output's ball of the next shot says it is past the first.
    tracker.OnResult(Result(2, first, What::Ball, true, 1, 0));
    // Output 2 never reports the first shot's club. The result for a later shot closes the earlier
    // one there, so that shot is given out without waiting for the stop.
    tracker.OnResult(Result(2, second, What::Ball, true, 1, 0));
    std::vector<ShotReport> done = tracker.TakeComplete();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].ball.shotId, 12);
    EXPECT_EQ(done[0].delivery, Delivery::Accepted);
    EXPECT_EQ(done[0].outputs[0].name, "GSPro");
    EXPECT_EQ(done[0].outputs[1].name, "Coach PC");
    // One message sent without an answer is Written for this output, while the shot itself keeps
    // the first output's Accepted.
    EXPECT_EQ(done[0].outputs[1].delivery, Delivery::Written);
    // The club's result finishes the second shot at once; neither a later shot nor a stop is
    // needed.
    tracker.OnResult(Result(2, second, What::Club, true, 1, 0));
    done = tracker.TakeComplete();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].ball.shotId, 13);

    // The tally is kept per output and outlives the reports already taken. Its last number is the
    // shot number 13, not the tracker's own id for the shot.
    const ShotTracker::Tally coach = tracker.TallyOf(2);
    EXPECT_EQ(coach.delivered, 2u);
    EXPECT_TRUE(coach.hasLast);
    EXPECT_EQ(coach.lastNumber, 13);
    EXPECT_EQ(coach.lastDelivery, Delivery::Written);
}

// What an output does not get says why, in one line per shot and output.
TEST(ShotTrackerTest, EachShotAnOutputMissesIsToldOnce) {
    const auto now = std::chrono::system_clock::now();
    BallData ball;
    ball.shotId = 12;

    struct Case {
        const char* what;
        std::vector<OutputResult> results;  // for output 2, shot 1; then the stop
        bool refuse;                        // output 2's queue had no room
        Delivery delivery;
        Missed missed;
        std::vector<std::string> lines;
    };
    // This result and those in the rows name shot 1 before a tracker exists. They rely on a fresh
    // tracker giving its first shot the id 1.
    OutputResult stopping = Result(2, 1, What::Club, true, 0, 1);
    // With this flag, a drop on a live connection is put down to the stop and becomes
    // Missed::Busy.
    stopping.stopping = true;
    // Missed::None stands both for a shot that was sent and for an output that was away; the
    // delivery tells them apart. In the "not connected" row ball and club are both dropped, yet
    // one line is expected. A Stopped result counts no drop at all: its connection flag alone
    // chooses between the busy line and the not connected line.
    const std::vector<Case> cases = {
        {"queue full",
         {},
         true,
         Delivery::NotSent,
         Missed::QueueFull,
         {"Shot 12 not delivered to Coach PC: its queue is full"}},
        {"still queued at the stop",
         {Result(2, 1, What::Ball, true, 1, 0), Result(2, 1, What::Stopped, true, 0, 0)},
         false,
         Delivery::NotSent,
         Missed::Busy,
         {"Shot 12 not delivered to Coach PC: stopped while Coach PC was busy"}},
        {"a send the stop ended",
         {Result(2, 1, What::Ball, true, 1, 0), stopping},
         false,
         Delivery::NotSent,
         Missed::Busy,
         {"Shot 12 not delivered to Coach PC: stopped while Coach PC was busy"}},
        {"not connected",
         {Result(2, 1, What::Ball, false, 0, 1), Result(2, 1, What::Club, false, 0, 1)},
         false,
         Delivery::NotSent,
         Missed::None,
         {"Shot 12 not delivered: Coach PC is not connected"}},
        {"not connected at the stop",
         {Result(2, 1, What::Stopped, false, 0, 0)},
         false,
         Delivery::NotSent,
         Missed::None,
         {"Shot 12 not delivered: Coach PC is not connected"}},
        {"sent",
         {Result(2, 1, What::Ball, true, 0, 0), Result(2, 1, What::Club, true, 1, 0)},
         false,
         Delivery::Written,
         Missed::None,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShotTracker tracker;
        const std::uint64_t shot = tracker.OnBall(ball, tracker.NumberFor(12), false, now, kTwo);
        std::vector<std::string> lines;
        if (c.refuse) {
            // Its ball found no room: its club is not handed there either.
            lines.push_back(tracker.OnRefused(shot, 2));
            // The refusal holds for one output only: output 1 still gets the club of the same
            // shot.
            EXPECT_TRUE(tracker.Refused(shot, 2));
            EXPECT_FALSE(tracker.Refused(shot, 1));
        }
        tracker.OnClub(ClubData{}, false, now, kTwo);
        // Output 1 succeeds in each row, so whatever goes wrong at output 2 must leave the shot's
        // own delivery at Accepted.
        tracker.OnResult(Result(1, shot, What::Ball, true, 0, 0));
        tracker.OnResult(Result(1, shot, What::Club, true, 1, 0, 1, 0));
        // The lines of all results are gathered, so a second line for the same shot would fail the
        // comparison below.
        for (const OutputResult& result : c.results) {
            for (const std::string& line : tracker.OnResult(result)) lines.push_back(line);
        }
        tracker.OnStopped(2);
        const std::vector<ShotReport> done = tracker.TakeComplete();
        ASSERT_EQ(done.size(), 1u);
        ASSERT_EQ(done[0].outputs.size(), 2u);
        EXPECT_EQ(done[0].delivery, Delivery::Accepted);
        EXPECT_EQ(done[0].outputs[1].delivery, c.delivery);
        EXPECT_EQ(done[0].outputs[1].missed, c.missed);
        EXPECT_EQ(lines, c.lines);
        // Counted by shot, not by message: the ball was refused and the club never offered, which
        // makes 1.
        EXPECT_EQ(tracker.TallyOf(2).queueFull, c.refuse ? 1u : 0u);
        // The first output's counts stay the shot's.
        EXPECT_EQ(tracker.Counts().delivered, 1u);
        EXPECT_EQ(tracker.Counts().notConnected, 0u);
    }
}

// The test shot's number follows the device's, which a test shot never sets.
TEST(ShotTrackerTest, LastShotIdIsTheDevicesOwn) {
    ShotTracker tracker;
    BallData ball;
    ball.shotId = 41;
    tracker.OnBall(ball, tracker.NumberFor(41), false, {}, kOne);
    // 41 + 1 = 42. This ball becomes the last shot, but as it is flagged as a test, LastShotId
    // stays at 41.
    ball.shotId = tracker.NextTestShotId();
    tracker.OnBall(ball, tracker.NumberFor(ball.shotId), true, {}, kOne);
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
    // An id above the highest number so far is sent as it is; any other gets the highest plus one.
    // For 5, 1, 2, 9 that gives 5, then 6 and 7, then 9 again as it came, since 9 > 7. At
    // 2147483647, the largest int32, adding one would overflow, so the number repeats.
    const std::vector<Case> cases = {
        {"rising ids are sent as they are", {3, 4, 7}, {3, 4, 7}},
        {"a restart continues above the highest", {5, 6, 7, 1, 2, 3}, {5, 6, 7, 8, 9, 10}},
        {"the restarted ids overtake: theirs again", {5, 1, 2, 9}, {5, 6, 7, 9}},
        {"a repeated id is a new shot", {4, 4}, {4, 5}},
        {"at the top the number stays", {2147483647, 1}, {2147483647, 2147483647}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShotTracker tracker;
        for (std::size_t i = 0; i < c.ids.size(); ++i) {
            BallData ball;
            ball.shotId = c.ids[i];
            // Asked before OnBall, because the number is passed in with the ball. The report then
            // keeps both: shotNumber is what was sent, ball.shotId what the device said.
            const std::int32_t number = tracker.NumberFor(ball.shotId);
            EXPECT_EQ(number, c.sent[i]);
            tracker.OnBall(ball, number, false, {}, kOne);
            EXPECT_EQ(tracker.LastShot().shotNumber, c.sent[i]);
            EXPECT_EQ(tracker.LastShot().ball.shotId, c.ids[i]);
        }
    }
    // A test shot takes the next number, and a club alone the last one.
    ShotTracker tracker;
    // The ball's own id is left at its default, so the 10 expected next can only follow from the
    // number 9 given here.
    tracker.OnBall(BallData{}, tracker.NumberFor(9), false, {}, kOne);
    EXPECT_EQ(tracker.NextTestShotId(), 10);
    // The first club joins the ball. The second finds that ball taken and opens a shot of its own,
    // which reuses number 9 and does not use up a new one.
    tracker.OnClub(ClubData{}, false, {}, kOne);
    tracker.OnClub(ClubData{}, false, {}, kOne);
    EXPECT_EQ(tracker.LastShot().shotNumber, 9);
    EXPECT_FALSE(tracker.LastShot().hasBall);
}

}  // namespace
}  // namespace sevrin
