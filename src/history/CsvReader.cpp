/*
 * Parses CSV records out of a text buffer that the caller may extend between calls. Next scans
 * from pos and moves it past a record only once that record's end is certain; on NeedMore an
 * unfinished record stays in front of pos and is scanned afresh next time, so the caller must keep
 * those bytes. A malformed record goes to Skip, which drops one line. If that line's end has not
 * arrived, m_skipping and m_afterCr carry the state over to the next call.
 */
#include "history/CsvReader.h"

namespace sevrin {

CsvReader::CsvReader(CsvReaderOptions options) : m_options(options) {}

void CsvReader::StartField() {
    // m_fields never shrinks, so strings of earlier, wider records stay beyond m_count and only
    // the first m_count belong to this record.
    if (m_count == m_fields.size()) m_fields.emplace_back();
    m_fields[m_count].clear();
    ++m_count;
}

// Searches from the record's start, not from where the trouble was found, and takes the first line
// break even inside quotes: after an open quote in "a, a line break and b, reading resumes at b.
CsvReader::Outcome CsvReader::Skip(std::string_view text, std::size_t from, std::size_t& pos,
                                   bool atEnd) {
    const std::size_t end = text.find_first_of("\r\n", from);
    if (end == std::string_view::npos) {
        pos = text.size();
        m_skipping = !atEnd;
        return Outcome::Broken;
    }
    pos = end + 1;
    if (text[end] == '\r') {
        if (pos < text.size() && text[pos] == '\n') {
            ++pos;
        } else {
            m_afterCr = pos == text.size() && !atEnd;
        }
    }
    m_skipping = false;
    ++m_lines;
    return Outcome::Broken;
}

CsvReader::Outcome CsvReader::Next(std::string_view text, std::size_t& pos, bool atEnd) {
    m_lines = 0;
    m_count = 0;
    // A CR that ended a skipped line may have its LF at the start of this text.
    if (m_afterCr) {
        m_afterCr = false;
        if (pos < text.size() && text[pos] == '\n') ++pos;
        if (pos == text.size()) return Outcome::NeedMore;
    }
    std::size_t skippedLines = 0;
    if (m_skipping) {
        Skip(text, pos, pos, atEnd);
        skippedLines = m_lines;
        // The call that met the bad record has already returned Broken for it, so finishing the
        // skip is not reported as a second one.
        if (m_skipping || pos == text.size()) return Outcome::NeedMore;
    }
    const std::size_t start = pos;
    std::size_t i = pos;
    std::size_t lines = 0;
    bool quoted = false;       // inside a quoted field
    bool afterQuote = false;   // its closing quote was read
    bool fieldStarted = false; // the field has a character
    StartField();
    const auto broken = [&] {
        const Outcome outcome = Skip(text, start, pos, atEnd);
        m_lines += skippedLines;
        return outcome;
    };
    while (true) {
        // Tested ahead of the end of the text, so a quote that is never closed in a growing file
        // turns into a broken record once past the limit, instead of asking for more text without
        // end.
        if (i - start > m_options.maxRecordBytes) return broken();
        if (i == text.size()) {
            if (!atEnd) return Outcome::NeedMore;
            if (quoted) return broken();
            pos = i;
            m_lines = skippedLines + lines;
            return Outcome::Record;
        }
        const char c = text[i];
        std::string& field = m_fields[m_count - 1];
        if (quoted) {
            if (c == '"') {
                // A quote as the last byte may be the closing one or the first half of a doubled
                // one; only the next byte tells.
                if (i + 1 == text.size() && !atEnd) return Outcome::NeedMore;
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    i += 2;
                } else {
                    quoted = false;
                    afterQuote = true;
                    ++i;
                }
                continue;
            }
            // CRLF inside quotes counts once, at its LF; a CR counts by itself only when no LF
            // follows.
            if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
                ++lines;
            }
            field += c;
            ++i;
            continue;
        }
        if (c == ',') {
            if (m_count == m_options.maxFields) return broken();
            StartField();
            afterQuote = false;
            fieldStarted = false;
            ++i;
            continue;
        }
        if (c == '\r' || c == '\n') {
            ++i;
            if (c == '\r') {
                // Ending the record here would leave an LF that arrives later to be read as a
                // blank record.
                if (i == text.size() && !atEnd) return Outcome::NeedMore;
                if (i < text.size() && text[i] == '\n') ++i;
            }
            pos = i;
            m_lines = skippedLines + lines + 1;
            return Outcome::Record;
        }
        if (afterQuote) return broken();
        if (c == '"' && !fieldStarted) {
            quoted = true;
            fieldStarted = true;
            ++i;
            continue;
        }
        // A quote inside an unquoted field is taken as it is, as spreadsheets do.
        field += c;
        fieldStarted = true;
        ++i;
    }
}

}  // namespace sevrin
