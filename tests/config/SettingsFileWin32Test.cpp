/*
 * Runs SettingsFile against real Windows access lists and checks who may read the file, what
 * loading logs about it and what a save leaves on disk. SetDacl gives a test file a known access
 * list built around the SID that CurrentUserSid takes from the process token. FileId and Read then
 * inspect the result without going through SettingsFile. Tests that check the log create their
 * LogCapture after the preparation, so it covers just the calls under test.
 */
#include <windows.h>
// Needs the types of windows.h.
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/WideText.h"
#include "config/SettingsFile.h"
#include "fixtures/LogCapture.h"
#include "fixtures/TempFolder.h"
#include "fixtures/UnicodeName.h"
#include "platform/FileAccess.h"

namespace sevrin {
namespace {

namespace fs = std::filesystem;

// Serves both as the value Load must return and as the text that must not turn up in the logged
// warning.
const std::string kKey = "00112233445566778899aabbccddeeff0011223344556677";
const std::string kId = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";

// SetEntriesInAclW hands out memory that belongs to LocalFree, so delete would be the wrong way to
// release it.
struct LocalFreeDeleter {
    void operator()(void* memory) const { ::LocalFree(memory); }
};

// The SID of the user this test runs as.
std::vector<BYTE> CurrentUserSid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    // Asked without a buffer, the first call fails but stores the needed size here. If it stores
    // nothing, size stays 0 and the second call is skipped.
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    const bool ok = size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    ::CloseHandle(token);
    if (!ok) return {};
    // This pointer leads into buffer, which ends with the function, so the bytes of the SID are
    // copied out. SIDs vary in length, hence GetLengthSid.
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    const BYTE* begin = static_cast<const BYTE*>(sid);
    return std::vector<BYTE>(begin, begin + ::GetLengthSid(sid));
}

// Returns an empty string for an empty SID or a failed conversion. The parameter is not const
// because the API takes a plain PSID.
std::string SidText(std::vector<BYTE>& sid) {
    wchar_t* text = nullptr;
    if (sid.empty() || !::ConvertSidToStringSidW(sid.data(), &text)) return {};
    const std::string narrow(text, text + std::wcslen(text));  // digits and '-' only
    ::LocalFree(text);
    return narrow;
}

// Replaces the file's DACL with one granting full control to its user and,
// when asked, read to Everyone; nothing inherited from the folder.
bool SetDacl(const std::string& path, bool everyoneReads) {
    // The entries below hold bare pointers to user and world, so both must outlive the
    // SetEntriesInAclW call.
    std::vector<BYTE> user = CurrentUserSid();
    BYTE world[SECURITY_MAX_SID_SIZE];
    // Goes in as the capacity of world and comes back as the length used.
    DWORD worldSize = sizeof world;
    if (user.empty() || !::CreateWellKnownSid(WinWorldSid, nullptr, world, &worldSize))
        return false;
    EXPLICIT_ACCESS_W entries[2] = {};
    entries[0].grfAccessPermissions = GENERIC_ALL;
    entries[0].grfAccessMode = SET_ACCESS;
    entries[0].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entries[0].Trustee.TrusteeType = TRUSTEE_IS_USER;
    // With TRUSTEE_IS_SID this field is read as a pointer to a SID, although its declared type is
    // a string; hence the cast.
    entries[0].Trustee.ptstrName = reinterpret_cast<LPWSTR>(user.data());
    entries[1].grfAccessPermissions = FILE_GENERIC_READ;
    entries[1].grfAccessMode = GRANT_ACCESS;
    entries[1].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entries[1].Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    entries[1].Trustee.ptstrName = reinterpret_cast<LPWSTR>(world);
    PACL acl = nullptr;
    // The count decides whether Everyone gets in: 1 stops after the user's entry. The null
    // argument means no earlier list is merged.
    if (::SetEntriesInAclW(everyoneReads ? 2 : 1, entries, nullptr, &acl) != ERROR_SUCCESS)
        return false;
    // Frees the list on both outcomes of the call below, which still uses the raw pointer.
    const std::unique_ptr<void, LocalFreeDeleter> owned(acl);
    std::wstring wide = Utf8ToWide(path);
    // The PROTECTED flag is what keeps the folder's inheritable entries out. Without it they could
    // let others read a file meant to be private.
    return ::SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT,
                                   DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                   nullptr, nullptr, acl, nullptr) == ERROR_SUCCESS;
}

