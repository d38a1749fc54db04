#pragma once

#include "simlistener/E6Challenge.h"
#include "simlistener/JsonStreamSession.h"

namespace sevrin {

// E6 Connect: answers the client's Handshake with a challenge, checks the
// reply, pings on every tick and prints everything else it receives. The
// client's Challenge message carries the developer id, so it is reported by
// its outcome only, never printed.
class E6Session : public JsonStreamSession {
public:
    E6Session(E6Challenge challenge, Reply reply);

    void OnTick() override;

protected:
    void OnObject(const nlohmann::ordered_json& object) override;

private:
    void Send(const nlohmann::ordered_json& message);

    E6Challenge m_challenge;
    Reply m_reply;
};

}  // namespace sevrin
