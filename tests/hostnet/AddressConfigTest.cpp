/*
 * Checks how the address file is read: the two strings are taken together or not at all. Load
 * writes the given text to a temporary file, runs LoadAddressConfig on the defaults and keeps what
 * came out, so a test only has to compare. Valid JSON without both strings gives one line on Out,
 * a failure to parse or read gives one on Err, and success or a missing file gives none.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/LogCapture.h"
#include "fixtures/TempFolder.h"
#include "hostnet/AddressConfig.h"

namespace sevrin {
namespace {

namespace fs = std::filesystem;

// In English: no valid 'ip' field found in the configuration file, using the default IP. The tests
// compare the whole line, so nothing may follow the colon and space.
const std::string kNoValidIp = "配置文件中没有找到有效的'ip'字段，使用默认IP: ";
const std::string kDefaultIp = "192.9.200.2";
const std::string kDefaultBroadcast = "192.9.200.255";

// Loads the file written with the content (none: no file) starting from the
// defaults; returns the result and leaves the strings and lines to look at.
struct Load {
    explicit Load(const std::optional<std::string>& content) {
        // Folder and log end with the constructor, so the lines are copied into members. The
        // member initialisers have run by now, which gives LoadAddressConfig the defaults to start
        // from.
        test::TempFolder folder("sevrin-ipcfg-");
        const std::string file =
            content ? folder.Write("ipCfg.json", *content) : folder.Path() + "/ipCfg.json";
        test::LogCapture log;
        taken = LoadAddressConfig(file, ip, broadcast);
        out = log.Out();
        err = log.Err();
    }
    bool taken = false;
    std::string ip = kDefaultIp;
    std::string broadcast = kDefaultBroadcast;
    std::vector<std::string> out, err;
};

TEST(AddressConfigTest, BothStringsAreTaken) {
    struct Case {
        std::string content, ip, broadcast;
    };
    const Case cases[] = {
        {R"({"ip":"192.9.200.50","ipBoardCast":"192.9.200.255"})", "192.9.200.50", "192.9.200.255"},
        // Other members are ignored; the texts are not checked here.
        {"\n { \"x\": [1], \"ipBoardCast\" : \"10.0.0.255\",\"ip\":\"abc\" }\n", "abc",
         "10.0.0.255"},
        {"\xEF\xBB\xBF{\"ip\":\"1.2.3.4\",\"ipBoardCast\":\"\"}", "1.2.3.4",
         ""},  // BOM, empty text
    };
    for (const Case& c : cases) {
        const Load load(c.content);
        EXPECT_TRUE(load.taken) << c.content;
        EXPECT_EQ(load.ip, c.ip);
        EXPECT_EQ(load.broadcast, c.broadcast);
        EXPECT_TRUE(load.out.empty() && load.err.empty()) << c.content;
    }
}

TEST(AddressConfigTest, AMissingFileIsSilent) {
    const Load load(std::nullopt);
    EXPECT_FALSE(load.taken);
    EXPECT_EQ(load.ip, kDefaultIp);
    EXPECT_EQ(load.broadcast, kDefaultBroadcast);
    EXPECT_TRUE(load.out.empty() && load.err.empty());
}

TEST(AddressConfigTest, WithoutBothStringsNeitherIsTaken) {
    // All of these parse, so the complaint is about content. Keys must match exactly: IP and
    // ipBroadcast do not stand for ip and ipBoardCast. One good string does not help if the other
    // is missing, null or a number.
    const std::string contents[] = {
        R"({"ip":"192.9.200.50"})",
        R"({"ip":"192.9.200.50","ipBoardCast":192})",
        R"({"ip":null,"ipBoardCast":"192.9.200.255"})",
        R"({"IP":"1.2.3.4","ipBroadcast":"1.2.3.255"})",
        R"(["192.9.200.50","192.9.200.255"])",
        R"("192.9.200.50")",
        "{}",
    };
    for (const std::string& content : contents) {
        const Load load(content);
        EXPECT_FALSE(load.taken) << content;
        EXPECT_EQ(load.ip, kDefaultIp) << content;
        EXPECT_EQ(load.broadcast, kDefaultBroadcast) << content;
        EXPECT_EQ(load.out, std::vector<std::string>{kNoValidIp}) << content;
        EXPECT_TRUE(load.err.empty()) << content;
    }
}

TEST(AddressConfigTest, ParseErrorsGiveTheParsersDescription) {
    // In the third text both strings are complete before the stray x, yet neither may be taken. In
    // the fifth, C3 opens a two-byte UTF-8 character and 28 cannot continue it.
    const std::string contents[] = {
        "ip=192.9.200.50",
        "",
        R"({"ip":"1.2.3.4","ipBoardCast":"1.2.3.255"} x)",
        "{\"ip\":\"1.2.3.4\", // home\n\"ipBoardCast\":\"1.2.3.255\"}",
        "{\"ip\":\"\xC3\x28\",\"ipBoardCast\":\"1.2.3.255\"}",
        "{\"ip\":",
    };
    const std::string prefix = "JSON解析错误: ";
    for (const std::string& content : contents) {
        const Load load(content);
        EXPECT_FALSE(load.taken) << content;
        EXPECT_EQ(load.ip, kDefaultIp) << content;
        EXPECT_EQ(load.broadcast, kDefaultBroadcast) << content;
        EXPECT_TRUE(load.out.empty()) << content;
        ASSERT_EQ(load.err.size(), 1u) << content;
        // With position 0, rfind can match only at the start, so this tests for the prefix.
        EXPECT_EQ(load.err[0].rfind(prefix, 0), 0u) << load.err[0];
        EXPECT_NE(load.err[0].find("parse error", prefix.size()), std::string::npos) << load.err[0];
        // One of the texts has two lines; its log entry must still be a single one.
        EXPECT_EQ(load.err[0].find('\n'), std::string::npos) << load.err[0];
    }
}

TEST(AddressConfigTest, AReadFailureIsReportedAndChangesNothing) {
    // Load is no use here, because it puts a file or nothing at the path and this case needs a
    // folder.
    test::TempFolder folder("sevrin-ipcfg-");
    fs::create_directory(folder.Path() + "/ipCfg.json");  // opens, but cannot be read
    std::string ip = "192.9.200.2";
    std::string broadcast = "192.9.200.255";
    test::LogCapture log;
    EXPECT_FALSE(LoadAddressConfig(folder.Path() + "/ipCfg.json", ip, broadcast));
    EXPECT_EQ(ip, "192.9.200.2");
    EXPECT_EQ(broadcast, "192.9.200.255");
    EXPECT_TRUE(log.Out().empty());
    const std::vector<std::string> err = log.Err();
    ASSERT_EQ(err.size(), 1u);
    const std::string prefix = "读取配置文件时发生错误: ";
    EXPECT_EQ(err[0].rfind(prefix, 0), 0u) << err[0];
    EXPECT_GT(err[0].size(), prefix.size());
}

}  // namespace
}  // namespace sevrin
