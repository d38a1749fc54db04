#pragma once

#include <string>

#include "simlistener/CreativeGolfDescrambler.h"
#include "simlistener/SimSession.h"

namespace sevrin {

// Creative Golf: one scrambled message per CR LF line. Each line is
// descrambled with the connector key and printed as compact JSON. The AUTH
// message's AppKey is a credential: it is shown hidden and, when the settings
// hold one, checked against creativeGolf.appKey.
class CreativeGolfSession : public SimSession {
public:
    static constexpr std::size_t kMaxLineBytes = 1024 * 1024;
    static constexpr const char* kHiddenValue = "(hidden)";

    CreativeGolfSession(std::string connectorKey, std::string appKey);

    void OnBytes(const char* data, std::size_t size) override;
    void OnClosed() override;

private:
    void OnLine(std::string line);

    CreativeGolfDescrambler m_descrambler;
    std::string m_appKey;
    std::string m_line;
    bool m_overlong = false;
};

}  // namespace sevrin
