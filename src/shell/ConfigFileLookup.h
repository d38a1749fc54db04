#pragma once

#include <string>

namespace sevrin {

// Where the bridge's own files are read from: the working directory first (a
// copy there always wins), else the user's configuration folder. A file in
// neither place is looked for in the working directory, so that its absence
// is reported (or ignored) as it always was.
class ConfigFileLookup {
public:
    // userFolder: the user's configuration folder, empty for none.
    explicit ConfigFileLookup(std::string userFolder);
    // The user's folder of this process (platform::UserFolders).
    static ConfigFileLookup ForCurrentUser();

    std::string Find(const std::string& name) const;
    // Where a file of this name is written: the working directory's copy
    // when there is one, else the user's folder, whether or not the file is
    // there yet; the working directory when no user folder is known.
    std::string PathToWrite(const std::string& name) const;
    const std::string& UserFolder() const { return m_userFolder; }

private:
    std::string m_userFolder;
};

}  // namespace sevrin
