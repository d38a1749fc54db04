#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "core/IBridgeObserver.h"

namespace sevrin {

// Every complete shot as one row of a CSV file a golfer opens in a
// spreadsheet: when, which shot, where it went, then each ball and club
// value in the device's units and, where golfers read others, in those too.
// The file is appended to; a new or empty file gets the header row first.
// Rows follow RFC 4180 (CRLF line ends, quoted fields) and always use '.' as
// the decimal point. A file that cannot be opened or written is reported once
// on stderr and the bridge runs on without it.
class ShotLog : public IBridgeObserver {
public:
    // Opens (creating its missing folders) at once, so that a bad path is
    // reported before the first shot.
    explicit ShotLog(std::string path);
    ~ShotLog() override;
    ShotLog(const ShotLog&) = delete;
    ShotLog& operator=(const ShotLog&) = delete;

    const std::string& Path() const { return m_path; }
    // False once opening or writing failed: later shots are dropped.
    bool IsOpen() const;

    void OnStatusChanged(const BridgeStatus&) override {}
    // Any thread; one row per call.
    void OnShotComplete(const ShotReport& shot) override;

    // Whole records, CRLF included.
    static std::string HeaderRow();
    static std::string FormatRow(const ShotReport& shot, const std::string& simulatorName);

private:
    // Under m_mutex. Each returns the line to log after unlocking, or
    // nothing when all went well.
    std::string Open();
    std::string Write(const std::string& text);
    // Closes the file for good.
    std::string Fail(const std::string& what, const std::string& reason);

    const std::string m_path;
    mutable std::mutex m_mutex;
    std::FILE* m_file = nullptr;
};

}  // namespace sevrin
