/*
 * Tests who is the session on the bus and what follows from it, in two layers. The first tests
 * call the role tracker, the reader of golfer.select and the message builder directly, so they
 * need no socket, and the clock is a value they pass in. The later ones start a real endpoint
 * through SessionFixture, connect WebSocket clients to its port and judge it mostly by the
 * messages those clients get. Their waits count the messages of one kind since the client
 * connected, so the numbers grow through a test and depend on the order of its steps.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fixtures/LogCapture.h"
#include "fixtures/PollUntil.h"
#include "fixtures/WsTestClient.h"
#include "frp/FrpEndpoint.h"
#include "frp/FrpInbound.h"
#include "frp/FrpMessages.h"
#include "frp/FrpSessionRole.h"

namespace sevrin {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::WsTestClient;
using Clock = FrpSessionRole::Clock;

constexpr auto kWait = 20s;
// The claim, turn and goodbye of the tests' other session all carry this one id, which is what
// ties them to the same actor.
constexpr const char* kOther = "c19e04b7a2d5f318";

TEST(FrpSessionRoleTest, AClaimHoldsUntilItsActorLeavesOrFallsSilent) {
    const Clock::time_point t0{};
    struct Step {
        const char* what;
        // An actor's bus.actor, or (from empty) only the time passing.
        const char* from;
        // Whether the actor lists the session role in this message.
        bool session;
        // In seconds; 0 means that the message stated none.
        double heartbeat;
        bool removed;
        Clock::duration at;
        bool heldAfter;
    };
    // One role object goes through all the steps, so each row starts from what the rows above
    // left. Silence counts from the actor's last message: s1 is last heard at 1 s with a heartbeat
    // of 1 s, still holds at 3.9 s and is gone at 4 s. With none stated 2 s is assumed, so s2,
    // heard at 5 s, goes at 11 s. A stated day is cut to 60 s, so s4, heard at 13 s, is gone by
    // 193 s.
    const Step steps[] = {
        {"a launch monitor", "lm", false, 2.0, false, 0s, false},
        {"a session claims", "s1", true, 1.0, false, 0s, true},
        {"its claim dropped: still the holder", "s1", false, 1.0, false, 1s, true},
        {"two heartbeats and more of silence", "", false, 0, false, 3900ms, true},
        {"three heartbeats of silence", "", false, 0, false, 4s, false},
        {"another claims, no heartbeat stated", "s2", true, 0, false, 5s, true},
        {"its usual 2 s: five seconds on", "", false, 0, false, 10900ms, true},
        {"six seconds on", "", false, 0, false, 11s, false},
        {"a third claims", "s3", true, 2.0, false, 12s, true},
        {"says goodbye", "s3", false, 0, true, 12s, false},
        {"a claim for a day is a minute", "s4", true, 86400.0, false, 13s, true},
        {"three minutes on", "", false, 0, false, 193s, false},
    };
    FrpSessionRole role;
    for (const Step& step : steps) {
        if (*step.from) {
            role.OnActor(step.from, step.session, step.heartbeat, step.removed, t0 + step.at);
        }
        // Expiry runs on every step, also right after a message at the same moment, so a fresh
        // claim has to survive it.
        role.Expire(t0 + step.at);
        EXPECT_EQ(role.HeldByOther(), step.heldAfter) << step.what;
    }
}

// Two places: a and b fill them, so c's claim is not taken up at all. Only a's goodbye frees a
// place, and c has to claim again to get it.
TEST(FrpSessionRoleTest, FollowsABoundedNumberOfActors) {
    FrpSessionRole role(FrpSessionRoleOptions{2});
    const Clock::time_point t0{};
    role.OnActor("a", false, 2.0, false, t0);
    role.OnActor("b", false, 2.0, false, t0);
    role.OnActor("c", true, 2.0, false, t0);  // no room
    EXPECT_FALSE(role.HeldByOther());
    role.OnActor("a", false, 2.0, true, t0);
    role.OnActor("c", true, 2.0, false, t0);
    EXPECT_TRUE(role.HeldByOther());
    // Three heartbeats of 2 s have passed for both, and exactly at that limit they count as gone.
    // Expire returns the ids it dropped; a is not among them, having said goodbye earlier.
    EXPECT_EQ(role.Expire(t0 + 6s), (std::vector<std::string>{"b", "c"}));
}

TEST(FrpSessionRoleTest, SelectsAreReadStrictly) {
    const struct {
        const char* text;
        bool valid;
        // Read even when the rest of the select is bad, because the refusal has to name it. It is
        // empty when the ref is missing or not a string.
        const char* ref;
        // An explicit null in the JSON is something else than no club: it reads as the empty
        // string, meaning no club in hand.
        const char* club;  // nullptr: not given
        const char* hand;
    } cases[] = {
        {R"({"ref":"a","club":"7I"})", true, "a", "7I", nullptr},
        {R"({"ref":"a","club":null,"handedness":"lh"})", true, "a", "", "lh"},
        {R"({"ref":"a","mode":"putting","golfer":"x.y"})", true, "a", nullptr, nullptr},
        {R"({"ref":"a","club":"10I"})", false, "a", nullptr, nullptr},
        {R"({"ref":"a","club":"7i"})", false, "a", nullptr, nullptr},
        {R"({"ref":"a","club":7})", false, "a", nullptr, nullptr},
        {R"({"ref":"a","handedness":"both"})", false, "a", nullptr, nullptr},
        {R"({"ref":"a","mode":"sideways"})", false, "a", nullptr, nullptr},
        {R"({"club":"7I"})", false, "", "7I", nullptr},
        {R"({"ref":3,"club":"7I"})", false, "", "7I", nullptr},
        {R"([1])", false, "", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const FrpSelect select = FrpInbound::ReadSelect(c.text);
        EXPECT_EQ(select.valid, c.valid);
        EXPECT_EQ(select.ref, c.ref);
        // What a refused select says of club and handedness is left open, so those columns count
        // only in the valid rows.
        if (c.valid) {
            EXPECT_EQ(select.club.has_value(), c.club != nullptr);
            // The dash stands for not given on both sides, which keeps it apart from the empty
            // string of a null club.
            EXPECT_EQ(select.club.value_or("-"), c.club ? c.club : "-");
            EXPECT_EQ(select.handedness.has_value(), c.hand != nullptr);
            EXPECT_EQ(select.handedness.value_or("-"), c.hand ? c.hand : "-");
        }
    }
}

TEST(FrpSessionRoleTest, TheTurnSaysTheModeTheClubAsksFor) {
    // The mode is derived, not passed in: PT gives putting, DR and no club give full. An empty
    // club is written as null and an empty handedness as rh.
    const struct {
        ClubInHand turn;
        const char* expected;
    } cases[] = {
        {{"PT", "lh"}, R"({"kind":"golfer.turn","from":"me","golfer":null,"club":"PT","handedness":"lh","mode":"putting"})"},
        {{"DR", "rh"}, R"({"kind":"golfer.turn","from":"me","golfer":null,"club":"DR","handedness":"rh","mode":"full"})"},
        {{"", ""}, R"({"kind":"golfer.turn","from":"me","golfer":null,"club":null,"handedness":"rh","mode":"full"})"},
    };
    // Compared as text, not as parsed JSON, so the order of the fields is fixed here too.
    for (const auto& c : cases) EXPECT_EQ(FrpMessages::Turn("me", c.turn), c.expected);
    // An empty error means success: ok is true and the error field is left out altogether.
    EXPECT_EQ(FrpMessages::Reply("me", "you", "golfer.select", "r1", ""),
              R"({"kind":"bus.reply","from":"me","to":"you","command":"golfer.select","ref":"r1","ok":true})");
    EXPECT_EQ(FrpMessages::Reply("me", "you", "golfer.select", "r1", "bad_request"),
              R"({"kind":"bus.reply","from":"me","to":"you","command":"golfer.select","ref":"r1","ok":false,"error":"bad_request"})");
}

std::vector<json> OfKind(const std::vector<WsTestClient::Received>& received,
                         const std::string& kind) {
    std::vector<json> found;
    for (const WsTestClient::Received& r : received) {
        // Throws on text that is not JSON, which fails the test. An object without a kind simply
        // does not match.
        json m = json::parse(r.text);
        if (m["kind"] == kind) found.push_back(std::move(m));
    }
    return found;
}

// The messages of one kind a client got, in order.
std::vector<json> OfKind(const WsTestClient& client, const std::string& kind) {
    return OfKind(client.Snapshot().received, kind);
}

// The count is a total over all the client has received, not of new messages, so a second wait for
// the same kind needs a higher number. False means that kWait ran out.
bool WaitFor(const WsTestClient& client, const std::string& kind, std::size_t count) {
    return client.WaitUntil(
        [&](const WsTestClient::State& s) { return OfKind(s.received, kind).size() >= count; },
        kWait);
}

// The last bus.actor the bridge itself sent.
json LastActorFrom(const WsTestClient& client, const std::string& id) {
    // Stays null when nothing matches. A goodbye is a bus.actor as well and would be returned like
    // the others.
    json last;
    for (const json& m : OfKind(client, "bus.actor")) {
        if (m["from"] == id) last = m;
    }
    return last;
}

// A missing roles list reads as no session. The actor must be a JSON object: value() throws on the
// null that LastActorFrom gives when it found nothing.
bool HasSession(const json& actor) {
    for (const json& role : actor.value("roles", json::array())) {
        if (role == "session") return true;
    }
    return false;
}

struct SessionFixture {
    // An hour between heartbeats keeps repeated bus.actor messages out of the counts, unless a
    // test asks for a shorter one.
    explicit SessionFixture(std::chrono::milliseconds heartbeat = 1h) : endpoint(Options(heartbeat)) {
        // Set before Start, so that no select can arrive without its handler. The lock is there
        // because the handler and the test's own thread share the list.
        endpoint.SetSelectHandler([this](const ClubInHand& turn) {
            std::lock_guard<std::mutex> lock(mutex);
            selected.push_back(turn);
        });
        started = endpoint.Start();
    }
    static FrpEndpointOptions Options(std::chrono::milliseconds heartbeat) {
        FrpEndpointOptions options;
        // Port 0 lets the system pick a free one; the clients ask the endpoint for it with Port().
        options.hub.port = 0;
        options.heartbeat = heartbeat;
        options.turn = {"7I", "rh"};
        return options;
    }
    std::vector<ClubInHand> Selected() {
        // Returns a copy made under the lock, so the caller can compare it while the handler goes
        // on adding.
        std::lock_guard<std::mutex> lock(mutex);
        return selected;
    }
    test::LogCapture log;
    std::mutex mutex;
    std::vector<ClubInHand> selected;
    // Declared after the mutex and the list, so it is destroyed before them and its handler never
    // outlives what it writes to.
    FrpEndpoint endpoint;
    bool started = false;
};

// Alone on the bus the bridge is the session: a newcomer gets its turn, and
// a golfer.select changes it, answered after the changed turn.
TEST(FrpSessionTest, AloneItIsTheSessionAndAnswersSelect) {
    SessionFixture f;
    ASSERT_TRUE(f.started);
    WsTestClient page(f.endpoint.Port());
    ASSERT_TRUE(WaitFor(page, "golfer.turn", 1));
    // There was no wait for the actor itself, so this also requires that it comes before the turn.
    EXPECT_TRUE(HasSession(OfKind(page, "bus.actor").at(0)));
    EXPECT_EQ(OfKind(page, "golfer.turn")[0]["club"], "7I");
    EXPECT_TRUE(f.endpoint.HoldsSession());

    page.Send(R"({"kind":"golfer.select","from":"ab12","ref":"page-1","club":"PT","handedness":"lh"})");
    ASSERT_TRUE(WaitFor(page, "bus.reply", 1));
    const std::vector<std::string> texts = page.Texts();
    // Guards the unsigned size() - 2 below, which would wrap round with fewer than two messages.
    ASSERT_GE(texts.size(), 2u);
    // The reply has arrived and is the last text, so the one just before it must be the changed
    // turn.
    const json turn = json::parse(texts[texts.size() - 2]);
    EXPECT_EQ(turn["kind"], "golfer.turn");
    EXPECT_EQ(turn["club"], "PT");
    EXPECT_EQ(turn["mode"], "putting");
    EXPECT_EQ(turn["handedness"], "lh");
    EXPECT_EQ(json::parse(texts.back()),
              json::parse(FrpMessages::Reply(f.endpoint.ActorId(), "ab12", "golfer.select",
                                             "page-1", "")));
    EXPECT_EQ(f.Selected(), (std::vector<ClubInHand>{{"PT", "lh"}}));

    // A bad one changes nothing and says so; one without its ref gets no
    // answer; the same club again is answered without a new turn.
    page.Send(R"({"kind":"golfer.select","from":"ab12","ref":"page-2","club":"<img src=x>"})");
    page.Send(R"({"kind":"golfer.select","from":"ab12","club":"DR"})");
    page.Send(R"({"kind":"golfer.select","from":"ab12","ref":"page-3","club":"PT"})");
    // The mode follows the club: putting with the putter, else full.
    page.Send(R"({"kind":"golfer.select","from":"ab12","ref":"page-4","club":"DR","mode":"putting"})");
    // Names no club, so it is judged by the one in hand. It succeeds only if that is still PT,
    // that is, if neither the DR without a ref nor the refused DR of page-4 was taken.
    page.Send(R"({"kind":"golfer.select","from":"ab12","ref":"page-5","mode":"putting"})");
    // One reply from before and four now, as the select without a ref gets none.
    ASSERT_TRUE(WaitFor(page, "bus.reply", 5));
    const std::vector<json> replies = OfKind(page, "bus.reply");
    EXPECT_EQ(replies[1]["ref"], "page-2");
    EXPECT_EQ(replies[1]["ok"], false);
    EXPECT_EQ(replies[1]["error"], "bad_request");
    EXPECT_EQ(replies[2]["ref"], "page-3");
    EXPECT_EQ(replies[2]["ok"], true);
    EXPECT_EQ(replies[3]["ref"], "page-4");
    // Well formed but with a mode that does not suit the club, hence another error than the
    // unreadable club of page-2.
    EXPECT_EQ(replies[3]["error"], "not_allowed");
    EXPECT_EQ(replies[4]["ref"], "page-5");
    EXPECT_EQ(replies[4]["ok"], true);
    // The 7I on connecting and the PT of page-1; none of the later selects may add a turn or call
    // the handler.
    EXPECT_EQ(OfKind(page, "golfer.turn").size(), 2u);
    EXPECT_EQ(f.Selected().size(), 1u);

    // The window's pick goes out as the turn too.
    f.endpoint.SetOwnTurn({"9I", "lh"});
    ASSERT_TRUE(WaitFor(page, "golfer.turn", 3));
    EXPECT_EQ(OfKind(page, "golfer.turn")[2]["club"], "9I");
    EXPECT_EQ(OfKind(page, "golfer.turn")[2]["mode"], "full");
}

// Another session on the bus: the bridge gives the role up (its turn
// removed, its actor without the role), leaves golfer.select to it, takes
// the other's turn as hints, and takes the role back once it has gone.
TEST(FrpSessionTest, GivesWayToAnotherSessionUntilItLeaves) {
    // A heartbeat of 2.0 keeps the claim alive for at least six seconds after this message, so the
    // steps up to the goodbye have that long before silence could end it.
    const std::string claim = std::string(R"({"kind":"bus.actor","from":")") + kOther +
                              R"(","name":"Clubhouse","frp":"0.3.0","heartbeat":2.0,)"
                              R"("roles":["session","practice"],"blockers":[]})";
    const std::string turn = std::string(R"({"kind":"golfer.turn","from":")") + kOther +
                             R"(","golfer":null,"club":"5W","handedness":"lh","mode":"full"})";
    const std::string goodbye =
        std::string(R"({"kind":"bus.actor","from":")") + kOther + R"(","removed":true})";
    SessionFixture f;
    ASSERT_TRUE(f.started);
    WsTestClient page(f.endpoint.Port());
    WsTestClient other(f.endpoint.Port());
    // Both clients need their first turn before the claim goes out; otherwise the second turn the
    // page gets need not be the removal.
    ASSERT_TRUE(WaitFor(page, "golfer.turn", 1));
    ASSERT_TRUE(WaitFor(other, "golfer.turn", 1));

    other.Send(claim);
    ASSERT_TRUE(WaitFor(page, "golfer.turn", 2));  // ours, then ours removed
    const std::vector<json> turns = OfKind(page, "golfer.turn");
    EXPECT_EQ(turns.back(), json::parse(FrpMessages::TurnRemoved(f.endpoint.ActorId())));
    // Checked without a further wait, so the actor without the role has to go out before the
    // removed turn.
    EXPECT_FALSE(HasSession(LastActorFrom(page, f.endpoint.ActorId())));
    EXPECT_FALSE(f.endpoint.HoldsSession());
    other.Send(turn);
    // A taken hint sends the test no message to wait for, so the endpoint is polled.
    ASSERT_TRUE(test::PollUntil([&] { return f.endpoint.Hints().has_value(); }, kWait));
    EXPECT_EQ(f.endpoint.Hints()->club, "5W");

    // Not the bridge's to answer now; the marker after it shows it was read.
    page.Send(R"({"kind":"golfer.select","from":"ab12","ref":"page-1","club":"PT"})");
    page.Send(R"({"kind":"bus.sync","from":"ab12"})");
    // Four actors: the bridge's on connecting, the other's claim relayed, the bridge's without the
    // role, and its answer to bus.sync. Messages are read in order, so by the fourth the select
    // before the sync has been dealt with.
    ASSERT_TRUE(WaitFor(page, "bus.actor", 4));
    EXPECT_TRUE(OfKind(page, "bus.reply").empty());
    EXPECT_TRUE(f.Selected().empty());

    other.Send(goodbye);
    ASSERT_TRUE(test::PollUntil([&] { return f.endpoint.HoldsSession(); }, kWait));
    // The other's turn relayed, then ours again.
    ASSERT_TRUE(WaitFor(page, "golfer.turn", 4));
    EXPECT_EQ(OfKind(page, "golfer.turn").back()["club"], "7I");
    // As with giving way, the actor must precede the turn: only the turn was waited for.
    EXPECT_TRUE(HasSession(LastActorFrom(page, f.endpoint.ActorId())));
    EXPECT_FALSE(f.endpoint.Hints());  // its turn went with it
}

TEST(FrpSessionTest, TakesTheRoleBackFromASessionThatFellSilent) {
    SessionFixture f(20ms);
    ASSERT_TRUE(f.started);
    // This client is both the claimant and the observer. It stays connected throughout, so only
    // its silence can end the claim.
    WsTestClient other(f.endpoint.Port());
    ASSERT_TRUE(WaitFor(other, "golfer.turn", 1));
    // Heartbeats of 30 ms: silent for 90 ms, it is gone.
    other.Send(std::string(R"({"kind":"bus.actor","from":")") + kOther +
               R"(","name":"Clubhouse","frp":"0.3.0","heartbeat":0.03,"roles":["session"],"blockers":[]})");
    // Its turn withdrawn, then back once the other has gone quiet.
    ASSERT_TRUE(WaitFor(other, "golfer.turn", 3));
    // Only turns are looked at, as the bridge's own 20 ms heartbeat keeps sending actors. The
    // three are 7I on connecting, its removal after the claim, and 7I again.
    const std::vector<json> turns = OfKind(other, "golfer.turn");
    EXPECT_EQ(turns[1], json::parse(FrpMessages::TurnRemoved(f.endpoint.ActorId())));
    EXPECT_EQ(turns[2]["club"], "7I");
    EXPECT_TRUE(f.endpoint.HoldsSession());
}

}  // namespace
}  // namespace sevrin
