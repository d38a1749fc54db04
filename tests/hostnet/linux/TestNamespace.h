#pragma once

#include <string>

#include "hostnet/linux/Shell.h"

namespace sevrin::test {

// A network namespace of its own for one test, named
// sevrin-hostnet-[<SEVRIN_NETNS_TAG>-]<pid>-<n>, deleted (with every link in
// it) by the destructor; the tag keeps parallel runs on one machine apart.
// Creating one first deletes those left behind by test processes that died.
class TestNamespace {
public:
    static std::string Prefix();

    TestNamespace();
    ~TestNamespace();
    TestNamespace(const TestNamespace&) = delete;
    TestNamespace& operator=(const TestNamespace&) = delete;

    // False, with the reason in Error(), when the namespace could not be made.
    bool Ok() const { return m_ok; }
    const std::string& Error() const { return m_error; }
    const std::string& Name() const { return m_name; }

    // Runs a shell command line inside the namespace.
    CommandResult Exec(const std::string& command) const;

    // Deletes namespaces of this prefix whose test process is gone.
    static void RemoveStale();
    // The names listed by "ip netns list".
    static std::string ListNames();

private:
    std::string m_name;
    std::string m_error;
    bool m_ok = false;
};

}  // namespace sevrin::test
