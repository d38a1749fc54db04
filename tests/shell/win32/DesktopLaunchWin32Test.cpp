/*
 * Checks how a desktop launch on Windows decides whether it may run and where its log and shot log
 * go. A lock belongs to the object that took it, so the tests steer ownership by scope: a launch
 * or lock lives inside braces, and what follows them checks that the lock is free or the log
 * detached. Locks and user folders are redirected to a temporary folder, except in the test of the
 * default locks, which meets the user's real ones and skips itself when they are taken. Messages
 * are read through a log capture, cleared where earlier lines would blur the result.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/Log.h"
#include "base/WideText.h"
#include "fixtures/LogCapture.h"
#include "fixtures/TempFolder.h"
#include "platform/SingleInstanceLock.h"
#include "shell/BridgeLock.h"
#include "shell/DesktopLaunch.h"
#include "shell/SingleInstance.h"

namespace sevrin {
namespace {

namespace fs = std::filesystem;

// Sets a variable of this process (the CRT's copy and the system's, which
// the user folders read) for one test and restores it after.
class ScopedVariable {
public:
    // Remembers the present value before setting the new one. Both no value and an empty one
    // remove the variable.
    ScopedVariable(const wchar_t* name, const std::optional<std::string>& value) : m_name(name) {
        // With no buffer the call returns the size including the terminating null, or 0 if the
        // variable does not exist, in which case m_old stays unset.
        const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
        if (size > 0) {
            std::wstring old(size, L'\0');
            // The second call returns the length without the null, and the resize cuts it off: for
            // "C:\a" the first call gives 5, the second 4.
            old.resize(::GetEnvironmentVariableW(name, old.data(), size));
            m_old = old;
        }
        Set(value ? Utf8ToWide(*value) : std::wstring());
    }
    ~ScopedVariable() { Set(m_old ? *m_old : std::wstring()); }
    // A copy would restore the variable a second time, possibly over a newer value.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // An empty value removes the variable.
    void Set(const std::wstring& value) {
        EXPECT_EQ(::_wputenv_s(m_name.c_str(), value.c_str()), 0);
    }

    std::wstring m_name;
    // Unset when the variable did not exist before, so that the destructor removes it again.
    std::optional<std::wstring> m_old;
};

// Reads the bytes unchanged, without line-end conversion. A file that cannot be opened gives an
// empty string, so a search for expected text then fails normally.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The user's folders point into the test's own folder, so the default files
// never land in the real profile; the locks are scoped to that folder too.
class DesktopLaunchWin32Test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(folder.Path().empty()); }

    std::string Local() const { return folder.Path() + "\\local"; }

    // The order of these members matters: the variables below build their values from this folder,
    // and as members are destroyed in reverse, they are restored before the folder object goes.
    test::TempFolder folder{"sevrin-launch-"};
    ScopedVariable localAppData{L"LOCALAPPDATA", folder.Path() + "\\local"};
    ScopedVariable appData{L"APPDATA", folder.Path() + "\\roaming"};
    test::LogCapture log;
};

TEST_F(DesktopLaunchWin32Test, SecondLaunchEndsSilentlyWithStatusZero) {
    // Stays alive to the end of the test and so keeps its locks while the further copies try.
    const DesktopLaunch first({"--discovery-target", "127.0.0.1"}, folder.Path());
    ASSERT_TRUE(first.ShouldRun());
    // Drops what the first launch wrote, so the last check speaks only of the copies turned away.
    log.Clear();
    // The third copy shows that the end of a refused launch does not release the lock the first
    // one holds.
    for (int copy = 2; copy <= 3; ++copy) {
        const DesktopLaunch next({"--discovery-target", "127.0.0.1"}, folder.Path());
        EXPECT_FALSE(next.ShouldRun()) << copy;
        EXPECT_EQ(next.ExitStatus(), 0) << copy;
        // The running first copy holds the bridge lock too, yet a second desktop copy ends without
        // giving that as its reason.
        EXPECT_FALSE(next.BridgeRunsElsewhere()) << copy;
        // Turned away before the log file was opened.
        EXPECT_TRUE(next.LogFilePath().empty()) << copy;
    }
    EXPECT_TRUE(log.All().empty());
}

TEST_F(DesktopLaunchWin32Test, OneBridgePerUserWhicheverProgramRunsIt) {
    {
        // Stands for the headless program by holding the lock such a bridge would hold.
        const BridgeLock headless(folder.Path());
        ASSERT_FALSE(headless.HeldElsewhere());
        // The desktop app's one-copy rule is a mutex of its own.
        ASSERT_TRUE(SingleInstance(folder.Path()).MayRun());
        log.Clear();
        const DesktopLaunch launch({"--discovery-target", "127.0.0.1"}, folder.Path());
        EXPECT_FALSE(launch.ShouldRun());
        EXPECT_TRUE(launch.BridgeRunsElsewhere());
        EXPECT_EQ(launch.ExitStatus(), 0);
        // Unlike a second desktop copy, which ends silently, a launch stopped by a foreign bridge
        // leaves one line on the error side.
        EXPECT_EQ(log.Err(),
                  std::vector<std::string>{"another Sevrin bridge is running for this user"});
        EXPECT_TRUE(log.Out().empty());
    }
    // The headless bridge ended: its mutex went with it.
    const DesktopLaunch app({"--discovery-target", "127.0.0.1"}, folder.Path());
    ASSERT_TRUE(app.ShouldRun());
    EXPECT_FALSE(app.BridgeRunsElsewhere());
    // The temporary lock sees the one held by the launch above, although both are in the same
    // process: ownership goes by object, not by process.
    EXPECT_TRUE(BridgeLock(folder.Path()).HeldElsewhere());
}

TEST_F(DesktopLaunchWin32Test, WritesItsLogToTheLocalAppDataFolderOrTheNamedFile) {
    const std::string defaultFile = Local() + "\\Sevrin\\sevrin.log";
    {
        const DesktopLaunch launch({"--discovery-target", "127.0.0.1"}, folder.Path());
        ASSERT_TRUE(launch.ShouldRun());
        // Compared as paths, so a forward slash in place of a backslash makes no difference.
        EXPECT_EQ(fs::path(launch.LogFilePath()), fs::path(defaultFile)) << launch.LogFilePath();
        Log::Out("to the default file");
    }
    // Written once the launch is destroyed, so this line must no longer reach its file.
    Log::Out("after the launch ended");
    // Ordinary lines have blanks where error lines carry an "E", as the search for " E to the
    // named file" below shows.
    EXPECT_NE(FileText(defaultFile).find("   to the default file"), std::string::npos);
    EXPECT_EQ(FileText(defaultFile).find("after the launch ended"), std::string::npos);
    // Nothing went to the roaming folder, which is for settings.
    EXPECT_FALSE(fs::exists(folder.Path() + "\\roaming"));

    const std::string named = folder.Path() + "\\named.log";
    {
        const DesktopLaunch launch({"--discovery-target", "127.0.0.1", "--log-file", named},
                                   folder.Path());
        ASSERT_TRUE(launch.ShouldRun());
        EXPECT_EQ(launch.LogFilePath(), named);
        Log::Err("to the named file");
    }
    EXPECT_NE(FileText(named).find(" E to the named file"), std::string::npos);
    // A named file replaces the default one; the line must not land in both.
    EXPECT_EQ(FileText(defaultFile).find("to the named file"), std::string::npos);
}

TEST_F(DesktopLaunchWin32Test, WithoutLocalAppDataThereIsNoDefaultLogAndOneLine) {
    // Hides the fixture's value for this test only. It is destroyed first, which puts the
    // temporary folder back before the fixture restores the user's own value.
    const ScopedVariable unset(L"LOCALAPPDATA", std::nullopt);
    log.Clear();
    const DesktopLaunch launch({"--discovery-target", "127.0.0.1"}, folder.Path());
    ASSERT_TRUE(launch.ShouldRun());
    EXPECT_TRUE(launch.LogFilePath().empty());
    EXPECT_TRUE(launch.ShotLogPath().empty());
    // The wording belongs to the command-line texts: only what failed is checked.
    ASSERT_EQ(log.Err().size(), 2u);
    // rfind with position 0 can match only at the start, so this tests for a prefix. The log
    // file's line must come before the shot log's.
    EXPECT_EQ(log.Err()[0].rfind("log file: no folder for it", 0), 0u) << log.Err()[0];
    EXPECT_EQ(log.Err()[1].rfind("shot log: no folder for it", 0), 0u) << log.Err()[1];
}

TEST_F(DesktopLaunchWin32Test, TheShotLogGoesToTheLocalAppDataFolderOrTheNamedFile) {
    const std::string named = folder.Path() + "\\named.csv";
    struct Case {
        std::vector<std::string> extra;
        std::string path;
    };
    const Case cases[] = {
        {{}, Local() + "\\Sevrin\\shots.csv"},
        {{"--shot-log", named}, named},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<std::string> args = {"--discovery-target", "127.0.0.1"};
        // The first case adds nothing and gets the default path; the second names a file and gets
        // exactly that.
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        log.Clear();
        {
            const DesktopLaunch launch(args, folder.Path());
            ASSERT_TRUE(launch.ShouldRun());
            EXPECT_EQ(fs::path(launch.ShotLogPath()), fs::path(c.path)) << launch.ShotLogPath();
        }
        EXPECT_TRUE(log.Err().empty());
        // The window opens it; the launch leaves the disk alone.
        EXPECT_FALSE(fs::exists(Local() + "\\Sevrin\\shots.csv"));
        // Both files are checked in both cases, so choosing a path creates neither of them.
        EXPECT_FALSE(fs::exists(named));
    }
}

// Without a folder the locks are the user's own named mutexes, which every
// copy of either program meets.
TEST(BridgeLockWin32Test, TheDefaultLocksAreNamedMutexesEveryCopyMeets) {
    test::LogCapture log;
    {
        const BridgeLock bridge;
        // A real copy running for this user would make the checks below fail for no fault in the
        // code, so the test is skipped. The temporary SingleInstance is released at the end of the
        // condition.
        if (bridge.HeldElsewhere() || !SingleInstance().MayRun()) {
            GTEST_SKIP() << "Sevrin runs for this user: its locks are taken";
        }
        EXPECT_TRUE(BridgeLock().HeldElsewhere());
        const SingleInstance app;
        ASSERT_TRUE(app.MayRun());
        EXPECT_FALSE(SingleInstance().MayRun());
        // A folder-scoped lock is another lock.
        test::TempFolder folder("sevrin-bridge-lock-");
        // The default locks are still held at this point, so being free here proves that the
        // folder is part of the lock's identity.
        EXPECT_FALSE(BridgeLock(folder.Path()).HeldElsewhere());
        EXPECT_TRUE(SingleInstance(folder.Path()).MayRun());
    }
    // Windows destroys a named mutex when its last handle closes, so both locks are free once the
    // block has ended.
    EXPECT_FALSE(BridgeLock().HeldElsewhere());
    EXPECT_TRUE(SingleInstance().MayRun());
    EXPECT_TRUE(log.All().empty());

    EXPECT_EQ(platform::SingleInstanceLock(BridgeLock::kLockName).Path(),
              "Local\\sevrin-bridge");
    EXPECT_EQ(platform::SingleInstanceLock(SingleInstance::kLockName).Path(),
              "Local\\DravixForCreativeGolf");
}

// A name another kind of object holds cannot be a lock: the program runs,
// and says why the check was skipped.
TEST(BridgeLockWin32Test, ANameTakenByAnotherKindOfObjectLetsTheProgramRunWithOneLine) {
    test::TempFolder folder("sevrin-bridge-lock-");
    ASSERT_FALSE(folder.Path().empty());
    struct Case {
        const char* lockName;
        const char* line;
        // Gives both locks one meaning: HeldElsewhere() is negated in its case, so true says "may
        // run" for either.
        bool (*mayRun)(const std::string& folder);
    };
    const Case cases[] = {
        {BridgeLock::kLockName, "One-bridge-per-user check skipped: ",
         [](const std::string& f) { return !BridgeLock(f).HeldElsewhere(); }},
        {SingleInstance::kLockName, "Single-instance check skipped: ",
         [](const std::string& f) { return SingleInstance(f).MayRun(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lockName);
        // Only the name is wanted. The temporary lock is gone before the event is created, so it
        // cannot stand in the event's way.
        const std::string name = platform::SingleInstanceLock(c.lockName, folder.Path()).Path();
        // Events and mutexes share one namespace, so while this event exists no mutex can be
        // created under its name. The handle has to stay open until mayRun has returned.
        const HANDLE squatter = ::CreateEventW(nullptr, TRUE, FALSE, Utf8ToWide(name).c_str());
        ASSERT_NE(squatter, nullptr) << ::GetLastError();
        // Made anew for each case, so the count of one line below concerns this lock alone.
        test::LogCapture log;
        EXPECT_TRUE(c.mayRun(folder.Path()));
        ::CloseHandle(squatter);
        ASSERT_EQ(log.Err().size(), 1u);
        EXPECT_EQ(log.Err()[0].rfind(c.line, 0), 0u) << log.Err()[0];
        // The line must also name the lock concerned, so that a user can tell which name was
        // taken.
        EXPECT_NE(log.Err()[0].find(name), std::string::npos) << log.Err()[0];
        EXPECT_TRUE(log.Out().empty());
    }
}

}  // namespace
}  // namespace sevrin
