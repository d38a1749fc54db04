/*
 * Quotes received bytes as a JSON string literal of limited length for logging.
 */
#include "simlistener/LogText.h"

#include <nlohmann/json.hpp>

namespace sevrin {

std::string LogText::Quote(const std::string& bytes, std::size_t maxBytes) {
    // The limit counts input bytes before escaping, so the literal may be longer.
    const bool cut = bytes.size() > maxBytes;
    const std::string shown = nlohmann::json(cut ? bytes.substr(0, maxBytes) : bytes)
                                  .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return cut ? shown + "..." : shown;
}

}  // namespace sevrin
