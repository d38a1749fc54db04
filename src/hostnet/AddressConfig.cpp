/*
 * Reads the address file for two callers, once for the address pair and once for the optional
 * adapter name, each time opening and parsing it afresh. The first reader parses with exceptions
 * and logs what went wrong; the second parses without them and returns an empty name. Neither
 * keeps state, so they can be called in either order.
 */
#include "hostnet/AddressConfig.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "base/Log.h"
#include "base/Utf8Path.h"

namespace sevrin {

bool LoadAddressConfig(const std::string& fileName, std::string& ip, std::string& broadcast) {
    std::ifstream file(Utf8Path(fileName), std::ios::binary);
    if (!file.is_open()) return false;
    try {
        // A read error (a directory, an I/O failure) surfaces as an exception
        // rather than as a silently shortened text.
        file.exceptions(std::ios::badbit);
        const std::string text{std::istreambuf_iterator<char>(file),
                               std::istreambuf_iterator<char>()};
        const nlohmann::json root =
            nlohmann::json::parse(text);  // strict: no comments, nothing after
        if (root.is_object()) {
            // Both strings are found and their types tested before either is assigned, so the
            // caller never gets a new address with an old broadcast.
            const auto newIp = root.find("ip");
            const auto newBroadcast = root.find("ipBoardCast");
            if (newIp != root.end() && newIp->is_string() && newBroadcast != root.end() &&
                newBroadcast->is_string()) {
                ip = newIp->get<std::string>();
                broadcast = newBroadcast->get<std::string>();
                return true;
            }
        }
        // Also reached when the root is valid JSON but no object.
        Log::Out("配置文件中没有找到有效的'ip'字段，使用默认IP: ");
    } catch (const nlohmann::json::parse_error& e) {
        Log::Err(std::string("JSON解析错误: ") + e.what());
    } catch (const std::exception& e) {
        Log::Err(std::string("读取配置文件时发生错误: ") + e.what());
    }
    return false;
}

std::string LoadAdapterName(const std::string& fileName) {
    std::ifstream file(Utf8Path(fileName), std::ios::binary);
    if (!file.is_open()) return {};
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // With false for exceptions, broken JSON comes back as a discarded value, tested below.
    const nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object()) return {};
    const auto adapter = root.find("adapter");
    if (adapter == root.end()) return {};
    if (!adapter->is_string()) {
        Log::Err(fileName + ": \"adapter\" is not a string; the adapter is chosen as usual");
        return {};
    }
    return adapter->get<std::string>();
}

}  // namespace sevrin
