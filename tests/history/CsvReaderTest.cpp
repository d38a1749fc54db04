/*
 * Checks how CSV text is split into records, and that the result does not depend on how the text
 * is cut into chunks. A helper plays the part of a file reader: it adds a piece to a buffer, takes
 * records until the reader wants more, and drops what was consumed. The table tests run the same
 * text through several piece sizes against one expected list. Broken records appear in that list
 * as a marker, so the place where reading resumes is checked too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "history/CsvReader.h"

namespace sevrin {
namespace {

// Each record as its fields, a broken one as {"<broken>"}.
using Records = std::vector<std::vector<std::string>>;
// Stands in for a broken record; no text in these tests holds this as a real field.
const std::vector<std::string> kBroken = {"<broken>"};

// Feeds the text in pieces of the given size (0: all at once), as a file
// read in chunks arrives, keeping what a record left over.
Records Read(const std::string& text, std::size_t piece = 0, CsvReaderOptions options = {}) {
    CsvReader reader(options);
    Records records;
    std::string pending;
    std::size_t given = 0;
    while (true) {
        // The last piece may be shorter: substr stops at the end of the text, and the next line
        // caps the count likewise.
        const std::size_t more = piece == 0 ? text.size() : piece;
        pending += text.substr(given, more);
        given = std::min(text.size(), given + more);
        // Tells the reader that nothing follows, so a last record without a line end can be given
        // out and an open quote judged.
        const bool atEnd = given == text.size();
        std::size_t pos = 0;
        while (pos < pending.size()) {
            const CsvReader::Outcome outcome = reader.Next(pending, pos, atEnd);
            // The record is incomplete, so the rest stays in pending and is offered again with the
            // next piece added.
            if (outcome == CsvReader::Outcome::NeedMore) break;
            if (outcome == CsvReader::Outcome::Broken) {
                records.push_back(kBroken);
                continue;
            }
            std::vector<std::string> fields;
            for (std::size_t i = 0; i < reader.Count(); ++i) fields.push_back(reader.Field(i));
            records.push_back(fields);
        }
        // Next moves pos past what it has consumed; without this erase the same records would be
        // read again.
        pending.erase(0, pos);
        if (atEnd) return records;
    }
}

TEST(CsvReaderTest, SplitsRecordsAsRfc4180HasThemWhateverTheChunks) {
    const struct {
        const char* name;
        std::string text;
        Records expected;
    } cases[] = {
        {"plain", "a,b,c\r\nd,e,f\r\n", {{"a", "b", "c"}, {"d", "e", "f"}}},
        {"empty fields", ",,\r\n", {{"", "", ""}}},
        {"no line end at the end", "a,b\r\nc,d", {{"a", "b"}, {"c", "d"}}},
        {"LF and lone CR", "a\nb\rc\r\n", {{"a"}, {"b"}, {"c"}}},
        {"quoted separator", "\"GSPro, 2\",x\r\n", {{"GSPro, 2", "x"}}},
        {"doubled quotes", "\"say \"\"hi\"\"\",\"\"\r\n", {{"say \"hi\"", ""}}},
        {"line breaks in quotes", "\"one\r\ntwo\nthree\",4\r\n", {{"one\r\ntwo\nthree", "4"}}},
        {"quote inside an unquoted field", "5\"x,y\r\n", {{"5\"x", "y"}}},
        {"a quote left open takes only its line",
         "a,\"open\r\nb,c\r\n",
         {kBroken, {"b", "c"}}},
        {"text after a closing quote", "\"a\"b,c\r\nd\r\n", {kBroken, {"d"}}},
    };
    for (const auto& c : cases) {
        // Pieces of 1 put the two halves of a CRLF, and of a doubled quote, into separate calls.
        for (const std::size_t piece : {0, 1, 2, 3, 7}) {
            EXPECT_EQ(Read(c.text, piece), c.expected) << c.name << ", pieces of " << piece;
        }
    }
}

// The 40 x's and the 30 quoted q's break the 16-byte cap, and 1,2,3,4 has one field too many. In
// all three cases the next line must come through whole.
TEST(CsvReaderTest, AnOverlongRecordIsBrokenAndReadingGoesOnAtTheNextLine) {
    CsvReaderOptions options;
    options.maxRecordBytes = 16;
    options.maxFields = 3;
    const std::string text = "short,1\r\n" + std::string(40, 'x') + ",2\r\n\"" +
                             std::string(30, 'q') + "\r\nafter,3\r\n1,2,3,4\r\nlast\r\n";
    const Records expected = {{"short", "1"}, kBroken, kBroken, {"after", "3"}, kBroken, {"last"}};
    for (const std::size_t piece : {0, 1, 5, 16}) {
        EXPECT_EQ(Read(text, piece, options), expected) << "pieces of " << piece;
    }
}

// The count is per call, not a running total: the first record passes the break inside its quotes
// and its own CRLF, which counts as one.
TEST(CsvReaderTest, CountsTheLineBreaksItPasses) {
    CsvReader reader;
    const std::string text = "\"a\nb\",c\r\nd\r\n";
    std::size_t pos = 0;
    ASSERT_EQ(reader.Next(text, pos, true), CsvReader::Outcome::Record);
    EXPECT_EQ(reader.LinesPassed(), 2u);
    ASSERT_EQ(reader.Next(text, pos, true), CsvReader::Outcome::Record);
    EXPECT_EQ(reader.LinesPassed(), 1u);
    EXPECT_EQ(pos, text.size());
}

}  // namespace
}  // namespace sevrin
