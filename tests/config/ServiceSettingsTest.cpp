// The settings of the bridge's system service: systemd hands the bridge a
// read-only copy of /etc/sevrin/sevrin.json as a credential, or the unit's
// fallback value when that file is missing. Both are read from the files that
// go into the package.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "config/SettingsFile.h"
#include "fixtures/LogCapture.h"
#include "fixtures/TempFolder.h"

namespace sevrin {
namespace {

namespace fs = std::filesystem;

const std::string kPackaging = SEVRIN_PACKAGING_DIR;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The value after "Key=" on the unit's line that starts so; empty when none.
std::string UnitValue(const std::string& key) {
    std::ifstream in(kPackaging + "/sevrin-bridge.service");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return {};
}

TEST(ServiceSettingsTest, TheBridgeIsPointedAtTheCredentialTheUnitLoadsAndDefaults) {
    const std::string execStart = UnitValue("ExecStart");
    const std::string marker = "--settings %d/";
    const std::size_t at = execStart.find(marker);
    ASSERT_NE(at, std::string::npos) << "ExecStart=" << execStart;
    const std::size_t begin = at + marker.size();
    const std::string id = execStart.substr(begin, execStart.find(' ', begin) - begin);
    EXPECT_EQ(UnitValue("LoadCredential"), id + ":/etc/sevrin/sevrin.json");
    EXPECT_EQ(UnitValue("SetCredential").rfind(id + ":", 0), 0u)
        << "SetCredential=" << UnitValue("SetCredential");
}

TEST(ServiceSettingsTest, WhatTheServiceCanBeHandedLoadsQuietly) {
    const std::string fallback = UnitValue("SetCredential");
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"the packaged /etc/sevrin/sevrin.json", ReadAll(kPackaging + "/sevrin.json")},
        {"the unit's fallback", fallback.substr(fallback.find(':') + 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.text.empty());
        test::TempFolder folder("sevrin-service-");
        // Credentials come read-only, for their owner alone.
        const std::string path =
            folder.Write("sevrin.json", c.text, static_cast<unsigned>(fs::perms::owner_read));
        test::LogCapture log;
        const SettingsFile::Contents contents = SettingsFile(path).Load();
        EXPECT_TRUE(contents.found);
        EXPECT_TRUE(contents.clean);
        EXPECT_EQ(contents.simulator, kSenderGSpro);
        EXPECT_TRUE(log.All().empty()) << log.All().front();
    }
}

}  // namespace
}  // namespace sevrin
