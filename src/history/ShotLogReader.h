#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "history/CsvReader.h"
#include "history/LocalToUtc.h"
#include "history/ShotRecord.h"

namespace sevrin {

struct ShotLogReaderOptions {
    std::size_t chunkBytes = 1 << 20;  // read this much at a time
    CsvReaderOptions csv;
};

// Reads the shot log back, every row by the names in its header, so that
// files begun by any version read alike: a column the file lacks is empty,
// cells past the header take the names of the columns added since (see
// ShotLogColumns), columns it does not know are passed over. A broken row (a
// bad time or number, more cells than the file has names for, bad quoting) is
// counted and skipped. The file is only ever appended to, so each Refresh
// reads just what was added; a file that was replaced or shortened is read
// again from the start.
class ShotLogReader {
public:
    explicit ShotLogReader(std::string path, ShotLogReaderOptions options = {});

    // A missing file is an empty log. False, with what failed, when the file
    // cannot be read; the rows read before stay.
    bool Refresh(std::string& error);
    // Reads a whole text as the file, from scratch (tests).
    void ReadText(std::string_view text);

    // In file order. The last row may be one without its line end yet, when
    // it has all the header's cells.
    const std::vector<ShotRecord>& Rows() const { return m_rows; }
    std::size_t Broken() const { return m_broken; }
    // The line the first broken row began on; 0 when there is none.
    std::uint32_t FirstBrokenLine() const { return m_firstBrokenLine; }
    // False while the file has no header row naming "time" (then every row
    // is broken).
    bool HeaderKnown() const { return m_timeColumn >= 0; }
    const std::string& Path() const { return m_path; }

private:
    void Reset();
    // Parses the whole records in m_pending; atEnd: the rest too, tentatively.
    void Consume(bool atEnd);
    void ReadHeader();
    bool ReadRow(ShotRecord& row);
    void CountBroken(std::uint32_t line);
    bool SameAsBefore(std::FILE* file, std::int64_t size, std::string& error);

    const std::string m_path;
    const ShotLogReaderOptions m_options;
    CsvReader m_csv;
    LocalToUtc m_toUtc;

    // Where each column the history reads is in a row; -1: not in this file.
    int m_timeColumn = -1;
    int m_shotColumn = -1;
    int m_numberColumn = -1;
    int m_deliveredColumn = -1;
    int m_deliveryColumn = -1;
    int m_testColumn = -1;
    int m_clubColumn = -1;
    int m_handedColumn = -1;
    int m_valueColumns[ShotRecord::kValues];
    // Only in files that lack the preferred column.
    int m_ballMphColumn = -1;
    int m_carryYdColumn = -1;
    int m_clubMphColumn = -1;
    std::size_t m_names = 0;        // cells a row may have
    std::size_t m_headerCells = 0;  // cells of the header itself
    bool m_headerRead = false;

    std::vector<ShotRecord> m_rows;
    std::size_t m_broken = 0;
    std::uint32_t m_firstBrokenLine = 0;
    // A last record without its line end, read tentatively: taken back
    // before the next read.
    std::size_t m_tentativeRows = 0;
    std::size_t m_tentativeBroken = 0;

    std::string m_pending;         // bytes after the last whole record
    std::int64_t m_consumed = 0;   // file offset of m_pending
    std::uint32_t m_line = 1;      // line at m_consumed
    std::string m_head;            // the file's first bytes, to notice a new file
    std::string m_lastBytes;       // the bytes just before m_consumed + m_pending
};

}  // namespace sevrin
