#include <windows.h>
// Needs the types of windows.h.
#include <aclapi.h>

#include "base/WideText.h"
#include "platform/DaclCheck_win32.h"
#include "platform/FileAccess.h"

namespace sevrin::platform {
namespace {

// The groups that stand for "other users" on Windows.
bool IsBroadGroup(PSID sid) {
    static const WELL_KNOWN_SID_TYPE kBroad[] = {WinWorldSid, WinBuiltinUsersSid,
                                                 WinAuthenticatedUserSid};
    for (WELL_KNOWN_SID_TYPE type : kBroad) {
        if (::IsWellKnownSid(sid, type)) return true;
    }
    return false;
}

bool GrantsRead(ACCESS_MASK mask) {
    return (mask & (FILE_READ_DATA | GENERIC_READ | GENERIC_ALL)) != 0;
}

}  // namespace

bool DaclGrantsReadToOthers(const void* acl) {
    // No DACL at all grants everything to everybody.
    if (acl == nullptr) return true;
    auto* dacl = static_cast<ACL*>(const_cast<void*>(acl));
    // Only grants are looked at: a deny entry for one of these groups is rare
    // enough that a warning too many is the better mistake.
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!::GetAce(dacl, i, &entry)) continue;
        const auto* header = static_cast<ACE_HEADER*>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;  // for children only
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        if (GrantsRead(allowed->Mask) && IsBroadGroup(reinterpret_cast<PSID>(&allowed->SidStart))) {
            return true;
        }
    }
    return false;
}

bool IsReadableByOthers(const std::string& path) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring wide = Utf8ToWide(path);
    if (::GetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    const bool readable = DaclGrantsReadToOthers(dacl);
    ::LocalFree(descriptor);
    return readable;
}

}  // namespace sevrin::platform
