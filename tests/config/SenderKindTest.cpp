/*
 * Checks that simulator names and kinds map to each other in both directions, and that only the
 * exact lower-case spelling is taken.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "config/SenderKind.h"

namespace sevrin {
namespace {

TEST(SenderKindTest, NamesBothWays) {
    const std::pair<std::string, SenderKind> names[] = {{"gspro", kSenderGSpro},
                                                        {"protee", kSenderProTee},
                                                        {"e6", kSenderE6},
                                                        {"creativegolf", kSenderCreativeGolf}};
    for (const auto& [name, kind] : names) {
        SenderKind parsed = -1;
        EXPECT_TRUE(SenderKindFromName(name, parsed));
        EXPECT_EQ(parsed, kind);
        EXPECT_EQ(SenderKindName(kind), name);
    }
    // A failed lookup leaves its output alone, so 7 must survive both the wrong-case name and the
    // empty one.
    SenderKind untouched = 7;
    EXPECT_FALSE(SenderKindFromName("GSPro", untouched));
    EXPECT_FALSE(SenderKindFromName("", untouched));
    EXPECT_EQ(untouched, 7);
}

}  // namespace
}  // namespace sevrin
