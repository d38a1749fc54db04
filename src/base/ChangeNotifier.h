#pragma once

#include <functional>
#include <mutex>

namespace sevrin {

// A "something changed" callback that may be replaced while other threads
// call it: once Set returns, the old callback is neither running nor called
// again, so its owner may go away.
class ChangeNotifier {
public:
    void Set(std::function<void()> callback);
    // Calls the callback, if any. Never from inside the callback of another
    // notifier that waits for this one.
    void Notify();

private:
    // Held during the call, so that Set waits for it; recursive, so that a
    // callback that causes another change on its own thread does not hang.
    std::recursive_mutex m_mutex;
    std::function<void()> m_callback;
};

}  // namespace sevrin
