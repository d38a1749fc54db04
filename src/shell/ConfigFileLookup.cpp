#include "shell/ConfigFileLookup.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/UserFolders.h"

namespace sevrin {

ConfigFileLookup::ConfigFileLookup(std::string userFolder) : m_userFolder(std::move(userFolder)) {}

ConfigFileLookup ConfigFileLookup::ForCurrentUser() {
    return ConfigFileLookup(platform::UserFolders::Current().config);
}

std::string ConfigFileLookup::Find(const std::string& name) const {
    std::error_code ignored;
    if (m_userFolder.empty() || std::filesystem::exists(name, ignored)) return name;
    const std::string inFolder = (std::filesystem::path(m_userFolder) / name).string();
    return std::filesystem::exists(inFolder, ignored) ? inFolder : name;
}

std::string ConfigFileLookup::PathToWrite(const std::string& name) const {
    std::error_code ignored;
    if (m_userFolder.empty() || std::filesystem::exists(name, ignored)) return name;
    return (std::filesystem::path(m_userFolder) / name).string();
}

}  // namespace sevrin
