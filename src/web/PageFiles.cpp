/*
 * Finds embedded page files by exact path and derives a content type from a path's ending, reading
 * only the static table.
 */
#include "web/PageFiles.h"

namespace sevrin {
namespace {

// The size check comes first, since the subtraction would otherwise wrap around and make substr
// throw.
bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

const PageFile* PageFiles::Find(std::string_view path) {
    if (path == "/") path = "/index.html";
    for (std::size_t i = 0; i < kCount; ++i) {
        if (path == kFiles[i].path) return &kFiles[i];
    }
    return nullptr;
}

// Endings are case-sensitive: "/a.PNG" gets the generic binary type at the end.
const char* PageFiles::ContentType(std::string_view path) {
    if (path == "/" || EndsWith(path, ".html")) return "text/html; charset=utf-8";
    if (EndsWith(path, ".css")) return "text/css; charset=utf-8";
    if (EndsWith(path, ".js")) return "text/javascript; charset=utf-8";
    if (EndsWith(path, ".svg")) return "image/svg+xml";
    if (EndsWith(path, ".png")) return "image/png";
    if (EndsWith(path, ".json")) return "application/json";
    if (EndsWith(path, ".webmanifest")) return "application/manifest+json";
    return "application/octet-stream";
}

}  // namespace sevrin
