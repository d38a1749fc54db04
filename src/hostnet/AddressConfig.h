#pragma once

#include <string>

namespace sevrin {

// Reads the host address and the discovery broadcast address from the address
// file (one JSON object with the strings "ip" and "ipBoardCast"). True when
// both were taken from the file; on every failure false, with both strings
// untouched. A missing file is silent; a file without both strings, a parse
// error or a read error is reported with one line.
bool LoadAddressConfig(const std::string& fileName, std::string& ip, std::string& broadcast);

// The adapter the same file names for the device subnet (optional key
// "adapter": a connection name, adapter name or interface name); empty when
// it names none. Silent, but for one line when the key is not a string: the
// file's other problems are LoadAddressConfig's to tell.
std::string LoadAdapterName(const std::string& fileName);

}  // namespace sevrin
