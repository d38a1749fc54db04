#pragma once

#include <string>

namespace sevrin::platform {

// Opens an http:// address in the user's default browser (xdg-open on
// Linux, the shell's "open" on Windows) and returns without waiting for it.
// False, with error saying why, when the system could not be asked. Only
// http:// and https:// addresses are passed on: anything else would name a
// file or a program to run.
bool OpenInBrowser(const std::string& url, std::string& error);

}  // namespace sevrin::platform
