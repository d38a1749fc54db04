#include <windows.h>
// Need the types of windows.h.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/WideText.h"
#include "platform/DaclCheck_win32.h"
#include "platform/FileAccess.h"
#include "platform/SystemText_win32.h"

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

namespace sevrin::platform {
namespace {

std::string Reason(const char* step) {
    return std::string(step) + ": " + SystemText(::GetLastError());
}

// Puts the old file's DACL on its replacement, so the readers the user chose
// keep their access and gain no others. Without an old file there is
// nothing to copy. The result is a Win32 error number.
DWORD CopyDacl(std::wstring from, std::wstring to) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD result = ::GetNamedSecurityInfoW(from.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                           nullptr, nullptr, &dacl, nullptr, &descriptor);
    if (result == ERROR_FILE_NOT_FOUND || result == ERROR_PATH_NOT_FOUND) return ERROR_SUCCESS;
    if (result != ERROR_SUCCESS) return result;
    // Whether it inherits from the folder is part of what the user chose.
    SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (::GetSecurityDescriptorControl(descriptor, &control, &revision)) {
        what |= (control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                                   : UNPROTECTED_DACL_SECURITY_INFORMATION;
    }
    result =
        ::SetNamedSecurityInfoW(to.data(), SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr);
    ::LocalFree(descriptor);
    return result;
}

// A virus scanner or an indexer opens a new file for a moment, and then the
// rename fails with a sharing violation: try again for a short while. A file
// that stays held fails after the bound with the system's reason.
bool MoveOver(const std::wstring& from, const std::wstring& to) {
    for (int attempt = 1;; ++attempt) {
        if (::MoveFileExW(from.c_str(), to.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return true;
        }
        const DWORD error = ::GetLastError();
        const bool busy = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
                          error == ERROR_ACCESS_DENIED;
        if (!busy || attempt >= kReplaceAttempts) return false;
        ::Sleep(static_cast<DWORD>(kReplacePause.count()));
    }
}

}  // namespace

bool ReplaceFileContents(const std::string& path, const std::string& text, std::string& error) {
    // A new file takes the folder's inherited permissions (the user's own
    // folders are private to the user); a file that existed keeps its DACL.
    const std::wstring target = Utf8ToWide(path);
    const std::wstring temp = target + L".new" + std::to_wstring(::GetCurrentProcessId());
    const HANDLE file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = Reason("cannot create a temporary file beside it");
        return false;
    }
    bool ok = true;
    for (std::size_t done = 0; ok && done < text.size();) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 20));
        DWORD written = 0;
        if (!::WriteFile(file, text.data() + done, chunk, &written, nullptr)) {
            error = Reason("cannot write");
            ok = false;
            break;
        }
        done += written;
    }
    // The rename must not publish a file whose blocks are not on disk yet.
    if (ok && !::FlushFileBuffers(file)) {
        error = Reason("cannot write");
        ok = false;
    }
    ::CloseHandle(file);
    if (ok) {
        const DWORD copied = CopyDacl(target, temp);
        if (copied != ERROR_SUCCESS) {
            ::SetLastError(copied);
            error = Reason("cannot copy its permissions");
            ok = false;
        }
    }
    if (ok && !MoveOver(temp, target)) {
        error = Reason("cannot replace it");
        ok = false;
    }
    if (!ok) ::DeleteFileW(temp.c_str());
    return ok;
}

}  // namespace sevrin::platform

namespace sevrin::platform {
namespace {

// The SID of the user this process runs as ("S-1-5-21-..."); empty when the
// token does not say.
std::string CurrentUserSid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string sid;
    std::vector<BYTE> buffer(size);
    wchar_t* text = nullptr;
    if (size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
        ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
        sid = WideToUtf8(text);
        ::LocalFree(text);
    }
    ::CloseHandle(token);
    return sid;
}

}  // namespace

std::string RestrictToOwnerCommand(const std::string& path) {
    // SIDs rather than names: a name differs with the system's language and
    // %USERNAME% is not expanded by PowerShell. Everyone, Users and
    // Authenticated Users are the groups IsReadableByOthers looks for.
    const std::string sid = CurrentUserSid();
    const std::string owner = sid.empty() ? "\"%USERNAME%\"" : "*" + sid;
    return "icacls \"" + path + "\" /inheritance:r /grant:r " + owner +
           ":F /remove *S-1-1-0 *S-1-5-32-545 *S-1-5-11";
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
    return ::_wfopen(Utf8ToWide(path).c_str(), Utf8ToWide(mode).c_str());
}

}  // namespace sevrin::platform
