/*
 * Cuts a byte stream into lines, descrambles each and logs it as JSON. OnBytes collects bytes in
 * m_line across calls until a line feed arrives, then passes the line to OnLine, which logs either
 * the message or the reason it was refused. OnClosed reports and discards what is left of an
 * unfinished line.
 */
#include "simlistener/CreativeGolfSession.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "base/Log.h"
#include "base/LogText.h"
#include "simlistener/JsonStreamSession.h"

namespace sevrin {

using nlohmann::ordered_json;

CreativeGolfSession::CreativeGolfSession(std::string connectorKey, std::string appKey)
    : m_descrambler(std::move(connectorKey)), m_appKey(std::move(appKey)) {}

void CreativeGolfSession::OnBytes(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\n') {
            if (m_overlong) {
                Log::Err("line longer than " + std::to_string(kMaxLineBytes) + " bytes dropped");
            } else {
                OnLine(std::move(m_line));
            }
            // The line was moved from or is to be dropped; clear gives m_line a known empty state
            // either way.
            m_line.clear();
            m_overlong = false;
            continue;
        }
        // The limit counts the CR but not the LF. The first byte beyond it empties m_line and sets
        // m_overlong, which discards the rest up to the next LF, so memory stays bounded.
        if (m_line.size() >= kMaxLineBytes) {
            m_overlong = true;
            m_line.clear();
        }
        if (!m_overlong) m_line += c;
    }
}

void CreativeGolfSession::OnClosed() {
    // An overlong line has an empty m_line, so the flag must be tested too.
    if (!m_line.empty() || m_overlong) {
        Log::Err("connection ended inside a line: " + QuotedLine(m_line));
    }
    m_line.clear();
    m_overlong = false;
}

void CreativeGolfSession::OnLine(std::string line) {
    // A missing CR is reported, but the line is still processed.
    if (line.empty() || line.back() != '\r') {
        Log::Err("line not ended by CR LF: " + QuotedLine(line));
    } else {
        line.pop_back();
    }
    if (line.empty()) {
        Log::Err("empty line");
        return;
    }

    std::string text;
    if (!m_descrambler.Descramble(line, text)) {
        Log::Err("not Base64: " + QuotedLine(line));
        return;
    }
    ordered_json message;
    // The XOR step cannot fail, so a wrong key normally shows up only here, as text that does not
    // parse.
    try {
        message = ordered_json::parse(text);
    } catch (const ordered_json::exception&) {
        Log::Err("line does not descramble to JSON (wrong connector key?): " + QuotedLine(line));
        return;
    }

    // The AppKey never reaches a log line; whether it matched does.
    std::string appKeyVerdict;
    bool appKeyWrong = false;
    if (message.is_object()) {
        auto auth = message.find("AUTH");
        if (auth != message.end() && auth->is_object()) {
            auto key = auth->find("AppKey");
            // Compare first, then overwrite: key points into message, so the assignment below
            // changes what is printed. An AppKey that is not a string counts as a mismatch.
            if (key != auth->end()) {
                if (m_appKey.empty()) {
                    appKeyVerdict = "app key not checked: no creativeGolf.appKey in the settings";
                } else if (key->is_string() && key->get<std::string>() == m_appKey) {
                    appKeyVerdict = "app key ok";
                } else {
                    appKeyVerdict = "app key does not match creativeGolf.appKey";
                    appKeyWrong = true;
                }
                *key = kHiddenValue;
            }
        }
    }
    Log::Out(SingleLine(JsonStreamSession::Compact(message)));
    // The verdict follows the message in the log. It is empty when the message had no AppKey.
    if (appKeyWrong) {
        Log::Err(appKeyVerdict);
    } else if (!appKeyVerdict.empty()) {
        Log::Out(appKeyVerdict);
    }
}

}  // namespace sevrin
