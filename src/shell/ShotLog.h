#pragma once

#include <string>

#include "core/IBridgeObserver.h"
#include "history/ShotLogRow.h"
#include "history/ShotLogWriter.h"

namespace sevrin {

// The bridge's shots into the shot log: every complete shot one row, written
// by the history's writer (which the page's server reads back with the same
// columns). A file that cannot be opened or written is reported once on
// stderr and the bridge runs on without it.
class ShotLog : public IBridgeObserver {
public:
    explicit ShotLog(std::string path) : m_writer(std::move(path)) {}

    const std::string& Path() const { return m_writer.Path(); }
    // False once opening or writing failed: later shots are dropped.
    bool IsOpen() const { return m_writer.IsOpen(); }

    void OnStatusChanged(const BridgeStatus&) override {}
    // Any thread; one row per call.
    void OnShotComplete(const ShotReport& shot) override;

    // The shot as the writer takes it; simulatorName is the first output's
    // program.
    static ShotLogRow RowOf(const ShotReport& shot, const std::string& simulatorName);
    // Whole records, CRLF included, in today's columns.
    static std::string HeaderRow() { return ShotLogWriter::HeaderRow(); }
    static std::string FormatRow(const ShotReport& shot, const std::string& simulatorName) {
        return ShotLogWriter::FormatRow(RowOf(shot, simulatorName));
    }

private:
    ShotLogWriter m_writer;
};

}  // namespace sevrin
