/*
 * Keeps a set of shot ids in memory and mirrors it in a JSON file. Load replaces the set with what
 * the file holds, all or nothing, and should run before the first Set, because Set writes out the
 * whole set from memory and would otherwise drop the ids already on disk. Set changes memory only
 * after the file has been replaced, so the two agree when a write fails.
 */
#include "history/HiddenShots.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "base/Utf8Path.h"
#include "platform/FileAccess.h"

namespace sevrin {

HiddenShots::HiddenShots(std::string path, HiddenShotsOptions options)
    : m_path(std::move(path)), m_options(options) {}

std::string HiddenShots::PathBeside(const std::string& shotLogPath) {
    std::filesystem::path path = Utf8Path(shotLogPath);
    const std::filesystem::path stem = path.stem();
    path.replace_filename(Utf8Text(stem) + "-hidden.json");
    return Utf8Text(path);
}

std::string HiddenShots::Load() {
    m_ids.clear();
    std::error_code ec;
    if (!std::filesystem::exists(Utf8Path(m_path), ec)) return {};
    const auto broken = [&](const std::string& why) {
        m_ids.clear();
        return "hidden shots file '" + m_path + "' " + why + ": no shot is hidden";
    };
    std::FILE* file = platform::OpenFile(m_path, "rb");
    if (!file) {
        return broken("cannot be read (" +
                      std::error_code(errno, std::generic_category()).message() + ")");
    }
    std::string text;
    char buffer[16384];
    std::size_t got = 0;
    // Stops once the text is over the limit, so a huge file costs at most one buffer more than
    // maxFileBytes.
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0 &&
           text.size() <= m_options.maxFileBytes) {
        text.append(buffer, got);
    }
    std::fclose(file);
    if (text.size() > m_options.maxFileBytes) return broken("is too big");
    // With exceptions turned off, a syntax error comes back as a discarded value, which the next
    // test catches.
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    // The order matters: operator[] on a const json must not be given a key that is missing, so
    // contains is asked first.
    if (json.is_discarded() || !json.is_object() || !json.contains("hidden") ||
        !json["hidden"].is_array()) {
        return broken("is not a list of hidden shots");
    }
    for (const nlohmann::json& id : json["hidden"]) {
        // One entry that is not a string, or one too many, rejects the whole list, and broken also
        // clears the ids taken so far.
        if (!id.is_string() || m_ids.size() == m_options.maxShots) {
            return broken("is not a list of hidden shots");
        }
        m_ids.insert(id.get<std::string>());
    }
    return {};
}

bool HiddenShots::Set(const std::string& id, bool hidden, std::string& error) {
    if (Contains(id) == hidden) return true;
    if (hidden && m_ids.size() >= m_options.maxShots) {
        error = "no more than " + std::to_string(m_options.maxShots) + " shots can be hidden";
        return false;
    }
    // The change is made on a copy, which the early return below throws away if the write fails.
    std::set<std::string> ids = m_ids;
    if (hidden) {
        ids.insert(id);
    } else {
        ids.erase(id);
    }
    nlohmann::json json = {{"hidden", nlohmann::json::array()}};
    for (const std::string& each : ids) json["hidden"].push_back(each);
    // By default dump throws on a string that is not valid UTF-8; the replace handler writes a
    // substitute character instead.
    std::string text = json.dump(1, '\t', false, nlohmann::json::error_handler_t::replace);
    text += '\n';
    std::error_code ec;
    const std::filesystem::path folder = Utf8Path(m_path).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    if (!platform::ReplaceFileContents(m_path, text, error)) {
        error = "hidden shots file '" + m_path + "' cannot be written: " + error;
        return false;
    }
    m_ids = std::move(ids);
    return true;
}

}  // namespace sevrin
