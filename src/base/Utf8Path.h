#pragma once

#include <filesystem>
#include <string>

namespace sevrin {

// File names travel through the program as UTF-8 text. The file calls want
// the system's own form: UTF-16 on Windows, where a narrow path would be read
// in the ANSI code page and miss most non-ASCII names; the bytes as they are
// on POSIX.
std::filesystem::path Utf8Path(const std::string& text);

// The reverse, for messages and for names built from a path.
std::string Utf8Text(const std::filesystem::path& path);

}  // namespace sevrin
