#pragma once

#include <map>
#include <string>
#include <string_view>

namespace sevrin {

// The query of a request target ("range=session&limit=50"), percent-decoded
// with '+' as a space.
class QueryString {
public:
    static constexpr std::size_t kMaxPairs = 16;

    // False, with what is wrong in error, for a bad escape, a name given
    // twice or more than kMaxPairs pairs.
    static bool Parse(std::string_view query, std::map<std::string, std::string>& values,
                      std::string& error);
    // Splits a target into its path and its query (after '?', without a
    // fragment).
    static void Split(std::string_view target, std::string_view& path, std::string_view& query);
    static bool Decode(std::string_view text, std::string& decoded);
    // Text from a request as an error message may quote it: at most 40
    // bytes, control characters as '?'.
    static std::string Shown(std::string_view text);
};

}  // namespace sevrin
