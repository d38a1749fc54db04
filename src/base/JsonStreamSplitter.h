#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace sevrin {

// Cuts a TCP byte stream of JSON objects written back to back into whole
// objects. An object may arrive split over any number of reads, and several
// may arrive in one; state is carried from one Feed to the next. Braces inside
// strings (escaped quotes included) do not count; a string opens with either
// quote, which valid JSON never has outside a string. Bytes outside any object
// are handed back as stray pieces so the caller can report them.
class JsonStreamSplitter {
public:
    // What happens to an object that grows past the limit.
    enum class Overflow {
        // It is reported when it ends; the nesting is followed meanwhile, so
        // the stream carries on right after it.
        DropAtEnd,
        // It is reported at once and forgotten: a peer that never closes it
        // cannot hold the stream. What is left of it arrives as stray bytes.
        DropAtOnce
    };

    struct Piece {
        enum class Kind {
            Object,    // one complete top-level object, exactly as received
            Stray,     // bytes between objects (consecutive ones grouped)
            Oversized  // an object larger than the limit; text holds its first bytes
        };
        Kind kind;
        std::string text;

        bool operator==(const Piece& other) const {
            return kind == other.kind && text == other.text;
        }
    };

    static constexpr std::size_t kDefaultMaxObjectBytes = 1024 * 1024;
    static constexpr std::size_t kOversizedHeadBytes = 64;

    explicit JsonStreamSplitter(std::size_t maxObjectBytes = kDefaultMaxObjectBytes,
                                Overflow overflow = Overflow::DropAtEnd);

    std::vector<Piece> Feed(const char* data, std::size_t size);
    std::vector<Piece> Feed(const std::string& data) { return Feed(data.data(), data.size()); }

    // True while an object has begun but not yet ended.
    bool InObject() const { return m_depth > 0; }
    // The bytes of the unfinished object so far (for a report at end of stream).
    const std::string& Unfinished() const { return m_current; }
    void Reset();

private:
    std::size_t m_maxObjectBytes;
    Overflow m_overflow;
    std::size_t m_depth = 0;
    std::size_t m_objectBytes = 0;
    bool m_inString = false;
    char m_quote = '"';
    bool m_escaped = false;
    bool m_oversized = false;
    std::string m_current;
};

}  // namespace sevrin
