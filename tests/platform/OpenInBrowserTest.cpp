#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/OpenInBrowser.h"

namespace sevrin {
namespace {

// A folder with a stand-in xdg-open that writes down its argument and what
// its open descriptors are, on a PATH of its own for the test's length.
class FakeXdgOpen : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/sevrin-open-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
        const char* path = std::getenv("PATH");
        m_oldPath = path ? path : "";
        setenv("PATH", m_folder.c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", m_oldPath.c_str(), 1);
        std::system(("rm -rf '" + m_folder + "'").c_str());
    }
    void Install() {
        const std::string script = m_folder + "/xdg-open";
        std::ofstream out(script);
        out << "#!/bin/sh\n"
            << "for fd in /proc/$$/fd/*; do /bin/readlink \"$fd\"; done > '" << m_folder
            << "/fds.tmp'\n"
            << "printf '%s\\n' \"$#\" \"$1\" > '" << m_folder << "/args.tmp'\n"
            << "/bin/mv '" << m_folder << "/fds.tmp' '" << m_folder << "/fds'\n"
            << "/bin/mv '" << m_folder << "/args.tmp' '" << m_folder << "/args'\n";
        out.close();
        chmod(script.c_str(), 0700);
    }
    // What the stand-in wrote, once it has (it runs detached).
    std::string WaitFor(const std::string& name) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(m_folder + "/" + name);
            if (in) {
                std::stringstream text;
                text << in.rdbuf();
                return text.str();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return {};
    }
    bool Ran() const { return access((m_folder + "/args").c_str(), F_OK) == 0; }

    std::string m_folder;
    std::string m_oldPath;
};

// The address is the one argument, and the browser gets none of the
// program's sockets: a listening one kept open by it would hold the port.
TEST_F(FakeXdgOpen, PassesTheAddressAloneAndNoSocket) {
    Install();
    const int listening = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback), 0);
    ASSERT_EQ(listen(listening, 1), 0);

    std::string error;
    const std::string url = "http://127.0.0.1:5880/?view=clubs&range=all";
    ASSERT_TRUE(platform::OpenInBrowser(url, error)) << error;
    EXPECT_EQ(WaitFor("args"), "1\n" + url + "\n");
    const std::string fds = WaitFor("fds");
    EXPECT_FALSE(fds.empty());
    EXPECT_EQ(fds.find("socket:"), std::string::npos) << fds;
    close(listening);
}

// Anything but a web address could name a file or a program to run: it is
// refused with the address in the line, and nothing is started.
TEST_F(FakeXdgOpen, RefusesWhatIsNoWebAddress) {
    Install();
    for (const std::string url : {"file:///etc/passwd", "--help", "javascript:alert(1)",
                                  "/usr/bin/xterm", "", "HTTP:/x"}) {
        std::string error;
        EXPECT_FALSE(platform::OpenInBrowser(url, error)) << url;
        EXPECT_EQ(error, "not a web address: " + url);
    }
    EXPECT_FALSE(Ran());
}

TEST_F(FakeXdgOpen, SaysWhenXdgOpenIsMissing) {
    std::string error;
    EXPECT_FALSE(platform::OpenInBrowser("http://127.0.0.1:5880/", error));
    EXPECT_EQ(error, "xdg-open is not installed (package xdg-utils)");
}

}  // namespace
}  // namespace sevrin
