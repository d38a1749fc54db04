#pragma once

#include <cstddef>
#include <set>
#include <string>

namespace sevrin {

struct HiddenShotsOptions {
    // More hidden shots than this are refused; a bigger file is broken.
    std::size_t maxShots = 100'000;
    std::size_t maxFileBytes = 8 * 1024 * 1024;
};

// The shots the golfer hid from the figures (mishits), by their row's id (see
// ShotRecord::Id), in a small JSON file beside the shot log, which itself is
// never rewritten: {"hidden":["2026-03-14 09:26:53.045#7",...]}. Each change
// replaces the file in one step. A missing file is an empty list; a broken
// one counts as empty (the next change replaces it). Not thread-safe: its
// owner locks.
class HiddenShots {
public:
    explicit HiddenShots(std::string path, HiddenShotsOptions options = {});

    // Reads the file (again). Empty, or the one line to log about a broken
    // file.
    std::string Load();
    bool Contains(const std::string& id) const { return m_ids.count(id) != 0; }
    const std::set<std::string>& Ids() const { return m_ids; }
    // Hides or shows again; writes the file when that changes the list. False,
    // with the reason, when it cannot be written (nothing changes then).
    bool Set(const std::string& id, bool hidden, std::string& error);

    const std::string& Path() const { return m_path; }
    // "shots.csv" -> "shots-hidden.json" in the same folder.
    static std::string PathBeside(const std::string& shotLogPath);

private:
    const std::string m_path;
    const HiddenShotsOptions m_options;
    std::set<std::string> m_ids;
};

}  // namespace sevrin
