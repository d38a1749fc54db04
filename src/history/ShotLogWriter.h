#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "history/ShotLogRow.h"

namespace sevrin {

// The shot log's writer: every shot one row of a CSV file a golfer opens in
// a spreadsheet (when, which shot, where it went, then each ball and club
// value in the device's units and, where golfers read others, in those too,
// then the club in hand). The file is only appended to; a new or empty file
// gets the header row first. A file begun by an earlier version keeps its
// header, and its rows follow that header's columns and gain the newer ones
// at the end (see ShotLogColumns::Named), so that the reader names every
// cell right. Rows follow RFC 4180 (CRLF line ends, quoted fields) and always
// use '.' as the decimal point. A file that cannot be opened or written is
// reported once on stderr; later rows are dropped.
class ShotLogWriter {
public:
    // Opens (creating its missing folders) at once, so that a bad path is
    // reported before the first shot.
    explicit ShotLogWriter(std::string path);
    ~ShotLogWriter();
    ShotLogWriter(const ShotLogWriter&) = delete;
    ShotLogWriter& operator=(const ShotLogWriter&) = delete;

    const std::string& Path() const { return m_path; }
    // False once opening or writing failed.
    bool IsOpen() const;
    // What the file's rows hold, in order (its header's names and the newer
    // columns; every column for a new file).
    std::vector<std::string> Columns() const;
    // Any thread; one whole row per call, flushed.
    void Write(const ShotLogRow& row);

    // Whole records, CRLF included, in today's columns.
    static std::string HeaderRow();
    static std::string FormatRow(const ShotLogRow& row);

private:
    // Under m_mutex. Each returns the line to log after unlocking, or
    // nothing when all went well.
    std::string Open();
    std::string Append(const std::string& text);
    // Closes the file for good.
    std::string Fail(const std::string& what, const std::string& reason);
    // A row's cells in the file's order.
    std::string Format(const ShotLogRow& row) const;

    const std::string m_path;
    mutable std::mutex m_mutex;
    std::FILE* m_file = nullptr;
    // For each of the file's columns, which cell goes there (-1: none the
    // writer knows, left empty).
    std::vector<int> m_cells;
};

}  // namespace sevrin
