#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixtures/TempFolder.h"
#include "platform/StandardStream.h"

namespace sevrin::platform {
namespace {

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A redirected stream (here a file, as for "bridge.exe 2> err.txt") gets the
// lines in code page 936, whatever the system's own code pages are.
TEST(StandardStreamWin32Test, ARedirectedStreamGetsTheLinesInCodePage936) {
    test::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    struct Case {
        const char* what;
        std::string line;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"the refused host address", "添加IP地址失败，错误代码: 50",
         "\xcc\xed\xbc\xd3IP\xb5\xd8\xd6\xb7\xca\xa7\xb0\xdc\xa3\xac\xb4\xed\xce\xf3\xb4\xfa\xc2"
         "\xeb"
         ": 50\n"},
        {"ASCII as it is", "device 127.0.0.1 ready: {\"a\":1}",
         "device 127.0.0.1 ready: {\"a\":1}\n"},
        {"Latin and CJK that GBK holds", "Grün 球", "Gr\xa8\xb9n \xc7\xf2\n"},
        {"what GBK lacks becomes '?'", "a\xc5\x91z", "a?z\n"},  // U+0151
        {"an empty line", "", "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.Path() + "\\stream.txt";
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        WriteStandardStream(file, c.line);
        std::fclose(file);
        EXPECT_EQ(ReadBytes(path), c.bytes);
    }
}

// A character outside the Basic Multilingual Plane is a surrogate pair in
// UTF-16; neither half may end the line or the program.
TEST(StandardStreamWin32Test, ACharacterBeyondGbkKeepsTheRestOfTheLine) {
    test::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const std::string path = folder.Path() + "\\stream.txt";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    WriteStandardStream(file, "shot \xf0\x9f\x98\x80 7");  // U+1F600
    WriteStandardStream(file, "next");
    std::fclose(file);
    const std::string bytes = ReadBytes(path);
    ASSERT_GE(bytes.size(), 13u) << bytes;
    EXPECT_EQ(bytes.substr(0, 5), "shot ");
    EXPECT_EQ(bytes.substr(bytes.size() - 8), " 7\nnext\n");
    const std::string middle = bytes.substr(5, bytes.size() - 13);
    EXPECT_TRUE(middle == "?" || middle == "??") << "got '" << middle << "'";
}

// On a console every character shows as it is: the text goes through
// WriteConsoleW, not through a code page.
TEST(StandardStreamWin32Test, AConsoleGetsTheTextAsUtf16) {
    // A program started from a terminal has its console already.
    const bool made = ::AllocConsole() != 0;
    const HANDLE console =
        ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) {
        GTEST_SKIP() << "no console here (run it from a terminal; error " << ::GetLastError()
                     << ")";
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(console), _O_WRONLY);
    ASSERT_NE(fd, -1);
    std::FILE* stream = ::_fdopen(fd, "w");
    ASSERT_NE(stream, nullptr);

    CONSOLE_SCREEN_BUFFER_INFO before{};
    ASSERT_TRUE(::GetConsoleScreenBufferInfo(console, &before)) << ::GetLastError();
    // U+0151 and U+1F600 have no GBK form: only the console shows them.
    const std::wstring expected = L"添加IP地址失败 \u0151 \U0001F600";
    WriteStandardStream(stream, "添加IP地址失败 \xc5\x91 \xf0\x9f\x98\x80");

    std::vector<wchar_t> shown(expected.size() + 8, L'\0');
    DWORD read = 0;
    ASSERT_TRUE(::ReadConsoleOutputCharacterW(console, shown.data(),
                                              static_cast<DWORD>(shown.size()),
                                              {0, before.dwCursorPosition.Y}, &read))
        << ::GetLastError();
    // Wide CJK characters may take two cells each; their text is what counts.
    std::wstring text;
    for (DWORD i = 0; i < read; ++i) {
        if (text.empty() || shown[i] != text.back() || shown[i] < 0x1100) text += shown[i];
    }
    EXPECT_EQ(text.substr(0, expected.size()), expected);
    CONSOLE_SCREEN_BUFFER_INFO after{};
    ASSERT_TRUE(::GetConsoleScreenBufferInfo(console, &after));
    EXPECT_EQ(after.dwCursorPosition.Y, before.dwCursorPosition.Y + 1) << "one line, one line end";
    std::fclose(stream);
    if (made) ::FreeConsole();
}

}  // namespace
}  // namespace sevrin::platform
