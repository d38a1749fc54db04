/*
 * Checks the small JSON file that remembers which address was added to which adapter. Save writes
 * one record, Load reads it back, and MarkListed compares it with the adapters now present, sets
 * markedOurs on the matching address and returns the record. A record that is damaged or matches
 * nothing is deleted by MarkListed, the first with one log line and the second without any. The
 * tests capture the log as well, since what is said or left unsaid is part of what they check.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixtures/LogCapture.h"
#include "fixtures/TempFolder.h"
#include "hostnet/AddressStateFile.h"
#include "platform/FileAccess.h"

namespace sevrin {
namespace {

namespace fs = std::filesystem;

const std::string kPrefix = "Host address state file ";

AdapterAddress Address(const std::string& ip, const std::string& mask = "255.255.255.0") {
    AdapterAddress address;
    address.ip = ip;
    address.mask = mask;
    return address;
}

// Only the index and the addresses are filled in; the tests expect these to be enough for a match.
AdapterInfo Adapter(uint32_t ifIndex, std::vector<AdapterAddress> addresses) {
    AdapterInfo adapter;
    adapter.ifIndex = ifIndex;
    adapter.addresses = std::move(addresses);
    return adapter;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class AddressStateFileTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so no test writes to paths built
    // on an empty folder name.
    void SetUp() override { ASSERT_FALSE(m_folder.Path().empty()); }

    std::string PathIn(const std::string& name) const {
        return (fs::path(m_folder.Path()) / name).string();
    }

    test::TempFolder m_folder{"sevrin-state-"};
};

TEST_F(AddressStateFileTest, ASavedRecordReadsBackFromAPrivateFileInANewFolder) {
    // The Sevrin folder does not exist yet; Save has to create it.
    const std::string path = PathIn("Sevrin/host-address.json");
    const AddressStateFile file(path);
    // The context 4000000000 is above 2147483647, the largest signed 32-bit number, so it shows
    // that the full unsigned range survives the file.
    const AddedAddressRecord saved{17, "192.9.200.100", "255.255.255.0", 4000000000u};
    test::LogCapture log;

    ASSERT_TRUE(file.Save(saved));
    EXPECT_FALSE(platform::IsReadableByOthers(path));
    const auto loaded = file.Load();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->ifIndex, 17u);
    EXPECT_EQ(loaded->ip, "192.9.200.100");
    EXPECT_EQ(loaded->mask, "255.255.255.0");
    EXPECT_EQ(loaded->context, 4000000000u);

    // A later add replaces the record whole.
    ASSERT_TRUE(file.Save(AddedAddressRecord{3, "10.42.0.100", "255.255.0.0", 9}));
    EXPECT_EQ(file.Load()->ip, "10.42.0.100");
    EXPECT_EQ(file.Load()->context, 9u);

    file.Remove();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(file.Load().has_value());
    file.Remove();  // twice is no failure
    EXPECT_TRUE(log.Out().empty());
    EXPECT_TRUE(log.Err().empty());
}

TEST_F(AddressStateFileTest, NoFileOrNoPathMeansNoRecordQuietly) {
    test::LogCapture log;
    // The adapter holds an address that could be marked, so it would show if MarkListed acted
    // without a record.
    std::vector<AdapterInfo> adapters = {Adapter(2, {Address("192.9.200.100")})};
    for (const std::string& path : {PathIn("absent.json"), std::string()}) {
        const AddressStateFile file(path);
        EXPECT_FALSE(file.Load().has_value()) << path;
        EXPECT_FALSE(file.MarkListed(adapters).has_value()) << path;
        EXPECT_FALSE(adapters[0].addresses[0].markedOurs) << path;
    }
    EXPECT_TRUE(log.Out().empty());
    EXPECT_TRUE(log.Err().empty());
}

TEST_F(AddressStateFileTest, AnAddressThatCannotBeRecordedGivesOneLine) {
    // The folder it would go into is a file.
    const std::string blocker = m_folder.Write("Sevrin", "not a folder");
    const std::string inBlocker = (fs::path(blocker) / "host-address.json").string();
    struct Case {
        std::string path;
        std::string lineStart;
    };
    // Only the start of each line is compared, which leaves the reason after "cannot" open. An
    // empty path gives no file to name, so that line names the address instead.
    const Case cases[] = {
        {inBlocker, kPrefix + inBlocker + ": cannot "},
        {"",
         "Host address state file: no folder for it; the temporary address 192.9.200.100 is "
         "not recorded"},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        EXPECT_FALSE(AddressStateFile(c.path).Save(
            AddedAddressRecord{7, "192.9.200.100", "255.255.255.0", 42}));
        ASSERT_EQ(log.Err().size(), 1u) << c.path;
        EXPECT_EQ(log.Err()[0].rfind(c.lineStart, 0), 0u) << log.Err()[0];
        EXPECT_TRUE(log.Out().empty());
    }
    // The file in the way must be left as it was.
    EXPECT_EQ(ReadAll(blocker), "not a folder");
}

TEST_F(AddressStateFileTest, AFileThatIsNoRecordGivesOneLineAndIsRemoved) {
    struct Case {
        const char* text;
        const char* problem;
    };
    // 4294967296 is 2 to the power 32, one more than 32 bits can hold. An address with three
    // parts, a part of 256, the four-digit 0100 or a trailing dot is refused, and so is a number
    // in place of the text.
    const Case cases[] = {
        {"", "not a JSON object"},
        {"{\"ifIndex\":2,", "not a JSON object"},
        {"[2,\"192.9.200.100\"]", "not a JSON object"},
        {R"({"address":"192.9.200.100","mask":"255.255.255.0","context":1})",
         "\"ifIndex\" is missing or not a 32-bit unsigned number"},
        {R"({"ifIndex":-2,"address":"192.9.200.100","mask":"255.255.255.0","context":1})",
         "\"ifIndex\" is missing or not a 32-bit unsigned number"},
        {R"({"ifIndex":2,"address":"192.9.200.100","mask":"255.255.255.0","context":4294967296})",
         "\"context\" is missing or not a 32-bit unsigned number"},
        {R"({"ifIndex":2,"address":"192.9.200.100","mask":"255.255.255.0","context":"1"})",
         "\"context\" is missing or not a 32-bit unsigned number"},
        {R"({"ifIndex":2,"address":"192.9.200","mask":"255.255.255.0","context":1})",
         "\"address\" is missing or not a dotted IPv4 address"},
        {R"({"ifIndex":2,"address":"192.9.200.256","mask":"255.255.255.0","context":1})",
         "\"address\" is missing or not a dotted IPv4 address"},
        {R"({"ifIndex":2,"address":"192.9.200.100.","mask":"255.255.255.0","context":1})",
         "\"address\" is missing or not a dotted IPv4 address"},
        {R"({"ifIndex":2,"address":"192.9.200.0100","mask":"255.255.255.0","context":1})",
         "\"address\" is missing or not a dotted IPv4 address"},
        {R"({"ifIndex":2,"address":3221800036,"mask":"255.255.255.0","context":1})",
         "\"address\" is missing or not a dotted IPv4 address"},
        {R"({"ifIndex":2,"address":"192.9.200.100","mask":"255.255.x.0","context":1})",
         "\"mask\" is missing or not a dotted IPv4 address"},
    };
    for (const Case& c : cases) {
        // Written anew for each case, because MarkListed deletes it.
        const std::string path = m_folder.Write("host-address.json", c.text);
        const AddressStateFile file(path);
        // This is the adapter and address the records mean, so overlooking a damaged mask or
        // context would set the mark.
        std::vector<AdapterInfo> adapters = {Adapter(2, {Address("192.9.200.100")})};
        test::LogCapture log;
        EXPECT_FALSE(file.MarkListed(adapters).has_value()) << c.text;
        EXPECT_FALSE(adapters[0].addresses[0].markedOurs) << c.text;
        ASSERT_EQ(log.Err().size(), 1u) << c.text;
        EXPECT_EQ(log.Err()[0], kPrefix + path + ": " + c.problem + "; ignored and removed");
        EXPECT_TRUE(log.Out().empty()) << c.text;
        EXPECT_FALSE(fs::exists(path)) << c.text;
    }
}

TEST_F(AddressStateFileTest, MarkListedMarksOnlyTheNamedAddressOnTheNamedAdapter) {
    const std::string path = PathIn("host-address.json");
    const AddressStateFile file(path);
    ASSERT_TRUE(file.Save(AddedAddressRecord{7, "192.9.200.100", "255.255.255.0", 42}));
    std::vector<AdapterInfo> adapters = {
        // The same address on another adapter is somebody else's.
        Adapter(3, {Address("192.9.200.100")}),
        Adapter(7, {Address("192.168.1.5"), Address("192.9.200.10"), Address("192.9.200.100")}),
    };
    test::LogCapture log;

    const auto record = file.MarkListed(adapters);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->context, 42u);
    EXPECT_FALSE(adapters[0].addresses[0].markedOurs);
    EXPECT_FALSE(adapters[1].addresses[0].markedOurs);
    EXPECT_FALSE(adapters[1].addresses[1].markedOurs);
    EXPECT_TRUE(adapters[1].addresses[2].markedOurs);
    EXPECT_TRUE(fs::exists(path));  // the address is still there to remove
    EXPECT_TRUE(log.Err().empty());
}

TEST_F(AddressStateFileTest, ARecordWhoseAddressIsGoneIsRemovedQuietly) {
    const std::string path = PathIn("host-address.json");
    const AddressStateFile file(path);
    struct Case {
        const char* what;
        std::vector<AdapterInfo> adapters;
    };
    // In the second case the address exists, but on adapter 8 and not 7, so it does not count as
    // the recorded one.
    const Case cases[] = {
        {"address gone from its adapter", {Adapter(7, {Address("192.9.200.10")})}},
        {"only on another adapter", {Adapter(8, {Address("192.9.200.100")})}},
        {"no adapters at all", {}},
    };
    for (const Case& c : cases) {
        // Saved again in each round, as MarkListed has removed the record of the round before.
        ASSERT_TRUE(file.Save(AddedAddressRecord{7, "192.9.200.100", "255.255.255.0", 42}));
        // MarkListed sets marks in the list it is given, so it gets a copy of the const case.
        std::vector<AdapterInfo> adapters = c.adapters;
        test::LogCapture log;
        EXPECT_FALSE(file.MarkListed(adapters).has_value()) << c.what;
        for (const AdapterInfo& adapter : adapters) {
            for (const AdapterAddress& address : adapter.addresses)
                EXPECT_FALSE(address.markedOurs) << c.what;
        }
        EXPECT_FALSE(fs::exists(path)) << c.what;
        EXPECT_TRUE(log.Err().empty()) << c.what;
    }
}

}  // namespace
}  // namespace sevrin
