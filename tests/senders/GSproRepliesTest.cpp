/*
 * Checks how raw reads from GSPro become log lines and a remembered state. The table test feeds
 * each case into a parser of its own, then compares the change flag, the log and the state field
 * by field. The second test keeps one parser over several connections. The last argument of Feed
 * marks the first read of a connection: text left unfinished is carried over to the next read, but
 * not past that mark.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/LogCapture.h"
#include "senders/GSproReplies.h"

namespace sevrin {
namespace {

struct Case {
    const char* what;
    std::vector<std::string> reads;  // what arrives, read by read
    std::vector<std::string> lines;  // the lines written, "E: " for stderr
    // The rows fill this in order: hand, club, round ready, last error code and text, last reply
    // code and text.
    GSproState state;
    // True even for a plain 200, which logs nothing but is kept as the last reply.
    bool changed = true;  // some read changed the state
};

TEST(GSproRepliesTest, EachReplyGivesItsLineAndState) {
    const std::string player =
        R"({"Code":201,"Message":"GSPro Player Information","Player":{"Handed":"LH","Club":"I7","DistanceToTarget":150}})";
    // Some rows pin down less obvious rules. Bare text sets ready but leaves the reply code at 0.
    // A 201 after a 202 keeps the round ready, while a 203 ends it. Text outside braces is
    // skipped, so only {not json} is reported, and a code given as a string is not a code. A line
    // break inside a message is logged as backslash and n, yet stays a real line break in the
    // state. The split player reply is cut after 30 characters, inside its message text.
    const std::vector<Case> cases = {
        {"a taken shot says nothing",
         {R"({"Code":200,"Message":"Shot received successfully"})" "\n"},
         {},
         {"", "", false, 0, "", 200, "Shot received successfully"}},
        {"the player's hand and club", {player + "\r\n"}, {"GSPro: player LH, club I7"}, {"LH", "I7", false, 0, "", 201, "GSPro Player Information"}},
        {"an unknown club code is shown as it comes",
         {R"({"Code":201,"Player":{"Handed":"RH","Club":"XX"}})"},
         {"GSPro: player RH, club XX"},
         {"RH", "XX", false, 0, "", 201, ""}},
        {"ready as an object", {R"({"Code":202,"Message":"GSPro ready"})"}, {"GSPro: ready for shots"}, {"", "", true, 0, "", 202, "GSPro ready"}},
        {"ready as bare text, split over two reads",
         {"GSPro re", "ady\r\n"},
         {"GSPro: ready for shots"},
         {"", "", true, 0, "", 0, ""}},
        {"the round ends after being ready",
         {R"({"Code":202})" "\n", R"({"Code":203,"Message":"Round ended"})" "\n"},
         {"GSPro: ready for shots", "GSPro: round ended"},
         {"", "", false, 0, "", 203, "Round ended"}},
        {"an error keeps the connection and is remembered",
         {R"({"Code":501,"Message":"Invalid shot data"})"},
         {"E: GSPro error 501: Invalid shot data"},
         {"", "", false, 501, "Invalid shot data", 501, "Invalid shot data"}},
        {"several objects in one read, with CR LF between them",
         {R"({"Code":200}{"Code":202})" "\r\n" R"({"Code":201,"Player":{"Handed":"RH","Club":"DR"}})" "\r\n"},
         {"GSPro: ready for shots", "GSPro: player RH, club DR"},
         {"RH", "DR", true, 0, "", 201, ""}},
        {"a reply split in two reads", {player.substr(0, 30), player.substr(30)}, {"GSPro: player LH, club I7"}, {"LH", "I7", false, 0, "", 201, "GSPro Player Information"}},
        {"garbage: one line each, nothing changes",
         {"noise{not json}", R"({"Message":"no code"})", R"({"Code":"200"})"},
         {"E: GSPro reply not understood: {not json}",
          R"(E: GSPro reply not understood: {"Message":"no code"})",
          R"(E: GSPro reply not understood: {"Code":"200"})"},
         {},
         false},
        {"a forged line stays one line",
         {"{\"Code\":501,\"Message\":\"a\\nb\"}"},
         {"E: GSPro error 501: a\\nb"},
         {"", "", false, 501, "a\nb", 501, "a\nb"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::LogCapture log;
        GSproReplies replies;
        bool first = true;
        bool changed = false;
        for (const std::string& read : c.reads) {
            // Feed stands left of the || so that it runs for every read; the other way round,
            // reads after the first change would be skipped.
            changed = replies.Feed(read.data(), read.size(), first) || changed;
            first = false;
        }
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(log.All(), c.lines);
        const GSproState state = replies.State();
        EXPECT_EQ(state.handed, c.state.handed);
        EXPECT_EQ(state.club, c.state.club);
        EXPECT_EQ(state.roundReady, c.state.roundReady);
        EXPECT_EQ(state.lastErrorCode, c.state.lastErrorCode);
        EXPECT_EQ(state.lastError, c.state.lastError);
        EXPECT_EQ(state.lastReplyCode, c.state.lastReplyCode);
        EXPECT_EQ(state.lastReply, c.state.lastReply);
    }
}

// A reply that never closes is dropped with one line and the buffer freed;
// half a reply from a lost connection does not spoil the next one.
TEST(GSproRepliesTest, HugeAndCutOffRepliesAreBounded) {
    test::LogCapture log;
    GSproReplies replies;
    // The opening alone is 23 characters, so the whole is over the limit with neither the text nor
    // the brace closed.
    const std::string endless = R"({"Code":201,"Message":")" + std::string(GSproReplies::kMaxReplyBytes, 'x');
    replies.Feed(endless.data(), endless.size(), true);
    ASSERT_EQ(log.Err().size(), 1u);
    EXPECT_EQ(log.Err()[0].rfind("GSPro reply dropped: still open after 65536 bytes: ", 0), 0u);

    const std::string half = R"({"Code":202,"Mess)";
    replies.Feed(half.data(), half.size(), true);
    const std::string next = R"({"Code":201,"Player":{"Handed":"RH","Club":"PW"}})";
    // Passing true again is what discards the half reply; glued together, the two would be one
    // broken object.
    replies.Feed(next.data(), next.size(), true);
    EXPECT_EQ(replies.State().club, "PW");
    EXPECT_FALSE(replies.State().roundReady);
}

}  // namespace
}  // namespace sevrin
