/*
 * Reads four optional credentials from a JSON settings file. Load parses the whole file, lets
 * ReadString fetch and type-check each member, and decodes the connector key from hex. Results
 * gather in a local object that is moved to the caller at the very end, so a failed load leaves
 * the caller's settings as they were.
 */
#include "simlistener/ListenerSettings.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/Log.h"
#include "simlistener/CreativeGolfDescrambler.h"

namespace sevrin {
namespace {

using nlohmann::json;

// Reads section.member as a string into out; absent members leave it alone.
bool ReadString(const json& root, const char* section, const char* member, std::string& out,
                std::string& problem) {
    auto s = root.find(section);
    // A null section or member counts as absent, which is no error.
    if (s == root.end() || s->is_null()) return true;
    if (!s->is_object()) {
        problem = std::string(section) + " is not an object";
        return false;
    }
    auto m = s->find(member);
    if (m == s->end() || m->is_null()) return true;
    if (!m->is_string()) {
        problem = std::string(section) + "." + member + " is not a string";
        return false;
    }
    out = m->get<std::string>();
    return true;
}

}  // namespace

bool ListenerSettings::Load(const std::string& path, ListenerSettings& settings,
                            std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "settings file " + path + ": cannot be read";
        return false;
    }
    std::stringstream text;
    // An empty file leaves the text empty, which then fails to parse and is reported as invalid
    // JSON.
    text << file.rdbuf();

    json root;
    try {
        root = json::parse(text.str());
    } catch (const json::exception&) {
        error = "settings file " + path + ": not valid JSON";
        return false;
    }
    // Without this check an array would pass as a file with no settings, since find returns end()
    // on anything but an object.
    if (!root.is_object()) {
        error = "settings file " + path + ": not a JSON object";
        return false;
    }

    ListenerSettings read;
    std::string connectorHex;
    std::string problem;
    // The || chain stops at the first failure, so problem describes just that one.
    if (!ReadString(root, "e6", "developerId", read.e6DeveloperId, problem) ||
        !ReadString(root, "e6", "developerKey", read.e6DeveloperKey, problem) ||
        !ReadString(root, "creativeGolf", "appKey", read.creativeGolfAppKey, problem) ||
        !ReadString(root, "creativeGolf", "connectorKey", connectorHex, problem)) {
        error = "settings file " + path + ": " + problem;
        return false;
    }
    // An absent or empty connector key skips decoding and leaves the setting empty.
    if (!connectorHex.empty() &&
        !CreativeGolfDescrambler::KeyFromHex(connectorHex, read.creativeGolfConnectorKey)) {
        error = "settings file " + path + ": creativeGolf.connectorKey is not 128 hex digits";
        return false;
    }
    // The file holds secrets: say so when others may read it, but still use it.
    std::error_code ec;
    // The ec overload does not throw; if the status cannot be read, the warning is skipped. Mode
    // 0640 triggers it, 0600 does not.
    const std::filesystem::perms mode = std::filesystem::status(path, ec).permissions();
    using std::filesystem::perms;
    if (!ec && (mode & (perms::group_read | perms::others_read)) != perms::none) {
        Log::Err("settings file " + path + " is readable by other users; chmod 600 " + path);
    }
    settings = std::move(read);
    return true;
}

}  // namespace sevrin
