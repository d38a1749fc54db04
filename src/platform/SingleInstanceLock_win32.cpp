#include <windows.h>

#include "base/WideText.h"
#include "platform/MutexOutcome.h"
#include "platform/SingleInstanceLock.h"

namespace sevrin::platform {
namespace {

static_assert(MutexOutcome::kAccessDenied == ERROR_ACCESS_DENIED);
static_assert(MutexOutcome::kAlreadyExists == ERROR_ALREADY_EXISTS);

// The name as given, in the session's namespace ("Local\", where a bare
// name goes too): the desktop app's name is fixed, and copies of either
// program find each other by it. A backslash may not follow the namespace,
// so a directory's separators become slashes.
std::string MutexName(const std::string& name, const std::string& directory) {
    std::string full = "Local\\" + name;
    if (!directory.empty()) {
        std::string scope = directory;
        for (char& c : scope) {
            if (c == '\\') c = '/';
        }
        full += "@" + scope;
    }
    return full;
}

}  // namespace

SingleInstanceLock::SingleInstanceLock(const std::string& name, const std::string& directory)
    : m_path(MutexName(name, directory)) {
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, Utf8ToWide(m_path).c_str());
    const DWORD error = ::GetLastError();
    m_state = MutexOutcome::Of(mutex != nullptr, error);
    if (m_state == State::Acquired) {
        // Existence is the lock: the object goes when its last handle closes,
        // which the system does for a process that ends however it ends.
        m_mutex = mutex;
        return;
    }
    if (mutex != nullptr) ::CloseHandle(mutex);
    if (m_state == State::Failed) {
        // Another program's object of another kind under this name: not ours.
        m_error = "cannot create mutex " + m_path + ": error " + std::to_string(error);
    }
}

SingleInstanceLock::~SingleInstanceLock() {
    if (m_mutex != nullptr) ::CloseHandle(static_cast<HANDLE>(m_mutex));
}

}  // namespace sevrin::platform
