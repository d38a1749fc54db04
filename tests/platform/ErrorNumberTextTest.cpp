#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "platform/SocketApi.h"

namespace sevrin::platform {
namespace {

// Log lines keep the bare number they always had, so what reads them still
// finds it; the system's words follow it.
TEST(ErrorNumberTextTest, TheNumberThenTheSystemsWords) {
    const std::vector<std::pair<int, std::string>> cases = {
        {EADDRINUSE, "98 (Address already in use)"},
        {ENETUNREACH, "101 (Network is unreachable)"},
        {EPERM, "1 (Operation not permitted)"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(ErrorNumberText(error), text);
}

}  // namespace
}  // namespace sevrin::platform
