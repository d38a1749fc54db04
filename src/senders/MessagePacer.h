#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "base/WaitClock.h"

namespace sevrin {

struct MessagePacerOptions {
    // How long a shot waits for its answer on a connection whose peer has not
    // answered one yet. GSPro and the receivers we know answer on loopback
    // within a few milliseconds; a peer silent this long does not answer.
    std::chrono::milliseconds answerWait{250};
    // The same for a peer that has answered a shot on this connection: a
    // silence then means it stalled, and what is written meanwhile would
    // reach it in one read.
    std::chrono::milliseconds answeredPeerWait{6000};
    // Between two messages when the first got no answer: a reader that takes
    // one object per read has taken the first by then.
    std::chrono::milliseconds gap{20};
    // The time the waits run on; tests pass one of their own.
    WaitClock* clock = &WaitClock::Steady();
};

// One message in flight on a link: a message waits for the answer to the one
// before it, or for the bound or gap that replaces an answer. Calls from
// several threads go out one at a time, in the order they get the turn.
class MessagePacer {
public:
    enum class Kind { Shot, Status };  // status: heartbeat and readiness
    enum class Result { NotSent, Written, Accepted, Refused };
    using Clock = std::chrono::steady_clock;

    explicit MessagePacer(MessagePacerOptions options = {})
        : m_options(options), m_clock(*options.clock) {}

    // Waits for the turn, runs write (true: the message went out whole),
    // then waits for the answer where this peer gives one.
    Result Send(Kind kind, const std::function<bool()>& write);
    // An answer arrived (receive loop): code 200 accepts, 500 and up refuse.
    void OnAnswer(int code);
    // A new connection: nothing is known of its peer. wrote: it began with a
    // greeting, which counts as a message without an answer.
    void OnConnection(bool wrote);
    // Wakes every wait for good; later sends still write, unpaced.
    void Stop();

private:
    enum class Peer { Unknown, Answers, Silent };

    const MessagePacerOptions m_options;
    WaitClock& m_clock;
    std::mutex m_turn;  // held for a whole Send
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopped = false;
    std::uint64_t m_connection = 0;
    std::uint64_t m_answers = 0;
    int m_lastCode = 0;
    bool m_awaiting = false;         // a Send writes or waits for its answer now
    Kind m_lastKind = Kind::Status;  // of the last message written
    bool m_lastAnswered = true;      // no gap after an answered message
    Clock::time_point m_lastWrite{};
    Peer m_shotPeer = Peer::Unknown;
    bool m_answersStatus = false;  // answered a heartbeat or readiness
};

}  // namespace sevrin
