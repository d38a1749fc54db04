// Runs each case of hostnet_netns_cases inside a network namespace of its own,
// so that no address is ever added to this machine's own interfaces.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "hostnet/linux/TestNamespace.h"

namespace sevrin {
namespace {

using test::TestNamespace;

bool IsRoot() {
    return ::geteuid() == 0;
}

// Each test of this fixture gets a fresh namespace in SetUp, passes one case name to RunInside,
// and has the namespace deleted and its absence checked in TearDown. The cases live in a separate
// program, so a test body here holds just the name of its counterpart there.
class NamespaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!IsRoot())
            GTEST_SKIP() << "needs root: the test creates a network namespace and veth pairs";
        m_namespace.emplace();
        if (!m_namespace->Ok())
            GTEST_SKIP() << "cannot create a network namespace: " << m_namespace->Error();
    }

    void TearDown() override {
        // GoogleTest calls TearDown even after SetUp has skipped; without root the optional is
        // still empty at this point.
        if (!m_namespace) return;
        // Name() returns a reference into the object that reset() destroys, so the text is copied
        // first.
        const std::string name = m_namespace->Name();
        m_namespace.reset();
        // ListNames ends each name with a newline, and searching for it too keeps a name ending in
        // -1 from matching one ending in -10.
        EXPECT_EQ(TestNamespace::ListNames().find(name + "\n"), std::string::npos)
            << name << " was left behind";
    }

    // The case name goes into the shell line and the test filter unquoted, so it must be a plain
    // test name without shell or filter characters. The program learns through SEVRIN_TEST_NETNS
    // which namespace it is meant to be in.
    void RunInside(const std::string& testCase) {
        const test::CommandResult result = m_namespace->Exec(
            "env SEVRIN_TEST_NETNS=" + m_namespace->Name() + " " +
            test::ShellQuote(SEVRIN_NETNS_CASES) + " --gtest_filter=InsideNamespace." + testCase);
        EXPECT_EQ(result.status, 0) << result.output;
        // A filter that matched nothing would pass silently.
        EXPECT_NE(result.output.find("[  PASSED  ] 1 test."), std::string::npos) << result.output;
    }

    // Optional so that SetUp can check for root before anything is created, and TearDown can run
    // the destructor before looking for leftovers.
    std::optional<TestNamespace> m_namespace;
};

TEST_F(NamespaceTest, ListAdaptersReportsTheLinksAsTheKernelDoes) {
    RunInside("ListAdaptersReportsTheLinksAsTheKernelDoes");
}

TEST_F(NamespaceTest, KindsOfLinksAreReportedAsTheKernelKnowsThem) {
    RunInside("KindsOfLinksAreReportedAsTheKernelKnowsThem");
}

TEST_F(NamespaceTest, SetupAddsTheAddressToTheFirstWiredUpAdapterAndRemoveTakesItAway) {
    RunInside("SetupAddsTheAddressToTheFirstWiredUpAdapterAndRemoveTakesItAway");
}

TEST_F(NamespaceTest, AnAddressOnTheSubnetAddsNothingButAWiderPrefixDoesNotCount) {
    RunInside("AnAddressOnTheSubnetAddsNothingButAWiderPrefixDoesNotCount");
}

TEST_F(NamespaceTest, NoSuitableAdapterAddsNothing) {
    RunInside("NoSuitableAdapterAddsNothing");
}

TEST_F(NamespaceTest, AddressesAKilledRunLeftAreRemovedAtStartAndNothingElse) {
    RunInside("AddressesAKilledRunLeftAreRemovedAtStartAndNothingElse");
}

TEST_F(NamespaceTest, RefusalsCarryTheSystemsErrorNumber) {
    RunInside("RefusalsCarryTheSystemsErrorNumber");
}

// Started directly, not through Exec, so the variable names a namespace the process is not in.
// Status 2 differs from the 1 that GoogleTest returns for failed tests, and the missing "[ RUN"
// shows that no case began.
TEST(TestNamespaceTest, TheCasesRefuseToRunOutsideTheirNamespace) {
    const test::CommandResult result = test::RunCommand(
        "env SEVRIN_TEST_NETNS=sevrin-hostnet-0-0 " + test::ShellQuote(SEVRIN_NETNS_CASES));
    EXPECT_EQ(result.status, 2) << result.output;
    EXPECT_EQ(result.output.find("[ RUN"), std::string::npos) << result.output;
}

TEST(TestNamespaceTest, NamespacesOfDeadTestProcessesAreRemoved) {
    if (!IsRoot()) GTEST_SKIP() << "needs root: the test creates network namespaces";
    // The pid of a process that has ended.
    const test::CommandResult child = test::RunCommand("sh -c 'echo $$'");
    ASSERT_EQ(child.status, 0);
    // std::stoi drops the newline that echo printed, so the name has the usual prefix, pid and
    // number form that RemoveStale takes apart.
    const std::string stale =
        TestNamespace::Prefix() + std::to_string(std::stoi(child.output)) + "-0";
    // The pid is this running process, so RemoveStale must keep the name; 999 stays clear of the
    // counter, which starts at 0.
    const std::string live =
        TestNamespace::Prefix() + std::to_string(::getpid()) + "-999";
    ASSERT_EQ(test::RunCommand("ip netns add " + stale).status, 0);
    ASSERT_EQ(test::RunCommand("ip netns add " + live).status, 0);
    TestNamespace::RemoveStale();
    const std::string names = TestNamespace::ListNames();
    EXPECT_EQ(names.find(stale + "\n"), std::string::npos);
    EXPECT_NE(names.find(live + "\n"), std::string::npos) << "a live test's namespace was removed";
    // Clean-up for both outcomes: when the stale namespace is already gone this command merely
    // fails, and its status is ignored.
    test::RunCommand("ip netns del " + stale);
    test::RunCommand("ip netns del " + live);
}

}  // namespace
}  // namespace sevrin
