/*
 * Takes a request target apart and decodes its parameters. Split separates path and raw query;
 * Parse cuts the query at '&' and '=' before Decode sees the pieces, so an escaped %26 or %3D
 * stays part of a value.
 */
#include "web/QueryString.h"

namespace sevrin {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// On false, decoded holds the part before the bad escape. "%4a" gives 4 * 16 + 10 = 74, the letter
// J.
bool QueryString::Decode(std::string_view text, std::string& decoded) {
    decoded.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            decoded += ' ';
        } else if (c == '%') {
            const int high = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
            if (high < 0 || low < 0) return false;
            decoded += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            decoded += c;
        }
    }
    return true;
}

// For quoting input in messages: at most 40 bytes, with control characters such as line breaks
// replaced by '?'.
std::string QueryString::Shown(std::string_view text) {
    constexpr std::size_t kMax = 40;
    std::string shown;
    for (const char c : text.substr(0, kMax)) {
        const auto byte = static_cast<unsigned char>(c);
        shown += byte < 0x20 || byte == 0x7f ? '?' : c;
    }
    if (text.size() > kMax) shown += "...";
    return shown;
}

void QueryString::Split(std::string_view target, std::string_view& path,
                        std::string_view& query) {
    // The fragment goes first, so a '?' after '#' starts no query. Both results are views into
    // target's text.
    const std::size_t hash = target.find('#');
    if (hash != std::string_view::npos) target = target.substr(0, hash);
    const std::size_t mark = target.find('?');
    path = target.substr(0, mark);
    query = mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
}

bool QueryString::Parse(std::string_view query, std::map<std::string, std::string>& values,
                        std::string& error) {
    values.clear();
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        // Moves on before the pair is examined, so skipping an empty pair, as in "a=1&&b=2",
        // cannot loop forever.
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        const std::size_t equals = pair.find('=');
        std::string name, value;
        // Only the first '=' divides: "a=b=c" gives the value "b=c", and a bare "a" an empty one.
        if (!Decode(pair.substr(0, equals), name) ||
            (equals != std::string_view::npos && !Decode(pair.substr(equals + 1), value))) {
            error = "bad escape in the query";
            return false;
        }
        if (values.size() == kMaxPairs) {
            error = "too many query parameters";
            return false;
        }
        // emplace keeps the first value and reports the repeat, which is refused.
        if (!values.emplace(name, value).second) {
            error = "'" + Shown(name) + "' given twice";
            return false;
        }
    }
    return true;
}

}  // namespace sevrin
