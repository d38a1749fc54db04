/*
 * Turns the bytes GSPro sends back into a state that other threads can read. Feed cuts each read
 * into pieces with the splitter; objects go to HandleObject and text between them to HandleStray,
 * and both update m_state under m_mutex, of which State returns a copy. The splitter and
 * m_strayTail are used outside that lock, so calls of Feed must not overlap. Feed returns true
 * when at least one piece was understood.
 */
#include "senders/GSproReplies.h"

#include <nlohmann/json.hpp>

#include "base/Log.h"
#include "base/LogText.h"

namespace sevrin {
namespace {

using nlohmann::json;

const char* const kReadyText = "GSPro ready";
// Must equal the length of kReadyText; HandleStray trims by it.
constexpr std::size_t kReadyLength = 11;

std::string Text(const json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

bool GSproReplies::Feed(const char* data, std::size_t length, bool newConnection) {
    bool changed = false;
    // Half an object or half a ready text from the old connection must not join the first bytes of
    // the new one. m_state keeps its values.
    if (newConnection) {
        m_splitter.Reset();
        m_strayTail.clear();
    }
    for (const JsonStreamSplitter::Piece& piece : m_splitter.Feed(data, length)) {
        switch (piece.kind) {
            case JsonStreamSplitter::Piece::Kind::Object:
                m_strayTail.clear();
                // The call stands left of the ||, so it runs even when changed is already true.
                changed = HandleObject(piece.text) || changed;
                break;
            case JsonStreamSplitter::Piece::Kind::Stray:
                changed = HandleStray(piece.text) || changed;
                break;
            case JsonStreamSplitter::Piece::Kind::Oversized:
                m_strayTail.clear();
                Log::Err("GSPro reply dropped: still open after " + std::to_string(kMaxReplyBytes) +
                         " bytes: " + QuotedLine(piece.text) + "...");
                break;
        }
    }
    return changed;
}

bool GSproReplies::HandleStray(const std::string& text) {
    // Line ends and other text between objects are skipped; only the bare
    // ready text means something, and it may come in two reads.
    m_strayTail += text;
    if (m_strayTail.find(kReadyText) != std::string::npos) {
        m_strayTail.clear();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_state.roundReady = true;
        }
        Log::Out("GSPro: ready for shots");
        return true;
    }
    // The last 11 characters are enough to join a text split between reads: "GSPro re" is kept,
    // and "ady" in the next read completes it.
    if (m_strayTail.size() > kReadyLength) m_strayTail.erase(0, m_strayTail.size() - kReadyLength);
    return false;
}

bool GSproReplies::HandleObject(const std::string& text) {
    // With exceptions off, broken JSON yields a discarded value, which is no object, so code stays
    // -1 and is rejected below.
    const json reply = json::parse(text, nullptr, false);
    long long code = -1;
    if (reply.is_object()) {
        const auto found = reply.find("Code");
        if (found != reply.end() && found->is_number_integer()) code = found->get<long long>();
    }
    // Checked before the cast to int, so a huge number cannot be cut down to a valid code.
    if (code < 0 || code > 999) {
        Log::Err("GSPro reply not understood: " + SingleLine(text));
        return false;
    }
    const int value = static_cast<int>(code);
    const std::string message = Text(reply, "Message");
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state.lastReplyCode = value;
        m_state.lastReply = message;
    }
    // Runs after the lock is released, so the callback may call State without a deadlock.
    if (m_onCode) m_onCode(value);
    if (value == 200) return true;  // a shot was taken: the common case, not worth a line
    if (value == 201) {
        const auto player = reply.find("Player");
        // Both stay empty when the reply has no Player object, and then replace the values stored
        // before.
        std::string handed, club;
        if (player != reply.end() && player->is_object()) {
            handed = Text(*player, "Handed");
            club = Text(*player, "Club");
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_state.handed = handed;
            m_state.club = club;
        }
        Log::Out("GSPro: player " + SingleLine(handed.empty() ? "?" : handed) + ", club " +
                 SingleLine(club.empty() ? "?" : club));
    } else if (value == 202) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_state.roundReady = true;
        }
        Log::Out("GSPro: ready for shots");
    } else if (value == 203) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_state.roundReady = false;
        }
        Log::Out("GSPro: round ended");
    } else if (value >= 500) {
        {
            // Held apart from lastReply, so a later 200 does not wipe the error.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_state.lastErrorCode = value;
            m_state.lastError = message;
        }
        Log::Err("GSPro error " + std::to_string(value) + ": " + SingleLine(message));
    } else {
        Log::Out("GSPro reply " + std::to_string(value) + ": " + SingleLine(message));
    }
    return true;
}

GSproState GSproReplies::State() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
}

}  // namespace sevrin
