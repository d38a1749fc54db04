/*
 * Joins the log reader, the hidden list and the session rule behind one mutex. Read and SetHidden
 * both take the lock, bring the rows up to date through RefreshLocked and then do their own work.
 * Messages are gathered under the lock but passed to Say after its release, so slow log output
 * does not hold up other threads. The remaining members remember what was already said, so that an
 * unchanged problem is not repeated at each refresh.
 */
#include "history/ShotHistory.h"

#include "base/Log.h"

namespace sevrin {

ShotHistory::ShotHistory(ShotHistoryOptions options)
    : m_options(std::move(options)),
      m_reader(m_options.shotLog, m_options.reader),
      m_hidden(m_options.hiddenFile.empty() ? HiddenShots::PathBeside(m_options.shotLog)
                                            : m_options.hiddenFile,
               m_options.hidden),
      m_rule(m_options.sessionGap) {}

void ShotHistory::Say(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) Log::Err(line);
}

std::vector<std::string> ShotHistory::RefreshLocked() {
    std::vector<std::string> lines;
    if (!m_hiddenLoaded) {
        const std::string line = m_hidden.Load();
        if (!line.empty()) lines.push_back(line);
        // Set after a broken file too, so its message comes once and the list stays empty until
        // SetHidden changes it.
        m_hiddenLoaded = true;
    }
    std::string error;
    const std::string& path = m_options.shotLog;
    if (!m_reader.Refresh(error)) {
        if (error != m_lastError) lines.push_back("shot log '" + path + "' cannot be read: " + error);
        m_lastError = error;
        // The callers carry on after a failed refresh, with the rows the reader holds at that
        // point.
        return lines;
    }
    m_lastError.clear();
    // If 3 broken rows were reported and the count is now 1, comparing with 3 would keep that one
    // silent.
    if (m_reader.Broken() < m_brokenSaid) m_brokenSaid = 0;  // a new file
    const bool headerless = !m_reader.HeaderKnown() && m_reader.Broken() > 0;
    if (headerless && !m_headerSaid) {
        lines.push_back("shot log '" + path +
                        "' has no header row naming \"time\": its rows are skipped");
    } else if (!headerless && m_reader.Broken() > m_brokenSaid) {
        const std::size_t broken = m_reader.Broken();
        lines.push_back("shot log '" + path + "': " + std::to_string(broken) +
                        (broken == 1 ? " broken row" : " broken rows") +
                        " skipped (the first on line " +
                        std::to_string(m_reader.FirstBrokenLine()) + ")");
    }
    // Follows the current state, so a header that is found and later lost is reported again.
    m_headerSaid = headerless;
    m_brokenSaid = m_reader.Broken();
    return lines;
}

ShotHistory::Change ShotHistory::SetHidden(const std::string& id, bool hidden,
                                           std::string& error) {
    std::vector<std::string> lines;
    const Change change = [&] {
        std::lock_guard<std::mutex> lock(m_mutex);
        lines = RefreshLocked();
        bool found = false;
        // Goes from the newest row back, so a recent shot is found after a few steps.
        for (auto row = m_reader.Rows().rbegin(); row != m_reader.Rows().rend() && !found; ++row) {
            found = row->Id() == id;
        }
        // One that is hidden may be shown again even when its row is gone.
        if (!found && !(m_hidden.Contains(id) && !hidden)) return Change::NoSuchShot;
        return m_hidden.Set(id, hidden, error) ? Change::Done : Change::Failed;
    }();
    Say(lines);
    return change;
}

}  // namespace sevrin
