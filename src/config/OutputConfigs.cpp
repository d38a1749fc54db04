/*
 * Reads outputs from the command line and from JSON, writes them back, and merges them into one
 * list with distinct addresses. ParseOption and FromJson each fill a local config and assign it
 * only on success, leaving host empty and port 0 where nothing was written. Those blanks are kept
 * as they are: OutputConfig's Host and Port supply the defaults on use, Resolve compares the
 * supplied values, and ToJson leaves the blanks out. Resolve needs the whole list at once, since
 * the name an unnamed output gets depends on the others.
 */
#include "config/OutputConfigs.h"

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "base/Log.h"
#include "platform/SocketApi.h"

namespace sevrin {
namespace {

constexpr const char* kKinds = "gspro, protee, e6 or creativegolf";

bool ParsePort(const std::string& text, int& port) {
    // Five digits make at most 99999, so value cannot overflow. A sign or blank fails the digit
    // test; "00921" passes as 921.
    if (text.empty() || text.size() > 5) return false;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return false;
    port = value;
    return true;
}

bool IsIPv4(const std::string& text) {
    uint32_t address = 0;
    return platform::ParseIPv4Literal(text, address);
}

}  // namespace

bool OutputConfigs::ParseOption(const std::string& text, OutputConfig& config, std::string& error) {
    OutputConfig parsed;
    // The first '=' starts the name, so the name itself may hold '=', '@' or ':'; the separators
    // below are looked for only in front of it.
    const std::size_t equals = text.find('=');
    const std::string where = text.substr(0, equals);
    if (equals != std::string::npos) {
        parsed.name = text.substr(equals + 1);
        if (parsed.name.empty()) {
            error = "no name after '='";
            return false;
        }
    }
    const std::size_t at = where.find('@');
    const std::size_t colon = where.find(':');
    if (at != std::string::npos && colon != std::string::npos && colon < at) {
        error = "the host goes before the port (SIM@HOST:PORT)";
        return false;
    }
    // A missing separator is npos, the largest size_t, so min picks whichever is there; with
    // neither, the whole text is the kind.
    const std::string kind = where.substr(0, std::min(at, colon));
    if (!SenderKindFromName(kind, parsed.kind)) {
        error = "unknown simulator '" + kind + "' (expected " + kKinds + ")";
        return false;
    }
    if (at != std::string::npos) {
        parsed.host =
            where.substr(at + 1, colon == std::string::npos ? std::string::npos : colon - at - 1);
        if (!IsIPv4(parsed.host)) {
            error = "'" + parsed.host + "' is not a dotted IPv4 address";
            return false;
        }
    }
    if (colon != std::string::npos) {
        const std::string port = where.substr(colon + 1);
        if (!ParsePort(port, parsed.port)) {
            error = "'" + port + "' is not a port (1-65535)";
            return false;
        }
    }
    parsed.source = "--output " + text;
    config = parsed;
    return true;
}

bool OutputConfigs::FromJson(const nlohmann::json& entry, OutputConfig& config,
                             std::string& problem) {
    if (!entry.is_object()) {
        problem = "must be an object";
        return false;
    }
    OutputConfig parsed;
    const auto simulator = entry.find("simulator");
    // The order of the tests matters: get would throw on a value that is not a string.
    if (simulator == entry.end() || !simulator->is_string() ||
        !SenderKindFromName(simulator->get<std::string>(), parsed.kind)) {
        problem = "\"simulator\" must be one of gspro, protee, e6, creativegolf";
        return false;
    }
    if (const auto host = entry.find("host"); host != entry.end()) {
        if (!host->is_string() || !IsIPv4(host->get<std::string>())) {
            problem = "\"host\" must be a dotted IPv4 address";
            return false;
        }
        parsed.host = host->get<std::string>();
    }
    if (const auto port = entry.find("port"); port != entry.end()) {
        // JSON's whole numbers from 0 up are the unsigned ones.
        if (!port->is_number_unsigned() || port->get<std::uint64_t>() < 1 ||
            port->get<std::uint64_t>() > 65535) {
            problem = "\"port\" must be a port number from 1 to 65535";
            return false;
        }
        parsed.port = static_cast<int>(port->get<std::uint64_t>());
    }
    if (const auto name = entry.find("name"); name != entry.end()) {
        if (!name->is_string() || name->get_ref<const std::string&>().empty()) {
            problem = "\"name\" must be a text that is not empty";
            return false;
        }
        parsed.name = name->get<std::string>();
    }
    config = parsed;
    return true;
}

nlohmann::ordered_json OutputConfigs::ToJson(const std::vector<OutputConfig>& configs) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const OutputConfig& config : configs) {
        nlohmann::ordered_json entry;
        entry["simulator"] = SenderKindName(config.kind);
        // The raw fields are tested, not Host() and Port(), so a default is not frozen into the
        // file.
        if (!config.host.empty()) entry["host"] = config.host;
        if (config.port != 0) entry["port"] = config.port;
        if (!config.name.empty() && !config.defaultName) entry["name"] = config.name;
        list.push_back(std::move(entry));
    }
    return list;
}

std::string OutputConfigs::Describe(const OutputConfig& config, std::size_t index) {
    // Positions count from 1 for people: index 0 is "output 1".
    return config.source.empty() ? "output " + std::to_string(index + 1) : config.source;
}

std::string OutputConfigs::DefaultName(SenderKind kind, const std::vector<std::string>& taken) {
    const std::string base = SenderKindDisplayName(kind);
    const auto free = [&](const std::string& name) {
        return std::find(taken.begin(), taken.end(), name) == taken.end();
    };
    if (free(base)) return base;
    // Ends because taken is finite: with "GSPro" and "GSPro 2" taken, n = 3 is free.
    for (int n = 2;; ++n) {
        const std::string name = base + " " + std::to_string(n);
        if (free(name)) return name;
    }
}

std::vector<OutputConfig> OutputConfigs::Resolve(std::vector<OutputConfig> configs) {
    std::vector<OutputConfig> kept;
    // Runs in step with kept and holds each entry's place in configs, which Describe needs once
    // entries have been skipped.
    std::vector<std::size_t> keptIndex;
    for (std::size_t i = 0; i < configs.size(); ++i) {
        const OutputConfig& config = configs[i];
        const auto same = std::find_if(kept.begin(), kept.end(), [&](const OutputConfig& k) {
            return k.Host() == config.Host() && k.Port() == config.Port();
        });
        if (same != kept.end()) {
            // Two links to one port: the program would see every message twice.
            const std::size_t first = keptIndex[static_cast<std::size_t>(same - kept.begin())];
            // With addresses A, A, B, B, keptIndex is {0, 2}; the last entry matches kept[1], so
            // without sources the line names outputs 4 and 3.
            Log::Err("Output " + Describe(config, i) + " is skipped: it would connect to " +
                     config.Address() + " as " + Describe(*same, first) + " does");
            continue;
        }
        kept.push_back(config);
        keptIndex.push_back(i);
    }
    // Named ones first, so that a default never takes a name the user chose.
    std::vector<std::string> taken;
    for (const OutputConfig& config : kept) {
        if (!config.name.empty()) taken.push_back(config.name);
    }
    for (OutputConfig& config : kept) {
        if (!config.name.empty()) continue;
        config.name = DefaultName(config.kind, taken);
        config.defaultName = true;
        // Two unnamed GSPro outputs thus get "GSPro" and "GSPro 2".
        taken.push_back(config.name);
    }
    return kept;
}

}  // namespace sevrin
