/*
 * Plays the server side of a JSON conversation. Objects arrive in OnObject, where a Handshake is
 * answered with a new challenge and a Challenge is judged by m_challenge; other types are only
 * logged. OnTick sends a ping, and outgoing messages go through Send, which logs whether the reply
 * function accepted them.
 */
#include "simlistener/E6Session.h"

#include <utility>

#include "base/Log.h"
#include "base/LogText.h"

namespace sevrin {

using nlohmann::ordered_json;

namespace {

// The member as a string, or empty when absent or of another type.
std::string StringMember(const ordered_json& object, const char* name) {
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

E6Session::E6Session(E6Challenge challenge, Reply reply)
    : m_challenge(std::move(challenge)), m_reply(std::move(reply)) {}

void E6Session::OnTick() {
    // Pings do not wait for a handshake; they depend on ticks alone.
    Send(ordered_json{{"Type", "SimCommand"}, {"SubType", "Ping"}});
}

void E6Session::OnObject(const ordered_json& object) {
    const std::string type = StringMember(object, "Type");
    if (type == "Challenge") {
        const auto developer = object.find("Developer");
        const auto hash = object.find("Hash");
        // Both types are checked first because get<std::string>() throws on a value that is not a
        // string.
        if (developer == object.end() || !developer->is_string() || hash == object.end() ||
            !hash->is_string()) {
            Log::Err("challenge failed: the reply has no Developer and Hash strings");
            return;
        }
        const E6Challenge::Result result =
            m_challenge.Check(developer->get<std::string>(), hash->get<std::string>());
        if (result == E6Challenge::Result::Ok) {
            Log::Out(E6Challenge::Describe(result));
        } else {
            Log::Err(E6Challenge::Describe(result));
        }
        // Leaves before the print below, which would put the developer id in the log.
        return;
    }

    Log::Out(SingleLine(Compact(object)));
    if (type == "Handshake") {
        // A repeated Handshake replaces the earlier challenge, so an answer to the old one no
        // longer matches.
        Send(ordered_json{{"Type", "Handshake"}, {"Challenge", m_challenge.Issue()}});
    }
}

void E6Session::Send(const ordered_json& message) {
    const std::string text = Compact(message);
    // A failed send is logged and not retried.
    if (m_reply(text)) {
        Log::Out("sent " + text);
    } else {
        Log::Err("could not send " + text);
    }
}

}  // namespace sevrin
