/*
 * Reads the version resource out of each built program on disk, without running it, and checks its
 * texts and its binary version number against the project's version. Each file's resource is
 * loaded once into a byte block, and every lookup then points into that block.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "base/Version.h"
#include "base/WideText.h"

namespace sevrin {
namespace {

// One text of a program's version resource, in U.S. English; empty when the
// program has none.
std::string VersionText(const std::vector<BYTE>& block, const wchar_t* name) {
    // The key's middle part is language and code page in hex: 0409 is U.S. English, 04B0 is 1200,
    // Unicode. A text stored under another pair is not found and comes back empty.
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    void* text = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(block.data(), key.c_str(), &text, &length) || length == 0) return {};
    return WideToUtf8(static_cast<const wchar_t*>(text));
}

// What the UAC prompt, the firewall and Explorer show for each program.
TEST(VersionResourceWin32Test, EveryProgramCarriesTheProductNameAndTheProjectVersion) {
    const std::vector<std::string> programs = {"sevrin", "sevrin-bridge", "dravix-emulator",
                                               "sim-listener"};
    for (const std::string& program : programs) {
        // Names the program in any failure below, since the checks are the same for all four.
        SCOPED_TRACE(program);
        const std::wstring path = Utf8ToWide(std::string(SEVRIN_BIN_DIR) + "/" + program + ".exe");
        DWORD ignored = 0;
        const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
        // A failed ASSERT leaves the whole test, so the programs after this one go unchecked; a
        // failed EXPECT below does not.
        ASSERT_NE(size, 0u) << "no version resource (error " << ::GetLastError() << ")";
        std::vector<BYTE> block(size);
        ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

        EXPECT_EQ(VersionText(block, L"ProductName"), "Sevrin");
        EXPECT_EQ(VersionText(block, L"ProductVersion"), SEVRIN_VERSION);
        EXPECT_EQ(VersionText(block, L"FileVersion"), SEVRIN_VERSION);
        EXPECT_EQ(VersionText(block, L"OriginalFilename"), program + ".exe");
        EXPECT_EQ(VersionText(block, L"FileDescription").rfind("Sevrin ", 0), 0u);

        // The numeric version, which installers compare, is the same one.
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
        // Each DWORD packs two 16-bit parts, high word first: 0x00010002 and 0x00030000 give
        // "1.2.3". The fourth part, the last low word, is not compared.
        const std::string numeric = std::to_string(HIWORD(fixed->dwProductVersionMS)) + "." +
                                    std::to_string(LOWORD(fixed->dwProductVersionMS)) + "." +
                                    std::to_string(HIWORD(fixed->dwProductVersionLS));
        EXPECT_EQ(numeric, SEVRIN_VERSION);
    }
}

}  // namespace
}  // namespace sevrin
