#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sevrin {

struct CsvReaderOptions {
    // A longer record, or one with more fields, is broken.
    std::size_t maxRecordBytes = 64 * 1024;
    std::size_t maxFields = 256;
};

// Splits RFC 4180 text into records, one at a time, from text that may still
// be growing: quoted fields (with doubled quotes and line breaks inside),
// CRLF, LF or a lone CR as line ends. A broken record (a quote left open, text
// after a closing quote, too long, too many fields) is skipped up to the end
// of the line it began on, so one bad line never takes the rest of the file
// with it.
class CsvReader {
public:
    enum class Outcome {
        Record,    // Count() fields; pos is past its line end
        Broken,    // pos is past the line it began on
        NeedMore,  // no whole record from pos yet (pos may have moved past a broken one)
    };

    explicit CsvReader(CsvReaderOptions options = {});

    // Reads the record at pos. atEnd: no more text will come, so a record
    // without a line end is whole.
    Outcome Next(std::string_view text, std::size_t& pos, bool atEnd);
    std::size_t Count() const { return m_count; }
    const std::string& Field(std::size_t index) const { return m_fields[index]; }
    // True for a record of one empty field: a blank line.
    bool Blank() const { return m_count == 1 && m_fields[0].empty(); }
    // Line breaks passed by the last Next (for line numbers in messages).
    std::size_t LinesPassed() const { return m_lines; }

private:
    Outcome Skip(std::string_view text, std::size_t from, std::size_t& pos, bool atEnd);
    void StartField();

    CsvReaderOptions m_options;
    std::vector<std::string> m_fields;  // reused: no allocation per record
    std::size_t m_count = 0;
    std::size_t m_lines = 0;
    bool m_skipping = false;  // in a broken record whose line end is not in the text yet
    bool m_afterCr = false;   // a skipped line ended with the text's last byte, a CR
};

}  // namespace sevrin
