#pragma once

#include <cstddef>
#include <string_view>

namespace sevrin {

// One of the page's files, built into the program.
struct PageFile {
    const char* path;  // "/index.html"
    const unsigned char* data;
    std::size_t size;
    const char* etag;  // quoted, from its contents

    std::string_view Text() const {
        return std::string_view(reinterpret_cast<const char*>(data), size);
    }
};

// The page's files (src/web/www), embedded at build time.
class PageFiles {
public:
    // The file at exactly this path; nullptr for any other. "/" is the page.
    // No path is ever looked up on a disk, so none can leave the folder.
    static const PageFile* Find(std::string_view path);
    // "text/html; charset=utf-8" and the like, by the name's ending.
    static const char* ContentType(std::string_view path);

    static const PageFile kFiles[];
    static const std::size_t kCount;
};

}  // namespace sevrin