// The file system's number for the file itself, which a rename carries and
// a rewrite in place keeps.
ULONGLONG FileId(const std::string& path) {
    // Access 0 is enough to query a file's attributes, and full sharing keeps this handle from
    // blocking other users of the file.
    const HANDLE file = ::CreateFileW(Utf8ToWide(path).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = ::GetFileInformationByHandle(file, &info);
    ::CloseHandle(file);
    // The number comes in two 32-bit halves: high 1 and low 2 give 0x100000002. The cast comes
    // first because shifting a 32-bit value by 32 is undefined.
    return ok ? (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow : 0;
}

// Binary mode keeps line ends as stored. A file that cannot be opened reads as empty, which the
// JSON parser then rejects.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SettingsFileWin32Test : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without a folder.
    void SetUp() override { ASSERT_FALSE(folder.Path().empty()); }

    std::string Write(const std::string& text) {
        return (fs::path(folder.Write("sevrin.json", text))).make_preferred().string();
    }

    test::TempFolder folder{"sevrin-settings-"};
};

TEST_F(SettingsFileWin32Test, AReadGrantToEveryoneGivesOneWarningAndTheFileIsStillUsed) {
    struct Case {
        bool everyoneReads;
        std::size_t warnings;
    };
    for (const Case c : {Case{true, 1}, Case{false, 0}}) {
        SCOPED_TRACE(c.everyoneReads ? "Everyone may read" : "its owner only");
        const std::string path =
            Write(R"({"simulator":"e6","e6":{"developerKey":")" + kKey + "\"}}");
        // Both rounds use the same file name, so the access list is set again after each write.
        ASSERT_TRUE(SetDacl(path, c.everyoneReads)) << ::GetLastError();
        ASSERT_EQ(platform::IsReadableByOthers(path), c.everyoneReads);
        test::LogCapture log;
        const SettingsFile::Contents contents = SettingsFile(path).Load();
        // Must be an ASSERT: the lines below index the first message.
        ASSERT_EQ(log.Err().size(), c.warnings);
        if (c.warnings) {
            // What follows names the remedy, which is not this test's business.
            const std::string start =
                "Settings file " + path + " holds credentials but other users may read it";
            // Searching backwards from position 0 can match only at the start, so this is a
            // "starts with" check.
            EXPECT_EQ(log.Err()[0].rfind(start, 0), 0u) << log.Err()[0];
            EXPECT_EQ(log.Err()[0].find(kKey), std::string::npos);
        }
        EXPECT_TRUE(log.Out().empty());
        EXPECT_EQ(contents.simulator, kSenderE6);
        EXPECT_EQ(contents.sender.e6DeveloperKey, kKey);
    }
}

// The warning's hint is a command a Windows user can paste into either
// shell: icacls, with SIDs rather than names that change with the system's
// language; the path is the file's own, whatever its folder is called.
TEST_F(SettingsFileWin32Test, AFileOthersCanReadGetsAnIcaclsHintAndIsUsed) {
    ASSERT_TRUE(fs::create_directory(fs::path(folder.Path()) / test::UnicodeNamePath()));
    // The unnamed stream is destroyed at the end of this statement, so the file is written and
    // closed before its access list changes.
    std::ofstream(fs::path(folder.Path()) / test::UnicodeNamePath() / "sevrin.json",
                  std::ios::binary)
        << R"({"simulator":"protee"})";
    const std::string path = folder.Path() + "\\" + test::kUnicodeName + "\\sevrin.json";
    ASSERT_TRUE(SetDacl(path, true)) << ::GetLastError();
    ASSERT_TRUE(platform::IsReadableByOthers(path));
    std::vector<BYTE> user = CurrentUserSid();
    const std::string userText = SidText(user);
    // An empty text, SidText's sign of failure, stops the test here instead of garbling the
    // expected hint.
    ASSERT_EQ(userText.rfind("S-1-5-", 0), 0u) << userText;

    test::LogCapture log;
    const SettingsFile::Contents contents = SettingsFile(path).Load();
    EXPECT_EQ(contents.simulator, kSenderProTee);
    // Comparing the whole vector also proves that nothing else was logged as an error. In icacls a
    // leading * marks a SID; the three removed are Everyone, Users and Authenticated Users.
    EXPECT_EQ(log.Err(),
              std::vector<std::string>{
                  "Settings file " + path +
                  " holds credentials but other users may read it; restrict it: icacls \"" + path +
                  "\" /inheritance:r /grant:r *" + userText +
                  ":F /remove *S-1-1-0 *S-1-5-32-545 *S-1-5-11"});
}

