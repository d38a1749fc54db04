/*
 * Scans the bytes one at a time, tracking brace depth and string state in members that carry over
 * between calls, and emits pieces in stream order. At depth zero everything but an opening brace
 * gathers as stray text. From that brace on, bytes are counted and held until the depth is back at
 * zero, which emits the object and resets the state.
 */
#include "base/JsonStreamSplitter.h"

#include <algorithm>

namespace sevrin {

JsonStreamSplitter::JsonStreamSplitter(std::size_t maxObjectBytes, Overflow overflow)
    : m_maxObjectBytes(maxObjectBytes), m_overflow(overflow) {}

void JsonStreamSplitter::Reset() {
    m_depth = 0;
    m_objectBytes = 0;
    m_inString = false;
    m_escaped = false;
    m_oversized = false;
    m_current.clear();
}

std::vector<JsonStreamSplitter::Piece> JsonStreamSplitter::Feed(const char* data,
                                                                std::size_t size) {
    std::vector<Piece> pieces;
    std::string stray;
    // Stray text is local to one call, so a run of it split over two reads comes back as two
    // pieces.
    auto flushStray = [&] {
        if (!stray.empty()) pieces.push_back({Piece::Kind::Stray, std::move(stray)});
        stray.clear();
    };

    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (m_depth == 0) {
            if (c != '{') {
                stray += c;
                continue;
            }
            flushStray();
        }

        ++m_objectBytes;
        if (!m_oversized) {
            // The limit is inclusive: with a limit of 10, the eleventh byte makes the object
            // oversized.
            if (m_objectBytes > m_maxObjectBytes) {
                if (m_overflow == Overflow::DropAtOnce) {
                    m_current.resize(std::min(m_current.size(), kOversizedHeadBytes));
                    pieces.push_back({Piece::Kind::Oversized, std::move(m_current)});
                    // Back at depth zero, so a nested '{' further on begins a new object.
                    Reset();
                    continue;
                }
                // Keep tracking the nesting so the stream resynchronises after
                // the object, but stop holding its bytes.
                m_oversized = true;
                m_current.resize(std::min(m_current.size(), kOversizedHeadBytes));
            } else {
                m_current += c;
            }
        }

        if (m_inString) {
            if (m_escaped) {
                m_escaped = false;
            } else if (c == '\\') {
                m_escaped = true;
            } else if (c == m_quote) {
                m_inString = false;
            }
            continue;
        }
        if (c == '"' || c == '\'') {
            m_inString = true;
            m_quote = c;
        } else if (c == '{') {
            ++m_depth;
        } else if (c == '}') {
            // At depth zero only '{' gets past the check above, so the depth is at least one here
            // and cannot wrap.
            if (--m_depth == 0) {
                pieces.push_back({m_oversized ? Piece::Kind::Oversized : Piece::Kind::Object,
                                  std::move(m_current)});
                Reset();
            }
        }
    }
    flushStray();
    return pieces;
}

}  // namespace sevrin
