#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/LogCapture.h"
#include "simlistener/GSproSession.h"

namespace sevrin {
namespace {

// Like GSPro: every shot message gets one 200, whether it carries the ball,
// the club or both; heartbeats and readiness get nothing.
TEST(GSproSessionTest, AnswersShotMessagesOnly) {
    test::LogCapture log;
    std::vector<std::string> replies;
    GSproSession session([&](const std::string& bytes) {
        replies.push_back(bytes);
        return true;
    });
    const std::string stream =
        R"({"ShotNumber":1,"ShotDataOptions":{"ContainsBallData":false,"ContainsClubData":false,"IsHeartBeat":true}})"
        R"({"ShotNumber":1,"ShotDataOptions":{"ContainsBallData":false,"ContainsClubData":false,"LaunchMonitorBallDetected":true}})"
        R"({"ShotNumber":2,"ShotDataOptions":{"ContainsBallData":true,"ContainsClubData":true}})"
        R"({"ShotNumber":3,"ShotDataOptions":{"ContainsBallData":true,"ContainsClubData":false}})"
        R"({"ShotNumber":3,"ShotDataOptions":{"ContainsBallData":false,"ContainsClubData":true}})"
        R"({"ShotNumber":4,"ShotDataOptions":"not an object"})";
    // Cut anywhere: the answers follow the objects, not the reads.
    session.OnBytes(stream.data(), 100);
    session.OnBytes(stream.data() + 100, stream.size() - 100);
    const std::string ok = R"({"Code":200,"Message":"Shot received successfully"})" "\n";
    EXPECT_EQ(replies, (std::vector<std::string>{ok, ok, ok}));
    EXPECT_EQ(log.Out().size(), 6u);  // every object still printed
}

// A golfer changing club: the first club once the bridge speaks, the next
// after each shot (once, whether it came in one message or two), round.
TEST(GSproSessionTest, AnnouncesTheClubsInTurnAfterEachShot) {
    test::LogCapture log;
    std::vector<std::string> replies;
    GSproSession session(
        [&](const std::string& bytes) {
            replies.push_back(bytes);
            return true;
        },
        {"DR", "I7"});
    const std::string stream =
        R"({"ShotNumber":0,"ShotDataOptions":{"ContainsBallData":false,"ContainsClubData":false,"IsHeartBeat":true}})"
        R"({"ShotNumber":1,"ShotDataOptions":{"ContainsBallData":true,"ContainsClubData":true}})"
        R"({"ShotNumber":2,"ShotDataOptions":{"ContainsBallData":true,"ContainsClubData":false}})"
        R"({"ShotNumber":2,"ShotDataOptions":{"ContainsBallData":false,"ContainsClubData":true}})"
        R"({"ShotNumber":3,"ShotDataOptions":{"ContainsBallData":true,"ContainsClubData":true}})";
    session.OnBytes(stream.data(), stream.size());
    const std::string ok = R"({"Code":200,"Message":"Shot received successfully"})" "\n";
    const std::string dr = GSproSession::PlayerReply("DR");
    const std::string i7 = GSproSession::PlayerReply("I7");
    EXPECT_EQ(dr, R"({"Code":201,"Message":"GSPro Player Information","Player":{"Handed":"RH","Club":"DR","DistanceToTarget":250}})"
                  "\n");
    EXPECT_EQ(replies, (std::vector<std::string>{dr, ok, i7, ok, dr, ok, ok, i7}));
}

}  // namespace
}  // namespace sevrin
