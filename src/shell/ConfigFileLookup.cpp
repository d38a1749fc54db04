/*
 * Looks a name up in the working directory, then in the user's configuration folder, asking the
 * file system anew on each call; Find and PathToWrite differ only when the file is in neither.
 */
#include "shell/ConfigFileLookup.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "base/Utf8Path.h"
#include "platform/UserFolders.h"

namespace sevrin {

ConfigFileLookup::ConfigFileLookup(std::string userFolder) : m_userFolder(std::move(userFolder)) {}

ConfigFileLookup ConfigFileLookup::ForCurrentUser() {
    return ConfigFileLookup(platform::UserFolders::Current().config);
}

std::string ConfigFileLookup::Find(const std::string& name) const {
    std::error_code ignored;
    // With the error_code overload a path that cannot be checked counts as absent instead of
    // throwing.
    if (m_userFolder.empty() || std::filesystem::exists(Utf8Path(name), ignored)) return name;
    const std::filesystem::path inFolder = Utf8Path(m_userFolder) / Utf8Path(name);
    return std::filesystem::exists(inFolder, ignored) ? Utf8Text(inFolder) : name;
}

std::string ConfigFileLookup::PathToWrite(const std::string& name) const {
    std::error_code ignored;
    if (m_userFolder.empty() || std::filesystem::exists(Utf8Path(name), ignored)) return name;
    return Utf8Text(Utf8Path(m_userFolder) / Utf8Path(name));
}

}  // namespace sevrin
