#pragma once

#include <string>
#include <vector>

namespace sevrin::platform {

// The program's arguments after its own name, in UTF-8. POSIX: argv as it
// is. Windows: from the wide command line, since argv holds the arguments in
// the ANSI code page, which loses most non-ASCII file names.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

}  // namespace sevrin::platform
