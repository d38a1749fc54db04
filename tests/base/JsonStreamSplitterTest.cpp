/*
 * Pins how a byte stream of JSON objects, cut wherever a read happens to end, comes out as one
 * piece per object, with stray bytes and oversized objects as pieces of their own. The chunks of a
 * case go through one splitter in order, because it carries nesting and string state from one Feed
 * to the next. The pieces are then flattened into a short text, so that a whole sequence compares
 * at once. The later tests cover the size limit with both ways of overflowing, and Reset.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/JsonStreamSplitter.h"

namespace sevrin {
namespace {

using Piece = JsonStreamSplitter::Piece;
using Kind = JsonStreamSplitter::Piece::Kind;

// Joins the pieces of all reads in order, so a test sees what came out but not which read gave it.
std::vector<Piece> FeedAll(JsonStreamSplitter& splitter, const std::vector<std::string>& chunks) {
    std::vector<Piece> all;
    for (const std::string& chunk : chunks) {
        for (Piece& p : splitter.Feed(chunk)) all.push_back(std::move(p));
    }
    return all;
}

// An object {"a":1} followed by a stray x gives "O:{"a":1}|S:x|". A piece that is neither Object
// nor Stray shows as X, which stands for Oversized here.
std::string Describe(const std::vector<Piece>& pieces) {
    std::string text;
    for (const Piece& p : pieces) {
        text += (p.kind == Kind::Object  ? "O:"
                 : p.kind == Kind::Stray ? "S:"
                                         : "X:") +
                p.text + "|";
    }
    return text;
}

TEST(JsonStreamSplitterTest, ReassemblesObjectsAcrossReads) {
    // Must stay at least 60 bytes long: the last case cuts it at 10 and 60, and substr throws when
    // it starts past the end.
    const std::string gsproBall =
        R"({"APIversion":"1","BallData":{"BackSpin":2958.0,"Speed":150.0},"DeviceID":"Dravix",)"
        R"("ShotDataOptions":{"ContainsBallData":true,"ContainsClubData":false},"ShotNumber":7,)"
        R"("Units":"Yards"})";
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        // In order of arrival. Stray bytes are not joined across reads, so "\r\n" and "junk" are
        // two pieces.
        std::vector<Piece> expected;
    };
    const Case cases[] = {
        {"one object, one read", {R"({"a":1})"}, {{Kind::Object, R"({"a":1})"}}},
        {"two back to back in one read",
         {R"({"a":1}{"b":{"c":2}})"},
         {{Kind::Object, R"({"a":1})"}, {Kind::Object, R"({"b":{"c":2}})"}}},
        {"split inside a key, a string and between nested braces",
         {R"({"Ty)", R"(pe":"Ha)", R"(nd"}{"x":{)", R"(}})"},
         {{Kind::Object, R"({"Type":"Hand"})"}, {Kind::Object, R"({"x":{}})"}}},
        {"braces and escaped quotes inside strings do not count",
         {R"({"s":"}{\"}{"}{"t":"\\"})"},
         {{Kind::Object, R"({"s":"}{\"}{"})"}, {Kind::Object, R"({"t":"\\"})"}}},
        {"escaped backslash then quote split across reads",
         {R"({"t":"a\)", R"(\"})", R"({"u":1})"},
         {{Kind::Object, R"({"t":"a\\"})"}, {Kind::Object, R"({"u":1})"}}},
        {"bytes between objects are stray",
         {"{\"a\":1}\r\n", "junk{\"b\":2}"},
         {{Kind::Object, R"({"a":1})"},
          {Kind::Stray, "\r\n"},
          {Kind::Stray, "junk"},
          {Kind::Object, R"({"b":2})"}}},
        {"a closing brace outside any object is stray",
         {"}{\"a\":1}"},
         {{Kind::Stray, "}"}, {Kind::Object, R"({"a":1})"}}},
        {"unfinished object yields nothing yet", {R"({"a":{"b":1})"}, {}},
        {"a single quote opens a string too",
         {R"({'}"'}{"b":1})"},
         {{Kind::Object, R"({'}"'})"}, {Kind::Object, R"({"b":1})"}}},
        {"a real message in three reads",
         {gsproBall.substr(0, 10), gsproBall.substr(10, 50), gsproBall.substr(60)},
         {{Kind::Object, gsproBall}}},
    };
    for (const Case& c : cases) {
        // A fresh one for each case; the unfinished object would otherwise swallow the next case.
        JsonStreamSplitter splitter;
        EXPECT_EQ(Describe(FeedAll(splitter, c.chunks)), Describe(c.expected)) << c.name;
    }
}

TEST(JsonStreamSplitterTest, EverySplitPointGivesTheSameObjects) {
    const std::string stream = R"({"a":"x{y}\"z"}{"b":[1,{"c":"}"}]}{"d":null})";
    // Both ends are included, so an empty first or last read must change nothing. Cut 11 falls
    // between the backslash and the quote it escapes.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        JsonStreamSplitter splitter;
        const auto pieces = FeedAll(splitter, {stream.substr(0, cut), stream.substr(cut)});
        EXPECT_EQ(Describe(pieces), R"(O:{"a":"x{y}\"z"}|O:{"b":[1,{"c":"}"}]}|O:{"d":null}|)")
            << "cut at " << cut;
        EXPECT_FALSE(splitter.InObject());
    }
}

TEST(JsonStreamSplitterTest, OversizedObjectIsDroppedAndTheStreamRecovers) {
    JsonStreamSplitter splitter(16);
    // The nested object and the brace in a string lie beyond the limit of 16, so strings and
    // nesting must still be followed while the bytes are dropped.
    const std::string big = R"({"long":")" + std::string(100, 'x') + R"(","n":{"m":"}"}})";
    const auto pieces = FeedAll(splitter, {big.substr(0, 40), big.substr(40) + R"({"ok":1})"});
    ASSERT_EQ(pieces.size(), 2u) << Describe(pieces);
    EXPECT_EQ(pieces[0].kind, Kind::Oversized);
    EXPECT_EQ(pieces[0].text, big.substr(0, 16));
    EXPECT_EQ(pieces[1], (Piece{Kind::Object, R"({"ok":1})"}));
}

TEST(JsonStreamSplitterTest, ObjectThatNeverEndsIsDroppedAtOnceWhenAsked) {
    using Overflow = JsonStreamSplitter::Overflow;
    const std::string open = R"({"long":")" + std::string(100, 'x');
    const std::string next = R"({"ok":1})";
    // Following the nesting, the next object is taken for part of the open one.
    JsonStreamSplitter atEnd(16, Overflow::DropAtEnd);
    // The quote before ok closes the long string and the one after it opens another, so the last
    // brace counts as text and the object stays open.
    EXPECT_EQ(Describe(FeedAll(atEnd, {open.substr(0, 40), open.substr(40), next})), "");
    EXPECT_TRUE(atEnd.InObject());

    JsonStreamSplitter atOnce(16, Overflow::DropAtOnce);
    const auto pieces = FeedAll(atOnce, {open.substr(0, 40), open.substr(40), next});
    // The first read has 40 bytes: 16 kept as the head, the 17th that overflows in neither piece,
    // then 23 stray. The second read brings the other 69 of the 109.
    EXPECT_EQ(Describe(pieces), "X:" + open.substr(0, 16) + "|S:" + std::string(23, 'x') +
                                    "|S:" + std::string(69, 'x') + "|O:" + next + "|");
    EXPECT_FALSE(atOnce.InObject());

    // The head kept of a long object is bounded whatever the limit.
    JsonStreamSplitter large(1000, Overflow::DropAtOnce);
    const auto head = large.Feed("{\"" + std::string(2000, 'y'));
    ASSERT_FALSE(head.empty());
    EXPECT_EQ(head.front().kind, Kind::Oversized);
    EXPECT_EQ(head.front().text.size(), JsonStreamSplitter::kOversizedHeadBytes);
}

TEST(JsonStreamSplitterTest, UnfinishedObjectIsKeptUntilReset) {
    JsonStreamSplitter splitter;
    EXPECT_TRUE(splitter.Feed(R"({"a":"{")").empty());
    EXPECT_TRUE(splitter.InObject());
    EXPECT_EQ(splitter.Unfinished(), R"({"a":"{")");
    // Without this the next object would count as nested in the open one and nothing would come
    // out.
    splitter.Reset();
    EXPECT_FALSE(splitter.InObject());
    // After a reset the stream starts afresh: no leftover string state.
    EXPECT_EQ(Describe(splitter.Feed(R"({"b":1})")), R"(O:{"b":1}|)");
}

}  // namespace
}  // namespace sevrin
