/*
 * Checks how a bounded OutputQueue chooses what to drop when it is full, and that it hands the
 * rest back in order. Messages are written as letters: Message turns a letter into a message and
 * Letter turns it back, so a whole run of pushes and pops compares as strings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outputs/OutputQueue.h"

namespace sevrin {
namespace {

using Kind = OutputMessage::Kind;

// 'H' heartbeat, 'R' / 'r' readiness true / false, 'B' ball, 'C' club.
OutputMessage Message(char c) {
    // Every letter without a case of its own gives a heartbeat, 'H' included.
    switch (c) {
        case 'R':
            return OutputMessage::Ready(true);
        case 'r':
            return OutputMessage::Ready(false);
        case 'B':
            return OutputMessage::Ball(BallData{}, 1);
        case 'C':
            return OutputMessage::Club(ClubData{}, 1);
        default:
            return OutputMessage::Heartbeat();
    }
}

char Letter(const OutputMessage& m) {
    switch (m.kind) {
        case Kind::Ready:
            return m.ready ? 'R' : 'r';
        case Kind::Ball:
            return 'B';
        case Kind::Club:
            return 'C';
        case Kind::Heartbeat:
            return 'H';
    }
    // Reached only when kind holds none of the listed values.
    return '?';
}

// A ball needs two places, its own and one kept for its club. In HHHBC the three heartbeats leave
// one place free, so the ball pushes out one heartbeat and the club then takes the kept place:
// HHBC, one dropped. In RBCHB the last ball pushes out the heartbeat, still lacks a place and is
// refused, yet that heartbeat stays lost.
TEST(OutputQueueTest, AFullQueueDropsStatusFirstAndTakesShotsWholeOrNot) {
    struct Case {
        const char* what;
        std::string pushes;
        std::string taken;  // '1' pushed, '0' not
        std::string left;   // what waits afterwards, in order
        std::uint64_t statusDropped;
    };
    // Four places.
    const std::vector<Case> cases = {
        {"below the bound everything waits in order", "HRBC", "1111", "HRBC", 0},
        {"the oldest heartbeat makes room", "HHHHH", "11111", "HHHH", 1},
        {"heartbeats go before readiness", "RHrHBC", "111111", "RrBC", 2},
        {"then readiness, oldest first, never the newest", "RrRrB", "11111", "RrB", 2},
        {"the newest readiness stays, even against a shot", "RBCHB", "11110", "RBC", 1},
        {"a new readiness is newer than all that wait", "rRrRr", "11111", "RrRr", 1},
        {"a ball keeps a place for its club", "HHHBC", "11111", "HHBC", 1},
        {"nothing takes the club's place", "BHHHC", "11111", "BHHC", 1},
        {"a shot that finds no room is refused, its club too", "BCBCBC", "111100", "BCBC", 0},
        {"a status message with no room at all is dropped", "BCBCHR", "111100", "BCBC", 2},
        {"the next ball frees the place of a club that never came", "BHBHC", "11111", "BBHC", 1},
        {"a club alone needs a place of its own", "HRBCC", "11111", "RBCC", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OutputQueue queue(4);
        std::string taken;
        // A '1' means taken at that moment, not kept for good: HHHHH gives 11111 although one
        // heartbeat is pushed out.
        for (const char p : c.pushes) taken += queue.Push(Message(p)) ? '1' : '0';
        EXPECT_EQ(taken, c.taken);
        EXPECT_LE(queue.Size(), queue.Capacity());
        // Counts status messages pushed out and those refused on arrival, but not refused shots.
        EXPECT_EQ(queue.StatusDropped(), c.statusDropped);
        std::string left;
        while (auto m = queue.Pop()) left += Letter(*m);
        EXPECT_EQ(left, c.left);
    }
}

// Everything still waiting comes out in order, and the club's place goes with it.
TEST(OutputQueueTest, TakeAllEmptiesItInOrder) {
    OutputQueue queue(4);
    for (const char p : std::string("HBC")) queue.Push(Message(p));
    std::string left;
    for (const OutputMessage& m : queue.TakeAll()) left += Letter(m);
    EXPECT_EQ(left, "HBC");
    EXPECT_TRUE(queue.Empty());
    // The ball and its club's place leave two free, so the third heartbeat is taken by pushing out
    // the first.
    for (const char p : std::string("BHHH")) EXPECT_TRUE(queue.Push(Message(p)));
}

}  // namespace
}  // namespace sevrin
