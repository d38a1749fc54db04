#include <windows.h>
// Need the types of windows.h.
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/SettingsFile.h"
#include "fixtures/LogCapture.h"
#include "fixtures/TempFolder.h"
#include "fixtures/UnicodeName.h"
#include "platform/FileAccess.h"

namespace sevrin {
namespace {

namespace fs = std::filesystem;

// The process's TOKEN_USER, in the buffer its SID pointer points into.
std::vector<BYTE> CurrentUser() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    const bool ok = size > 0 && ::GetTokenInformation(token, TokenUser, user.data(), size, &size);
    ::CloseHandle(token);
    // Moved, never copied: the SID pointer inside points into this buffer.
    if (!ok) return {};
    return user;
}

std::string SidText(PSID sid) {
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(sid, &text)) return {};
    const std::string narrow(text, text + std::wcslen(text));  // digits and '-' only
    ::LocalFree(text);
    return narrow;
}

// Lets the user do everything and everyone read, as a file copied from a
// shared folder may. Empty when done, else the step that failed.
std::string LetEveryoneRead(const fs::path& file, PSID user) {
    DWORD size = SECURITY_MAX_SID_SIZE;
    std::vector<BYTE> world(size);
    if (!::CreateWellKnownSid(WinWorldSid, nullptr, world.data(), &size)) {
        return "CreateWellKnownSid: " + std::to_string(::GetLastError());
    }
    EXPLICIT_ACCESS_W entries[2] = {};
    entries[0].grfAccessPermissions = GENERIC_ALL;
    entries[0].Trustee.ptstrName = static_cast<LPWSTR>(user);
    entries[1].grfAccessPermissions = FILE_GENERIC_READ;
    entries[1].Trustee.ptstrName = reinterpret_cast<LPWSTR>(world.data());
    for (EXPLICIT_ACCESS_W& e : entries) {
        e.grfAccessMode = GRANT_ACCESS;
        e.grfInheritance = NO_INHERITANCE;
        e.Trustee.TrusteeForm = TRUSTEE_IS_SID;
        e.Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
    }
    PACL acl = nullptr;
    if (const DWORD error = ::SetEntriesInAclW(2, entries, nullptr, &acl); error != ERROR_SUCCESS) {
        return "SetEntriesInAclW: " + std::to_string(error);
    }
    std::wstring name = file.wstring();
    const DWORD error =
        ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, acl, nullptr);
    ::LocalFree(acl);
    return error == ERROR_SUCCESS ? std::string()
                                  : "SetNamedSecurityInfoW: " + std::to_string(error);
}

// The warning's hint is a command a Windows user can paste into either
// shell: icacls, with SIDs rather than names that change with the system's
// language. The file is still used.
TEST(SettingsFileWin32Test, AFileOthersCanReadGetsAnIcaclsHintAndIsUsed) {
    test::TempFolder base("sevrin-settings-");
    ASSERT_FALSE(base.Path().empty());
    const fs::path folder = fs::path(base.Path()) / test::UnicodeNamePath();
    ASSERT_TRUE(fs::create_directory(folder));
    std::ofstream(folder / "sevrin.json", std::ios::binary) << R"({"simulator":"protee"})";
    const std::string path = base.Path() + "\\" + test::kUnicodeName + "\\sevrin.json";

    const std::vector<BYTE> user = CurrentUser();
    ASSERT_FALSE(user.empty()) << ::GetLastError();
    const PSID userSid = reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
    ASSERT_EQ(LetEveryoneRead(folder / "sevrin.json", userSid), "");
    ASSERT_TRUE(platform::IsReadableByOthers(path));

    test::LogCapture log;
    const SettingsFile::Contents contents = SettingsFile(path).Load();
    EXPECT_EQ(contents.simulator, kSenderProTee);
    const std::string userText = SidText(userSid);
    ASSERT_EQ(userText.rfind("S-1-5-", 0), 0u) << userText;
    EXPECT_EQ(log.Err(),
              std::vector<std::string>{
                  "Settings file " + path +
                  " holds credentials but other users may read it; restrict it: icacls \"" + path +
                  "\" /inheritance:r /grant:r *" + userText +
                  ":F /remove *S-1-1-0 *S-1-5-32-545 *S-1-5-11"});
}

}  // namespace
}  // namespace sevrin
