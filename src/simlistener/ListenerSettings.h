#pragma once

#include <string>

namespace sevrin {

// The credentials the listener checks against, from the bridge's settings
// file. A stand-in reader until the shared one is used here as well.
struct ListenerSettings {
    std::string e6DeveloperId;
    std::string e6DeveloperKey;
    std::string creativeGolfAppKey;
    std::string creativeGolfConnectorKey;  // 64 bytes, decoded from hex

    // Reads e6.developerId, e6.developerKey, creativeGolf.appKey and
    // creativeGolf.connectorKey; every member is optional. False with one
    // line in error (naming the file, never a value) when the file cannot be
    // read, is not a JSON object, or a member has the wrong type or form.
    // A file that others may read is used, with one stderr line saying so.
    static bool Load(const std::string& path, ListenerSettings& settings, std::string& error);
};

}  // namespace sevrin
