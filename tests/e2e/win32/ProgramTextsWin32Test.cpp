#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "base/WideText.h"
#include "fixtures/TempFolder.h"
#include "fixtures/UnicodeName.h"

namespace sevrin {
namespace {

namespace fs = std::filesystem;

// What a program left on its redirected streams, and how it ended.
struct Finished {
    bool ended = false;
    DWORD status = 0;
    std::string out;
    std::string err;
};

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs one of our programs as "prog args >out 2>err" would, in the folder
// given, from a wide command line (the way Windows hands it over), and waits
// up to a minute for it to end.
Finished RunOnce(const fs::path& folder, const std::wstring& program, const std::wstring& args) {
    Finished result;
    // Files of their own per run: a helper process of Wine's may still hold
    // the last run's ones for a moment.
    static int runs = 0;
    const std::wstring n = std::to_wstring(++runs);
    const fs::path outPath = folder / (L"out" + n + L".txt");
    const fs::path errPath = folder / (L"err" + n + L".txt");
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const HANDLE out = ::CreateFileW(outPath.c_str(), GENERIC_WRITE, share, &inherit, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    const HANDLE err = ::CreateFileW(errPath.c_str(), GENERIC_WRITE, share, &inherit, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    const HANDLE in =
        ::CreateFileW(L"NUL", GENERIC_READ, share, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    std::wstring commandLine = L"\"" + program + L"\" " + args;
    PROCESS_INFORMATION process{};
    std::string failure;
    if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE || in == INVALID_HANDLE_VALUE) {
        failure = "cannot open its standard streams: error " + std::to_string(::GetLastError());
    } else if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                 CREATE_NO_WINDOW, nullptr, folder.c_str(), &startup, &process)) {
        failure = "cannot start it: error " + std::to_string(::GetLastError());
    }
    for (HANDLE h : {out, err, in}) {
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
    if (!failure.empty()) {
        ADD_FAILURE() << WideToUtf8(program) << ": " << failure;
        return result;
    }
    if (::WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) {
        result.ended = ::GetExitCodeProcess(process.hProcess, &result.status) != 0;
    } else {
        ::TerminateProcess(process.hProcess, 1);
        ::WaitForSingleObject(process.hProcess, 10000);
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    result.out = ReadAll(outPath);
    result.err = ReadAll(errPath);
    return result;
}

// The same, once more when the system could not start the program at all
// (STATUS_DLL_INIT_FAILED, which a loaded Wine gives now and then before any
// of the program's own code runs).
Finished RunProgram(const fs::path& folder, const std::wstring& program, const std::wstring& args) {
    constexpr DWORD kDllInitFailed = 0xC0000142;
    Finished result = RunOnce(folder, program, args);
    for (int retry = 0; retry < 2 && result.ended && result.status == kDllInitFailed; ++retry) {
        result = RunOnce(folder, program, args);
    }
    return result;
}

std::wstring Program(const char* name) {
    return Utf8ToWide(std::string(SEVRIN_BIN_DIR) + "/" + name + ".exe");
}

// The UTF-8 line as a redirected stream must carry it: code page 936, the
// text-mode line end. Only the one name beyond ASCII these cases use is
// spelled out, byte for byte, so the expectation does not lean on the
// conversion it checks.
std::string Gbk(std::string line) {
    const std::string name = test::kUnicodeName;
    for (std::size_t at = line.find(name); at != std::string::npos; at = line.find(name, at)) {
        line.replace(at, name.size(), "Gr\xa8\xb9n \xc7\xf2");
    }
    return line + "\r\n";
}

class ProgramTextsWin32Test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(base.Path().empty());
        ASSERT_TRUE(fs::create_directory(Folder()));
    }
    // The folder beyond ASCII, for the test's own file calls.
    fs::path Folder() const { return fs::path(base.Path()) / test::UnicodeNamePath(); }
    // The same folder as text, the way a user types it.
    std::string FolderText() const { return base.Path() + "\\" + test::kUnicodeName; }

    test::TempFolder base{"sevrin-texts-"};
};

// The file named on the command line is the one read: the name survives the
// command line and the file calls, and the line naming it comes out in GBK.
TEST_F(ProgramTextsWin32Test, TheEmulatorReadsAShotsFileInAFolderNamedBeyondAscii) {
    std::ofstream(Folder() / "shots.jsonl", std::ios::binary) << "not json\n";
    const std::string file = FolderText() + "\\shots.jsonl";
    const Finished run =
        RunProgram(Folder(), Program("dravix-emulator"),
                   L"--bind 127.0.0.1 --discovery-port 0 --ws-port 0 --shots-file \"" +
                       Utf8ToWide(file) + L"\"");
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.status, 1u);
    // Not "cannot be read": the file was found and its first line read.
    EXPECT_EQ(run.err, Gbk("shots file " + file + " line 1: not valid JSON"));
}

TEST_F(ProgramTextsWin32Test, TheListenerReadsASettingsFileInAFolderNamedBeyondAscii) {
    std::ofstream(Folder() / "sevrin.json", std::ios::binary) << R"({"simulator":"bogus"})";
    const std::string file = FolderText() + "\\sevrin.json";
    const Finished run = RunProgram(Folder(), Program("sim-listener"),
                                    L"--port 0 --settings \"" + Utf8ToWide(file) + L"\"");
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.status, 2u);
    EXPECT_EQ(
        run.err,
        Gbk("Settings file " + file +
            ": \"simulator\" must be one of gspro, protee, e6, creativegolf; using gspro") +
            Gbk("sim-listener: settings file " + file + ": not usable (see above) (see --help)"));
}

// A bad value beyond ASCII is echoed as typed; --help names the Windows
// folders. Neither reaches the network.
TEST_F(ProgramTextsWin32Test, TheBridgeEchoesArgumentsAndNamesTheWindowsFolders) {
    Finished run =
        RunProgram(Folder(), Program("sevrin-bridge"),
                   Utf8ToWide(std::string("--simulator \"") + test::kUnicodeName + "\""));
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.status, 2u);
    EXPECT_EQ(run.err, Gbk(std::string("sevrin-bridge: unknown simulator '") + test::kUnicodeName +
                           "' (expected gspro, protee, e6 or creativegolf) (see --help)"));

    run = RunProgram(Folder(), Program("sevrin-bridge"), L"--help");
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.status, 0u);
    EXPECT_NE(run.out.find("\r\nelse from %APPDATA%\\Sevrin.\r\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("XDG"), std::string::npos);
    EXPECT_TRUE(run.err.empty()) << run.err;
}

}  // namespace
}  // namespace sevrin
