#pragma once

#include <string>

namespace sevrin {

// The simulator side of the E6 handshake: hands out a random challenge and
// checks the client's answer, whose Hash must be the lower-case hex SHA-256 of
// the challenge text followed by the developer key text, and whose Developer
// must be the developer id. Neither credential is ever part of a result text.
class E6Challenge {
public:
    enum class Result { Ok, NoChallenge, NoCredentials, WrongDeveloper, WrongHash };

    E6Challenge(std::string developerId, std::string developerKey);

    // A fresh random challenge (32 hex digits); remembered for Check.
    std::string Issue();
    // Issues a given text instead (for tests and replays).
    void IssueText(std::string challenge);

    Result Check(const std::string& developer, const std::string& hash) const;

    static std::string ExpectedHash(const std::string& challenge, const std::string& developerKey);
    // One line for the log: "challenge ok" or "challenge failed: ...".
    static std::string Describe(Result result);

private:
    std::string m_developerId;
    std::string m_developerKey;
    std::string m_challenge;
};

}  // namespace sevrin
