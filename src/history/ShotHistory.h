#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "history/HiddenShots.h"
#include "history/SessionRule.h"
#include "history/ShotLogReader.h"

namespace sevrin {

struct ShotHistoryOptions {
    std::string shotLog;
    std::string hiddenFile;  // empty: beside the shot log (HiddenShots::PathBeside)
    std::chrono::milliseconds sessionGap = SessionRule::kGap;
    ShotLogReaderOptions reader;
    HiddenShotsOptions hidden;
};

// The shot log as the page's server sees it: the rows read back (only what
// was added since the last look is read), the hidden shots and the session
// rule, under one lock so that any thread may ask. What goes wrong is said on
// stderr once: a file that cannot be read, its broken rows, a broken list of
// hidden shots.
class ShotHistory {
public:
    explicit ShotHistory(ShotHistoryOptions options);

    struct View {
        const std::vector<ShotRecord>& rows;  // in file order
        std::size_t broken;                   // rows skipped
        const HiddenShots& hidden;
        const SessionRule& rule;
    };
    // Brings the rows up to date, then answers query(view) under the lock.
    template <typename Query>
    auto Read(Query&& query) {
        std::vector<std::string> lines;
        auto result = [&] {
            std::lock_guard<std::mutex> lock(m_mutex);
            lines = RefreshLocked();
            return query(View{m_reader.Rows(), m_reader.Broken(), m_hidden, m_rule});
        }();
        Say(lines);
        return result;
    }

    enum class Change { Done, NoSuchShot, Failed };
    // Hides a shot of the log from the figures, or shows it again. Failed:
    // error says why.
    Change SetHidden(const std::string& id, bool hidden, std::string& error);

    const std::string& ShotLogPath() const { return m_options.shotLog; }

private:
    // Under m_mutex; the lines to log once unlocked.
    std::vector<std::string> RefreshLocked();
    static void Say(const std::vector<std::string>& lines);

    const ShotHistoryOptions m_options;
    std::mutex m_mutex;
    ShotLogReader m_reader;
    HiddenShots m_hidden;
    const SessionRule m_rule;
    bool m_hiddenLoaded = false;
    std::string m_lastError;
    std::size_t m_brokenSaid = 0;
    bool m_headerSaid = false;
};

}  // namespace sevrin
