/*
 * Checks the simulated listener's decoder for scrambled connector lines in three layers: Base64
 * decoding, turning hex into a key, and the two combined with XOR in Descramble. The round trips
 * depend on ScrambleForTest from the fixture as the inverse operation, so a change to the
 * scrambling must be made on both sides. Rejections are reported through a false return value.
 */
#include <gtest/gtest.h>

#include "ScrambleFixture.h"
#include "simlistener/CreativeGolfDescrambler.h"

namespace sevrin {
namespace {

TEST(CreativeGolfDescramblerTest, StrictBase64) {
    struct Case {
        std::string in;
        bool ok;
        std::string out;
    };
    // Canonical means the bits that padding leaves over are zero. In "TQ==", Q is 16 (010000) and
    // its low four bits are clear, giving "M"; R is 17 (010001), so "TR==" has a stray bit and
    // must fail.
    const Case cases[] = {
        {"", true, ""},          {"TQ==", true, "M"},        {"TWE=", true, "Ma"},
        {"TWFu", true, "Man"},   {"TWFuTQ==", true, "ManM"}, {"+/+/", true, "\xfb\xff\xbf"},
        {"TWF", false, ""},                              // not a multiple of four
        {"TW-u", false, ""},                             // URL alphabet is not this one
        {"TQ==TWFu", false, ""},                         // padding only at the end
        {"T===", false, ""},     {"TR==", false, ""},    // padding bits set: not canonical
        {"TWF=", false, ""},     {"TWFu\r", false, ""},  // line end must be gone already
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(CreativeGolfDescrambler::DecodeBase64(c.in, out), c.ok) << c.in;
        // The output is compared only on success; this test sets no rule for what a failed decode
        // leaves in it.
        if (c.ok) {
            EXPECT_EQ(out, c.out) << c.in;
        }
    }
}

TEST(CreativeGolfDescramblerTest, UndoesXorAndBase64WithTheKeyRestartingEveryLine) {
    const std::string key = test::TestConnectorKey();
    const std::string auth =
        R"({"protocol":"CLIENT","AUTH":{"AppKey":"0123456789ABCDEF","SensorName":"Dravix"}})";
    const std::string texts[] = {
        "",
        "{",
        "{}",
        "{\"}",                // 1, 2 and 3 bytes: 2, 1 and 0 padding characters
        std::string(65, 'x'),  // the 65th byte uses key byte 0 again
        auth,
        R"({"protocol":"CLIENT","STATUS":{"BallState":true}})",
    };
    // One object decodes all the texts, so a key position carried over from one line would garble
    // the next.
    const CreativeGolfDescrambler descrambler(key);
    for (const std::string& text : texts) {
        const std::string line = test::ScrambleForTest(text, key);
        std::string decoded;
        ASSERT_TRUE(descrambler.Descramble(line, decoded)) << line;
        EXPECT_EQ(decoded, text);
    }
    // With an all-zero key the line is the plain Base64 of the text.
    std::string decoded;
    ASSERT_TRUE(CreativeGolfDescrambler(std::string(64, '\0'))
                    .Descramble("eyJCYWxsU3RhdGUiOnRydWV9", decoded));
    EXPECT_EQ(decoded, R"({"BallState":true})");
}

TEST(CreativeGolfDescramblerTest, KeyFromHex) {
    std::string key;
    EXPECT_TRUE(CreativeGolfDescrambler::KeyFromHex(test::TestConnectorKeyHex(), key));
    EXPECT_EQ(key, test::TestConnectorKey());
    std::string upper = test::TestConnectorKeyHex();
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(CreativeGolfDescrambler::KeyFromHex(upper, key));
    EXPECT_EQ(key, test::TestConnectorKey());

    // A key is 128 hex digits for 64 bytes: these are one byte short, one byte long, the right
    // length with a non-hex last digit, and empty.
    for (const std::string& bad : {std::string(126, '0'), std::string(130, '0'),
                                   std::string(127, '0') + "g", std::string()}) {
        std::string untouched = "kept";
        EXPECT_FALSE(CreativeGolfDescrambler::KeyFromHex(bad, untouched)) << bad;
        EXPECT_EQ(untouched, "kept");
    }
}

TEST(CreativeGolfDescramblerTest, WrongKeyLengthDecodesNothing) {
    std::string out;
    // "TWFu" is valid Base64, so only the 63-byte key can cause the refusal.
    EXPECT_FALSE(CreativeGolfDescrambler(std::string(63, 'k')).Descramble("TWFu", out));
}

}  // namespace
}  // namespace sevrin
