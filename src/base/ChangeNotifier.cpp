/*
 * Stores and runs one callback under a single recursive mutex, so replacing it waits for another
 * thread's running call.
 */
#include "base/ChangeNotifier.h"

#include <utility>

namespace sevrin {

void ChangeNotifier::Set(std::function<void()> callback) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_callback = std::move(callback);
}

void ChangeNotifier::Notify() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_callback) m_callback();
}

}  // namespace sevrin
