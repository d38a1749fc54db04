#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace sevrin::platform {

// True when the file exists and its permissions let users other than its
// owner read it: POSIX group or other read bits; on Windows a DACL entry
// granting read to Everyone, Users or Authenticated Users.
bool IsReadableByOthers(const std::string& path);

// What the user can run to let only the file's owner read it, in the
// system's own terms: "chmod 600 PATH" on POSIX; on Windows an icacls line
// that drops the inherited entries and the broad groups' grants and keeps
// full access for the user running this program.
std::string RestrictToOwnerCommand(const std::string& path);

// std::fopen for a UTF-8 path: on Windows the name is opened as Unicode.
std::FILE* OpenFile(const std::string& path, const char* mode);

// Replaces the file's contents in one step: the text goes to a new file in
// the same folder, which is then renamed over the old one, so a reader sees
// either the old text or the new, never a part. A new file is readable and
// writable by its owner only; a file that existed keeps its permissions.
// False when any step fails; error then names the step and the system's
// reason, and the old file is untouched.
// On Windows a rename refused because another program holds a file for a
// moment (a virus scanner) is tried again, kReplaceAttempts times in all,
// kReplacePause apart.
bool ReplaceFileContents(const std::string& path, const std::string& text, std::string& error);
inline constexpr int kReplaceAttempts = 20;
inline constexpr std::chrono::milliseconds kReplacePause{25};

}  // namespace sevrin::platform
