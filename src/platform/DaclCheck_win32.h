#pragma once

namespace sevrin::platform {

// Whether a discretionary ACL (a PACL; null stands for "no DACL", which
// grants everything) lets Everyone, Users or Authenticated Users read. Kept
// apart from the file lookup so that it can be checked on ACLs built in
// memory.
bool DaclGrantsReadToOthers(const void* dacl);

}  // namespace sevrin::platform
