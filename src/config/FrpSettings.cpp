/*
 * Turns the settings file's "frp" member into checked settings and gathers a line of text for each
 * problem in it. FromJson reads member by member: a list goes through ReadList, whose callback
 * either appends a checked entry or adds a problem, so one bad entry does not cost the others.
 * Whether "connect" held an entry decides if a missing "listen" means the default endpoint, so
 * "connect" has to be read first. Origins and host names are stored in lower case.
 */
#include "config/FrpSettings.h"

#include <cctype>
#include <nlohmann/json.hpp>

namespace sevrin {
namespace {

constexpr const char* kStaysOff = "; sharing shots (FRP) stays off";

std::string Lower(std::string text) {
    // The cast to unsigned char is needed because tolower is undefined for the negative values a
    // plain char can hold.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A list of strings, each judged by take(); false when the member is no list.
template <typename Take>
bool ReadList(const nlohmann::json& value, Take take) {
    if (!value.is_array()) return false;
    for (const nlohmann::json& entry : value) take(entry);
    return true;
}

}  // namespace

// A character and length check, not a lookup: letters, digits, '-' and '.' pass, a port or an
// underscore does not.
bool FrpSettings::IsHostName(const std::string& text) {
    if (text.empty() || text.size() > 253 || text.front() == '.' || text.front() == '-') {
        return false;
    }
    for (const char c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') return false;
    }
    return true;
}

std::optional<std::string> FrpSettings::NormalOrigin(const std::string& text) {
    std::string origin = Lower(text);
    std::size_t hostStart = 0;
    if (origin.rfind("http://", 0) == 0) {
        hostStart = 7;
    } else if (origin.rfind("https://", 0) == 0) {
        hostStart = 8;
    } else {
        return std::nullopt;
    }
    if (origin.size() > hostStart && origin.back() == '/') origin.pop_back();
    const std::string authority = origin.substr(hostStart);
    if (authority.empty() || authority.find_first_of("/?#@ \t") != std::string::npos) {
        return std::nullopt;
    }
    return origin;
}

FrpSettings FrpSettings::FromJson(const nlohmann::json& frp, std::vector<std::string>& problems) {
    FrpSettings settings;
    // Set before the check, so even a malformed "frp" counts as stated, with sharing off.
    settings.stated = true;
    if (!frp.is_object()) {
        problems.push_back(std::string("\"frp\" must be an object") + kStaysOff);
        return settings;
    }
    settings.on = true;
    if (frp.contains("enabled")) {
        if (frp["enabled"].is_boolean()) {
            settings.on = frp["enabled"].get<bool>();
        } else {
            problems.push_back("frp.enabled must be true or false; it is ignored");
        }
    }

    bool connectGiven = false;
    if (frp.contains("connect")) {
        const bool list = ReadList(frp["connect"], [&](const nlohmann::json& entry) {
            // Set for a bad entry too: a mistyped hub URL must not make the bridge listen by
            // default. An empty list leaves it false.
            connectGiven = true;
            FrpUrl url;
            std::string reason;
            if (!entry.is_string()) {
                problems.push_back("frp.connect holds a value that is not a URL; it is skipped");
            } else if (!FrpUrl::Parse(entry.get<std::string>(), url, reason)) {
                // The rejected text may hold a password, so it goes through Shown first.
                problems.push_back("frp.connect: '" + FrpUrl::Shown(entry.get<std::string>()) +
                                   "' " + reason + "; it is skipped");
            } else {
                settings.connect.push_back(url);
            }
        });
        if (!list) {
            problems.push_back(
                R"(frp.connect must be a list of hub URLs such as ["ws://192.168.1.20:5880/frp"]; it is ignored)");
        }
    }

    // Listening is what "frp" alone has always meant; a bridge that only
    // dials out says "connect" and no "listen".
    if (frp.contains("listen")) {
        FrpListen listen;
        if (!frp["listen"].is_string() || !FrpListen::Parse(frp["listen"].get<std::string>(), listen)) {
            problems.push_back(std::string(R"(frp.listen must be "PORT" or "IPV4:PORT")") + kStaysOff);
            // Overrides "enabled", while the members below are still read, so their problems are
            // reported in the same run.
            settings.on = false;
        } else {
            settings.listen = listen;
        }
    } else if (!connectGiven) {
        settings.listen = FrpListen{};
    }

    if (frp.contains("allowOrigins")) {
        const bool list = ReadList(frp["allowOrigins"], [&](const nlohmann::json& entry) {
            const std::optional<std::string> origin =
                entry.is_string() ? NormalOrigin(entry.get<std::string>()) : std::nullopt;
            if (!origin) {
                problems.push_back(
                    R"(frp.allowOrigins holds a value that is not an origin such as "http://192.168.1.20:8080"; it is skipped)");
            } else {
                settings.allowOrigins.push_back(*origin);
            }
        });
        if (!list) problems.push_back("frp.allowOrigins must be a list of origins; it is ignored");
    }

    if (frp.contains("hostNames")) {
        const bool list = ReadList(frp["hostNames"], [&](const nlohmann::json& entry) {
            if (!entry.is_string() || !IsHostName(entry.get<std::string>())) {
                problems.push_back("frp.hostNames holds a value that is not a host name; it is skipped");
            } else {
                settings.hostNames.push_back(Lower(entry.get<std::string>()));
            }
        });
        if (!list) problems.push_back("frp.hostNames must be a list of host names; it is ignored");
    }

    if (frp.contains("maxClients")) {
        const nlohmann::json& value = frp["maxClients"];
        // Compared as 64-bit before the cast to int, so a huge number is refused instead of
        // wrapping into the range.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() >= 1 &&
            value.get<std::uint64_t>() <= static_cast<std::uint64_t>(kMostMaxClients)) {
            settings.maxClients = static_cast<int>(value.get<std::uint64_t>());
        } else {
            problems.push_back("frp.maxClients must be a whole number from 1 to " +
                               std::to_string(kMostMaxClients) + "; using " +
                               std::to_string(kDefaultMaxClients));
        }
    }
    return settings;
}

}  // namespace sevrin
