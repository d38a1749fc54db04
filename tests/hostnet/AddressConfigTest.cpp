#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fixtures/LogCapture.h"
#include "hostnet/AddressConfig.h"

namespace sevrin {
namespace {

namespace fs = std::filesystem;

// A folder of its own for the files of one test, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        std::random_device random;
        m_path = fs::temp_directory_path() / ("sevrin-ipcfg-" + std::to_string(random()) + std::to_string(random()));
        fs::create_directories(m_path);
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    std::string Write(const std::string& name, const std::string& content) const {
        std::ofstream(m_path / name, std::ios::binary) << content;
        return (m_path / name).string();
    }
    fs::path Path() const { return m_path; }

private:
    fs::path m_path;
};

const std::string kNoValidIp = "配置文件中没有找到有效的'ip'字段，使用默认IP: ";

TEST(AddressConfigTest, TakesBothStringsOrNeither) {
    struct Case {
        const char* what;
        std::optional<std::string> content;  // no file when empty
        bool taken;
        std::string ip, broadcast;            // when taken
        std::vector<std::string> out;         // exact lines
        std::string errPrefix;                // one stderr line starting so, when not empty
    };
    const Case cases[] = {
        {"missing file", std::nullopt, false, "", "", {}, ""},
        {"valid", R"({"ip":"192.9.200.50","ipBoardCast":"192.9.200.255"})", true, "192.9.200.50", "192.9.200.255",
         {}, ""},
        {"valid with other members and blanks", "\n { \"x\": [1,2], \"ipBoardCast\" : \"10.0.0.255\",\"ip\":\"abc\" }\n",
         true, "abc", "10.0.0.255", {}, ""},
        {"ip only", R"({"ip":"192.9.200.50"})", false, "", "", {kNoValidIp}, ""},
        {"ipBoardCast a number", R"({"ip":"192.9.200.50","ipBoardCast":192})", false, "", "", {kNoValidIp}, ""},
        {"ip null", R"({"ip":null,"ipBoardCast":"192.9.200.255"})", false, "", "", {kNoValidIp}, ""},
        {"keys differ in case", R"({"IP":"1.2.3.4","ipBroadcast":"1.2.3.255"})", false, "", "", {kNoValidIp}, ""},
        {"an array", R"(["192.9.200.50","192.9.200.255"])", false, "", "", {kNoValidIp}, ""},
        {"a string", R"("192.9.200.50")", false, "", "", {kNoValidIp}, ""},
        {"not JSON", "ip=192.9.200.50", false, "", "", {}, "JSON解析错误: "},
        {"empty file", "", false, "", "", {}, "JSON解析错误: "},
        {"text after the object", R"({"ip":"1.2.3.4","ipBoardCast":"1.2.3.255"} x)", false, "", "", {},
         "JSON解析错误: "},
        {"a comment", "{\"ip\":\"1.2.3.4\", // home\n\"ipBoardCast\":\"1.2.3.255\"}", false, "", "", {},
         "JSON解析错误: "},
        {"ill-formed UTF-8", "{\"ip\":\"\xC3\x28\",\"ipBoardCast\":\"1.2.3.255\"}", false, "", "", {},
         "JSON解析错误: "},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        const std::string file =
            c.content ? folder.Write("ipCfg.json", *c.content) : (folder.Path() / "ipCfg.json").string();
        std::string ip = "192.9.200.2";
        std::string broadcast = "192.9.200.255";
        test::LogCapture log;
        EXPECT_EQ(LoadAddressConfig(file, ip, broadcast), c.taken) << c.what;
        EXPECT_EQ(ip, c.taken ? c.ip : "192.9.200.2") << c.what;
        EXPECT_EQ(broadcast, c.taken ? c.broadcast : "192.9.200.255") << c.what;
        EXPECT_EQ(log.Out(), c.out) << c.what;
        const std::vector<std::string> err = log.Err();
        if (c.errPrefix.empty()) {
            EXPECT_TRUE(err.empty()) << c.what;
        } else {
            ASSERT_EQ(err.size(), 1u) << c.what;
            EXPECT_EQ(err[0].rfind(c.errPrefix, 0), 0u) << err[0];
            EXPECT_GT(err[0].size(), c.errPrefix.size()) << "the parser's description is missing: " << c.what;
        }
    }
}

TEST(AddressConfigTest, AReadFailureIsReportedAndChangesNothing) {
    TempFolder folder;
    fs::create_directory(folder.Path() / "ipCfg.json");  // opens, but cannot be read
    std::string ip = "192.9.200.2";
    std::string broadcast = "192.9.200.255";
    test::LogCapture log;
    EXPECT_FALSE(LoadAddressConfig((folder.Path() / "ipCfg.json").string(), ip, broadcast));
    EXPECT_EQ(ip, "192.9.200.2");
    EXPECT_EQ(broadcast, "192.9.200.255");
    EXPECT_TRUE(log.Out().empty());
    const std::vector<std::string> err = log.Err();
    ASSERT_EQ(err.size(), 1u);
    const std::string prefix = "读取配置文件时发生错误: ";
    EXPECT_EQ(err[0].rfind(prefix, 0), 0u) << err[0];
    EXPECT_GT(err[0].size(), prefix.size());
}

TEST(AddressConfigTest, TheParserDescriptionFollowsThePrefix) {
    TempFolder folder;
    const std::string file = folder.Write("ipCfg.json", "{\"ip\":");
    std::string ip, broadcast;
    test::LogCapture log;
    EXPECT_FALSE(LoadAddressConfig(file, ip, broadcast));
    const std::vector<std::string> err = log.Err();
    ASSERT_EQ(err.size(), 1u);
    EXPECT_NE(err[0].find("parse error"), std::string::npos) << err[0];
    EXPECT_EQ(err[0].find('\n'), std::string::npos);
}

}  // namespace
}  // namespace sevrin
