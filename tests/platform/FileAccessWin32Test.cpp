/*
 * Checks two things about files on Windows: whether an access list lets others read a file, and
 * how replacing a file's contents copes with another handle holding it. The first is tried on
 * lists built in memory by MakeDacl and then on a real file, whose list SetFileDacl writes and
 * reads back. The second holds the file open without sharing, once for the whole call and once
 * only until a writer thread is seen retrying.
 */
#include <windows.h>
// Needs the types of windows.h.
#include <aclapi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/WideText.h"
#include "fixtures/PollUntil.h"
#include "fixtures/TempFolder.h"
#include "platform/DaclCheck_win32.h"
#include "platform/FileAccess.h"

namespace sevrin::platform {
namespace {

// One rule for MakeDacl. The trustee is a well-known SID type, so no account name has to be looked
// up on the machine.
struct Entry {
    WELL_KNOWN_SID_TYPE who;
    DWORD access;
    ACCESS_MODE mode;
    DWORD inheritance;
};

// SetEntriesInAclW hands out memory that must go back through LocalFree, and the empty list is
// made with LocalAlloc to match, so one deleter serves both.
struct LocalFreeDeleter {
    void operator()(ACL* acl) const { ::LocalFree(acl); }
};
using AclPtr = std::unique_ptr<ACL, LocalFreeDeleter>;

// A DACL with exactly these entries, built in memory.
AclPtr MakeDacl(const std::vector<Entry>& entries) {
    // The entries below hold raw pointers into these buffers, so the buffers must live until
    // SetEntriesInAclW has built the list.
    std::vector<std::vector<BYTE>> sids;
    std::vector<EXPLICIT_ACCESS_W> explicitEntries;
    sids.reserve(entries.size());
    for (const Entry& e : entries) {
        // In and out: CreateWellKnownSid reads the buffer's capacity here and writes back the
        // length it used.
        DWORD size = SECURITY_MAX_SID_SIZE;
        sids.emplace_back(size);
        if (!::CreateWellKnownSid(e.who, nullptr, sids.back().data(), &size)) return nullptr;
        EXPLICIT_ACCESS_W x{};
        x.grfAccessPermissions = e.access;
        x.grfAccessMode = e.mode;
        x.grfInheritance = e.inheritance;
        x.Trustee.TrusteeForm = TRUSTEE_IS_SID;
        x.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
        // With TRUSTEE_IS_SID this field carries a pointer to the SID and not a name, hence the
        // cast.
        x.Trustee.ptstrName = reinterpret_cast<LPWSTR>(sids.back().data());
        explicitEntries.push_back(x);
    }
    PACL acl = nullptr;
    if (entries.empty()) {
        // SetEntriesInAcl may give no ACL at all for no entries, which would
        // mean "no DACL" instead.
        acl = static_cast<PACL>(::LocalAlloc(LPTR, sizeof(ACL)));
        // The size covers the header alone, so the list has no entries. Such a list grants
        // nothing, whereas a null one grants everything.
        if (acl != nullptr && !::InitializeAcl(acl, sizeof(ACL), ACL_REVISION)) {
            ::LocalFree(acl);
            return nullptr;
        }
        return AclPtr(acl);
    }
    // No existing list is passed in, so the result is made from these entries alone.
    if (::SetEntriesInAclW(static_cast<ULONG>(explicitEntries.size()), explicitEntries.data(),
                           nullptr, &acl) != ERROR_SUCCESS) {
        return nullptr;
    }
    return AclPtr(acl);
}

TEST(FileAccessWin32Test, ReadGrantsToBroadGroupsCountAsReadableByOthers) {
    const Entry admins{WinBuiltinAdministratorsSid, GENERIC_ALL, GRANT_ACCESS, NO_INHERITANCE};
    const Entry system{WinLocalSystemSid, GENERIC_ALL, GRANT_ACCESS, NO_INHERITANCE};
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        bool expected;
    };
    // A row expects true only when Everyone, Users or Authenticated Users may read the data of the
    // object itself. FILE_GENERIC_READ and GENERIC_ALL include that right, while writing data or
    // reading attributes does not. An inherit-only entry applies to children and not to the object
    // that carries it.
    const std::vector<Case> cases = {
        {"administrators and the system only", {admins, system}, false},
        {"everyone may read",
         {admins, {WinWorldSid, FILE_GENERIC_READ, GRANT_ACCESS, NO_INHERITANCE}},
         true},
        {"users may read the data",
         {admins, {WinBuiltinUsersSid, FILE_READ_DATA, GRANT_ACCESS, NO_INHERITANCE}},
         true},
        {"authenticated users have it all",
         {admins, {WinAuthenticatedUserSid, GENERIC_ALL, GRANT_ACCESS, NO_INHERITANCE}},
         true},
        {"everyone may only write",
         {admins, {WinWorldSid, FILE_WRITE_DATA, GRANT_ACCESS, NO_INHERITANCE}},
         false},
        {"everyone may read attributes only",
         {admins, {WinWorldSid, FILE_READ_ATTRIBUTES, GRANT_ACCESS, NO_INHERITANCE}},
         false},
        {"a read grant for the folder's children only",
         {admins, {WinWorldSid, GENERIC_READ, GRANT_ACCESS, INHERIT_ONLY | OBJECT_INHERIT_ACE}},
         false},
        {"guests are not among the broad groups",
         {admins, {WinBuiltinGuestsSid, GENERIC_READ, GRANT_ACCESS, NO_INHERITANCE}},
         false},
        {"an empty DACL lets nobody in", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AclPtr dacl = MakeDacl(c.entries);
        // Must stop the test: a null pointer passed on would mean no DACL at all, which counts as
        // readable by everyone.
        ASSERT_TRUE(dacl) << "cannot build the DACL, error " << ::GetLastError();
        EXPECT_EQ(DaclGrantsReadToOthers(dacl.get()), c.expected);
    }
    // No DACL at all grants everything.
    EXPECT_TRUE(DaclGrantsReadToOthers(nullptr));
}

// Gives the file exactly this DACL; false when the system did not keep it.
bool SetFileDacl(const std::string& path, ACL* dacl) {
    std::wstring wide(path.begin(), path.end());
    // The protected flag keeps inheritable entries of the parent folder out; with them the file
    // would not have exactly this DACL.
    if (::SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, dacl, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    PACL kept = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &kept, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    // kept points into descriptor, so the comparison has to come before the LocalFree, and kept is
    // not freed by itself. It is null when the file has no DACL.
    const bool same = kept != nullptr && kept->AclSize == dacl->AclSize &&
                      std::memcmp(kept, dacl, dacl->AclSize) == 0;
    ::LocalFree(descriptor);
    return same;
}

TEST(FileAccessWin32Test, TheFilesOwnDaclDecides) {
    test::TempFolder folder("sevrin-acl-");
    ASSERT_FALSE(folder.Path().empty());
    // A file that does not exist counts as not readable by others.
    EXPECT_FALSE(IsReadableByOthers(folder.Path() + "/missing.json"));

    const std::string path = folder.Write("sevrin.json", "{}");
    const Entry admins{WinBuiltinAdministratorsSid, GENERIC_ALL, GRANT_ACCESS, NO_INHERITANCE};
    const Entry everyone{WinWorldSid, FILE_GENERIC_READ, GRANT_ACCESS, NO_INHERITANCE};
    const AclPtr open = MakeDacl(
        {admins, everyone, {WinLocalSystemSid, GENERIC_ALL, GRANT_ACCESS, NO_INHERITANCE}});
    const AclPtr closed = MakeDacl({admins});
    ASSERT_TRUE(open && closed);
    if (!SetFileDacl(path, open.get())) {
        // Wine turns a DACL into POSIX mode bits and derives it back from them.
        GTEST_SKIP() << "this system does not keep a file's DACL as set";
    }
    EXPECT_TRUE(IsReadableByOthers(path));
    // A failure here is an error and no reason to skip, since the first call has shown that this
    // system keeps a DACL as set.
    ASSERT_TRUE(SetFileDacl(path, closed.get()));
    EXPECT_FALSE(IsReadableByOthers(path));
}


// Binary mode returns the bytes without line-end translation. A file that cannot be opened reads
// as empty text, which matches neither "old" nor "new".
std::string Contents(const std::string& path) {
    std::ifstream in(std::filesystem::path(Utf8ToWide(path)), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What a virus scanner does to a freshly written file: it opens it without
// sharing, for a moment. Held for good, the replace ends after its bound and
// leaves the old file; let go while it retries, the replace goes through.
TEST(FileAccessWin32Test, ReplacingAHeldFileRetriesWithinItsBound) {
    test::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const std::string path = folder.Path() + "\\state.json";
    std::string error;
    ASSERT_TRUE(ReplaceFileContents(path, "old", error)) << error;
    // A share mode of 0 makes other attempts to open, rename or delete the file fail until this
    // handle is closed.
    const auto hold = [&path] {
        return ::CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    };

    HANDLE held = hold();
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The handle stays open for the whole call, so it has to give up by itself and return false.
    EXPECT_FALSE(ReplaceFileContents(path, "lost", error));
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // rest of the message free.
    EXPECT_EQ(error.rfind("cannot replace it", 0), 0u) << error;
    ::CloseHandle(held);
    EXPECT_EQ(Contents(path), "old");

    held = hold();
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // Must match the name ReplaceFileContents gives its new file, for example state.json.new4321
    // in process 4321; otherwise the poll below never sees it and times out.
    const std::string temp = path + ".new" + std::to_string(::GetCurrentProcessId());
    // Written by the writer thread and read only after the join, so neither this nor laterError
    // needs a lock.
    bool replaced = false;
    std::string laterError;
    // Until the join below, use only EXPECT: a fatal assertion would return and destroy a thread
    // that is still joinable, which ends the whole process.
    std::thread writer([&] { replaced = ReplaceFileContents(path, "new", laterError); });
    // The new file waits beside the old one while the rename is refused.
    EXPECT_TRUE(test::PollUntil(
        [&temp] { return ::GetFileAttributesW(Utf8ToWide(temp).c_str()) != INVALID_FILE_ATTRIBUTES; },
        std::chrono::seconds(5), std::chrono::milliseconds(1)));
    ::CloseHandle(held);
    writer.join();
    EXPECT_TRUE(replaced) << laterError;
    EXPECT_EQ(Contents(path), "new");
}

}  // namespace
}  // namespace sevrin::platform
