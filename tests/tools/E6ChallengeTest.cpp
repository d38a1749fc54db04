/*
 * Tests the listener's side of the E6 challenge check. ExpectedHash is first tied to a published
 * digest, so the later tests can use it to build right and wrong answers. Each check then follows
 * the same order: construct with an id and key, issue a challenge, and pass the developer id and
 * hash to Check.
 */
#include <gtest/gtest.h>

#include <set>

#include "simlistener/E6Challenge.h"

namespace sevrin {
namespace {

const std::string kId = "1A2B3C4D-0000-4000-8000-00000000ABCD";
const std::string kKey = "00112233445566778899aabbccddeeff0011223344556677";

TEST(E6ChallengeTest, HashIsSha256OfChallengeThenKeyAsLowerCaseHex) {
    // SHA-256("abc"): the two texts are joined with nothing between, challenge first.
    const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    EXPECT_EQ(E6Challenge::ExpectedHash("ab", "c"), abc);
    EXPECT_EQ(E6Challenge::ExpectedHash("a", "bc"), abc);
    EXPECT_NE(E6Challenge::ExpectedHash("c", "ab"), abc);
}

TEST(E6ChallengeTest, ChecksDeveloperAndHash) {
    const std::string challenge = "5f2c9a";
    // Computed by the code under test, so this table only proves something because the test above
    // pins the formula.
    const std::string good = E6Challenge::ExpectedHash(challenge, kKey);
    std::string upper = good;
    // The cast matters because std::toupper is undefined for negative char values.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    using R = E6Challenge::Result;
    struct Case {
        const char* name;
        std::string id, key;  // the listener's settings
        bool issued;
        std::string developer, hash;
        R expected;
    };
    // Each failing row spoils one input and keeps the rest right, so the verdict can only come
    // from that input.
    const Case cases[] = {
        {"right", kId, kKey, true, kId, good, R::Ok},
        {"no challenge issued", kId, kKey, false, kId, good, R::NoChallenge},
        {"listener has no key", kId, "", true, kId, good, R::NoCredentials},
        {"listener has no id", "", kKey, true, kId, good, R::NoCredentials},
        {"other developer", kId, kKey, true, "someone-else", good, R::WrongDeveloper},
        {"hash upper case", kId, kKey, true, kId, upper, R::WrongHash},
        {"hash of key then challenge", kId, kKey, true, kId,
         E6Challenge::ExpectedHash(kKey, challenge), R::WrongHash},
        {"hash of another challenge", kId, kKey, true, kId,
         E6Challenge::ExpectedHash("5f2c9b", kKey), R::WrongHash},
        {"empty hash", kId, kKey, true, kId, "", R::WrongHash},
    };
    for (const Case& c : cases) {
        E6Challenge check(c.id, c.key);
        // A fixed text lets the hash be worked out beforehand. Skipped, the object has no
        // challenge, and even the right hash must give NoChallenge.
        if (c.issued) check.IssueText(challenge);
        EXPECT_EQ(check.Check(c.developer, c.hash), c.expected) << c.name;
    }
}

TEST(E6ChallengeTest, IssuedChallengesAreFreshAndUsed) {
    E6Challenge check(kId, kKey);
    std::set<std::string> seen;
    // A set drops duplicates, so a size of 20 means that 20 calls gave 20 different texts.
    for (int i = 0; i < 20; ++i) seen.insert(check.Issue());
    EXPECT_EQ(seen.size(), 20u);
    const std::string last = check.Issue();
    EXPECT_EQ(check.Check(kId, E6Challenge::ExpectedHash(last, kKey)), E6Challenge::Result::Ok);
    // begin() is the first in sort order, not the first issued, but any of the 20 is older than
    // `last`. WrongHash rather than NoChallenge also shows that the successful Check above left
    // the challenge in place.
    EXPECT_EQ(check.Check(kId, E6Challenge::ExpectedHash(*seen.begin(), kKey)),
              E6Challenge::Result::WrongHash);
}

TEST(E6ChallengeTest, OutcomeLines) {
    using R = E6Challenge::Result;
    EXPECT_EQ(E6Challenge::Describe(R::Ok), "challenge ok");
    for (R r : {R::NoChallenge, R::NoCredentials, R::WrongDeveloper, R::WrongHash}) {
        const std::string text = E6Challenge::Describe(r);
        // rfind with position 0 can only match at the start, so this is a prefix test.
        EXPECT_EQ(text.rfind("challenge failed: ", 0), 0u) << text;
    }
}

}  // namespace
}  // namespace sevrin
