/*
 * Manages namespaces by running the ip tool through RunCommand. The owner's pid is part of each
 * name, and RemoveStale reads it back to tell abandoned namespaces from those of running tests, so
 * the constructor and RemoveStale must agree on the name's layout.
 */
#include "hostnet/linux/TestNamespace.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace sevrin::test {
namespace {

// Keeps names apart when one process creates several namespaces.
std::atomic<int> g_counter{0};

}  // namespace

std::string TestNamespace::Prefix() {
    const char* tag = std::getenv("SEVRIN_NETNS_TAG");
    return std::string("sevrin-hostnet-") + (tag && *tag ? std::string(tag) + "-" : "");
}

TestNamespace::TestNamespace() {
    RemoveStale();
    m_name = Prefix() + std::to_string(::getpid()) + "-" + std::to_string(g_counter++);
    const CommandResult made = RunCommand("ip netns add " + m_name);
    m_ok = made.status == 0;
    if (!m_ok) m_error = made.output;
}

TestNamespace::~TestNamespace() {
    // Deletes just what this object created: after a failed add, the name may belong to something
    // else.
    if (m_ok) RunCommand("ip netns del " + m_name);
}

CommandResult TestNamespace::Exec(const std::string& command) const {
    // ip netns exec starts a program rather than a shell line, so the command is quoted as one
    // word for an inner sh.
    return RunCommand("ip netns exec " + m_name + " sh -c " + ShellQuote(command));
}

std::string TestNamespace::ListNames() {
    std::istringstream lines(RunCommand("ip netns list").output);
    // A line may read "name (id: 0)"; the cut at the first space keeps the name, and a line
    // without a space is kept whole.
    std::string names, line;
    while (std::getline(lines, line)) names += line.substr(0, line.find(' ')) + "\n";
    return names;
}

void TestNamespace::RemoveStale() {
    std::istringstream names(ListNames());
    const std::string prefix = Prefix();
    std::string name;
    while (std::getline(names, name)) {
        if (name.rfind(prefix, 0) != 0) continue;
        // Takes the text between the prefix and the next dash: sevrin-hostnet-4321-0 gives 4321.
        // Without a tag the prefix also matches sevrin-hostnet-ci-4321-0, but that gives ci, which
        // the digit check below rejects.
        const std::string pid =
            name.substr(prefix.size(), name.find('-', prefix.size()) - prefix.size());
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        if (!std::filesystem::exists("/proc/" + pid)) RunCommand("ip netns del " + name);
    }
}

}  // namespace sevrin::test
