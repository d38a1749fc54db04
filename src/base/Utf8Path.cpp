/*
 * Converts both ways with the standard library's own UTF-8 path functions.
 */
#include "base/Utf8Path.h"

namespace sevrin {

std::filesystem::path Utf8Path(const std::string& text) {
    return std::filesystem::u8path(text);
}

std::string Utf8Text(const std::filesystem::path& path) {
    return path.u8string();
}

}  // namespace sevrin
