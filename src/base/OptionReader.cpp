/*
 * Steps an index over the arguments and splits "--name=value" as it goes. Next must return true
 * before the other results mean anything; TakeValue may move the same index, so that Next then
 * skips the value.
 */
#include "base/OptionReader.h"

namespace sevrin {

bool OptionReader::Next() {
    if (m_started) ++m_index;
    m_started = true;
    if (m_index >= m_args.size()) return false;
    m_argument = m_args[m_index];
    m_name = m_argument;
    m_inline.clear();
    m_hasInline = false;
    const std::size_t eq = m_name.find('=');
    // The first '=' splits: "--a=b=c" has the value "b=c", and "--a=" has an empty one that still
    // counts as given.
    if (m_name.rfind("--", 0) == 0 && eq != std::string::npos) {
        m_inline = m_name.substr(eq + 1);
        m_name.erase(eq);
        m_hasInline = true;
    }
    return true;
}

bool OptionReader::TakeValue(std::string& value) {
    if (m_hasInline) {
        value = m_inline;
        return true;
    }
    if (m_index + 1 >= m_args.size()) return false;
    value = m_args[++m_index];
    return true;
}

bool OptionReader::ParseNumber(const std::string& text, long long min, long long max,
                               long long& value) {
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) i = 1;
    // Eighteen digits always fit a long long, so the sum below cannot overflow.
    if (i == text.size() || text.size() - i > 18) return false;
    long long v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
    }
    if (negative) v = -v;
    if (v < min || v > max) return false;
    value = v;
    return true;
}

}  // namespace sevrin
