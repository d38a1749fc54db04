#include "simlistener/GSproSession.h"

namespace sevrin {
namespace {

bool Contains(const nlohmann::ordered_json& options, const char* key) {
    const auto it = options.find(key);
    return it != options.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

void GSproSession::OnObject(const nlohmann::ordered_json& object) {
    JsonStreamSession::OnObject(object);
    const auto options = object.find("ShotDataOptions");
    if (options == object.end() || !options->is_object()) return;
    if (!Contains(*options, "ContainsBallData") && !Contains(*options, "ContainsClubData")) return;
    m_reply(R"({"Code":200,"Message":"Shot received successfully"})" "\n");
}

}  // namespace sevrin