TEST_F(SettingsFileWin32Test, SavingReplacesTheFileWholeAndKeepsTheOtherMembers) {
    const std::string text = R"({"note":"mine","e6":{"developerId":")" + kId +
                             R"("},"simulator":"gspro","extra":[1,{"deep":null}]})";
    const std::string path = Write(text);
    ASSERT_TRUE(SetDacl(path, false));
    const ULONGLONG before = FileId(path);
    // FileId returns 0 on failure, and 0 would differ from the later number without proving
    // anything.
    ASSERT_NE(before, 0u);
    test::LogCapture log;

    ASSERT_TRUE(SettingsFile(path).SaveSimulator(kSenderCreativeGolf));
    EXPECT_TRUE(log.All().empty());
    // ordered_json compares member order too. Assigning to the existing "simulator" keeps it in
    // third place, between "e6" and "extra", so a save that reordered members would fail.
    nlohmann::ordered_json expected = nlohmann::ordered_json::parse(text);
    expected["simulator"] = "creativegolf";
    EXPECT_EQ(nlohmann::ordered_json::parse(Read(path)), expected);
    // A new file took the old one's name: a reader saw one or the other whole.
    EXPECT_NE(FileId(path), before);
    // A count of 1 shows that the save left no temporary file beside the settings.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);
    EXPECT_FALSE(platform::IsReadableByOthers(path));
    EXPECT_EQ(SettingsFile(path).Load().simulator, kSenderCreativeGolf);
}

// The user decided who may read the file; saving the simulator choice does
// not overrule that, whichever way it went.
TEST_F(SettingsFileWin32Test, SavingKeepsWhoMayReadTheFile) {
    for (const bool everyoneReads : {true, false}) {
        SCOPED_TRACE(everyoneReads ? "Everyone may read" : "its owner only");
        const std::string path = Write(R"({"simulator":"gspro"})");
        ASSERT_TRUE(SetDacl(path, everyoneReads));
        ASSERT_EQ(platform::IsReadableByOthers(path), everyoneReads);
        ASSERT_TRUE(SettingsFile(path).SaveSimulator(kSenderE6));
        EXPECT_EQ(platform::IsReadableByOthers(path), everyoneReads);
        // The comparison covers the whole document, so a member added by the save would fail it.
        EXPECT_EQ(nlohmann::json::parse(Read(path)), nlohmann::json({{"simulator", "e6"}}));
    }
}

TEST_F(SettingsFileWin32Test, SavingWithoutAFileCreatesOneOthersCannotRead) {
    // The test creates neither "roaming" nor "Sevrin" in its folder, so the save has to make the
    // directories as well.
    const std::string path = folder.Path() + "\\roaming\\Sevrin\\sevrin.json";
    test::LogCapture log;
    ASSERT_TRUE(SettingsFile(path).SaveSimulator(kSenderProTee));
    EXPECT_TRUE(log.All().empty());
    EXPECT_EQ(nlohmann::json::parse(Read(path)), nlohmann::json({{"simulator", "protee"}}));
    EXPECT_FALSE(platform::IsReadableByOthers(path));
    const SettingsFile::Contents read = SettingsFile(path).Load();
    EXPECT_TRUE(read.clean);
    EXPECT_EQ(read.simulator, kSenderProTee);
}

}  // namespace
}  // namespace sevrin
