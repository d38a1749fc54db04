#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "senders/ShotPairing.h"

namespace sevrin {
namespace {

using namespace std::chrono_literals;
using Clock = ShotPairing::Clock;

BallData Ball(int id) {
    BallData ball;
    ball.shotId = id;
    return ball;
}

// One call on a pairing with a 200 ms window, at a time in ms from the start,
// and the ball it gives back (0: none).
struct Step {
    char call;  // 'B' a ball with the id, 'C' a club, 'E' expire
    int at;
    int id;     // the ball's id for 'B'; the ball given back for 'C' and 'E'
    int alone;  // for 'B': the ball it hands back to go alone (0: none)
};

TEST(ShotPairingTest, ABallWaitsForItsClubForTheWindow) {
    struct Case {
        const char* what;
        int windowMs;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"the club within the window takes its ball",
         200,
         {{'B', 0, 1, 0}, {'E', 199, 0, 0}, {'C', 199, 1, 0}, {'C', 199, 0, 0}}},
        {"a window ends exactly at its deadline",
         200,
         {{'B', 0, 1, 0}, {'E', 199, 0, 0}, {'E', 200, 1, 0}, {'C', 200, 0, 0}}},
        {"a second ball hands back the first",
         200,
         {{'B', 0, 1, 0}, {'B', 50, 2, 1}, {'E', 200, 0, 0}, {'E', 250, 2, 0}}},
        {"a ball after an expired one hands back nothing",
         200,
         {{'B', 0, 1, 0}, {'E', 300, 1, 0}, {'B', 310, 2, 0}, {'C', 320, 2, 0}}},
        {"a zero window holds nothing",
         0,
         {{'B', 0, 1, 0}, {'C', 0, 0, 0}, {'B', 10, 2, 0}, {'E', 10, 0, 0}}},
    };
    const Clock::time_point start{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShotPairing pairing{std::chrono::milliseconds(c.windowMs)};
        EXPECT_EQ(pairing.Holds(), c.windowMs > 0);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            const Step& s = c.steps[i];
            const Clock::time_point now = start + std::chrono::milliseconds(s.at);
            std::optional<BallData> back;
            int expected = 0;
            if (s.call == 'B') {
                back = pairing.OnBall(Ball(s.id), now);
                expected = s.alone;
                EXPECT_EQ(pairing.LastBall().shotId, s.id);
                if (pairing.Holds()) {
                    EXPECT_EQ(pairing.Deadline(), now + std::chrono::milliseconds(c.windowMs));
                } else {
                    EXPECT_FALSE(pairing.Deadline().has_value());
                }
            } else if (s.call == 'C') {
                back = pairing.Expire(now);
                EXPECT_FALSE(back.has_value()) << "expired before its club";
                back = pairing.OnClub();
                expected = s.id;
            } else {
                back = pairing.Expire(now);
                expected = s.id;
            }
            EXPECT_EQ(back ? back->shotId : 0, expected);
        }
    }
}

}  // namespace
}  // namespace sevrin
