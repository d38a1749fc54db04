#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "base/JsonStreamSplitter.h"

namespace sevrin {

// What GSPro has told the bridge so far.
struct GSproState {
    std::string handed;      // "RH" / "LH", empty until GSPro names the player
    std::string club;        // GSPro's two-character club code, shown as it comes
    bool roundReady = false; // a round waits for shots
    int lastErrorCode = 0;   // 0 until GSPro reports an error (codes of 500 and up)
    std::string lastError;
    int lastReplyCode = 0;   // the last reply of any kind; 0 before the first
    std::string lastReply;   // its message
};

// Reads GSPro's replies: JSON objects, usually one per line, and the bare
// text "GSPro ready". One line per reply other than a taken shot (200).
// Fed by the link's receive loop; State may be read from any thread.
class GSproReplies {
public:
    static constexpr std::size_t kMaxReplyBytes = 64 * 1024;

    // newConnection: what an earlier connection left unfinished is void.
    // True when the state changed.
    bool Feed(const char* data, std::size_t length, bool newConnection);
    // Told the code of every reply object, on the feeding thread. Set before
    // the first Feed.
    void SetCodeHandler(std::function<void(int code)> handler) { m_onCode = std::move(handler); }
    GSproState State() const;

private:
    // True when the state changed.
    bool HandleObject(const std::string& text);
    bool HandleStray(const std::string& text);

    std::function<void(int)> m_onCode;
    JsonStreamSplitter m_splitter{kMaxReplyBytes, JsonStreamSplitter::Overflow::DropAtOnce};
    std::string m_strayTail;  // the end of the text between objects, for a split "GSPro ready"
    mutable std::mutex m_mutex;
    GSproState m_state;
};

}  // namespace sevrin
