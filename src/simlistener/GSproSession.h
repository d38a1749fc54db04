#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "simlistener/JsonStreamSession.h"

namespace sevrin {

// GSPro: prints every object and answers each shot message (ball or club
// data) the way GSPro does, with code 200; heartbeats and readiness get no
// answer. With clubs, it plays a golfer who changes club between shots: the
// first club in a player reply (code 201) once the bridge first speaks, the
// next one after each shot's 200, round and round.
class GSproSession : public JsonStreamSession {
public:
    explicit GSproSession(Reply reply, std::vector<std::string> clubs = {})
        : m_reply(std::move(reply)), m_clubs(std::move(clubs)) {}

    // GSPro's player reply for a club, right-handed.
    static std::string PlayerReply(const std::string& club);

protected:
    void OnObject(const nlohmann::ordered_json& object) override;

private:
    void Announce();

    Reply m_reply;
    const std::vector<std::string> m_clubs;
    std::size_t m_next = 0;
    bool m_announced = false;
    std::optional<long long> m_lastShot;  // the shot the last club followed
};

}  // namespace sevrin
