#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace sevrin {

struct FrpSessionRoleOptions {
    // Actors followed at most: a sender of endless made-up ids costs no
    // more than this.
    std::size_t maxActors = 1024;
};

// Whether another actor on the bus holds the session role, from their
// bus.actor messages: an actor that claimed it holds it until it says
// goodbye ("removed") or falls silent for three of its heartbeats. A claim
// dropped while the actor stays keeps it the holder, so that two programs
// that both give way never take the role back and forth. Pure: the caller
// gives the time and serialises the calls.
class FrpSessionRole {
public:
    using Clock = std::chrono::steady_clock;

    explicit FrpSessionRole(FrpSessionRoleOptions options = {}) : m_options(options) {}

    // Another actor's bus.actor. heartbeatSeconds: the interval it states
    // (a missing or senseless one counts as the protocol's usual 2 s).
    void OnActor(const std::string& from, bool session, double heartbeatSeconds, bool removed,
                 Clock::time_point now);
    // Forgets the actors silent for three heartbeats; returns their ids.
    std::vector<std::string> Expire(Clock::time_point now);
    bool HeldByOther() const;

private:
    struct Other {
        bool claimed = false;
        Clock::duration silence{};  // gone after this long unheard
        Clock::time_point seen;
    };
    const FrpSessionRoleOptions m_options;
    std::map<std::string, Other> m_others;
};

}  // namespace sevrin
