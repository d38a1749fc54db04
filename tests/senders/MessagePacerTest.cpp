#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "fixtures/FakeClock.h"
#include "senders/MessagePacer.h"

namespace sevrin {
namespace {

using namespace std::chrono_literals;
using Kind = MessagePacer::Kind;
using Result = MessagePacer::Result;

// One step of a scenario on one pacer, its time on a clock that moves only
// when a step says so.
struct Step {
    enum class Do {
        Shot,        // a shot message starts on its way (on a thread of its own)
        Status,      // a heartbeat or readiness the same way
        FailedShot,  // a shot whose write does not go out whole
        Waits,       // the message in flight waits on the clock (for the gap or its
                     // answer), and still does at the clock's present time
        Answer,      // the peer answers with the code
        Advance,     // the clock moves on by ms
        Connection,  // a new connection; with ms != 0 it began with a greeting
        Stop,
        Is,      // the message in flight ends with the result
        Writes,  // so many writes happened so far
    };
    Do what;
    int value = 0;
    Result result = Result::Written;
};

using D = Step::Do;

struct Case {
    const char* what;
    std::vector<Step> steps;
};

Step Answer(int code) {
    return {D::Answer, code};
}
Step Advance(int ms) {
    return {D::Advance, ms};
}
Step Is(Result result) {
    return {D::Is, 0, result};
}
Step Writes(int count) {
    return {D::Writes, count};
}

TEST(MessagePacerTest, WaitsForTheAnswerOrWhatStandsInForIt) {
    const Step shot{D::Shot}, status{D::Status}, waits{D::Waits};
    // A peer that answered a shot on this connection: waited on 6 s.
    const std::vector<Step> answered = {shot, waits, Answer(200), Is(Result::Accepted)};
    const auto with = [](std::vector<Step> head, const std::vector<Step>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const std::vector<Case> cases = {
        {"a 200 is the shot's answer", {shot, waits, Writes(1), Answer(200), Is(Result::Accepted)}},
        {"500 and up refuse it", {shot, waits, Answer(501), Is(Result::Refused)}},
        {"a reply of 201 to 499 while a shot waits is not its answer",
         {shot, waits, Answer(201), Answer(499), waits, Advance(249), waits, Advance(1),
          Is(Result::Written)}},
        // The peer let a shot's wait run out: the next goes at once, and the
        // one right behind it waits out the gap.
        {"a late answer ends the gap",
         {shot, waits, Advance(250), Is(Result::Written), shot, Is(Result::Written), shot, waits,
          Writes(2), Answer(200), Is(Result::Written), Writes(3)}},
        {"without it the message waits out the gap",
         {shot, waits, Advance(250), Is(Result::Written), shot, Is(Result::Written), shot, waits,
          Writes(2), Advance(19), waits, Advance(1), Is(Result::Written), Writes(3)}},
        {"a peer that let a shot's wait run out is not waited on again",
         {shot, waits, Advance(250), Is(Result::Written), Advance(20), shot, Is(Result::Written)}},
        {"heartbeats and readiness are not waited on",
         {status, Is(Result::Written), Advance(20), status, Is(Result::Written)}},
        {"readiness is waited on once the peer has answered one",
         {status, Is(Result::Written), Answer(200), status, waits, Writes(2), Answer(200),
          Is(Result::Accepted)}},
        {"a peer that answered a shot is waited on for 6 s",
         with(answered, {shot, waits, Advance(5999), waits, Advance(1), Is(Result::Written)})},
        {"a new connection ends the 6 s wait at once",
         with(answered, {shot, waits, {D::Connection}, Is(Result::Written)})},
        {"a stop ends it at once", with(answered, {shot, waits, {D::Stop}, Is(Result::Written)})},
        {"after a stop nothing waits",
         {{D::Stop}, shot, Is(Result::Written), shot, Is(Result::Written)}},
        {"a greeting counts as a message without an answer",
         {{D::Connection, 1},
          shot,
          waits,
          Writes(0),
          Advance(20),
          waits,
          Writes(1),
          Answer(200),
          Is(Result::Accepted)}},
        {"a connection without one does not",
         {{D::Connection}, shot, waits, Writes(1), Answer(200), Is(Result::Accepted)}},
        {"a failed write is not sent, and leaves no gap",
         {{D::FailedShot},
          Is(Result::NotSent),
          shot,
          waits,
          Writes(2),
          Answer(200),
          Is(Result::Accepted)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::FakeClock clock;
        MessagePacerOptions options;
        options.clock = &clock;
        MessagePacer pacer(options);
        std::atomic<int> writes{0};
        std::future<Result> inFlight;
        // A failed step leaves no message waiting on a clock that stands still.
        struct StopFirst {
            MessagePacer& pacer;
            ~StopFirst() { pacer.Stop(); }
        } stopFirst{pacer};
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            const Step& step = c.steps[i];
            switch (step.what) {
                case D::Shot:
                case D::Status:
                case D::FailedShot: {
                    const Kind kind = step.what == D::Status ? Kind::Status : Kind::Shot;
                    const bool whole = step.what != D::FailedShot;
                    inFlight = std::async(std::launch::async, [&pacer, &writes, kind, whole] {
                        return pacer.Send(kind, [&writes, whole] {
                            ++writes;
                            return whole;
                        });
                    });
                    break;
                }
                case D::Waits:
                    ASSERT_TRUE(clock.WaitForWaiter());
                    break;
                case D::Answer:
                    pacer.OnAnswer(step.value);
                    break;
                case D::Advance:
                    clock.Advance(std::chrono::milliseconds(step.value));
                    break;
                case D::Connection:
                    pacer.OnConnection(step.value != 0);
                    break;
                case D::Stop:
                    pacer.Stop();
                    break;
                case D::Is:
                    ASSERT_TRUE(inFlight.valid());
                    ASSERT_EQ(inFlight.wait_for(10s), std::future_status::ready);
                    EXPECT_EQ(inFlight.get(), step.result);
                    break;
                case D::Writes:
                    EXPECT_EQ(writes.load(), step.value);
                    break;
            }
        }
        // A scenario ends with its last result.
        EXPECT_FALSE(inFlight.valid()) << "a message was still in flight at the end";
    }
}

}  // namespace
}  // namespace sevrin
