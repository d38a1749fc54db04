/*
 * Turns a byte stream into JSON objects and hands each to the virtual OnObject. m_splitter keeps
 * an unfinished object between OnBytes calls, so an object may arrive in several parts. OnClosed
 * reports such a remainder and resets the splitter.
 */
#include "simlistener/JsonStreamSession.h"

#include "base/Log.h"
#include "base/LogText.h"

namespace sevrin {

using nlohmann::ordered_json;

std::string JsonStreamSession::Compact(const ordered_json& object) {
    // Indent -1 keeps the output on one line; the replace handler substitutes invalid UTF-8, where
    // the default one would throw.
    return object.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

void JsonStreamSession::OnBytes(const char* data, std::size_t size) {
    for (JsonStreamSplitter::Piece& piece : m_splitter.Feed(data, size)) {
        switch (piece.kind) {
            case JsonStreamSplitter::Piece::Kind::Object: {
                ordered_json object;
                try {
                    object = ordered_json::parse(piece.text);
                } catch (const ordered_json::exception&) {
                    Log::Err("not valid JSON: " + QuotedLine(piece.text));
                    break;
                }
                // Called outside the try block, so an exception from an override is not mistaken
                // for a parse error.
                OnObject(object);
                break;
            }
            case JsonStreamSplitter::Piece::Kind::Stray:
                Log::Err("bytes between objects: " + QuotedLine(piece.text));
                break;
            case JsonStreamSplitter::Piece::Kind::Oversized:
                Log::Err("object larger than " +
                         std::to_string(JsonStreamSplitter::kDefaultMaxObjectBytes) +
                         " bytes dropped: " + QuotedLine(piece.text) + "...");
                break;
        }
    }
}

void JsonStreamSession::OnClosed() {
    if (m_splitter.InObject()) {
        // Unfinished has to be read before Reset.
        Log::Err("connection ended inside an object: " + QuotedLine(m_splitter.Unfinished()));
    }
    m_splitter.Reset();
}

void JsonStreamSession::OnObject(const ordered_json& object) {
    // GSproSession calls this and then replies; E6Session replaces it.
    Log::Out(SingleLine(Compact(object)));
}

}  // namespace sevrin
