#pragma once

#include <utility>

#include "simlistener/JsonStreamSession.h"

namespace sevrin {

// GSPro: prints every object and answers each shot message (ball or club
// data) the way GSPro does, with code 200; heartbeats and readiness get no
// answer.
class GSproSession : public JsonStreamSession {
public:
    explicit GSproSession(Reply reply) : m_reply(std::move(reply)) {}

protected:
    void OnObject(const nlohmann::ordered_json& object) override;

private:
    Reply m_reply;
};

}  // namespace sevrin
