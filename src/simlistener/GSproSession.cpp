/*
 * Logs each object through the base class, acknowledges shot messages and steps through a list of
 * clubs. OnObject drives it all: the first object triggers Announce, and so does each change of
 * shot number.
 */
#include "simlistener/GSproSession.h"

namespace sevrin {
namespace {

bool Contains(const nlohmann::ordered_json& options, const char* key) {
    const auto it = options.find(key);
    return it != options.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

std::string GSproSession::PlayerReply(const std::string& club) {
    nlohmann::ordered_json reply = {{"Code", 201},
                                    {"Message", "GSPro Player Information"},
                                    {"Player", {{"Handed", "RH"}, {"Club", club}, {"DistanceToTarget", 250}}}};
    return reply.dump() + "\n";
}

void GSproSession::Announce() {
    if (m_clubs.empty()) return;
    // The index wraps: with three clubs, m_next 3 picks the first again.
    m_reply(PlayerReply(m_clubs[m_next % m_clubs.size()]));
    ++m_next;
}

void GSproSession::OnObject(const nlohmann::ordered_json& object) {
    JsonStreamSession::OnObject(object);
    // Any first object counts, even one that holds no shot.
    if (!m_announced) {
        m_announced = true;
        Announce();
    }
    const auto options = object.find("ShotDataOptions");
    if (options == object.end() || !options->is_object()) return;
    if (!Contains(*options, "ContainsBallData") && !Contains(*options, "ContainsClubData")) return;
    m_reply(R"({"Code":200,"Message":"Shot received successfully"})" "\n");
    // Once a shot, however many messages it came in.
    const auto number = object.find("ShotNumber");
    const long long shot = number != object.end() && number->is_number_integer()
                               ? number->get<long long>()
                               : -1;
    // Messages numbered 1, 1, 2 get three 200 replies but only two club changes. A missing number
    // counts as -1, so consecutive messages without one are a single shot. The empty optional
    // equals no number, so the first shot passes.
    if (m_lastShot == shot) return;
    m_lastShot = shot;
    Announce();
}

}  // namespace sevrin
