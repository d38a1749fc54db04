/*
 * Issues a challenge text and judges the answer to it. Issue or IssueText must come before Check,
 * because both store the text in m_challenge that Check hashes together with the developer key.
 * Check changes nothing, so the same challenge stays in force until another is issued. Describe
 * turns the result into log text.
 */
#include "simlistener/E6Challenge.h"

#include <random>
#include <utility>

#include "platform/Sha256.h"

namespace sevrin {

E6Challenge::E6Challenge(std::string developerId, std::string developerKey)
    : m_developerId(std::move(developerId)), m_developerKey(std::move(developerKey)) {}

std::string E6Challenge::Issue() {
    static const char kHex[] = "0123456789abcdef";
    std::random_device random;
    std::string text;
    // Each digit takes the low four bits of one draw, so the index stays within 0 to 15 and the
    // text carries 32 * 4 = 128 bits.
    for (int i = 0; i < 32; ++i) text += kHex[random() & 0xF];
    m_challenge = text;
    return text;
}

void E6Challenge::IssueText(std::string challenge) {
    m_challenge = std::move(challenge);
}

E6Challenge::Result E6Challenge::Check(const std::string& developer,
                                       const std::string& hash) const {
    // The order decides which problem is reported: a missing challenge or credential comes before
    // a wrong answer, and an answer wrong in both parts gives WrongDeveloper.
    if (m_challenge.empty()) return Result::NoChallenge;
    if (m_developerId.empty() || m_developerKey.empty()) return Result::NoCredentials;
    if (developer != m_developerId) return Result::WrongDeveloper;
    if (hash != ExpectedHash(m_challenge, m_developerKey)) return Result::WrongHash;
    return Result::Ok;
}

std::string E6Challenge::ExpectedHash(const std::string& challenge,
                                      const std::string& developerKey) {
    // The two texts are joined with no separator: "ab" and "cd" are hashed as "abcd".
    return platform::Sha256Hex(challenge + developerKey);
}

std::string E6Challenge::Describe(Result result) {
    switch (result) {
        case Result::Ok:
            return "challenge ok";
        case Result::NoChallenge:
            return "challenge failed: no challenge was sent";
        case Result::NoCredentials:
            return "challenge failed: the settings have no e6.developerId and e6.developerKey "
                   "to check against";
        case Result::WrongDeveloper:
            return "challenge failed: Developer is not the e6.developerId of the settings";
        case Result::WrongHash:
            return "challenge failed: Hash does not match the challenge and e6.developerKey";
    }
    // Reached only for a value outside the enum; a new Result needs its own case above.
    return "challenge failed";
}

}  // namespace sevrin
